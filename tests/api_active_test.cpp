// Solver::activeVariables on both searches: what it leaves out (variables
// fixed at the root, removed by simplification), what it ranks first (the
// variables of a hard core over those of an easy part), its count, its
// errors, and that a callback of the running solve may call it.

#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Formula.h"

namespace {

using brelmox::Search;
using brelmox::Solver;

// A pigeonhole core over the variables 1..72 (9 pigeons, 8 holes: far from
// refuted after a few thousand conflicts), an easy satisfiable part over
// 73..272 (an implication chain, free of conflicts), and the unit clause
// 273, fixed at the root.
constexpr int kCoreVariables = 72;
constexpr int kFixed = 273;

Formula hardCoreBesideEasyPart() {
    Formula f = pigeonhole(9, 8);
    for (int v = kCoreVariables + 1; v < kFixed - 1; ++v) f.clauses.push_back({-v, v + 1});
    f.clauses.push_back({kFixed});
    f.clauses.push_back({-kFixed, kCoreVariables + 1, kFixed - 1});
    f.varCount = kFixed;
    return f;
}

struct SearchCase {
    std::string name;
    Search search;
    bool simplify;
};

class ActiveVariables : public ::testing::TestWithParam<SearchCase> {};

Solver stoppedOnTheCore(const SearchCase& item) {
    Solver solver;
    solver.setSearch(item.search);
    if (item.search == Search::Modern) solver.setSimplify(item.simplify);
    const Formula formula = hardCoreBesideEasyPart();
    solver.addClauses(formula.varCount, formula.clauses);
    solver.limitConflicts(3000);
    EXPECT_EQ(solver.solve(), brelmox::Status::Unknown);
    return solver;
}

TEST_P(ActiveVariables, RankTheHardCoreFirstAndLeaveOutTheRoot) {
    Solver solver = stoppedOnTheCore(GetParam());
    const std::vector<int> active = solver.activeVariables(10);
    ASSERT_EQ(active.size(), 10u);
    std::set<int> distinct(active.begin(), active.end());
    EXPECT_EQ(distinct.size(), active.size());
    for (int v : active) {
        EXPECT_GE(v, 1);
        // Conflicts come from the core alone: its variables lead.
        EXPECT_LE(v, kCoreVariables) << v;
    }
    // All of them: every variable at most once, the fixed one never.
    const std::vector<int> all = solver.activeVariables(10000);
    EXPECT_LE(all.size(), size_t(kFixed - 1));
    EXPECT_GE(all.size(), size_t(kCoreVariables) / 2);
    EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), all.size());
    EXPECT_EQ(std::set<int>(all.begin(), all.end()).count(kFixed), 0u);
    // A prefix of the full ranking.
    EXPECT_EQ(std::vector<int>(all.begin(), all.begin() + 10), active);
    EXPECT_TRUE(solver.activeVariables(0).empty());
}

TEST_P(ActiveVariables, CallableFromACallbackOfTheRunningSolve) {
    Solver solver;
    solver.setSearch(GetParam().search);
    const Formula formula = pigeonhole(8, 7);
    solver.addClauses(formula.varCount, formula.clauses);
    std::vector<int> seen;
    solver.setProgressCallback([&](const brelmox::Progress&) {
        if (seen.empty()) seen = solver.activeVariables(5);
    });
    solver.limitConflicts(9000);
    solver.solve();
    ASSERT_EQ(seen.size(), 5u);
    for (int v : seen) EXPECT_TRUE(v >= 1 && v <= formula.varCount) << v;
}

TEST_P(ActiveVariables, EmptyBeforeASearchAndRefuseANegativeCount) {
    Solver solver;
    solver.setSearch(GetParam().search);
    EXPECT_TRUE(solver.activeVariables(5).empty());
    const Formula formula = pigeonhole(3, 2);
    solver.addClauses(formula.varCount, formula.clauses);
    EXPECT_TRUE(solver.activeVariables(5).empty());
    EXPECT_THROW(solver.activeVariables(-1), std::invalid_argument);
    EXPECT_EQ(solver.solve(), brelmox::Status::Unsatisfiable);  // pigeonhole: known answer
    // After the answer: the scores as the search left them, none fixed.
    for (int v : solver.activeVariables(100)) EXPECT_TRUE(v >= 1 && v <= formula.varCount) << v;
    EXPECT_THROW(solver.activeVariables(-1), std::invalid_argument);
}

TEST_P(ActiveVariables, IncrementalSolvesRankToo) {
    Solver solver;
    solver.setSearch(GetParam().search);
    const Formula formula = hardCoreBesideEasyPart();
    for (const Clause& clause : formula.clauses) solver.addClause(clause);
    solver.limitConflicts(3000);
    EXPECT_EQ(solver.solve(), brelmox::Status::Unknown);
    const std::vector<int> active = solver.activeVariables(10);
    ASSERT_EQ(active.size(), 10u);
    for (int v : active) EXPECT_TRUE(v >= 1 && v <= kCoreVariables) << v;
}

INSTANTIATE_TEST_SUITE_P(
    Searches, ActiveVariables,
    ::testing::Values(SearchCase{"classic", Search::Classic, false},
                      SearchCase{"modern", Search::Modern, true},
                      SearchCase{"modern_unsimplified", Search::Modern, false}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

}  // namespace
