#include <brelmox/Proof.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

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

// Blocks SIGPIPE and SIGXFSZ in the calling thread while it lives, so that
// a write to a pipe without a reader, or beyond the file-size limit, fails
// with EPIPE or EFBIG instead of ending the process.  The mask is the
// thread's own: other threads, and the rest of this one's work (its standard
// output above all), keep the default actions.
class WriteSignalShield {
  public:
    WriteSignalShield() {
        sigemptyset(&shielded_);
        sigaddset(&shielded_, SIGPIPE);
        sigaddset(&shielded_, SIGXFSZ);
        active_ = pthread_sigmask(SIG_BLOCK, &shielded_, &previous_) == 0;
        sigemptyset(&pendingBefore_);
        if (active_) sigpending(&pendingBefore_);
    }
    ~WriteSignalShield() {
        if (active_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    WriteSignalShield(const WriteSignalShield&) = delete;
    WriteSignalShield& operator=(const WriteSignalShield&) = delete;

    // After a write failed with `error`: takes the signal that the write
    // raised off the pending ones, so that it is not delivered when the mask
    // is restored.  A signal of that kind that was pending before the shield
    // went up is not the write's, and stays.
    void consumeSignalOf(int error) {
        const int signal = error == EPIPE ? SIGPIPE : error == EFBIG ? SIGXFSZ : 0;
        if (signal == 0 || !active_ || sigismember(&pendingBefore_, signal)) return;
        sigset_t pending;
        if (sigpending(&pending) != 0 || !sigismember(&pending, signal)) return;
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        const struct timespec noWait = {0, 0};
        while (sigtimedwait(&only, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }

  private:
    sigset_t shielded_;
    sigset_t previous_;
    sigset_t pendingBefore_;
    bool active_ = false;
};

// Writes all `count` bytes to `fd`, resuming after a signal handler and
// after a partial write.  Returns -1, or the errno of the failure (0 when
// the descriptor took nothing without saying why).
int writeAll(int fd, const char* data, std::size_t count) {
    WriteSignalShield shield;
    while (count > 0) {
        const ssize_t written = ::write(fd, data, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : 0;
            shield.consumeSignalOf(error);
            return error;
        }
        data += written;
        count -= std::size_t(written);
    }
    return -1;
}

// Hands `count` bytes to `out`; returns -1, or the errno of the failure.
int writeAll(std::ostream& out, const char* data, std::size_t count) {
    WriteSignalShield shield;
    errno = 0;
    out.write(data, std::streamsize(count));
    if (out) return -1;
    const int error = errno;
    shield.consumeSignalOf(error);
    return error;
}

}  // namespace

ProofWriter::ProofWriter(const std::string& path, ProofFormat format)
    : path_(path), format_(format), buffer_(kBufferBytes) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int error = errno;
        throw ProofError("Cannot write proof to " + path + ": " + reasonText(error), error);
    }
}

ProofWriter::ProofWriter(int fd, const std::string& name, ProofFormat format)
    : fd_(fd), path_(name), format_(format), buffer_(kBufferBytes) {}

ProofWriter::ProofWriter(std::ostream& out, ProofFormat format)
    : stream_(&out), path_("the proof stream"), format_(format), buffer_(kBufferBytes) {}

ProofWriter::~ProofWriter() {
    try {
        flush();
    } catch (const ProofError&) {
        // Reported by an explicit flush(); a destructor must not throw.
    }
    if (fd_ >= 0) ::close(fd_);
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
    writeStep(false, lits, count);
}

void ProofWriter::deleteClause(const int* lits) {
    std::size_t count = 0;
    while (lits[count] != 0) ++count;
    writeStep(true, lits, count);
}

void ProofWriter::writeStep(bool deletion, const int* lits, std::size_t count) {
    // A whole step fits into the buffer, so it is never split between two
    // writes and the proof on disk always ends at a step boundary.
    reserve((count + 1) * kLiteralBytes + 3);
    char* out = buffer_.data() + used_;
    if (format_ == ProofFormat::Binary) {
        *out++ = deletion ? 'd' : 'a';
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
        if (deletion) {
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
        failed_ = fd_ >= 0 ? writeAll(fd_, buffer_.data(), used_)
                           : writeAll(*stream_, buffer_.data(), used_);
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
