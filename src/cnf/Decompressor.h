#pragma once

// The common loop of the four decompressing sources: compressed bytes come
// from a RawInput in blocks, each format's codec turns them into text
// written straight into the reader's buffer, and the end of the data must
// come at the end of a member (gzip member, bzip2 stream, xz stream, zstd
// frame).  Several members in a row are decoded one after the other.  Where
// the format's own tool accepts zero bytes after the last member (gzip,
// bzip2), they end the data and are counted; any other data after them is
// refused.
//
// The codecs allocate through decompressorAlloc(): running out of memory
// takes the reader's usual out-of-memory path, and no allocation is sized by
// what a header claims about the decompressed size.

#include <cstddef>
#include <memory>
#include <string>

#include "cnf/ByteSource.h"

namespace brelmox {

class Decompressor : public ByteSource {
  public:
    long read(char* data, std::size_t capacity) final;
    const std::string& failure() const final { return failure_; }
    bool mustBeReadToTheEnd() const final { return true; }
    unsigned long long trailingZeros() const final { return trailingZeros_; }

  protected:
    // `format` names the format in messages; `zeroPaddingAllowed` accepts
    // zero bytes after the last member.
    Decompressor(RawInput& raw, const char* format, bool zeroPaddingAllowed = false)
        : raw_(raw), format_(format), zeroPaddingAllowed_(zeroPaddingAllowed) {}

    enum Step {
        kProgress,   // consumed or produced something (or neither, waiting for input)
        kMemberEnd,  // the member ended and its checks passed
        kDamaged,    // the data is invalid; `reason` says why
    };

    // Decodes from `in` (`inSize` bytes, possibly 0) into `out` (`outSize`
    // bytes, more than 0), telling how many bytes it consumed and produced.
    // `lastInput` says that no more compressed bytes follow `in`.
    virtual Step decode(const unsigned char* in, std::size_t inSize, char* out, std::size_t outSize,
                        bool lastInput, std::size_t& consumed, std::size_t& produced,
                        std::string& reason) = 0;

    // Prepares the codec for another member after kMemberEnd.
    virtual void startMember() = 0;

  private:
    enum Padding { kOnlyPadding, kDataAfterPadding, kPaddingStopped, kPaddingUnreadable };

    // Reads the next block of compressed bytes: its size, 0 at the end, -1
    // on failure, kStopped.
    long fillInput();
    long fail(const std::string& reason, std::size_t produced);
    // What read() returns for the stop request after `produced` bytes.
    long stop(std::size_t produced);
    // Consumes zero bytes between members until the input ends or another
    // byte comes.
    Padding skipZeroPadding();

    static constexpr std::size_t kInputBlock = 1 << 17;

    RawInput& raw_;
    const char* format_;
    bool zeroPaddingAllowed_;
    unsigned long long trailingZeros_ = 0;
    std::unique_ptr<unsigned char[]> input_{new unsigned char[kInputBlock]};
    std::size_t inPos_ = 0;
    std::size_t inEnd_ = 0;
    bool inputEnded_ = false;
    bool betweenMembers_ = false;  // the last member ended; another may follow
    bool ended_ = false;
    bool failurePending_ = false;
    std::string failure_;
};

// Allocation for the codecs' own state, with the solver's failure path.
void* decompressorAlloc(std::size_t count, std::size_t size);
void decompressorFree(void* block);

std::unique_ptr<ByteSource> makeGzipSource(RawInput& raw);
std::unique_ptr<ByteSource> makeBzip2Source(RawInput& raw);
std::unique_ptr<ByteSource> makeXzSource(RawInput& raw);
std::unique_ptr<ByteSource> makeZstdSource(RawInput& raw);

}  // namespace brelmox
