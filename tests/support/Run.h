#pragma once

#include <string>
#include <vector>

// What a child process left behind.
struct RunResult {
    std::string out;    // standard output
    std::string err;    // standard error
    int exitCode = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;     // the signal that ended it, or 0
};

// Runs `program` with `args` (argv[1..]); standard input is empty unless
// `input` is given.  `addressSpaceLimit` (bytes, 0 for none) caps the
// child's address space with setrlimit.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input = "", unsigned long addressSpaceLimit = 0);

// How a child starts besides its arguments, for runs the way a shell can
// start them: input redirected from a file, descriptors closed, limits.
struct ChildSetup {
    std::string input;                       // written to standard input, a pipe
    std::string inputFile;                   // else standard input is this file ("" for the pipe)
    std::string workingDirectory;            // "" for the test's own
    bool closed[3] = {false, false, false};  // descriptors 0-2 closed at the start
    unsigned long addressSpaceLimit = 0;     // bytes, 0 for none
    unsigned long fileSizeLimit = 0;         // bytes (ulimit -f), 0 for none
    // A guard against a hang, not a time limit of the test: the child is
    // killed (SIGKILL) when it has not ended after this many seconds.
    int killAfterSeconds = 0;
};

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const ChildSetup& setup);

// Runs the brelmox binary under test.
RunResult runBrelmox(const std::vector<std::string>& args, unsigned long addressSpaceLimit = 0);

// A file in a fresh temporary folder, removed with the object.
class TempFile {
  public:
    explicit TempFile(const std::string& contents, const std::string& name = "formula.cnf");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string dir_;
    std::string path_;
};

// A fresh temporary folder, removed with everything in it with the object.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& prefix = "brelmox-test");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path);

// The lines of `text`, without their line ends.
std::vector<std::string> splitLines(const std::string& text);

// True in a build with AddressSanitizer, whose shadow memory does not fit
// into the limited address spaces some tests run the binary in.
extern const bool kAddressSanitizer;

// Folder of the benchmark instances, or "" when it is absent.
std::string benchDir();

// The reasons a test gives when it skips, one wording per cause, each saying
// what is missing and how to provide it.
//
// The benchmark folder is absent (names the folder looked for).
std::string noBenchFolder();
// A build with AddressSanitizer cannot run under an address-space limit.
extern const char* const kNeedsAddressSpaceLimit;
// The program `name` is missing; `package` is the Debian package that has it.
std::string notInstalled(const std::string& name, const std::string& package);

// The files that `sub`/manifest.tsv of the benchmark folder lists (first
// column, relative to `sub`), or none when the folder is absent.
std::vector<std::string> benchFiles(const std::string& sub);

// The rows of `sub`/manifest.tsv of the benchmark folder below its header,
// split at tabs, that have a file and the five columns file, family,
// variables, clauses and status; none when the folder is absent.
std::vector<std::vector<std::string>> manifestRows(const std::string& sub);

// Path of the program `name` found on PATH, or "" when there is none.
std::string findProgram(const std::string& name);
