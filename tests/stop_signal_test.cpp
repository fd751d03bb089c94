// A run that is asked to stop by a signal ends without an answer but still
// reports what it did: statistics, time, "s UNKOWN", exit code 0, in every
// phase of the run.  A second stop signal within a second of the first is
// the same request again (GNU timeout signals the process and then its
// process group) and is ignored; a later one ends the process at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/DratChecker.h"
#include "support/Formula.h"
#include "support/ProofRun.h"
#include "support/Run.h"

namespace {

struct SignalledRun {
    std::string out;
    int exitCode = -1;
    int signal = 0;
};

// Starts brelmox on `path`, waits until it has printed its restart-policy
// line (the search has begun), sends the signals, and collects the output.
SignalledRun runAndSignal(const std::string& path, std::initializer_list<int> signals) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // Stop signals must be at their default when the run starts.
        for (int s : {SIGINT, SIGTERM, SIGXCPU, SIGALRM}) ::signal(s, SIG_DFL);
        execl(BRELMOX_BINARY, BRELMOX_BINARY, path.c_str(), (char*)nullptr);
        _exit(127);
    }
    close(pipeFds[1]);
    SignalledRun run;
    char buffer[4096];
    bool signalled = false;
    for (;;) {
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.out.append(buffer, size_t(n));
        if (!signalled && run.out.find("c restart policy") != std::string::npos) {
            usleep(200 * 1000);
            for (int s : signals) kill(pid, s);
            signalled = true;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

// Far too hard to finish in a test: 12 pigeons in 11 holes.
const std::string& hardFormula() {
    static const std::string text = toDimacs(pigeonhole(12, 11));
    return text;
}

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsWithStatisticsAndNoAnswer) {
    TempFile file(hardFormula());
    SignalledRun run = runAndSignal(file.path(), {GetParam()});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0);
    const std::regex tail(
        "c restart policy: Luby's, unit=32\n"
        "c [0-9]+ decisions, [1-9][0-9]* conflicts, [0-9]+ restarts\n"
        "c solved in [0-9]+\\.[0-9]{2}s\n"
        "s UNKOWN\n$");
    EXPECT_TRUE(std::regex_search(run.out, tail)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(EachStopSignal, StopSignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGXCPU, SIGALRM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Signal" + std::to_string(info.param);
                         });

const std::regex& windDownTail() {
    static const std::regex tail(
        "c restart policy: Luby's, unit=32\n"
        "c [0-9]+ decisions, [1-9][0-9]* conflicts, [0-9]+ restarts\n"
        "c solved in [0-9]+\\.[0-9]{2}s\n"
        "s UNKOWN\n$");
    return tail;
}

TEST(StopSignal, RepeatWithinASecondIsIgnored) {
    TempFile file(hardFormula());
    // Both arrive before the search can notice the first one (two signals
    // of one kind would merge into one).
    SignalledRun run = runAndSignal(file.path(), {SIGTERM, SIGINT});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(std::regex_search(run.out, windDownTail())) << run.out;
}

// Starts `timeout 1 brelmox ARGS...` with its standard output in `outputFile`.
pid_t startUnderTimeout(const std::string& timeout, const std::vector<std::string>& brelmoxArgs,
                        const std::string& outputFile) {
    std::vector<std::string> args = {timeout, "1", BRELMOX_BINARY};
    args.insert(args.end(), brelmoxArgs.begin(), brelmoxArgs.end());
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        for (int s : {SIGINT, SIGTERM, SIGXCPU, SIGALRM}) ::signal(s, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out);
    return pid;
}

// GNU timeout sends SIGTERM to the program and then to its process group, so
// the program gets it twice at once.  Runs side by side, each ended after a
// second: ten in a search that would take far longer, five waiting for the
// reader of their proof FIFO, which never comes.
TEST(StopSignal, TimeoutAlwaysGetsTheWindDown) {
    const std::string timeout = findProgram("timeout");
    if (timeout.empty()) GTEST_SKIP() << "no timeout program (GNU coreutils)";
    // LeakSanitizer's check at exit runs a tracer process in the program's
    // process group; timeout's signal to the group reaches it there and can
    // leave the program spinning on a tracer that never reports back.  The
    // children inherit the setting (this process read its own at start).
    if (kAddressSanitizer) setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    TempFile file(hardFormula());
    const std::string fifo = file.path() + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Started {
        pid_t pid;
        std::string output;
        bool searching;
    };
    std::vector<Started> runs;
    for (int i = 0; i < 15; ++i) {
        const bool searching = i < 10;
        std::vector<std::string> args = {file.path()};
        if (!searching) args.insert(args.begin(), "--proof=" + fifo);
        const std::string output = file.path() + ".out" + std::to_string(i);
        runs.push_back({startUnderTimeout(timeout, args, output), output, searching});
        ASSERT_GT(runs.back().pid, 0);
    }
    const std::regex waitedTail(
        "^c Brelmox 0\\.1\n"
        "c 0 decisions, 0 conflicts, 0 restarts\n"
        "c solved in [0-9]+\\.[0-9]{2}s\n"
        "s UNKOWN\n$");
    for (const Started& run : runs) {
        int status = 0;
        waitpid(run.pid, &status, 0);
        const std::string out = readFile(run.output);
        unlink(run.output.c_str());
        // 124: the program was stopped by timeout and ended by itself.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 124) << run.output << ": " << out;
        EXPECT_TRUE(std::regex_search(out, run.searching ? windDownTail() : waitedTail))
            << run.output << ": " << out;
    }
    unlink(fifo.c_str());
}

// ---- A run that stalls on its proof, a FIFO nobody reads for a while

// The program writes its proof into `fifo` until the FIFO is full; the test
// holds the reading end.
class StalledProof {
  public:
    StalledProof(const std::string& formula, const std::string& fifo) : fifo_(fifo) {
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        reader_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(reader_, 0);
        args_ = {BRELMOX_BINARY, "--proof=" + fifo, formula};
        std::vector<char*> argv;
        for (const std::string& arg : args_) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        int out[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            for (int s : {SIGINT, SIGTERM, SIGXCPU, SIGALRM}) ::signal(s, SIG_DFL);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~StalledProof() {
        if (!ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_ >= 0) close(reader_);
        close(out_);
        unlink(fifo_.c_str());
    }

    // Waits until the search has begun and the FIFO is full, so that the
    // program waits in a proof write: the FIFO holds all but the last page
    // of its capacity (a write of 64 KiB cannot go in), and nothing more
    // arrives for a while.
    bool waitUntilStalled() {
        if (!readUntil("c restart policy")) return false;
        const int nearlyFull = fcntl(reader_, F_GETPIPE_SZ) - 4096;
        int last = -1, steady = 0;
        for (int i = 0; i < 6000 && steady < 20; ++i) {  // a guard against a hang only
            usleep(10 * 1000);
            int held = 0;
            if (ioctl(reader_, FIONREAD, &held) != 0) return false;
            steady = held >= nearlyFull && held == last ? steady + 1 : 0;
            last = held;
        }
        return steady >= 20;
    }
    void signal(int s) { kill(pid_, s); }
    // Reads the proof to its end, which lets the program go on.
    std::string drainProof() {
        fcntl(reader_, F_SETFL, 0);
        std::string proof;
        char buffer[65536];
        for (ssize_t n; (n = read(reader_, buffer, sizeof buffer)) > 0;)
            proof.append(buffer, std::size_t(n));
        close(reader_);
        reader_ = -1;
        return proof;
    }
    // Waits for the end; the rest of the output is in out().
    int wait() {
        readUntil("");
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        return status;
    }
    const std::string& out() const { return out_text_; }

  private:
    // Reads standard output until `text` has appeared, or to its end for "".
    bool readUntil(const std::string& text) {
        char buffer[4096];
        while (text.empty() || out_text_.find(text) == std::string::npos) {
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) return text.empty();
            out_text_.append(buffer, std::size_t(n));
        }
        return true;
    }

    std::string fifo_;
    std::vector<std::string> args_;
    int reader_ = -1;
    int out_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string out_text_;
};

struct StallCase {
    const char* name;
    int pauseMs;      // between the first signal and the second
    bool endsAtOnce;  // by the second signal, else by winding down
};

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalDuringProofWrite : public ::testing::TestWithParam<StallCase> {};

TEST_P(SignalDuringProofWrite, RepeatIsIgnoredALaterSignalEndsTheRun) {
    TempFile file(hardFormula());
    StalledProof run(file.path(), file.path() + ".fifo");
    ASSERT_TRUE(run.waitUntilStalled()) << run.out();
    run.signal(SIGTERM);
    usleep(useconds_t(GetParam().pauseMs) * 1000);
    run.signal(SIGINT);
    if (GetParam().endsAtOnce) {
        const int status = run.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << run.out();
        return;
    }
    const std::string proof = run.drainProof();
    const int status = run.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(std::regex_search(run.out(), windDownTail())) << run.out();
    // A proof write resumes after the signal handler: every lemma is there.
    const std::string conflicts =
        std::regex_replace(statisticsOf(run.out()), std::regex(".* ([0-9]+) conflicts.*"), "$1");
    const Formula formula = pigeonhole(12, 11);
    const DratResult result = checkDrat(formula.varCount, formula.clauses, proof);
    EXPECT_EQ(result.message, "the proof ends without the empty clause") << result.describe();
    EXPECT_EQ(std::to_string(result.lemmas), conflicts) << result.describe();
}

INSTANTIATE_TEST_SUITE_P(StopSignal, SignalDuringProofWrite,
                         ::testing::Values(StallCase{"RepeatAtOnce", 0, false},
                                           StallCase{"LaterSignal", 1500, true}),
                         [](const ::testing::TestParamInfo<StallCase>& info) {
                             return std::string(info.param.name);
                         });

// Reading a formula that arrives through a pipe: the signal comes while the
// reader waits for the rest, which it then reads only up to the next clause.
// The banner is out before reading begins, and a proof file is never
// touched by a run that ends before its search.
class StopWhileReading : public ::testing::TestWithParam<bool> {};

TEST_P(StopWhileReading, EndsWithoutAnswer) {
    const bool withProof = GetParam();
    TempFile precious("not a proof\n", "precious.txt");
    const std::string proofArg = "--proof=" + precious.path();
    std::vector<const char*> argv = {BRELMOX_BINARY};
    if (withProof) argv.push_back(proofArg.c_str());
    argv.push_back("-");
    argv.push_back(nullptr);
    int input[2], output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        dup2(output[1], 1);
        for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
        ::signal(SIGTERM, SIG_DFL);
        execv(BRELMOX_BINARY, const_cast<char**>(argv.data()));
        _exit(127);
    }
    close(input[0]);
    close(output[1]);

    // The banner comes before any input (the poll's limit only guards
    // against a hang).
    std::string out;
    char buffer[4096];
    struct pollfd banner = {output[0], POLLIN, 0};
    if (poll(&banner, 1, 30000) == 1) {
        const ssize_t n = read(output[0], buffer, sizeof buffer);
        if (n > 0) out.append(buffer, size_t(n));
    }
    EXPECT_EQ(out, "c Brelmox 0.1\n") << "standard output is flushed before reading";

    const std::string head = "p cnf 3 3\n1 2 0\n";
    ASSERT_EQ(write(input[1], head.data(), head.size()), ssize_t(head.size()));
    usleep(200 * 1000);
    kill(pid, SIGTERM);
    usleep(100 * 1000);
    const std::string rest = "-1 3 0\n-2 -3 0\n";
    ASSERT_EQ(write(input[1], rest.data(), rest.size()), ssize_t(rest.size()));
    close(input[1]);

    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    close(output[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::regex_match(out, std::regex("c Brelmox 0\\.1\n"
                                                 "c 0 decisions, 0 conflicts, 0 restarts\n"
                                                 "c solved in [0-9]+\\.[0-9]{2}s\n"
                                                 "s UNKOWN\n")))
        << out;
    EXPECT_EQ(readFile(precious.path()), "not a proof\n");
}

INSTANTIATE_TEST_SUITE_P(StopSignal, StopWhileReading, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithProof" : "WithoutProof";
                         });

}  // namespace
