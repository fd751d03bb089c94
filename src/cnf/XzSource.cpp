// xz data through liblzma: concatenated streams and stream padding, every
// block checked against its integrity check.

#include <brelmox/Errors.h>
#include <lzma.h>

#include "cnf/Decompressor.h"

namespace brelmox {
namespace {

void* lzmaAlloc(void*, std::size_t count, std::size_t size) {
    return decompressorAlloc(count, size);
}
void lzmaFree(void*, void* block) {
    decompressorFree(block);
}

const lzma_allocator kAllocator = {lzmaAlloc, lzmaFree, nullptr};

const char* describe(lzma_ret result) {
    switch (result) {
        case LZMA_FORMAT_ERROR:
            return "file format not recognized";
        case LZMA_OPTIONS_ERROR:
            return "unsupported options";
        case LZMA_DATA_ERROR:
            return "compressed data is corrupt";
        case LZMA_BUF_ERROR:
            return "unexpected end of the compressed data";
        case LZMA_UNSUPPORTED_CHECK:
            return "unsupported type of integrity check";
        default:
            return "invalid compressed data";
    }
}

class XzSource final : public Decompressor {
  public:
    explicit XzSource(RawInput& raw) : Decompressor(raw, "xz") {
        stream_.allocator = &kAllocator;
        // No memory limit: a file's dictionary is allocated as xz -d would.
        // Unsupported checks are an error rather than silently unchecked.
        lzma_ret result = lzma_stream_decoder(&stream_, UINT64_MAX,
                                              LZMA_CONCATENATED | LZMA_TELL_UNSUPPORTED_CHECK);
        if (result != LZMA_OK) throw OutOfMemory();
    }
    ~XzSource() override { lzma_end(&stream_); }

  private:
    Step decode(const unsigned char* in, std::size_t inSize, char* out, std::size_t outSize,
                bool lastInput, std::size_t& consumed, std::size_t& produced,
                std::string& reason) override {
        stream_.next_in = in;
        stream_.avail_in = inSize;
        stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
        stream_.avail_out = outSize;
        lzma_ret result = lzma_code(&stream_, lastInput ? LZMA_FINISH : LZMA_RUN);
        consumed = inSize - stream_.avail_in;
        produced = outSize - stream_.avail_out;
        switch (result) {
            case LZMA_OK:
                return kProgress;
            case LZMA_STREAM_END:
                return kMemberEnd;
            case LZMA_MEM_ERROR:
            case LZMA_MEMLIMIT_ERROR:
                throw OutOfMemory();
            default:
                reason = describe(result);
                return kDamaged;
        }
    }

    // The decoder reads concatenated streams itself and ends only with the
    // input.
    void startMember() override {}

    lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

std::unique_ptr<ByteSource> makeXzSource(RawInput& raw) {
    return std::unique_ptr<ByteSource>(new XzSource(raw));
}

}  // namespace brelmox
