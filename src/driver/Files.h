#pragma once

// The files a run touches besides the input's contents: standard
// descriptors closed when the program started, the identity of the input,
// and the proof file, which is checked before the input is read and opened
// for writing only after it has been read in full.

#include <sys/types.h>

#include <string>
#include <utility>

// A file as the system knows it, whatever the path or link it was reached by.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;
    bool characterDevice = false;  // a terminal, /dev/null: neither erased nor read back

    bool sameFileAs(const FileIdentity& other) const {
        return known && other.known && device == other.device && inode == other.inode;
    }
};

// The file open on `fd`, or an unknown identity.
FileIdentity identityOf(int fd);
// The file `path` names after links ("-": standard input's file), or an
// unknown identity when there is none.
FileIdentity identityOfPath(const std::string& path);

// Descriptors 0, 1 and 2 that were closed when the program started.  Each is
// given /dev/null before anything else is opened, so that no file of the run
// takes its number: a proof file opened on descriptor 1 would receive the
// answer lines.  The paths that reach such a descriptor (/dev/stdin,
// /dev/fd/1, ...) then name /dev/null; they count as not openable, as they
// were before.
class StandardDescriptors {
  public:
    // Opens /dev/null on each closed one; call first thing in main.
    static StandardDescriptors fillClosed();

    bool inputClosed() const { return closed_[0]; }
    // True when `path` reaches one of the descriptors that were closed.  The
    // path "/dev/null" itself is taken at its word.
    bool reachesClosed(const std::string& path) const;

  private:
    bool closed_[3] = {false, false, false};
    FileIdentity placeholder_;
};

// The file given by --proof=PATH.
class ProofFile {
  public:
    enum class Check {
        Usable,       // writable, or creatable where it would be created
        IsTheInput,   // the same file as the input: the proof would erase it
        Unwritable,   // error() says why
        Interrupted,  // a stop signal came while waiting for a FIFO's reader
    };

    explicit ProofFile(std::string path) : path_(std::move(path)) {}
    ~ProofFile();
    ProofFile(const ProofFile&) = delete;
    ProofFile& operator=(const ProofFile&) = delete;

    const std::string& path() const { return path_; }
    int error() const { return error_; }

    // Before the input is read: whether the proof could be written to the
    // path without being the input's file.  Changes nothing on disk: an
    // existing file is opened for writing but not truncated (a FIFO waits
    // for its reader here, as it always did), and for a missing one the
    // folder must allow creating it.
    Check check(const FileIdentity& input, const StandardDescriptors& standard);

    // After the input has been read in full: opens the file (creating it when
    // missing), checks again that it is not the input, and truncates it when
    // it is a regular file.  Usable: `fd` is the open descriptor, which the
    // caller then owns.  Otherwise IsTheInput or Unwritable.
    Check openForWriting(const FileIdentity& input, int& fd);

  private:
    std::string path_;
    int fd_ = -1;  // the existing file, held open from check() on
    int error_ = 0;
};
