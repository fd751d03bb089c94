// zstd data through libzstd: frames one after the other (skippable frames
// included), each checked against its checksum where it has one.

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_createDStream_advanced: our allocator
#include <brelmox/Errors.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "cnf/Decompressor.h"

namespace brelmox {
namespace {

void* zstdAlloc(void*, std::size_t size) {
    return decompressorAlloc(1, size);
}
void zstdFree(void*, void* block) {
    decompressorFree(block);
}

class ZstdSource final : public Decompressor {
  public:
    explicit ZstdSource(RawInput& raw) : Decompressor(raw, "zstd") {
        stream_ = ZSTD_createDStream_advanced(ZSTD_customMem{zstdAlloc, zstdFree, nullptr});
        if (stream_ != nullptr && ZSTD_isError(ZSTD_initDStream(stream_))) {
            ZSTD_freeDStream(stream_);
            stream_ = nullptr;
        }
        if (stream_ == nullptr) throw OutOfMemory();
    }
    ~ZstdSource() override { ZSTD_freeDStream(stream_); }

  private:
    Step decode(const unsigned char* in, std::size_t inSize, char* out, std::size_t outSize,
                bool lastInput, std::size_t& consumed, std::size_t& produced,
                std::string& reason) override {
        ZSTD_inBuffer input = {in, inSize, 0};
        ZSTD_outBuffer output = {out, outSize, 0};
        std::size_t result = ZSTD_decompressStream(stream_, &output, &input);
        consumed = input.pos;
        produced = output.pos;
        if (ZSTD_isError(result)) {
            if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation) throw OutOfMemory();
            reason = ZSTD_getErrorName(result);
            return kDamaged;
        }
        // 0: a frame is complete and all its text has been handed out.
        if (result == 0) return kMemberEnd;
        (void)lastInput;
        return kProgress;
    }

    // The stream goes on with the next frame by itself.
    void startMember() override {}

    ZSTD_DStream* stream_ = nullptr;
};

}  // namespace

std::unique_ptr<ByteSource> makeZstdSource(RawInput& raw) {
    return std::unique_ptr<ByteSource>(new ZstdSource(raw));
}

}  // namespace brelmox
