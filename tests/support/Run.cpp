/*
 * Runs child programs for the tests, collects their output and how they ended, and handles
 * temporary files and benchmark folders. The short runProgram() packs its arguments into a
 * ChildSetup for the full one, which forks, has prepareChild() wire up the child, then feeds input
 * and drains both outputs in one poll loop before reaping the child. The benchmark readers go
 * through benchDir() and readFile(), which answer a missing folder or file with an empty string,
 * so absence reaches the caller as an empty list.
 */
#include "support/Run.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, unsigned long addressSpaceLimit) {
    ChildSetup setup;
    setup.input = input;
    setup.addressSpaceLimit = addressSpaceLimit;
    return runProgram(program, args, setup);
}

namespace {

// In the child between fork and exec: only async-signal-safe calls.
void prepareChild(const ChildSetup& setup, const char* inputFile, const char* directory,
                  int inPipe[2], int outPipe[2], int errPipe[2]) {
    if (inputFile != nullptr) {
        const int fd = open(inputFile, O_RDONLY);
        if (fd < 0) _exit(126);
        dup2(fd, 0);
        close(fd);
    } else {
        dup2(inPipe[0], 0);
    }
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The originals must go once duplicated: if the program kept inPipe[1] open, its own standard
    // input would never reach end of file. Numbers 0 to 2 are spared because they are now its
    // standard streams.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
        if (fd > 2) close(fd);
    }
    // Closed only now, since the open and dup2 calls above would fill a number freed earlier.
    for (int fd = 0; fd <= 2; ++fd) {
        if (setup.closed[fd]) close(fd);
    }
    // Comes after the open above, so a relative inputFile is looked up from the test's folder, but
    // a relative program path from the new one, as execv runs later.
    if (directory != nullptr && chdir(directory) != 0) _exit(126);
    if (setup.addressSpaceLimit != 0) {
        struct rlimit limit = {setup.addressSpaceLimit, setup.addressSpaceLimit};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (setup.fileSizeLimit != 0) {
        struct rlimit limit = {setup.fileSizeLimit, setup.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Default actions, whatever the test process has: the program is run as
    // from a shell.
    signal(SIGPIPE, SIG_DFL);
    // An ignored signal stays ignored across exec, and a write past fileSizeLimit would then fail
    // with EFBIG instead of ending the program.
    signal(SIGXFSZ, SIG_DFL);
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const ChildSetup& setup) {
    // Built before the fork: the child may only make async-signal-safe calls
    // until it executes the program.  An allocation there can wait forever
    // on an allocator lock that another thread of the test held at the fork
    // (seen under AddressSanitizer).
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const char* inputFile = setup.inputFile.empty() ? nullptr : setup.inputFile.c_str();
    const char* directory =
        setup.workingDirectory.empty() ? nullptr : setup.workingDirectory.c_str();

    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        prepareChild(setup, inputFile, directory, inPipe, outPipe, errPipe);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and stdio buffers that the
        // child copied from the test process.
        _exit(127);
    }
    close(inPipe[0]);
    // While the parent holds a write end, read() on that pipe never reports end of file and the
    // loop below could not finish.
    close(outPipe[1]);
    close(errPipe[1]);

    RunResult result;
    const std::string& input = setup.input;
    size_t written = 0;
    int inFd = inPipe[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        // A blocking write of more than the pipe holds could stall here while the child stalls on
        // a full output pipe, each waiting for the other.
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    struct timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    bool killed = false;
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    while (outOpen || errOpen || inFd >= 0) {
        struct pollfd fds[3];
        int count = 0;
        if (outOpen) fds[count++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[count++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
        // With a guard set, waking every 100 ms lets the clock be checked even when the child is
        // silent; without one, poll waits for as long as it takes.
        const int ready = poll(fds, count, setup.killAfterSeconds > 0 ? 100 : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (setup.killAfterSeconds > 0 && !killed) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec - started.tv_sec >= setup.killAfterSeconds) {
                kill(pid, SIGKILL);
                // The loop goes on after the kill, so output already in the pipes is still
                // collected until both reach end of file.
                killed = true;
            }
        }
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                ssize_t n = write(inFd, input.data() + written, input.size() - written);
                if (n > 0) written += size_t(n);
                if (n < 0 || written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // poll reports a hang-up in revents without being asked for it, so a closed output
            // arrives here as a read of 0 bytes.
            if (n <= 0) {
                close(fds[i].fd);
                (fds[i].fd == outPipe[0] ? outOpen : errOpen) = false;
            } else {
                (fds[i].fd == outPipe[0] ? result.out : result.err).append(buffer, size_t(n));
            }
        }
    }
    int status = 0;
    // Both outputs may be closed before the child ends, so this can still wait. Just one of the
    // two fields below is set: a child killed by the guard has signal SIGKILL and keeps exitCode
    // -1.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

RunResult runBrelmox(const std::vector<std::string>& args, unsigned long addressSpaceLimit) {
    return runProgram(BRELMOX_BINARY, args, "", addressSpaceLimit);
}

// mkdtemp replaces the X's in place, hence the writable, null-terminated copy of the pattern.
ScratchDir::ScratchDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

// FTW_DEPTH visits the contents before their folder, because remove() takes a directory only when
// it is empty.
ScratchDir::~ScratchDir() {
    // FTW_PHYS: a symbolic link inside is removed, never what it points to.
    nftw(
        path_.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 64,
        FTW_DEPTH | FTW_PHYS);
}

// The folder is unique, so the file itself can have a fixed name. The stream closes at the end of
// the constructor, which flushes the contents before anyone opens path().
TempFile::TempFile(const std::string& contents, const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/brelmox-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = buffer.data();
    path_ = dir_ + "/" + name;
    std::ofstream file(path_, std::ios::binary);
    file << contents;
}

TempFile::~TempFile() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
}

// A file that cannot be opened gives "", the same as an empty one.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

#if defined(__SANITIZE_ADDRESS__)
const bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own because a compiler without __has_feature could not
// parse it in the #elif condition.
const bool kAddressSanitizer = true;
#else
const bool kAddressSanitizer = false;
#endif
#else
const bool kAddressSanitizer = false;
#endif

// The environment variable wins over the path built in, even when it is set to an empty string,
// which counts as no folder.
std::string benchDir() {
    const char* setting = std::getenv("BRELMOX_BENCH_DIR");
    std::string dir = setting ? setting : BRELMOX_BENCH_DIR;
    struct stat info;
    if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "";
    return dir;
}

std::string noBenchFolder() {
    const char* setting = std::getenv("BRELMOX_BENCH_DIR");
    return std::string("no benchmark folder at ") + (setting ? setting : BRELMOX_BENCH_DIR) +
           ": put the instances there or set BRELMOX_BENCH_DIR";
}

const char* const kNeedsAddressSpaceLimit =
    "AddressSanitizer cannot run under an address-space limit: run this test in a build "
    "without BRELMOX_SANITIZE";

std::string notInstalled(const std::string& name, const std::string& package) {
    return name + " is not installed: scripts/install-deps.sh test installs it (Debian package " +
           package + ")";
}

namespace {

// The lines of a benchmark folder's manifest after its column names; none
// when there is no benchmark folder.
std::vector<std::string> manifestLines(const std::string& sub) {
    std::vector<std::string> lines;
    const std::string dir = benchDir();
    if (dir.empty()) return lines;
    std::istringstream manifest(readFile(dir + "/" + sub + "/manifest.tsv"));
    std::string line;
    std::getline(manifest, line);  // column names
    while (std::getline(manifest, line)) lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> benchFiles(const std::string& sub) {
    std::vector<std::string> files;
    for (const std::string& line : manifestLines(sub)) {
        std::string file = line.substr(0, line.find('\t'));
        if (!file.empty()) files.push_back(file);
    }
    return files;
}

// std::getline yields no field after a trailing tab, so a row whose fifth and last column is empty
// has four fields and is dropped.
std::vector<std::vector<std::string>> manifestRows(const std::string& sub) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : manifestLines(sub)) {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
        if (fields.size() >= 5 && !fields[0].empty()) rows.push_back(fields);
    }
    return rows;
}

// Empty PATH entries are skipped, not taken as the current folder. The first match wins, as in a
// shell.
std::string findProgram(const std::string& name) {
    const char* env = std::getenv("PATH");
    std::string dirs = env ? env : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::string();
}
