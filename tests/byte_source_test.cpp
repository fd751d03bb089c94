// Unit tests of the byte sources under the reader: which first bytes make a
// format, the text each decompressor hands out (in whole blocks, so that the
// reader's blocks start where a plain file's would), first bytes that come in
// pieces from a pipe, and failures that wait until the bytes before them
// have been read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "cnf/ByteSource.h"
#include "cnf/InputBuffer.h"
#include "support/Compress.h"
#include "support/Run.h"

using brelmox::ByteSource;
using brelmox::Compression;
using brelmox::compressionOf;

namespace {

using namespace std::string_literals;

Compression formatOf(const std::string& bytes) {
    return compressionOf(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(Signatures, EachFormatByItsFirstBytesOnly) {
    struct Case {
        std::string bytes;
        Compression format;
    };
    const std::vector<Case> cases = {
        {"\x1f\x8b\x08"s, Compression::kGzip},
        {"\x1f\x8b\x08\x00rest"s, Compression::kGzip},
        {"\x1f\x8b\x07"s, Compression::kNone},  // not deflate
        {"\x1f\x8b"s, Compression::kNone},
        {"BZh91AY&SY"s, Compression::kBzip2},
        {"BZh1\x17\x72\x45\x38\x50\x90"s, Compression::kBzip2},  // an empty stream
        {"BZh0"
         "1AY&SY"s,
         Compression::kNone},  // block size 0
        {"BZh:1AY&SY"s, Compression::kNone},
        {"BZh91AY&SZ"s, Compression::kNone},
        {"BZh91AY&S"s, Compression::kNone},  // cut short
        {"BZh9 text\n"s, Compression::kNone},
        {"bzh91AY&SY"s, Compression::kNone},
        {"\xfd"
         "7zXZ\x00"s,
         Compression::kXz},
        {"\xfd"
         "7zXZ\x01"s,
         Compression::kNone},
        {"\x28\xb5\x2f\xfd"s, Compression::kZstd},
        {"\x28\xb5\x2f"s, Compression::kNone},
        // zstd data that begins with a skippable frame: the magic numbers
        // 0x184D2A50 to 0x184D2A5F, little-endian.
        {"\x50\x2a\x4d\x18"s, Compression::kZstd},
        {"\x5f\x2a\x4d\x18\x04\x00\x00\x00"s, Compression::kZstd},
        {"\x57\x2a\x4d\x18"s, Compression::kZstd},
        {"\x4f\x2a\x4d\x18"s, Compression::kNone},
        {"\x60\x2a\x4d\x18"s, Compression::kNone},
        {"\x50\x2a\x4d\x19"s, Compression::kNone},
        {"\x50\x2a\x4d"s, Compression::kNone},  // cut short
        {"P*M text\n"s, Compression::kNone},
        {"p cnf 1 1\n"s, Compression::kNone},
        {""s, Compression::kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(int(formatOf(c.bytes)), int(c.format)) << "'" << c.bytes << "'";
    }
}

// Reads the whole source in blocks of `block` bytes; every read but the
// last two (the end) must fill its block.
std::string readAll(ByteSource& source, std::size_t block, bool& allFull) {
    std::string text;
    std::vector<char> buffer(block);
    allFull = true;
    bool shortSeen = false;
    for (;;) {
        long count = source.read(buffer.data(), block);
        if (count < 0) throw std::runtime_error(source.failure());
        if (count == 0) break;
        if (shortSeen) allFull = false;
        if (std::size_t(count) < block) shortSeen = true;
        text.append(buffer.data(), std::size_t(count));
    }
    return text;
}

int openFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

std::string sampleText() {
    std::string text = "p cnf 100 40000\n";
    for (int i = 0; i < 40000; ++i) {
        text += std::to_string(1 + i % 100) + " -" + std::to_string(1 + (i * 13) % 97) + " 0\n";
    }
    return text;
}

TEST(Decompressors, EveryFormatGivesTheTextInWholeBlocks) {
    const std::string text = sampleText();
    for (const CompressionTool& tool : compressionTools()) {
        if (!missingTool(tool).empty()) GTEST_SKIP() << missingTool(tool);
        SCOPED_TRACE(tool.name);
        // Two members: the blocks run on over the boundary between them.
        TempFile file(compressWith(tool, text.substr(0, 12345)) +
                      compressWith(tool, text.substr(12345)));
        for (std::size_t block : {std::size_t(1), std::size_t(4096), std::size_t(1) << 20}) {
            SCOPED_TRACE(block);
            int fd = openFile(file.path());
            auto source = brelmox::openByteSource(fd);
            bool allFull = false;
            EXPECT_TRUE(readAll(*source, block, allFull) == text);
            EXPECT_TRUE(allFull);
            EXPECT_TRUE(source->mustBeReadToTheEnd());
            source.reset();
            close(fd);
        }
    }
}

TEST(Decompressors, PlainFileBlocksStartWhereTheFileIsCut) {
    const std::string text = sampleText();
    TempFile file(text);
    int fd = openFile(file.path());
    auto source = brelmox::openByteSource(fd);
    std::vector<char> buffer(100000);
    // The bytes held back to recognise the format come with the first block.
    EXPECT_EQ(source->read(buffer.data(), buffer.size()), 100000);
    EXPECT_FALSE(source->mustBeReadToTheEnd());
    EXPECT_EQ(std::string(buffer.data(), 100000), text.substr(0, 100000));
    close(fd);
}

// A pipe that delivers `data` a byte at a time, with pauses, from a thread.
class TricklingPipe {
  public:
    explicit TricklingPipe(std::string data) {
        if (pipe(fds_) != 0) throw std::runtime_error("pipe failed");
        writer_ = std::thread([this, data] {
            for (char c : data) {
                if (write(fds_[1], &c, 1) != 1) break;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            close(fds_[1]);
        });
    }
    ~TricklingPipe() {
        writer_.join();
        close(fds_[0]);
    }
    int fd() const { return fds_[0]; }

  private:
    int fds_[2];
    std::thread writer_;
};

TEST(Decompressors, SignatureInPiecesFromAPipe) {
    const std::string text = "p cnf 2 1\n1 -2 0\n";
    for (const CompressionTool& tool : compressionTools()) {
        if (!missingTool(tool).empty()) GTEST_SKIP() << missingTool(tool);
        SCOPED_TRACE(tool.name);
        std::string data = compressWith(tool, text);
        TricklingPipe pipe(data);
        auto source = brelmox::openByteSource(pipe.fd());
        bool allFull;
        EXPECT_EQ(readAll(*source, 4096, allFull), text);
    }
    // Plain text shorter than any signature.
    TricklingPipe pipe("p cnf");
    auto source = brelmox::openByteSource(pipe.fd());
    bool allFull;
    EXPECT_EQ(readAll(*source, 4096, allFull), "p cnf");
}

TEST(Decompressors, DamageComesAfterTheTextBeforeIt) {
    const CompressionTool& gzip = compressionTools()[0];
    std::string data = compressWith(gzip, sampleText());
    TempFile file(data.substr(0, data.size() / 2));
    int fd = openFile(file.path());
    auto source = brelmox::openByteSource(fd);
    std::vector<char> buffer(1 << 20);
    long first = source->read(buffer.data(), buffer.size());
    EXPECT_GT(first, 100000) << "the text before the cut is handed out first";
    EXPECT_EQ(std::string(buffer.data(), std::size_t(first)),
              sampleText().substr(0, std::size_t(first)));
    EXPECT_EQ(source->read(buffer.data(), buffer.size()), -1);
    EXPECT_EQ(source->failure(), "gzip: unexpected end of the compressed data");
    EXPECT_FALSE(source->unreadable());
    close(fd);
}

TEST(Decompressors, ReaderSeesTheDamageOnTheLineItIsIn) {
    // The cut falls in the text's 20,001st line or later: the reader has
    // read every line before it.
    const std::string text = sampleText();
    const CompressionTool& xz = compressionTools()[2];
    if (!missingTool(xz).empty()) GTEST_SKIP() << missingTool(xz);
    const std::string data = compressWith(xz, text);
    TempFile file(data.substr(0, data.size() - 20));
    brelmox::InputBuffer in(openFile(file.path()), "cut.xz");
    try {
        while (in.peek() != brelmox::InputBuffer::kEnd) in.skip();
        FAIL() << "the cut was taken for the end";
    } catch (const brelmox::ReadError& error) {
        EXPECT_GT(error.line(), 20000);
        EXPECT_EQ(std::string(error.what()),
                  "Read error on line " + std::to_string(error.line()) +
                      " of cut.xz: xz: unexpected end of the compressed data");
    }
}

}  // namespace
