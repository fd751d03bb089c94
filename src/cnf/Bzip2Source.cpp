// bzip2 data through libbz2: streams one after the other, each checked
// against its block and stream CRCs.

#include <brelmox/Errors.h>
#include <bzlib.h>

#include "cnf/Decompressor.h"

namespace brelmox {
namespace {

// Decompresses bzip2 data by driving libbz2 one step at a time. Each decode call points the
// library at the caller's buffers, runs it once and turns its result code into a step, a reason
// text or an exception. One bz_stream carries the state between calls and is replaced whenever a
// new member starts.
void* bzipAlloc(void*, int count, int size) {
    if (count < 0 || size < 0) return nullptr;
    return decompressorAlloc(std::size_t(count), std::size_t(size));
}
void bzipFree(void*, void* block) {
    decompressorFree(block);
}

const char* describe(int result) {
    switch (result) {
        case BZ_DATA_ERROR:
            return "data integrity (CRC) error in the compressed data";
        case BZ_DATA_ERROR_MAGIC:
            return "bad magic number: not bzip2 data";
        case BZ_PARAM_ERROR:
            return "invalid parameter";
        default:
            return "invalid compressed data";
    }
}

class Bzip2Source final : public Decompressor {
  public:
    explicit Bzip2Source(RawInput& raw) : Decompressor(raw, "bzip2", true) { start(); }
    ~Bzip2Source() override { BZ2_bzDecompressEnd(&stream_); }

  private:
    void start() {
        stream_ = bz_stream{};
        stream_.bzalloc = bzipAlloc;
        stream_.bzfree = bzipFree;
        if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) throw OutOfMemory();
    }

    Step decode(const unsigned char* in, std::size_t inSize, char* out, std::size_t outSize, bool,
                std::size_t& consumed, std::size_t& produced, std::string& reason) override {
        const std::size_t kMost = 1u << 30;
        stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
        // The avail fields are 32-bit, so a size of exactly 4 GiB would be cut to 0; at most 1 GiB
        // is offered per call.
        stream_.avail_in = unsigned(inSize < kMost ? inSize : kMost);
        stream_.next_out = out;
        stream_.avail_out = unsigned(outSize < kMost ? outSize : kMost);
        unsigned inBefore = stream_.avail_in, outBefore = stream_.avail_out;
        int result = BZ2_bzDecompress(&stream_);
        // libbz2 lowers the avail fields as it works: 100 bytes offered and 30 left means 70
        // consumed.
        consumed = inBefore - stream_.avail_in;
        produced = outBefore - stream_.avail_out;
        if (result == BZ_OK) return kProgress;
        if (result == BZ_STREAM_END) return kMemberEnd;
        // Running out of memory says nothing about the data, so it is not reported as damage.
        if (result == BZ_MEM_ERROR) throw OutOfMemory();
        reason = describe(result);
        return kDamaged;
    }

    void startMember() override {
        // Must precede start(), which zeroes stream_ and would leak the old decoder state.
        BZ2_bzDecompressEnd(&stream_);
        start();
    }

    bz_stream stream_{};
};

}  // namespace

std::unique_ptr<ByteSource> makeBzip2Source(RawInput& raw) {
    return std::unique_ptr<ByteSource>(new Bzip2Source(raw));
}

}  // namespace brelmox
