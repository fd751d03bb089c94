// Whole runs of tiny formulas, worked out by hand from the solver's rules and
// compared line by line with the program's output.  Notation in the
// derivations: "x3 (2,4)" is variable 3 with negative score 2 and positive
// score 4; "+3 @2" is the decision +3 at level 2; "order 1 3 2" is varOrder.
// Decisions take the sign from the scores (negative on a tie); the order is
// by decreasing total, equal totals in increasing variable number.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/Run.h"
#include "support/SearchFixture.h"

namespace {

// Binary and ternary clauses; the only model is -1 -2 3 4.
// Scores: x1 (2,2), x2 (2,1), x3 (2,2), x4 (1,2); order 1 3 2 4; no pure literal.
const Clauses kForcedNegation = {{2, -1}, {4, -3}, {3, 4}, {1, -4, 3}, {-2, 1, -3}, {-2, -1}};

// x3 occurs only negatively: fixed false at level 1 before the search.
// Scores: x1 (2,3), x2 (1,3), x4 (2,2), x5 (1,3); order 1 2 4 5.
const Clauses kDeepConflict = {{-3, 1, 2}, {4, -5, -2}, {-4, 1, 2},
                               {5, 2, 1},  {5, 4, -1},  {5, -4, -1}};

// All eight sign patterns over three variables: unsatisfiable.  Every score
// is (4,4); order 1 2 3.
const Clauses kAllPatterns = {{1, 2, 3},  {1, 2, -3},  {1, -2, 3},  {1, -2, -3},
                              {-1, 2, 3}, {-1, 2, -3}, {-1, -2, 3}, {-1, -2, -3}};

struct TraceCase {
    const char* name;
    unsigned varCount;
    const Clauses* clauses;
    std::vector<std::string> policy;  // command-line words after the file
    const char* policyLine;
    int decisions, conflicts, restarts;
    bool satisfiable;
};

void PrintTo(const TraceCase& c, std::ostream* os) {
    *os << c.name;
}

const TraceCase kTraces[] = {
    // -1 @2 (tie), -3 @3: (4 -3) implies 4 and (1 -4 3) is false: conflict 1.
    // Bumps: x3 (2,4), x1 (2,3), x4 (2,3); order 3 1 4 2.  Resolving 4 on
    // (4 -3) leaves the learned clause (3 1): asserting 3, level 2.
    // Backjump to 2, assert 3: 4 by (4 -3), -2 by (-2 1 -3).  Nothing left to
    // decide; the model check passes.
    {"BackjumpThenModel",
     4,
     &kForcedNegation,
     {},
     "c restart policy: Luby's, unit=32",
     2,
     1,
     0,
     true},
    // Conflict 1 as above, now a restart with assertion level 2: nothing is
    // asserted.  The clause scan takes x3 from (3 1) (total 6 > 5): +3 @2
    // (4 > 2), which implies 4.  Order scan: +1 @3 (3 > 2): (2 -1) implies 2
    // and (-2 -1) is false: conflict 2.  Bumps: x2 (3,2), x1 (4,3); the UIP is
    // the decision, learned unit -1.  Restart with assertion level 1: -1 is
    // asserted at level 1 and implies 3, -2, 4.  Model.
    {"RestartsAtEveryConflict",
     4,
     &kForcedNegation,
     {"1", "1.0"},
     "c restart policy: 1, 1.000000",
     4,
     2,
     2,
     true},
    // Luby unit 1 restarts at conflicts 1, 2, 4, ...: the same two restarts.
    {"LubyUnitOne", 4, &kForcedNegation, {"1"}, "c restart policy: Luby's, unit=1", 4, 2, 2, true},

    // +1 @2, +2 @3, -4 @4 (tie 2,2): (4 -5 -2) implies -5, then (5 4 -1) is
    // false: conflict 1.  Bumps: x5 (1,4), x4 (2,3), x1 (3,3); order 1 5 4 2.
    // Resolving -5 on (4 -5 -2) adds -2 (level 3) next to -1 (level 2):
    // learned (4 -2 -1), asserting 4, level 3.  Scores now x1 (3,3),
    // x2 (2,3), x4 (2,4), x5 (2,4).
    // Backjump to 3, assert 4: (5 -4 -1) implies 5.  Model.
    {"BackjumpAboveTheRoot",
     5,
     &kDeepConflict,
     {},
     "c restart policy: Luby's, unit=32",
     3,
     1,
     0,
     true},
    // Conflict 1 as above; the restart with assertion level 3 undoes every
    // decision and asserts nothing.  Clause scan on (4 -2 -1): x4 (total 6,
    // stored first among the best), +4 @2.  The clause is then satisfied:
    // order scan -1 @3 (tie 3,3), which implies 2 by (-4 1 2); +5 @4.  Model.
    {"RestartAboveTheRoot",
     5,
     &kDeepConflict,
     {"1", "1.0"},
     "c restart policy: 1, 1.000000",
     6,
     1,
     1,
     true},

    // -1 @2, -2 @3: (1 2 3) implies 3 and (1 2 -3) is false: conflict 1,
    // learned (2 1), level 2.  Backjump, assert 2 @2: (1 -2 3) implies 3 and
    // (1 -2 -3) is false: conflict 2, learned unit 1.  Assert 1 @1.  Scores
    // x1 (4,9), x2 (6,7), x3 (6,6); order 2 1 3: +2 @2: (-1 -2 -3) implies -3
    // and (-1 -2 3) is false: conflict 3, learned unit -2.  Assert -2 @1:
    // (-1 2 -3) implies -3 and (-1 2 3) is false at level 1: conflict 4, no
    // model.
    {"RootConflict", 3, &kAllPatterns, {}, "c restart policy: Luby's, unit=32", 3, 4, 0, false},
    // Every conflict restarts.  Conflict 1 as above, learned (2 1), level 2.
    // Clause scan on (2 1): x2 (tie with x1, stored first), +2 @2 (6 > 4);
    // order 3 2 1: -3 @3 (5,5): (1 -2 3) implies 1 and (-1 -2 3) is false:
    // conflict 2, learned (3 -2), level 2.  Clause scan on (3 -2): +3 @2
    // (7 > 5); (2 1) is not satisfied: x2 (6,6) gives -2 @3: (1 2 -3) implies
    // 1 and (-1 2 -3) is false: conflict 3, learned (2 -3), level 2.  Clause
    // scan on (2 -3): +2 @2 (8 > 6): (3 -2) implies 3, (1 -2 -3) implies 1 and
    // (-1 -2 -3) is false: conflict 4, learned unit -2: restart with level 1,
    // assert -2 @1: (2 -3) implies -3, (2 1) implies 1 and (-1 2 3) is false
    // at level 1: conflict 5.
    {"RootConflictRestartingEveryConflict",
     3,
     &kAllPatterns,
     {"1", "1.0"},
     "c restart policy: 1, 1.000000",
     7,
     5,
     4,
     false},
    // Luby unit 1: restarts at conflicts 1, 2, 4, 5, ...  Conflicts 1 to 3 as
    // in the case above, but conflict 3 backjumps: assert 2 @2 (reason -3):
    // (1 -2 -3) implies 1 and (-1 -2 -3) is false: conflict 4, learned unit -3
    // (x3 is the UIP).  Restart with level 1, assert -3 @1: (3 -2) implies -2,
    // (1 2 3) implies 1 and (-1 2 3) is false at level 1: conflict 5.
    {"RootConflictLubyUnitOne",
     3,
     &kAllPatterns,
     {"1"},
     "c restart policy: Luby's, unit=1",
     6,
     5,
     3,
     false},
};

std::string expectedOutput(const TraceCase& trace, const std::string& path) {
    std::string stats = "c " + std::to_string(trace.decisions) + " decisions, " +
                        std::to_string(trace.conflicts) + " conflicts, " +
                        std::to_string(trace.restarts) + " restarts\n";
    return "c Brelmox 0.1\nc solving " + path + "\nc " + std::to_string(trace.varCount) +
           " variables, " + std::to_string(trace.clauses->size()) + " clauses\n" +
           trace.policyLine + "\n" + stats + "c solved in <time>s\n" +
           (trace.satisfiable ? "s SATISFIABLE\n" : "s UNSATISFIABLE\n");
}

class SearchTrace : public testing::TestWithParam<TraceCase> {};

TEST_P(SearchTrace, WholeOutputMatchesTheHandDerivedRun) {
    const TraceCase& trace = GetParam();
    TempFile file(dimacs(trace.varCount, *trace.clauses));
    std::vector<std::string> args = {file.path()};
    args.insert(args.end(), trace.policy.begin(), trace.policy.end());

    RunResult run = runBrelmox(args);
    EXPECT_EQ(maskSolveTime(run.out), expectedOutput(trace, file.path()));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, trace.satisfiable ? 10 : 20);
}

// The program prints no model, so the same run is repeated through the
// library, where the assignment can be checked against the clauses.
TEST_P(SearchTrace, LibraryRunEndsInTheSameStateWithAModel) {
    const TraceCase& trace = GetParam();
    LoadedSolver solver(dimacs(trace.varCount, *trace.clauses));
    unsigned first = 32;
    float factor = -1.0f;
    if (trace.policy.size() > 0) first = unsigned(std::stoi(trace.policy[0]));
    if (trace.policy.size() > 1) factor = std::stof(trace.policy[1]);
    EXPECT_EQ(setPolicy(*solver, first, factor), std::string(trace.policyLine) + "\n");

    bool satisfiable = solver->run();
    ASSERT_EQ(satisfiable, trace.satisfiable);
    if (satisfiable) {
        EXPECT_TRUE(assignmentSatisfies(*solver, *trace.clauses));
    }
    EXPECT_EQ(solver->decisionCount, trace.decisions);
    EXPECT_EQ(solver->conflictCount, trace.conflicts);
    EXPECT_EQ(solver->restartCount, trace.restarts);
}

INSTANTIATE_TEST_SUITE_P(HandDerived, SearchTrace, testing::ValuesIn(kTraces),
                         [](const testing::TestParamInfo<TraceCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
