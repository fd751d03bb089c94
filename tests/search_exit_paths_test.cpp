// Every way the program can end when started from the command line: standard
// output, standard error and the exit code.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/Run.h"
#include "support/SearchFixture.h"

namespace {

const char* const kBanner = "c Brelmox 0.1\n";

std::string solvingLines(const std::string& path, int vars, int clauses) {
    return std::string(kBanner) + "c solving " + path + "\nc " + std::to_string(vars) +
           " variables, " + std::to_string(clauses) + " clauses\n";
}

std::string closingLines(const std::string& stats, bool satisfiable) {
    return "c restart policy: Luby's, unit=32\n" + stats + "\nc solved in <time>s\n" +
           (satisfiable ? "s SATISFIABLE\n" : "s UNSATISFIABLE\n");
}

TEST(SearchExitPaths, NoFileArgumentPrintsTheBannerOnly) {
    RunResult run = runBrelmox({});
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
}

TEST(SearchExitPaths, UnreadableFileIsReportedOnStandardError) {
    TempFile existing("", "present.cnf");
    std::string missing = existing.path() + ".missing";
    RunResult run = runBrelmox({missing});
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(run.err, "Cannot open file: " + missing + "\n");
    EXPECT_EQ(run.exitCode, 0);
}

TEST(SearchExitPaths, InvalidHeaderIsReportedOnStandardError) {
    TempFile file("c one number only\np cnf 3\n1 2 0\n");
    RunResult run = runBrelmox({file.path()});
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(run.err, "Invalid CNF file\n");
    EXPECT_EQ(run.exitCode, 0);
}

TEST(SearchExitPaths, ContradictoryUnitClausesEndBeforeTheSearch) {
    TempFile file("p cnf 5 3\n5 0\n1 2 0\n-5 0\n");
    RunResult run = runBrelmox({file.path()});
    EXPECT_EQ(run.out, solvingLines(file.path(), 5, 3) +
                           "c contradictory unit clauses -5, 5\ns UNSATISFIABLE\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 20);
}

struct AnswerCase {
    const char* name;
    unsigned vars;
    Clauses clauses;
    const char* stats;
    bool satisfiable;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchExitAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(SearchExitAnswer, PrintsTheSevenLinesAndTheAnswerCode) {
    const AnswerCase& c = GetParam();
    TempFile file(dimacs(c.vars, c.clauses));
    RunResult run = runBrelmox({file.path()});
    EXPECT_EQ(maskSolveTime(run.out),
              solvingLines(file.path(), int(c.vars), int(c.clauses.size())) +
                  closingLines(c.stats, c.satisfiable));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, c.satisfiable ? 10 : 20);

    // The program prints no model; the library run shows the one it found.
    if (c.satisfiable) {
        LoadedSolver solver(dimacs(c.vars, c.clauses));
        setPolicy(*solver, 32, -1.0f);
        ASSERT_TRUE(solver->run());
        EXPECT_TRUE(assignmentSatisfies(*solver, c.clauses));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchExitAnswer,
    testing::Values(
        // Propagating the units 1 and -2 falsifies (-1 2): one conflict, no
        // decision.
        AnswerCase{"RefutedByTheUnitClauses",
                   2,
                   {{1}, {-2}, {-1, 2}},
                   "c 0 decisions, 1 conflicts, 0 restarts",
                   false},
        AnswerCase{"EmptyClause", 2, {{1, 2}, {}}, "c 0 decisions, 0 conflicts, 0 restarts", false},
        // All four clauses over x1, x2, scores (2,2) each.  -1 @2: (1 2)
        // implies 2 and (1 -2) is false: conflict 1, learned unit 1.  Assert 1
        // at level 1: (-1 2) implies 2 and (-1 -2) is false: conflict 2 at the
        // root.
        AnswerCase{"RootConflictInTheSearch",
                   2,
                   {{1, 2}, {1, -2}, {-1, 2}, {-1, -2}},
                   "c 1 decisions, 2 conflicts, 0 restarts",
                   false},
        // x1 and x2 are pure: fixed at the root, nothing to decide.
        AnswerCase{"SatisfiedWithoutDecisions",
                   2,
                   {{1, -2}, {-2, 1}},
                   "c 0 decisions, 0 conflicts, 0 restarts",
                   true}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// The smallest address-space limit, to a mebibyte, under which the program
// still solves a tiny formula; 0 when even 4 GiB does not suffice (as under a
// sanitizer's shadow memory).
unsigned long smallestWorkingLimit() {
    const unsigned long mebibyte = 1UL << 20;
    TempFile tiny("p cnf 2 1\n1 2 0\n");
    auto works = [&](unsigned long mebibytes) {
        return runBrelmox({tiny.path()}, mebibytes * mebibyte).exitCode == 10;
    };
    unsigned long low = 1, high = 4096;
    if (!works(high)) return 0;
    while (low + 1 < high) {
        unsigned long middle = (low + high) / 2;
        (works(middle) ? high : low) = middle;
    }
    return high * mebibyte;
}

TEST(SearchExitPaths, LiteralPoolThatCannotBeAllocatedEndsWithUnknown) {
    unsigned long baseline = smallestWorkingLimit();
    if (kAddressSanitizer) GTEST_SKIP() << kNeedsAddressSpaceLimit;
    ASSERT_NE(baseline, 0u) << "the program does not run under a 4 GiB address-space limit";

    // 40000 clauses of 100 literals.  The formula itself takes about 17 MB;
    // its literal pool would take 2 * (literals + clauses) ints, about 32 MB,
    // of which the limit leaves only some 12 MB.
    const int clauses = 40000, width = 100;
    std::string text = "p cnf 100 40000\n";
    for (int i = 0; i < clauses; ++i) {
        for (int v = 1; v <= width; ++v) text += std::to_string((i + v) % 2 ? v : -v) + ' ';
        text += "0\n";
    }
    TempFile file(text);
    unsigned long formulaBytes = (unsigned long)clauses * ((width + 1) * 4 + 28);
    RunResult run = runBrelmox({file.path()}, baseline + formulaBytes + (12UL << 20));

    unsigned long poolBytes = 2UL * (clauses * width + clauses) * 4;
    EXPECT_EQ(run.out, solvingLines(file.path(), 100, clauses) + "s UNKOWN\n");
    EXPECT_EQ(run.err, "Unable to allocate " + std::to_string(poolBytes) + " bytes of memory\n");
    EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
