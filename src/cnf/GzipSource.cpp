// gzip data through zlib: members one after the other, each checked against
// its CRC-32 and length.

#include <brelmox/Errors.h>
#include <zlib.h>

#include "cnf/Decompressor.h"

namespace brelmox {
namespace {

// Decodes gzip members by running zlib's inflate() over the blocks that the Decompressor base
// hands to decode(). One z_stream lives as long as the source and carries the decoding state from
// call to call, so a member may be split anywhere between blocks. After a member ends,
// startMember() must run before decode() sees the next one. zlib's own memory goes through
// decompressorAlloc() and decompressorFree().
voidpf zlibAlloc(voidpf, uInt count, uInt size) {
    return decompressorAlloc(count, size);
}
void zlibFree(voidpf, voidpf block) {
    decompressorFree(block);
}

class GzipSource final : public Decompressor {
  public:
    // The allocator fields must be set before inflateInit2(), which already allocates through
    // them.
    explicit GzipSource(RawInput& raw) : Decompressor(raw, "gzip", true) {
        stream_.zalloc = zlibAlloc;
        stream_.zfree = zlibFree;
        stream_.opaque = nullptr;
        // 16 + 15: gzip wrapping only, the largest window.
        if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw OutOfMemory();
    }
    ~GzipSource() override { inflateEnd(&stream_); }

  private:
    Step decode(const unsigned char* in, std::size_t inSize, char* out, std::size_t outSize,
                bool lastInput, std::size_t& consumed, std::size_t& produced,
                std::string& reason) override {
        // zlib counts in 32 bits.
        const std::size_t kMost = 1u << 30;
        stream_.next_in = const_cast<Bytef*>(in);
        stream_.avail_in = uInt(inSize < kMost ? inSize : kMost);
        stream_.next_out = reinterpret_cast<Bytef*>(out);
        stream_.avail_out = uInt(outSize < kMost ? outSize : kMost);
        uInt inBefore = stream_.avail_in, outBefore = stream_.avail_out;
        int result = inflate(&stream_, Z_NO_FLUSH);
        // zlib counts avail_in down: 1000 bytes offered and 200 left means 800 consumed. At a
        // member's end the count stops behind its trailer, so the bytes of a following member stay
        // with the caller.
        consumed = inBefore - stream_.avail_in;
        produced = outBefore - stream_.avail_out;
        switch (result) {
            case Z_OK:
                return kProgress;
            case Z_STREAM_END:
                return kMemberEnd;
            case Z_BUF_ERROR:  // no progress possible: more input is needed
                if (inSize != 0 && !lastInput) {
                    reason = "the decompressor makes no progress";
                    return kDamaged;
                }
                return kProgress;
            case Z_MEM_ERROR:
                throw OutOfMemory();
            case Z_NEED_DICT:
                reason = "the data needs a preset dictionary";
                return kDamaged;
            default:
                reason = stream_.msg != nullptr ? stream_.msg : "invalid compressed data";
                return kDamaged;
        }
    }

    // Keeps the allocated state and the gzip-only mode; decode() sets the buffer pointers anew on
    // each call.
    void startMember() override { inflateReset(&stream_); }

    z_stream stream_{};
};

}  // namespace

std::unique_ptr<ByteSource> makeGzipSource(RawInput& raw) {
    return std::unique_ptr<ByteSource>(new GzipSource(raw));
}

}  // namespace brelmox
