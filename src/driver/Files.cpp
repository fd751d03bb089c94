#include "driver/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "driver/StopSignals.h"

namespace {

FileIdentity identityFromStat(const struct stat& status) {
    FileIdentity identity;
    identity.known = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.regular = S_ISREG(status.st_mode);
    identity.characterDevice = S_ISCHR(status.st_mode);
    return identity;
}

// Writing the proof to the input would erase it (a regular file) or feed the
// proof back into the reader (a FIFO, a pipe); a character device takes the
// proof without either.
bool isTheInput(const FileIdentity& proof, const FileIdentity& input) {
    return proof.sameFileAs(input) && !proof.characterDevice;
}

// The folder that would hold a new file at `path`.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

FileIdentity identityOf(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0) return FileIdentity();
    return identityFromStat(status);
}

FileIdentity identityOfPath(const std::string& path) {
    if (path == "-") return identityOf(STDIN_FILENO);
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return FileIdentity();
    return identityFromStat(status);
}

// ---- StandardDescriptors

StandardDescriptors StandardDescriptors::fillClosed() {
    StandardDescriptors standard;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this very descriptor, as the lower ones are
        // open by now.
        const int opened = open("/dev/null", O_RDWR);
        if (opened < 0) continue;
        if (opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
        standard.closed_[fd] = true;
        standard.placeholder_ = identityOf(fd);
    }
    return standard;
}

bool StandardDescriptors::reachesClosed(const std::string& path) const {
    if (path == "-") return closed_[0];
    if (!closed_[0] && !closed_[1] && !closed_[2]) return false;
    if (path == "/dev/null") return false;
    return identityOfPath(path).sameFileAs(placeholder_);
}

// ---- ProofFile

ProofFile::~ProofFile() {
    if (fd_ >= 0) close(fd_);
}

ProofFile::Check ProofFile::check(const FileIdentity& input, const StandardDescriptors& standard) {
    if (standard.reachesClosed(path_)) {
        error_ = ENOENT;  // what opening it gave while the descriptor was closed
        return Check::Unwritable;
    }
    // Compared before opening, too: a FIFO that is the input would wait here
    // for a reader that never comes.
    if (isTheInput(identityOfPath(path_), input)) return Check::IsTheInput;
    for (;;) {
        // A FIFO waits for its reader in open(), which a stop signal cuts
        // short; one that came just before would find nothing to cut.
        if (stopSignalled) return Check::Interrupted;
        fd_ = open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ >= 0) break;
        if (errno == EINTR) continue;
        if (errno != ENOENT) {
            error_ = errno;
            return Check::Unwritable;
        }
        // Missing: it is created after reading, where the folder must allow it.
        if (faccessat(AT_FDCWD, folderOf(path_).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
            error_ = errno;
            return Check::Unwritable;
        }
        return Check::Usable;
    }
    if (isTheInput(identityOf(fd_), input)) return Check::IsTheInput;
    return Check::Usable;
}

ProofFile::Check ProofFile::openForWriting(const FileIdentity& input, int& fd) {
    while (fd_ < 0) {
        fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EINTR) {
            error_ = errno;
            return Check::Unwritable;
        }
    }
    const FileIdentity opened = identityOf(fd_);
    if (isTheInput(opened, input)) return Check::IsTheInput;
    if (opened.regular && ftruncate(fd_, 0) != 0) {
        error_ = errno;
        return Check::Unwritable;
    }
    fd = fd_;
    fd_ = -1;
    return Check::Usable;
}
