#pragma once

// Where the reader's bytes come from: the bytes of a file descriptor or of
// an input stream as they are, or decompressed when the first bytes are the
// signature of gzip, bzip2, xz or zstd data.  The format is recognised by
// content alone, never by the name, and input that starts with no signature
// is read unchanged.

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>

namespace brelmox {

class ByteSource {
  public:
    virtual ~ByteSource() = default;

    // What read() returns when the stop request was seen before any byte
    // was stored.
    static constexpr long kStopped = -2;

    // Stores up to `capacity` (> 0) bytes at `data` and returns how many; 0
    // at the end of the data, -1 when reading failed (failure() says why),
    // kStopped when the stop request came first.  A failure met after some
    // bytes were stored is reported by the next call, so that the text
    // before damaged data is read as usual.
    virtual long read(char* data, std::size_t capacity) = 0;

    // Why the last read() returned -1.
    virtual const std::string& failure() const = 0;

    // True for decompressed data, whose checksums are only known to hold
    // once it has been read to its end.
    virtual bool mustBeReadToTheEnd() const { return false; }

    // True when the very first read of the descriptor failed, so that it
    // names no readable file (a directory, say).
    virtual bool unreadable() const { return false; }

    // Zero bytes that followed the last member of compressed data and were
    // passed over (as tape archivers leave them); known at the end.
    virtual unsigned long long trailingZeros() const { return 0; }
};

// The undecoded bytes of a descriptor or a stream, with the first ones held
// back while the format is recognised.  The descriptor or stream stays owned
// by the caller.
//
// When `interrupt` is given, a read(2) that a signal interrupts (stop
// signals are caught without restarting system calls) gives up once the
// flag is set, so that a stop request ends even a wait for input.
class RawInput {
  public:
    explicit RawInput(int fd, const std::atomic<bool>* interrupt = nullptr)
        : fd_(fd), interrupt_(interrupt) {}
    // A stream that is already failed (failbit or badbit) when the first
    // bytes are asked for counts as unreadable, like a directory.
    explicit RawInput(std::istream& stream) : stream_(&stream) {}

    // Like ByteSource::read() with one read(2) (or one stream read) at most;
    // the bytes held back come first.  When the read after them fails, they
    // are returned and the failure is reported by the next call.
    long read(char* data, std::size_t capacity);

    // Reads until `count` bytes are held back or the data ends (pipes give
    // data in pieces); false when the first read fails or the stop request
    // came first (stopped() tells which).
    bool holdBack(std::size_t count);
    const unsigned char* heldBack() const { return held_; }
    std::size_t heldBackCount() const { return heldCount_ - heldPos_; }

    const std::string& failure() const { return failure_; }

    // True once the stop request has been made.
    bool stopRequested() const {
        return interrupt_ != nullptr && interrupt_->load(std::memory_order_relaxed);
    }
    bool stopped() const { return stopped_; }

  private:
    // One read of the descriptor or the stream: the bytes stored, 0 at the
    // end, -1 with failure_ set, ByteSource::kStopped when a signal broke
    // off a read(2) and the stop request is set.
    long readSome(char* data, std::size_t capacity);
    long readStream(char* data, std::size_t capacity);
    void readFailed();

    static constexpr std::size_t kHeldMax = 16;
    int fd_ = -1;
    std::istream* stream_ = nullptr;  // read instead of fd_ when set
    const std::atomic<bool>* interrupt_ = nullptr;
    bool stopped_ = false;
    unsigned char held_[kHeldMax];
    std::size_t heldPos_ = 0;
    std::size_t heldCount_ = 0;
    bool failurePending_ = false;
    std::string failure_;
};

// The compressed formats recognised, by their first bytes.
enum class Compression { kNone, kGzip, kBzip2, kXz, kZstd };

// Bytes needed to tell every format apart (bzip2's is the longest).
constexpr std::size_t kSignatureBytes = 10;

// The format whose signature `bytes` (`count` of them) begin with.  zstd
// data may begin with a skippable frame (as parallel compressors write it).
Compression compressionOf(const unsigned char* bytes, std::size_t count);

const char* compressionName(Compression format);

// The source for the descriptor `fd`, which must outlive it: its first read
// recognises the format.  Decompressed data that begins with a signature
// itself (a file compressed twice) is a read failure.  `interrupt`, when
// given, is the stop request its reads give way to.
std::unique_ptr<ByteSource> openByteSource(int fd, const std::atomic<bool>* interrupt = nullptr);
// The same for a stream, which must outlive the source.
std::unique_ptr<ByteSource> openByteSource(std::istream& stream);

}  // namespace brelmox
