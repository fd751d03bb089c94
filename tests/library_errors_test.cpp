// The library's error paths, through the public API: each one ends in a
// status or an exception, writes nothing to standard output or standard
// error, and leaves the process able to solve the next formula.

#include <brelmox/Solver.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cnf/Cnf.h"
#include "search/SatSolver.h"
#include "support/Formula.h"
#include "support/Run.h"

namespace {

// Sends file descriptors 1 and 2 to files for the lifetime of the object.
// Failures are only reported after the streams are back, so that a test's
// own messages do not land in the files.
class StreamsToFiles {
  public:
    StreamsToFiles() : out_(""), err_("", "err.txt") {
        std::fflush(nullptr);
        savedOut_ = dup(1);
        savedErr_ = dup(2);
        redirect(1, out_.path());
        redirect(2, err_.path());
    }
    ~StreamsToFiles() { restore(); }

    // Puts the streams back and returns what was written to them.
    std::string restore() {
        if (savedOut_ >= 0) {
            std::fflush(nullptr);
            dup2(savedOut_, 1);
            dup2(savedErr_, 2);
            close(savedOut_);
            close(savedErr_);
            savedOut_ = savedErr_ = -1;
        }
        return readFile(out_.path()) + readFile(err_.path());
    }

  private:
    static void redirect(int fd, const std::string& path) {
        int file = open(path.c_str(), O_WRONLY | O_TRUNC);
        if (file < 0) std::abort();
        dup2(file, fd);
        close(file);
    }
    TempFile out_, err_;
    int savedOut_ = -1, savedErr_ = -1;
};

// Everything the error paths reported, gathered while the streams point to
// files and checked afterwards.
struct Reports {
    std::vector<std::string> lines;
    void note(const std::string& line) { lines.push_back(line); }
};

std::string readErrorOf(brelmox::Solver& solver, const std::string& path) {
    try {
        solver.read(path);
    } catch (const brelmox::ReadError& error) {
        return std::string(error.what()) + " @" + std::to_string(error.line());
    }
    return "(read)";
}

const char* statusName(brelmox::Status status) {
    switch (status) {
        case brelmox::Status::Satisfiable:
            return "Satisfiable";
        case brelmox::Status::Unsatisfiable:
            return "Unsatisfiable";
        default:
            return "Unknown";
    }
}

// The model of a satisfiable answer, as true literals.
std::vector<int> modelOf(const brelmox::Solver& solver) {
    std::vector<int> model;
    for (int v = 1; v <= solver.variables(); ++v) model.push_back(solver.value(v));
    return model;
}

// A formula whose search learns clauses (so that it asks for pool blocks).
const Formula& hardFormula() {
    static const Formula formula = pigeonhole(7, 6);
    return formula;
}

TEST(LibraryErrors, EveryPathReportsSilentlyAndTheProcessSolvesOn) {
    TempFile badToken("p cnf 3 2\n1 2 0\n-1 x 0\n");
    TempFile contradictory("p cnf 2 3\n1 2 0\n2 0\n-2 0\n");
    const std::string missing = badToken.path() + ".missing";
    const std::vector<std::vector<int>> satisfiable = {{1, -2, 3}, {-1, 2}, {2, -3}, {-1, -2, -3}};
    Reports r;
    std::vector<int> secondModel;
    int unsatisfiableEvents = 0;

    StreamsToFiles streams;
    {
        brelmox::Solver solver;
        r.note("bad token: " + readErrorOf(solver, badToken.path()));
        // A rejected read keeps nothing: the same object takes the next formula.
        solver.addClauses(3, satisfiable);
        r.note(std::string("after it: ") + statusName(solver.solve()));
    }
    {
        brelmox::Solver solver;
        r.note("missing: " + readErrorOf(solver, missing));
    }
    {
        brelmox::Solver solver;
        solver.setUnsatisfiableCallback([&] { ++unsatisfiableEvents; });
        solver.addClauses(1, {{1}, {-1}});
        solver.prepare();
        auto units = solver.contradictoryUnits();
        r.note("units {1} {-1}: " +
               (units ? std::to_string(units->first) + ", " + std::to_string(units->second)
                      : std::string("none")));
        r.note(std::string("their answer: ") + statusName(solver.solve()) + ", " +
               solver.statisticsLine());
    }
    {
        brelmox::Solver solver;
        solver.read(contradictory.path());
        solver.prepare();
        auto units = solver.contradictoryUnits();
        r.note("units in a file: " +
               (units ? std::to_string(units->first) + ", " + std::to_string(units->second)
                      : std::string("none")));
    }
    {
        brelmox::Solver solver;
        solver.setUnsatisfiableCallback([&] { ++unsatisfiableEvents; });
        solver.addClauses(2, {{1, 2}, {}});
        r.note(std::string("empty clause: ") + statusName(solver.solve()) + ", " +
               (solver.contradictoryUnits() ? "units" : "no units"));
    }
    {
        brelmox::Solver solver;
        try {
            solver.addClauses(2, {{1, 0}});
            r.note("literal 0: accepted");
        } catch (const brelmox::ReadError& error) {
            r.note(std::string("literal 0: ") + error.what());
        }
    }
    {
        // Memory for learned clauses runs out in the middle of a conflict;
        // the solver is destroyed from there (the sanitizer build checks that
        // nothing leaks).
        brelmox::Cnf cnf(hardFormula().varCount, hardFormula().clauses);
        brelmox::SatSolver solver(cnf);
        solver.blockAllocator = [](std::size_t) -> void* { return nullptr; };
        solver.litPoolCapacity = solver.litPoolUsed;  // the first block is full
        solver.setRestartPolicy(32, -1.0f);
        try {
            solver.run();
            r.note("learned pool: no failure");
        } catch (const brelmox::OutOfMemory& failure) {
            r.note("learned pool: kind " + std::to_string(int(failure.kind())) + " after " +
                   std::to_string(solver.conflictCount) + " conflicts");
        }
    }
    {
        brelmox::Solver solver;
        solver.addClauses(3, satisfiable);
        r.note(std::string("second formula: ") + statusName(solver.solve()));
        secondModel = modelOf(solver);
    }
    const std::string written = streams.restore();

    EXPECT_EQ(written, "") << "the library wrote to standard output or error";
    const std::vector<std::string> expected = {
        "bad token: Invalid token on line 3: a clause holds 'x', which is not an integer @3",
        "after it: Satisfiable",
        "missing: Cannot open file: " + missing + " @0",
        "units {1} {-1}: -1, 1",
        "their answer: Unsatisfiable, c 0 decisions, 0 conflicts, 0 restarts",
        "units in a file: -2, 2",
        "empty clause: Unsatisfiable, no units",
        "literal 0: clause 0: literal 0 at position 1; 0 is not a literal (the vector holds no "
        "terminating 0)",
        "learned pool: kind " + std::to_string(int(brelmox::OutOfMemory::Kind::LearnedPool)) +
            " after 1 conflicts",
        "second formula: Satisfiable",
    };
    EXPECT_EQ(r.lines, expected);
    EXPECT_EQ(unsatisfiableEvents, 2);
    EXPECT_EQ(checkModelLiterals(satisfiable, secondModel), "");
}

// What a child that ran out of memory through the API reports back.
struct ChildReport {
    std::string lines;    // one line per step
    std::string written;  // what it wrote to its standard streams
    int exitCode = -1;
};

// In a child whose address space is capped: a formula whose variables do not
// fit ends in OutOfMemory, after which the object refuses every call but its
// destruction, and a second solver in the same process still answers.
ChildReport runOutOfMemoryInChild(const std::string& bigFormula, const std::string& smallFormula) {
    TempFile report("", "report.txt"), streams("", "streams.txt");
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int file = open(streams.path().c_str(), O_WRONLY | O_TRUNC);
        dup2(file, 1);
        dup2(file, 2);
        std::ofstream lines(report.path());
        // Room for what the process holds now and a little more.
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
        struct rlimit cap = {limit, limit};
        setrlimit(RLIMIT_AS, &cap);
        {
            brelmox::Solver solver;
            try {
                solver.read(bigFormula);
                lines << "read " << solver.variables() << " variables\n";
                solver.solve();
                lines << "solved\n";
            } catch (const brelmox::OutOfMemory& failure) {
                lines << "out of memory, kind " << int(failure.kind()) << "\n";
            }
            lines << "reason " << int(solver.unknownReason()) << "\n";
            try {
                solver.solve();
                lines << "solve after it: accepted\n";
            } catch (const std::logic_error&) {
                lines << "solve after it: refused\n";
            }
        }
        brelmox::Solver second;
        second.read(smallFormula);
        lines << "second: " << int(second.solve()) << " " << second.statisticsLine() << "\n";
        lines.flush();
        std::fflush(nullptr);
        _exit(0);
    }
    ChildReport child;
    int status = 0;
    waitpid(pid, &status, 0);
    child.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    child.lines = readFile(report.path());
    child.written = readFile(streams.path());
    return child;
}

TEST(LibraryErrors, OutOfMemoryLeavesTheProcessAbleToSolveTheNextFormula) {
    if (kAddressSanitizer) GTEST_SKIP() << kNeedsAddressSpaceLimit;
    // 100 million variables need gigabytes of variable records.
    TempFile big("p cnf 100000000 2\n1 -2 0\n99999999 100000000 3 0\n");
    TempFile small("p cnf 2 2\n1 2 0\n-1 0\n");
    ChildReport child = runOutOfMemoryInChild(big.path(), small.path());
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.written, "");
    EXPECT_EQ(child.lines, "read 100000000 variables\nout of memory, kind " +
                               std::to_string(int(brelmox::OutOfMemory::Kind::General)) +
                               "\nreason " +
                               std::to_string(int(brelmox::UnknownReason::OutOfMemory)) +
                               "\nsolve after it: refused\nsecond: 10 "
                               "c 0 decisions, 0 conflicts, 0 restarts\n");
}

}  // namespace
