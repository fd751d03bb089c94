#pragma once

// Compressed inputs for the reader's fuzz target.
//
// An input whose first byte is 0x04 + k stands for a file in format k (0
// gzip, 1 bzip2, 2 xz, 3 zstd).  The second byte shapes it: bits 0-1 the
// number of members, 1 to 3 (the text is cut into that many pieces at
// points drawn from the input); bits 2-3 the damage: 0 and 3 none, 1 the
// file cut short, 2 one byte flipped; the remaining bits and the input's
// hash place the cut or the flip.  The rest of the input is the text, as
// the target's own expansion makes it.  Compression is done here, through
// the libraries' encoders, so that the fuzzer explores the text while the
// decoders see well-formed (or exactly damaged) data.
//
// An input that begins with a signature of its own is handed to the reader
// as it is; whether such bytes decode is not known here.

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzzcompressed {

struct Packed {
    std::string file;       // the bytes the reader gets
    std::string text;       // what they decompress to, when undamaged
    bool damaged = false;   // cut short or with a byte flipped
    bool mustFail = false;  // one member cut behind its signature: a read error for sure
    const char* format = "";
};

inline bool isMarked(const std::uint8_t* data, std::size_t size) {
    return size >= 2 && data[0] >= 0x04 && data[0] <= 0x07;
}

// The signatures of the four formats as their documentation gives them
// (gzip: RFC 1952 with deflate; bzip2: "BZh", the block size, the magic of
// a block or of the stream's end; xz: the stream header magic; zstd: the
// frame magic or a skippable frame's).
inline bool looksCompressed(const std::string& bytes) {
    auto starts = [&bytes](const char* magic, std::size_t length, std::size_t at = 0) {
        return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
    };
    bool bzip2 = starts("BZh", 3) && bytes.size() >= 4 && bytes[3] >= '1' && bytes[3] <= '9' &&
                 (starts("1AY&SY", 6, 4) || starts("\x17\x72\x45\x38\x50\x90", 6, 4));
    // zstd's skippable frames: magic 0x184D2A50 to 0x184D2A5F, little-endian.
    bool skippable = bytes.size() >= 4 && (static_cast<unsigned char>(bytes[0]) & 0xf0) == 0x50 &&
                     starts("\x2a\x4d\x18", 3, 1);
    return starts("\x1f\x8b\x08", 3) || bzip2 || skippable ||
           starts(
               "\xfd"
               "7zXZ",
               6) ||
           starts("\x28\xb5\x2f\xfd", 4);
}

inline std::string gzipOf(const std::string& text) {
    z_stream s{};
    if (deflateInit2(&s, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out(deflateBound(&s, uLong(text.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = uInt(text.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = uInt(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline std::string bzip2Of(const std::string& text) {
    std::string out(text.size() + text.size() / 100 + 600, '\0');
    unsigned length = unsigned(out.size());
    if (BZ2_bzBuffToBuffCompress(&out[0], &length, const_cast<char*>(text.data()),
                                 unsigned(text.size()), 1, 0, 0) != BZ_OK) {
        throw std::runtime_error("BZ2_bzBuffToBuffCompress");
    }
    out.resize(length);
    return out;
}

inline std::string xzOf(const std::string& text) {
    std::string out(lzma_stream_buffer_bound(text.size()), '\0');
    std::size_t length = 0;
    if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr,
                                reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                reinterpret_cast<std::uint8_t*>(&out[0]), &length,
                                out.size()) != LZMA_OK) {
        throw std::runtime_error("lzma_easy_buffer_encode");
    }
    out.resize(length);
    return out;
}

inline std::string zstdOf(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::size_t length = ZSTD_compress2(context, &out[0], out.size(), text.data(), text.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(length)) throw std::runtime_error("ZSTD_compress2");
    out.resize(length);
    return out;
}

inline std::string compressed(int format, const std::string& text) {
    switch (format) {
        case 0:
            return gzipOf(text);
        case 1:
            return bzip2Of(text);
        case 2:
            return xzOf(text);
        default:
            return zstdOf(text);
    }
}

// `text` is the expanded rest of the input (from its third byte on).
inline Packed pack(const std::uint8_t* data, std::size_t size, const std::string& text) {
    static const char* const names[] = {"gzip", "bzip2", "xz", "zstd"};
    const int format = data[0] - 0x04;
    const unsigned shape = data[1];
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a of the input
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;

    Packed packed;
    packed.format = names[format];
    packed.text = text;
    const unsigned members = 1 + (shape & 3) % 3;
    std::size_t from = 0;
    for (unsigned m = 1; m <= members; ++m) {
        std::size_t to =
            m == members ? text.size() : from + (hash >> (8 * m)) % (text.size() - from + 1);
        packed.file += compressed(format, text.substr(from, to - from));
        from = to;
    }
    const unsigned damage = (shape >> 2) & 3;
    const std::size_t at = ((shape >> 4) * 0x9e3779b97f4a7c15ull + hash) % packed.file.size();
    if (damage == 1) {
        packed.file.resize(at);  // an empty file is no longer compressed
        packed.damaged = at > 0;
        packed.mustFail = members == 1 && at >= 10;
        if (at == 0) packed.text.clear();
    } else if (damage == 2) {
        packed.file[at] = char(packed.file[at] ^ (1 << (hash % 8)));
        packed.damaged = true;
    }
    return packed;
}

}  // namespace fuzzcompressed
