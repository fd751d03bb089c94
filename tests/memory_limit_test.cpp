// Memory exhaustion, end to end: the binary runs with its address space
// capped (setrlimit RLIMIT_AS in the child) on formulas shaped so that a
// chosen allocation is the one that fails:
//
//   - the first pool block, 2 x (literals + clauses) ints, allocated while
//     the formula just read is still held: "Unable to allocate N bytes of
//     memory" on standard error, "s UNKOWN", exit code 0;
//   - the first block for learned clauses: "c unable to allocate N bytes of
//     memory" and "s UNKOWN" on standard output, exit code 0;
//   - at every limit from the smallest that lets the program start to one
//     that lets it finish: one of those reports, "Out of memory" with
//     "s UNKOWN", or the right answer; never a signal.
//
// The limits are found, not guessed: the test measures the smallest limit
// at which a run gets past a given line (stopping the child there), so the
// program's own baseline (libraries, buffers) does not matter, and then adds
// a margin that is a fixed fraction of the allocation meant to fail.
//
// AddressSanitizer reserves terabytes of address space for its shadow
// memory, so these tests are skipped in sanitizer builds.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/Formula.h"
#include "support/Run.h"

namespace {

#define SKIP_WITH_ADDRESS_SANITIZER()                                   \
    do {                                                                \
        if (kAddressSanitizer) GTEST_SKIP() << kNeedsAddressSpaceLimit; \
    } while (0)

const unsigned long kMiB = 1ul << 20;
// Resolution of the measured limits.
const unsigned long kStep = 64ul << 10;

// Runs brelmox on `path` with the address space capped at `limit` bytes.
// When `stopAt` is not empty, the child is killed as soon as a line of
// standard output begins with it (the lines that matter here are flushed);
// `reached` tells whether that happened.
struct LimitedRun {
    RunResult result;
    bool reached = false;
};

LimitedRun runLimited(const std::string& path, unsigned long limit, const std::string& stopAt = "",
                      const std::vector<std::string>& options = {}) {
    // Built before the fork: the child only execs.
    std::vector<char*> argv = {const_cast<char*>(BRELMOX_BINARY)};
    for (const std::string& option : options) argv.push_back(const_cast<char*>(option.c_str()));
    argv.push_back(const_cast<char*>(path.c_str()));
    argv.push_back(nullptr);
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        struct rlimit cap = {limit, limit};
        setrlimit(RLIMIT_AS, &cap);
        execv(BRELMOX_BINARY, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    LimitedRun run;
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    while (outOpen || errOpen) {
        struct pollfd fds[2];
        int count = 0;
        if (outOpen) fds[count++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[count++] = {errPipe[0], POLLIN, 0};
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            bool isOut = fds[i].fd == outPipe[0];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                (isOut ? outOpen : errOpen) = false;
                continue;
            }
            (isOut ? run.result.out : run.result.err).append(buffer, std::size_t(n));
        }
        if (!stopAt.empty() && !run.reached &&
            (run.result.out.compare(0, stopAt.size(), stopAt) == 0 ||
             run.result.out.find("\n" + stopAt) != std::string::npos)) {
            run.reached = true;
            kill(pid, SIGKILL);
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.result.signal = WTERMSIG(status);
    return run;
}

// The smallest limit, to within kStep, at which `holds` is true, given that
// it is false at `low` and true at `high` and does not turn false again
// with more room.
unsigned long smallestLimit(unsigned long low, unsigned long high,
                            const std::function<bool(unsigned long)>& holds) {
    if (holds(low)) throw std::logic_error("the lower limit already suffices");
    if (!holds(high)) throw std::logic_error("the upper limit does not suffice");
    while (high - low > kStep) {
        unsigned long middle = low + (high - low) / 2;
        (holds(middle) ? high : low) = middle;
    }
    return high;
}

unsigned long smallestLimitToReach(const std::string& path, const std::string& line,
                                   unsigned long low, unsigned long high,
                                   const std::vector<std::string>& options = {}) {
    return smallestLimit(low, high, [&](unsigned long limit) {
        LimitedRun run = runLimited(path, limit, line, options);
        EXPECT_EQ(run.result.signal == 0 || run.reached, true) << run.result.err;
        return run.reached;
    });
}

// The smallest limit at which the program answers a trivial formula: its
// own needs, from the dynamic loader to the input buffers.
unsigned long baseline() {
    static const unsigned long value = [] {
        TempFile tiny("p cnf 2 2\n1 2 0\n-1 0\n");
        return smallestLimit(kMiB, 256 * kMiB, [&](unsigned long limit) {
            return runLimited(tiny.path(), limit).result.exitCode == 10;
        });
    }();
    return value;
}

// ---------------------------------------------------------------------------
// Formulas

// Sizes of the literal pool the solver computes for a formula, in ints.
struct PoolSizes {
    unsigned long firstBlock = 0;  // 2 x (literals + clauses)
    unsigned long inputPool = 0;   // the long clauses with their 0s
};

PoolSizes poolSizes(const Formula& f) {
    PoolSizes sizes;
    unsigned long literals = 0;
    for (const Clause& c : f.clauses) {
        literals += c.size();
        if (c.size() >= 3) sizes.inputPool += c.size() + 1;
    }
    sizes.firstBlock = 2 * (literals + f.clauses.size());
    return sizes;
}

// The size in ints of the last block tried when the first growth of the
// pool fails at every attempt: twice the first block, then halved while the
// size just tried exceeds the input's clauses.
unsigned long lastGrowthAttempt(const PoolSizes& sizes) {
    unsigned long capacity = 2 * sizes.firstBlock;
    while (capacity > sizes.inputPool) capacity >>= 1;
    return capacity;
}

// Adds copies of one clause over `width` fresh variables, all positive, until
// the long clauses take at least `inputPool` ints.  The fresh variables are
// pure, so the search never touches these clauses; they only make the pool
// larger.
void padPool(Formula& f, unsigned long inputPool, int width = 64) {
    Clause padding;
    for (int i = 1; i <= width; ++i) padding.push_back(f.varCount + i);
    f.varCount += width;
    while (poolSizes(f).inputPool < inputPool) {
        for (int i = 0; i < 1024; ++i) f.clauses.push_back(padding);
    }
}

// Random 3-SAT at the threshold: only clauses of three literals, so that the
// first block is exactly twice the input's clauses, and hard enough that the
// search learns clauses for many seconds.
Formula hardThreeSat(int vars, std::uint64_t seed) {
    Rng rng(seed);
    return randomKSat(rng, vars, int(vars * 4.26), 3);
}

// ---------------------------------------------------------------------------

TEST(MemoryLimit, FirstPoolBlockCannotBeAllocated) {
    SKIP_WITH_ADDRESS_SANITIZER();
    // 40,000 clauses of 100 literals: about 16 MB as read, and a first pool
    // block of 8 x (4,000,000 + 40,000) bytes, 32 MB, asked for while the
    // formula read is still held.
    Rng rng(11);
    Formula f = randomKSat(rng, 200, 40000, 100);
    TempFile file(toDimacs(f));
    const unsigned long blockBytes = poolSizes(f).firstBlock * sizeof(int);
    const std::string counts = "c 200 variables, 40000 clauses";

    unsigned long read =
        smallestLimitToReach(file.path(), counts, baseline() - kStep, baseline() + 256 * kMiB);
    // Half the block beyond what reading needed: the reading succeeds, the
    // block cannot fit.
    LimitedRun run = runLimited(file.path(), read + blockBytes / 2);
    ASSERT_EQ(run.result.signal, 0) << run.result.err;
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.err,
              "Unable to allocate " + std::to_string(blockBytes) + " bytes of memory\n");
    EXPECT_EQ(run.result.out,
              "c Brelmox 0.1\nc solving " + file.path() + "\n" + counts + "\ns UNKOWN\n");
}

TEST(MemoryLimit, LearnedClauseBlockCannotBeAllocated) {
    SKIP_WITH_ADDRESS_SANITIZER();
    // The input's clauses take a million ints (padding added); the first
    // block holds as many again for learned clauses.  When they are full,
    // the next block is tried at 4, 2 and 1 times that million ints.  With
    // the address space capped at what building the solver needed plus 60%
    // of the smallest attempt, every attempt fails, while the little the
    // search needs besides (watch lists, the list of learned clauses) fits in
    // the margin and in the memory the formula read has left free.
    Formula f = hardThreeSat(250, 2);
    padPool(f, 1u << 20);
    const PoolSizes sizes = poolSizes(f);
    ASSERT_EQ(sizes.firstBlock, 2 * sizes.inputPool) << "only long clauses";
    const unsigned long lastAttemptBytes = lastGrowthAttempt(sizes) * sizeof(int);
    TempFile file(toDimacs(f));

    unsigned long built = smallestLimitToReach(file.path(), "c restart policy", baseline() - kStep,
                                               baseline() + 256 * kMiB);
    LimitedRun run = runLimited(file.path(), built + lastAttemptBytes * 6 / 10);
    ASSERT_EQ(run.result.signal, 0) << run.result.err;
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.err, "");
    std::vector<std::string> out = splitLines(run.result.out);
    ASSERT_EQ(out.size(), 6u) << run.result.out << run.result.err;
    EXPECT_EQ(out[3], "c restart policy: Luby's, unit=32");
    EXPECT_EQ(out[4],
              "c unable to allocate " + std::to_string(lastAttemptBytes) + " bytes of memory");
    EXPECT_EQ(out[5], "s UNKOWN");
}

// Limits from the smallest at which the program runs to past `built`, the
// smallest at which the search starts: fine steps through reading, building
// and the first growths; then enough room to finish.
std::vector<unsigned long> limitLadder(unsigned long built) {
    std::vector<unsigned long> limits;
    for (unsigned long limit = baseline(); limit < built + 2 * kMiB; limit += kMiB / 8)
        limits.push_back(limit);
    for (unsigned long extra : {4, 16, 48}) limits.push_back(built + extra * kMiB);
    return limits;
}

// How the runs of a ladder ended, beyond what every run is checked for.
struct LadderCounts {
    int answered = 0;
    int inputReports = 0;   // the input's storage refused, on standard error
    int searchReports = 0;  // a growth refused during the search, on standard output
    std::vector<unsigned long> inputReportBytes;
};

// Runs the unsatisfiable formula at `path` under each limit, with `options`:
// each run ends with the answer, or a report of the failed allocation of the
// input's storage on standard error (with only the counts before it), of a
// growth during the search on standard output (before the statistics), or
// of any other allocation; never by a signal.
LadderCounts climbLimitLadder(const std::string& path, const std::vector<unsigned long>& limits,
                              const std::vector<std::string>& options) {
    LadderCounts counts;
    for (unsigned long limit : limits) {
        SCOPED_TRACE("address space " + std::to_string(limit) + " bytes");
        LimitedRun run = runLimited(path, limit, "", options);
        const RunResult& r = run.result;
        EXPECT_EQ(r.signal, 0) << r.out << r.err;
        if (r.signal != 0) break;
        std::vector<std::string> out = splitLines(r.out);
        EXPECT_FALSE(out.empty());
        if (out.empty()) break;
        EXPECT_EQ(out[0], "c Brelmox 0.1");
        if (r.exitCode == 20) {
            ++counts.answered;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(out.back(), "s UNSATISFIABLE");
            EXPECT_EQ(out.size(), 7u) << r.out;
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        if (r.exitCode != 0) break;
        EXPECT_EQ(out.back(), "s UNKOWN") << r.out << r.err;
        unsigned long bytes = 0;
        if (std::sscanf(r.err.c_str(), "Unable to allocate %lu bytes of memory\n", &bytes) == 1) {
            ++counts.inputReports;
            counts.inputReportBytes.push_back(bytes);
            EXPECT_EQ(r.err, "Unable to allocate " + std::to_string(bytes) + " bytes of memory\n");
            EXPECT_EQ(out.size(), 4u) << "no lines but the counts before it: " << r.out;
        } else if (r.err.empty()) {
            ++counts.searchReports;
            EXPECT_EQ(out.size(), 6u) << "no statistics after the report: " << r.out;
            if (out.size() != 6u) break;
            const std::string& report = out[out.size() - 2];
            EXPECT_EQ(
                std::sscanf(report.c_str(), "c unable to allocate %lu bytes of memory", &bytes), 1)
                << report;
            EXPECT_EQ(report, "c unable to allocate " + std::to_string(bytes) + " bytes of memory");
            EXPECT_TRUE(bytes > 0 && bytes % sizeof(std::uint32_t) == 0) << report;
        } else {
            EXPECT_EQ(r.err, "Out of memory\n") << r.out;
        }
    }
    return counts;
}

// From the smallest limit at which the program runs to one at which it
// finishes, every limit gives an answer or a report of the failed
// allocation, never a signal.  The formula is unsatisfiable (checked with
// minisat when it is installed).
TEST(MemoryLimit, EveryLimitEndsWithAnAnswerOrAReport) {
    SKIP_WITH_ADDRESS_SANITIZER();
    Formula f = hardThreeSat(200, 5);
    padPool(f, 1u << 18);
    const PoolSizes sizes = poolSizes(f);
    const unsigned long firstBlockBytes = sizes.firstBlock * sizeof(int);
    TempFile file(toDimacs(f));
    if (!minisatPath().empty()) {
        ASSERT_EQ(runMinisat(file.path(), 300).exitCode, 20) << "the formula should be refuted";
    }
    unsigned long built = smallestLimitToReach(file.path(), "c restart policy", baseline() - kStep,
                                               baseline() + 256 * kMiB);
    const LadderCounts counts = climbLimitLadder(file.path(), limitLadder(built), {});
    EXPECT_GT(counts.inputReports, 0);
    for (unsigned long bytes : counts.inputReportBytes) EXPECT_EQ(bytes, firstBlockBytes);
    // The ladder spans the range it is meant to.
    EXPECT_GT(counts.answered, 0);
}

// The modern search: from the smallest limit at which the program runs to
// one at which it finishes, an answer or one of the three reports (the
// arena for the input on standard error, its growth for learned clauses on
// standard output, any other allocation), never a signal.  Without the
// simplification its arena fails to grow at some of the limits; with it the
// simplification's own peak comes first at some (a clean report too).
void climbModernLadder(const std::vector<std::string>& modern, bool arenaMustFail) {
    Formula f = hardThreeSat(200, 5);
    padPool(f, 1u << 18);
    TempFile file(toDimacs(f));
    if (!minisatPath().empty()) {
        ASSERT_EQ(runMinisat(file.path(), 300).exitCode, 20) << "the formula should be refuted";
    }
    unsigned long built = smallestLimitToReach(file.path(), "c search: modern", baseline() - kStep,
                                               baseline() + 256 * kMiB, modern);
    const LadderCounts counts = climbLimitLadder(file.path(), limitLadder(built), modern);
    if (arenaMustFail) {
        EXPECT_GT(counts.searchReports, 0);
    }
    EXPECT_GT(counts.answered, 0);
}

TEST(MemoryLimit, ModernSearchEndsWithAnAnswerOrAReportAtEveryLimit) {
    SKIP_WITH_ADDRESS_SANITIZER();
    climbModernLadder({"--search=modern", "--simplify=off"}, true);
}

TEST(MemoryLimit, ModernSearchWithSimplificationEndsCleanlyAtEveryLimit) {
    SKIP_WITH_ADDRESS_SANITIZER();
    climbModernLadder({"--search=modern"}, false);
}

}  // namespace
