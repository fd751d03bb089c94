#pragma once

// Buffered reading of the input file for the Cnf reader.
//
// The reader's grammar rests on three operations: looking at the next
// character without consuming it, consuming a line piece (up to and
// including the next newline, but never more than a fixed number of
// characters, so a long line is consumed in pieces), and reading a decimal
// integer (blanks and line ends skipped, an optional sign, digits).
// InputBuffer offers them on a file read in large chunks, with no function
// call per character.  The chunks come from a ByteSource: the file's bytes,
// or the text they decompress to when they are gzip, bzip2, xz or zstd data.
// The path "-" is standard input.
//
// A failed read, damaged compressed data among them, is never taken for the
// end of the file: it throws a ReadError ("Cannot open file" when the very
// first read fails, as for a directory).  Pipes and devices such as
// /dev/stdin work like regular files; nothing relies on the file's size.
// An input stream in memory is read like a file of the same bytes.
//
// A UTF-8 byte-order mark at the very start of the text is passed over.
//
// When a stop request is given, every refill looks at it first, and so does
// every step of reading and decompressing inside one: once it is set, the
// next refill throws StopRequested.  Every loop of the reader consumes its
// input through refills, so none of them outlasts a stop request by more
// than one chunk.

#include <brelmox/Errors.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <new>
#include <string>

#include "cnf/ByteSource.h"
#include "support/Characters.h"
#include "support/Memory.h"

namespace brelmox {

// Thrown by InputBuffer when the stop request cut reading short.
struct StopRequested {};

class InputBuffer {
  public:
    static constexpr int kEnd = -1;                 // what peek() returns at the end of the file
    static constexpr std::size_t kChunk = 1 << 20;  // bytes asked of each read(2)

    // Outcome of readInt().
    enum Scan {
        kNumber,       // an integer in the 32-bit range was read
        kNoMoreInput,  // only whitespace was left before the end of the file
        kNotANumber,   // the next token is not an integer
        kOutOfRange,   // an integer outside the signed 32-bit range
    };

    // Opens `path`; when that fails, throws ReadError "Cannot open file: <path>".
    // The path "-" reads standard input, which stays open.  `interrupt`,
    // when given, is the stop request.
    explicit InputBuffer(const char* path, const std::atomic<bool>* interrupt = nullptr)
        : path_(path), interrupt_(interrupt) {
        if (std::strcmp(path, "-") == 0) {
            fd_ = STDIN_FILENO;
            ownsFd_ = false;
        } else {
            fd_ = open(path, O_RDONLY);
            if (fd_ < 0) cannotOpen();
        }
        allocate();
    }

    // Reads from the open descriptor `fd`, which is closed with the object;
    // `name` stands for the file in messages.
    InputBuffer(int fd, const char* name) : path_(name), fd_(fd) { allocate(); }

    // Reads from `stream`, which stays open and must outlive the object;
    // `name` stands for the file in messages.  A stream that has already
    // failed cannot be opened.  `interrupt`, when given, is the stop request.
    InputBuffer(std::istream& stream, const char* name,
                const std::atomic<bool>* interrupt = nullptr)
        : path_(name), interrupt_(interrupt), ownsFd_(false) {
        allocate(&stream);
    }

    ~InputBuffer() {
        source_.reset();
        if (ownsFd_) close(fd_);
        std::free(data_);
    }

    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;

    // Number of the line that holds the next character, counting from 1.
    long long line() const { return line_; }

    // Zero bytes passed over after the last member of compressed data; known
    // once the data has been read to its end.
    unsigned long long trailingZeros() const { return source_->trailingZeros(); }

    // The next character as an unsigned char, or kEnd; it is not consumed.
    int peek() {
        if (pos_ == end_ && !refill()) return kEnd;
        return static_cast<unsigned char>(*pos_);
    }

    // Consumes the character that peek() returned (which was not kEnd).
    void skip() {
        if (*pos_ == '\n') ++line_;
        ++pos_;
    }

    // Consumes the rest of the line, up to and including the next newline
    // (or to the end of the file), however long it is.
    void skipLine() {
        if (pos_ != end_ && *pos_ == '\n') {  // the usual end of a clause line
            ++pos_;
            ++line_;
            return;
        }
        while (pos_ != end_ || refill()) {
            char* newline = static_cast<char*>(std::memchr(pos_, '\n', std::size_t(end_ - pos_)));
            if (newline != nullptr) {
                pos_ = newline + 1;
                ++line_;
                return;
            }
            pos_ = end_;
        }
    }

    // Consumes characters up to and including the next newline, but no more
    // than `limit`, and copies them to `line` (room for limit + 1 bytes),
    // ending them with a 0 byte.  Returns true when the line's newline or
    // the end of the file was reached, false when the limit cut it.
    bool copyLinePiece(char* line, std::size_t limit) {
        bool ended = false;
        for (;;) {
            if (pos_ == end_ && !refill()) {
                ended = true;
                break;
            }
            if (limit == 0) break;
            std::size_t available = std::size_t(end_ - pos_);
            std::size_t span = available < limit ? available : limit;
            char* newline = static_cast<char*>(std::memchr(pos_, '\n', span));
            if (newline != nullptr) span = std::size_t(newline - pos_) + 1;
            std::memcpy(line, pos_, span);
            line += span;
            pos_ += span;
            limit -= span;
            if (newline != nullptr) {
                ++line_;
                ended = true;
                break;
            }
        }
        *line = '\0';
        return ended;
    }

    // Reads an integer: whitespace, line ends included, is skipped, then an
    // optional sign and one or more decimal digits are consumed.  Stores the
    // value in `value` only for kNumber.  For kNotANumber a sign may have
    // been consumed (a sign alone is no integer but is taken all the same);
    // describeToken() then tells what stands there.  For kOutOfRange the
    // digits that made the value too large have been consumed.
    Scan readInt(int& value) {
        // The scans work on a local copy of the position, which the compiler
        // can keep in a register; refill() and the return paths sync it.  A
        // 0 byte after the buffered data stops every scan, so the end of the
        // buffer is tested only where a scan stops.
        char* p = pos_;
        for (;;) {
            char c = *p;
            if (c == ' ' || (c >= '\t' && c <= '\r')) {
                if (c == '\n') ++line_;
                ++p;
            } else if (p != end_) {
                break;
            } else if (!refill()) {
                return kNoMoreInput;
            } else {
                p = pos_;
            }
        }
        sign_ = 0;
        if (*p == '-' || *p == '+') {
            sign_ = *p++;
            if (p == end_) {
                refill();
                p = pos_;
            }
        }
        if (!isDigit(*p)) {  // also at the end of the file
            pos_ = p;
            return kNotANumber;
        }

        std::uint64_t magnitude = 0;
        while (isDigit(*p)) {
            magnitude = magnitude * 10 + std::uint64_t(*p++ - '0');
            if (magnitude > kLargestMagnitude) break;
        }
        pos_ = p;
        // Rare: the digits go on in the next chunk, or too many of them.
        if (p == end_ || magnitude > kLargestMagnitude) return readIntSlowly(magnitude, value);
        return finishInt(magnitude, value);
    }

    // Room for the texts of describeOutOfRange() and describeToken().
    static constexpr std::size_t kDescriptionSize = 96;

    // After kOutOfRange: the integer as far as it was read, with its sign,
    // followed by "..." when more digits follow.
    void describeOutOfRange(char* text) {
        bool more = isDigit(static_cast<char>(peek()));
        std::snprintf(text, kDescriptionSize, "%s%llu%s", sign_ == '-' ? "-" : "",
                      static_cast<unsigned long long>(tooLarge_), more ? "..." : "");
    }

    // After kNotANumber: the token that stands where an integer was
    // expected, in quotes (the sign that was consumed, then up to 16 further
    // characters up to the next whitespace, each byte that is not printable
    // as \xHH), or "the end of the file" when nothing follows.
    void describeToken(char* text) {
        if (sign_ == 0 && peek() == kEnd) {
            std::snprintf(text, kDescriptionSize, "the end of the file");
            return;
        }
        // At most 2 + 16 * 4 + 3 + 2 bytes are written.
        char* out = text;
        *out++ = '\'';
        if (sign_ != 0) *out++ = sign_;
        for (int count = 0;; ++count) {
            int c = peek();
            if (c == kEnd || c == ' ' || (c >= '\t' && c <= '\r')) break;
            if (count == 16) {
                out += std::snprintf(out, 4, "...");
                break;
            }
            if (c > ' ' && c < 0x7f) {
                *out++ = char(c);
            } else {
                out += std::snprintf(out, 5, "\\x%02x", unsigned(c));
            }
            ++pos_;
        }
        *out++ = '\'';
        *out = '\0';
    }

    // Consumes the rest of decompressed input, whose damage must be found
    // even behind the text the reader needs, counting its lines; plain
    // input is left as it is.
    void readToTheEndIfCompressed() {
        if (!source_->mustBeReadToTheEnd()) return;
        while (pos_ != end_ || refill()) {
            for (char* p = pos_;
                 (p = static_cast<char*>(std::memchr(p, '\n', std::size_t(end_ - p)))) != nullptr;
                 ++p) {
                ++line_;
            }
            pos_ = end_;
        }
    }

  private:
    // The magnitude of -2^31; anything beyond is out of range for any sign.
    // Out of range is decided at the latest after the eleventh significant
    // digit, so the magnitude never overflows.
    static constexpr std::uint64_t kLargestMagnitude = std::uint64_t(1) << 31;

    // The digits of readInt() after the first chunk boundary, and any
    // magnitude out of range.
    __attribute__((noinline)) Scan readIntSlowly(std::uint64_t magnitude, int& value) {
        for (;;) {
            if (magnitude > kLargestMagnitude) {
                tooLarge_ = magnitude;
                return kOutOfRange;
            }
            if (pos_ == end_) {
                if (!refill()) break;
            } else if (isDigit(*pos_)) {
                magnitude = magnitude * 10 + std::uint64_t(*pos_++ - '0');
            } else {
                break;
            }
        }
        return finishInt(magnitude, value);
    }

    Scan finishInt(std::uint64_t magnitude, int& value) {
        if (sign_ == '-') {
            value = int(-std::int64_t(magnitude));
        } else if (magnitude == kLargestMagnitude) {
            tooLarge_ = magnitude;
            return kOutOfRange;
        } else {
            value = int(magnitude);
        }
        return kNumber;
    }

    // The buffer and the source of the descriptor, or of `stream` when given.
    void allocate(std::istream* stream = nullptr) {
        // One byte more for the 0 byte that ends the buffered data.  The
        // destructor does not run when a constructor throws.
        data_ = static_cast<char*>(std::malloc(kChunk + 1));
        if (data_ != nullptr) {
            try {
                source_ =
                    stream != nullptr ? openByteSource(*stream) : openByteSource(fd_, interrupt_);
            } catch (const std::bad_alloc&) {
                std::free(data_);
                data_ = nullptr;
            }
        }
        if (data_ == nullptr) {
            if (ownsFd_) close(fd_);
            throw OutOfMemory();
        }
        pos_ = end_ = data_;
        *end_ = '\0';
    }

    // Replaces the consumed buffer by the next chunk of the file.  Returns
    // false at the end of the file, which stays the end: a terminal or pipe
    // that delivers more after an end-of-file is not read again.  Throws
    // StopRequested once the stop request is set.
    bool refill() {
        if (atEnd_) return false;
        if (interrupt_ != nullptr && interrupt_->load(std::memory_order_relaxed)) {
            throw StopRequested();
        }
        long count = source_->read(data_, kChunk);
        if (count == ByteSource::kStopped) throw StopRequested();
        if (count < 0) readFailed();
        pos_ = data_;
        end_ = data_ + count;
        *end_ = '\0';
        if (count == 0) atEnd_ = true;
        if (!started_) {
            started_ = true;
            // The first chunk holds the first bytes of the text whole (the
            // sources fill it as far as the data goes).
            if (count >= 3 && std::memcmp(data_, "\xef\xbb\xbf", 3) == 0) pos_ += 3;
            if (pos_ == end_) return refill();
        }
        return count > 0;
    }

    [[noreturn]] void cannotOpen() {
        throw ReadError(std::string("Cannot open file: ") + path_, 0);
    }

    // A file that opens but cannot be read at all (a directory) counts as a
    // file that cannot be opened; a failure later on is reported as such.
    [[noreturn]] void readFailed() {
        if (source_->unreadable()) cannotOpen();
        throw ReadError("Read error on line " + std::to_string(line_) + " of " + path_ + ": " +
                            source_->failure(),
                        line_);
    }

    const char* path_;
    const std::atomic<bool>* interrupt_ = nullptr;
    int fd_ = -1;
    bool ownsFd_ = true;
    bool started_ = false;  // the first chunk has been read
    std::unique_ptr<ByteSource> source_;
    char* data_ = nullptr;
    char* pos_ = nullptr;  // next character
    char* end_ = nullptr;  // end of the buffered data; *end_ is 0
    bool atEnd_ = false;
    long long line_ = 1;
    char sign_ = 0;               // sign consumed by the last readInt()
    std::uint64_t tooLarge_ = 0;  // magnitude read when kOutOfRange was found
};

}  // namespace brelmox
