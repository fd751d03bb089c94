#include "cnf/ByteSource.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <istream>

#include "cnf/Decompressor.h"

namespace brelmox {

// ---- RawInput

void RawInput::readFailed() {
    failure_ = std::strerror(errno);
}

long RawInput::read(char* data, std::size_t capacity) {
    std::size_t taken = 0;
    if (heldPos_ < heldCount_) {
        taken = heldCount_ - heldPos_ < capacity ? heldCount_ - heldPos_ : capacity;
        std::memcpy(data, held_ + heldPos_, taken);
        heldPos_ += taken;
        if (taken == capacity || failurePending_) return long(taken);
    }
    if (failurePending_) {
        failurePending_ = false;
        return -1;
    }
    // The rest of the first block comes with the bytes held back, so that
    // the blocks start where they would without them.
    const long count = readSome(data + taken, capacity - taken);
    if (count == ByteSource::kStopped) return taken > 0 ? long(taken) : ByteSource::kStopped;
    if (count < 0) {
        if (taken == 0) return -1;
        failurePending_ = true;
        return long(taken);
    }
    return long(taken + std::size_t(count));
}

long RawInput::readSome(char* data, std::size_t capacity) {
    if (stream_ != nullptr) return readStream(data, capacity);
    ssize_t count;
    do {
        count = ::read(fd_, data, capacity);
        if (count < 0 && errno == EINTR && stopRequested()) {
            stopped_ = true;
            return ByteSource::kStopped;
        }
    } while (count < 0 && errno == EINTR);
    if (count < 0) readFailed();
    return long(count);
}

// A failure inside one istream::read() loses the count of the bytes it had
// stored.  So a read asks for no more than the stream's buffer holds (which
// needs no refill) or, when it holds nothing, for one byte, which refills
// it: the text before a failure is read as usual.  A stream that still
// holds nothing after a refill has no buffer of its own (std::cin in step
// with stdio, say); one byte a call would make it slow, so the rest is
// asked for at once.  The stream's state is sticky: a failure after some
// bytes is found by the next call.  A stream whose exception mask asks for
// exceptions may throw; what it throws is a failure too, unless it only
// tells of the end.
long RawInput::readStream(char* data, std::size_t capacity) {
    std::istream& in = *stream_;
    std::size_t stored = 0;
    bool refilled = false;
    while (stored < capacity) {
        if (in.bad() || (in.fail() && !in.eof())) {
            if (failure_.empty()) failure_ = "the stream failed";
            break;
        }
        if (in.eof()) break;
        try {
            const std::streamsize buffered = in.rdbuf()->in_avail();
            std::size_t ask = 0;
            if (buffered > 0) {
                ask = std::min(std::size_t(buffered), capacity - stored);
            } else if (stored == 0) {
                ask = 1;
                refilled = true;
            } else if (refilled) {
                ask = capacity - stored;
                refilled = false;
            }
            if (ask == 0) break;
            in.read(data + stored, std::streamsize(ask));
        } catch (const std::exception& error) {
            if (in.bad() || !in.eof()) failure_ = error.what();
        } catch (...) {
            failure_ = "the stream failed";
        }
        stored += std::size_t(in.gcount());
        if (!failure_.empty()) break;
    }
    if (stored == 0 && !failure_.empty()) return -1;
    return long(stored);
}

bool RawInput::holdBack(std::size_t count) {
    if (count > kHeldMax) count = kHeldMax;
    while (heldCount_ < count) {
        const long got = readSome(reinterpret_cast<char*>(held_) + heldCount_, count - heldCount_);
        if (got < 0) {
            if (got == ByteSource::kStopped) return false;
            // Bytes already held are read before the failure is reported.
            if (heldCount_ == 0) return false;
            failurePending_ = true;
            break;
        }
        if (got == 0) break;
        heldCount_ += std::size_t(got);
    }
    return true;
}

// ---- Formats

Compression compressionOf(const unsigned char* b, std::size_t count) {
    auto starts = [b, count](const char* signature, std::size_t length, std::size_t at = 0) {
        return count >= at + length && std::memcmp(b + at, signature, length) == 0;
    };
    if (starts("\x1f\x8b\x08", 3)) return Compression::kGzip;
    if (starts("\xfd\x37\x7a\x58\x5a\x00", 6)) return Compression::kXz;
    if (starts("\x28\xb5\x2f\xfd", 4)) return Compression::kZstd;
    // A skippable frame: magic 0x184D2A50 to 0x184D2A5F, little-endian.
    if (count >= 4 && (b[0] & 0xf0) == 0x50 && starts("\x2a\x4d\x18", 3, 1)) {
        return Compression::kZstd;
    }
    // "BZh" and a block size alone are too likely at the start of a text;
    // the magic of the first block (or of the end of an empty stream) must
    // follow.
    if (starts("BZh", 3) && count >= 4 && b[3] >= '1' && b[3] <= '9' &&
        (starts("\x31\x41\x59\x26\x53\x59", 6, 4) || starts("\x17\x72\x45\x38\x50\x90", 6, 4))) {
        return Compression::kBzip2;
    }
    return Compression::kNone;
}

const char* compressionName(Compression format) {
    switch (format) {
        case Compression::kGzip:
            return "gzip";
        case Compression::kBzip2:
            return "bzip2";
        case Compression::kXz:
            return "xz";
        case Compression::kZstd:
            return "zstd";
        default:
            return "plain";
    }
}

namespace {

// The descriptor's bytes as they are.
class PlainSource final : public ByteSource {
  public:
    explicit PlainSource(RawInput& raw) : raw_(raw) {}
    long read(char* data, std::size_t capacity) override { return raw_.read(data, capacity); }
    const std::string& failure() const override { return raw_.failure(); }

  private:
    RawInput& raw_;
};

// Looks at the first bytes on the first read and hands every read to the
// source for their format.
class RecognisingSource final : public ByteSource {
  public:
    RecognisingSource(int fd, const std::atomic<bool>* interrupt) : raw_(fd, interrupt) {}
    explicit RecognisingSource(std::istream& stream) : raw_(stream) {}

    long read(char* data, std::size_t capacity) override {
        reportingCompressedTwice_ = false;
        if (!chosen_ && !choose()) return raw_.stopped() ? kStopped : -1;
        long count = chosen_->read(data, capacity);
        if (!innerChecked_ && count > 0) {
            innerChecked_ = true;
            if (format_ != Compression::kNone && !checkInnerFormat(data, std::size_t(count))) {
                return -1;
            }
        }
        return count;
    }
    const std::string& failure() const override {
        if (reportingCompressedTwice_) return failure_;
        return chosen_ ? chosen_->failure() : raw_.failure();
    }
    bool mustBeReadToTheEnd() const override { return chosen_ && chosen_->mustBeReadToTheEnd(); }
    bool unreadable() const override { return !chosen_; }
    unsigned long long trailingZeros() const override {
        return chosen_ ? chosen_->trailingZeros() : 0;
    }

  private:
    bool choose() {
        if (!raw_.holdBack(kSignatureBytes)) return false;
        format_ = compressionOf(raw_.heldBack(), raw_.heldBackCount());
        switch (format_) {
            case Compression::kGzip:
                chosen_ = makeGzipSource(raw_);
                break;
            case Compression::kBzip2:
                chosen_ = makeBzip2Source(raw_);
                break;
            case Compression::kXz:
                chosen_ = makeXzSource(raw_);
                break;
            case Compression::kZstd:
                chosen_ = makeZstdSource(raw_);
                break;
            default:
                chosen_.reset(new PlainSource(raw_));
                break;
        }
        return true;
    }

    // Decompressed text that begins with a signature is no formula but a
    // file compressed twice; reading it as text would give an empty formula.
    // The first read of a decompressor fills the buffer as far as the data
    // goes, so it holds the whole signature when there is one.  The reads
    // after the failure go on with the outer data, so that damage in it is
    // still found when the data is read to its end.
    bool checkInnerFormat(const char* data, std::size_t count) {
        Compression inner = compressionOf(reinterpret_cast<const unsigned char*>(data),
                                          count < kSignatureBytes ? count : kSignatureBytes);
        if (inner == Compression::kNone) return true;
        failure_ = std::string("compressed twice (") + compressionName(inner) + " inside " +
                   compressionName(format_) + ")";
        reportingCompressedTwice_ = true;
        return false;
    }

    RawInput raw_;
    std::unique_ptr<ByteSource> chosen_;
    Compression format_ = Compression::kNone;
    bool innerChecked_ = false;
    bool reportingCompressedTwice_ = false;  // the last read failed so: failure_ says why
    std::string failure_;
};

}  // namespace

std::unique_ptr<ByteSource> openByteSource(int fd, const std::atomic<bool>* interrupt) {
    return std::unique_ptr<ByteSource>(new RecognisingSource(fd, interrupt));
}

std::unique_ptr<ByteSource> openByteSource(std::istream& stream) {
    return std::unique_ptr<ByteSource>(new RecognisingSource(stream));
}

// ---- The decompressing loop

void* decompressorAlloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return std::malloc(count * size);
}

void decompressorFree(void* block) {
    std::free(block);
}

long Decompressor::fillInput() {
    long count = raw_.read(reinterpret_cast<char*>(input_.get()), kInputBlock);
    if (count < 0) return count;
    inPos_ = 0;
    inEnd_ = std::size_t(count);
    if (count == 0) inputEnded_ = true;
    return count;
}

long Decompressor::fail(const std::string& reason, std::size_t produced) {
    failure_ = std::string(format_) + ": " + reason;
    ended_ = true;
    if (produced == 0) return -1;
    failurePending_ = true;
    return long(produced);
}

long Decompressor::stop(std::size_t produced) {
    return produced > 0 ? long(produced) : kStopped;
}

Decompressor::Padding Decompressor::skipZeroPadding() {
    for (;;) {
        while (inPos_ < inEnd_ && input_[inPos_] == 0) {
            ++inPos_;
            ++trailingZeros_;
        }
        if (inPos_ < inEnd_) return kDataAfterPadding;
        if (inputEnded_) return kOnlyPadding;
        if (raw_.stopRequested()) return kPaddingStopped;
        long count = fillInput();
        if (count == kStopped) return kPaddingStopped;
        if (count < 0) return kPaddingUnreadable;
    }
}

long Decompressor::read(char* data, std::size_t capacity) {
    if (failurePending_) {
        failurePending_ = false;
        return -1;
    }
    std::size_t produced = 0;
    // A whole block of text per call where the data allows, so that the
    // reader sees the same block boundaries as with a plain file.  The stop
    // request is looked at on every step: data may decode to nothing for
    // long (empty members, skippable frames) or to very much.
    while (!ended_ && produced < capacity) {
        if (raw_.stopRequested()) return stop(produced);
        if (inPos_ == inEnd_ && !inputEnded_) {
            long count = fillInput();
            if (count == kStopped) return stop(produced);
            if (count < 0) return fail(raw_.failure(), produced);
        }
        if (betweenMembers_) {
            if (inPos_ == inEnd_) {  // the input has ended after a whole member
                ended_ = true;
                break;
            }
            if (zeroPaddingAllowed_ && input_[inPos_] == 0) {
                switch (skipZeroPadding()) {
                    case kOnlyPadding:
                        ended_ = true;
                        continue;
                    case kPaddingStopped:
                        return stop(produced);
                    case kPaddingUnreadable:
                        return fail(raw_.failure(), produced);
                    case kDataAfterPadding:
                        return fail("data after the zero bytes that follow the last member",
                                    produced);
                }
            }
            startMember();
            betweenMembers_ = false;
        }
        std::size_t consumed = 0, made = 0;
        std::string reason;
        Step step = decode(input_.get() + inPos_, inEnd_ - inPos_, data + produced,
                           capacity - produced, inputEnded_, consumed, made, reason);
        inPos_ += consumed;
        produced += made;
        if (step == kDamaged) return fail(reason, produced);
        if (step == kMemberEnd) {
            betweenMembers_ = true;
        } else if (consumed == 0 && made == 0 && inputEnded_) {
            return fail("unexpected end of the compressed data", produced);
        }
    }
    return long(produced);
}

}  // namespace brelmox
