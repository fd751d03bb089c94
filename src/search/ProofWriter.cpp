#include <brelmox/Proof.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace brelmox {

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;
// Room for one literal: ten decimal digits, a sign and a blank, or five
// 7-bit groups.
constexpr std::size_t kLiteralBytes = 12;

std::string reasonText(int error) {
    return error > 0 ? std::strerror(error) : "write error";
}

// Decimal digits of `value` written backwards from `end`; returns the first.
char* decimalBefore(char* end, unsigned value) {
    do {
        *--end = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

}  // namespace

ProofWriter::ProofWriter(const std::string& path, ProofFormat format)
    : path_(path), format_(format), buffer_(kBufferBytes) {
    errno = 0;
    file_ = std::fopen(path.c_str(), format == ProofFormat::Binary ? "wb" : "w");
    if (file_ == nullptr) {
        const int error = errno;
        throw ProofError("Cannot write proof to " + path + ": " + reasonText(error), error);
    }
    // The writer buffers by itself.
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

ProofWriter::ProofWriter(std::ostream& out, ProofFormat format)
    : stream_(&out), path_("the proof stream"), format_(format), buffer_(kBufferBytes) {}

ProofWriter::~ProofWriter() {
    try {
        flush();
    } catch (const ProofError&) {
        // Reported by an explicit flush(); a destructor must not throw.
    }
    if (file_ != nullptr) std::fclose(file_);
}

void ProofWriter::reserve(std::size_t bytes) {
    if (buffer_.size() - used_ >= bytes) return;
    writeBuffer();
    if (buffer_.size() < bytes) buffer_.resize(bytes);
}

void ProofWriter::addLemma(const int* lits) {
    std::size_t count = 0;
    while (lits[count] != 0) ++count;
    addLemma(lits, count);
}

void ProofWriter::addLemma(const int* lits, std::size_t count) {
    ++lemmas_;
    writeStep('a', lits, count);
}

void ProofWriter::deleteClause(const int* lits, std::size_t count) {
    writeStep('d', lits, count);
}

void ProofWriter::writeStep(char kind, const int* lits, std::size_t count) {
    // A whole step fits into the buffer, so it is never split between two
    // writes and the proof on disk always ends at a lemma boundary.
    reserve((count + 1) * kLiteralBytes + 4);
    char* out = buffer_.data() + used_;
    if (format_ == ProofFormat::Binary) {
        *out++ = kind;
        for (std::size_t i = 0; i < count; ++i) {
            const int lit = lits[i];
            unsigned u = lit > 0 ? 2u * unsigned(lit) : 2u * (0u - unsigned(lit)) + 1u;
            while (u > 0x7f) {
                *out++ = char((u & 0x7f) | 0x80);
                u >>= 7;
            }
            *out++ = char(u);
        }
        *out++ = 0;
    } else {
        if (kind == 'd') {
            *out++ = 'd';
            *out++ = ' ';
        }
        char digits[kLiteralBytes];
        for (std::size_t i = 0; i < count; ++i) {
            const int lit = lits[i];
            char* end = digits + sizeof digits;
            char* first = decimalBefore(end, lit > 0 ? unsigned(lit) : 0u - unsigned(lit));
            if (lit < 0) *out++ = '-';
            std::memcpy(out, first, std::size_t(end - first));
            out += end - first;
            *out++ = ' ';
        }
        *out++ = '0';
        *out++ = '\n';
    }
    used_ = std::size_t(out - buffer_.data());
}

void ProofWriter::writeBuffer() {
    if (used_ == 0) return;
    if (failed_ < 0) {
        errno = 0;
        bool ok;
        if (file_ != nullptr) {
            ok = std::fwrite(buffer_.data(), 1, used_, file_) == used_;
        } else {
            stream_->write(buffer_.data(), std::streamsize(used_));
            ok = bool(*stream_);
        }
        if (!ok) failed_ = errno;
    }
    // After a failure the proof is broken anyway; the bytes are dropped so
    // that the search goes on with bounded memory, and flush() reports it.
    written_ += used_;
    used_ = 0;
}

void ProofWriter::flush() {
    writeBuffer();
    if (failed_ >= 0) {
        throw ProofError("Cannot write proof to " + path_ + ": " + reasonText(failed_), failed_);
    }
}

}  // namespace brelmox
