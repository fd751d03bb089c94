// What the search loop does over hundreds of conflicts: it halves every score
// every 128 conflicts and restarts exactly at the points of the schedule.
// A real run of an unsatisfiable formula is stopped in the middle of a chosen
// conflict (see ConflictStepper) and its state is read there.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/SearchFixture.h"

namespace {

// Variables 1 and 60 are free but never take part in a conflict: their
// clauses are satisfied at the root by x2 and x3, which are unit clauses and
// take no part either.  The scores of these four change only when all scores
// are halved.  The many copies of the unit clause 2 only enlarge the literal
// pool, so that every learned clause of the run fits into its first block.
// Variables 4 to 59 form 8 pigeons in 7 holes: unsatisfiable.
constexpr unsigned kVarCount = 60;

struct Witness {
    unsigned var;
    unsigned negative, positive;  // scores before any halving
};
const Witness kWitnesses[] = {{1, 3, 5}, {2, 0, 1005}, {3, 0, 780}, {60, 777, 1000}};

std::string loopFormula() {
    Clauses clauses;
    for (int i = 0; i < 5; ++i) clauses.push_back({1, 2});
    for (int i = 0; i < 3; ++i) clauses.push_back({-1, 3});
    for (const Clause& clause : pigeonhole(8, 7, 4)) clauses.push_back(clause);
    for (int i = 0; i < 1000; ++i) clauses.push_back({60, 2});
    for (int i = 0; i < 777; ++i) clauses.push_back({-60, 3});
    clauses.push_back({3});
    for (int i = 0; i < 40000; ++i) clauses.push_back({2});
    return dimacs(kVarCount, clauses);
}

void expectRecordedUnsatisfiable(const ConflictStepper& stepper) {
    const RecordedRun& run = stepper.recorded();
    EXPECT_FALSE(run.satisfiable);  // pigeonhole: no model exists
    // Every conflict but the last, at the root, stores a clause.
    EXPECT_EQ(run.learnedLengths.size() + 1, std::size_t(run.conflicts));
}

int halvingsBefore(int conflict) {
    return (conflict - 1) / 128;
}

TEST(SearchLoopDecay, HalvesEveryScoreAtConflict128AndAgainAt256) {
    ConflictStepper stepper(loopFormula(), 32, -1.0f);
    expectRecordedUnsatisfiable(stepper);
    ASSERT_GT(stepper.recorded().conflicts, 386);

    std::vector<int> conflicts = {2, 127, 128, 129, 200, 256, 257, 385};
    std::vector<Snapshot> at;
    for (int c : conflicts) at.push_back(stepper.at(c));

    for (std::size_t i = 0; i < conflicts.size(); ++i) {
        int c = conflicts[i];
        SCOPED_TRACE("conflict " + std::to_string(c));
        EXPECT_EQ(at[i].nextDecay, 128 * (halvingsBefore(c) + 1));
        for (const Witness& w : kWitnesses) {
            EXPECT_EQ(at[i].negativeScores[w.var], w.negative >> halvingsBefore(c)) << "x" << w.var;
            EXPECT_EQ(at[i].positiveScores[w.var], w.positive >> halvingsBefore(c)) << "x" << w.var;
        }
    }

    // The pigeonhole literals: between two snapshots without a halving a
    // score can only grow; across a halving it is at least half of what it
    // was, and the scores as a whole shrink.
    auto compare = [&](std::size_t before, std::size_t after, bool halved) {
        SCOPED_TRACE("conflicts " + std::to_string(conflicts[before]) + " to " +
                     std::to_string(conflicts[after]));
        unsigned long sumBefore = 0, sumAfter = 0;
        for (unsigned v = 4; v < 60; ++v) {
            for (auto scores : {&Snapshot::negativeScores, &Snapshot::positiveScores}) {
                unsigned was = (at[before].*scores)[v], now = (at[after].*scores)[v];
                sumBefore += was;
                sumAfter += now;
                EXPECT_GE(now, halved ? was >> 1 : was) << "x" << v;
            }
        }
        if (halved) {
            EXPECT_LT(sumAfter, sumBefore);
        }
    };
    compare(1, 2, false);  // 127 -> 128
    compare(2, 3, true);   // 128 -> 129
    compare(4, 5, false);  // 200 -> 256
    compare(5, 6, true);   // 256 -> 257
}

// The Luby numbers by their recursive definition: t(n) = 2^(k-1) when
// n = 2^k - 1, and t(n - 2^(k-1) + 1) when 2^(k-1) <= n < 2^k - 1.
long long luby(long long n) {
    long long k = 1;
    while ((1LL << k) - 1 < n) ++k;
    if ((1LL << k) - 1 == n) return 1LL << (k - 1);
    return luby(n - (1LL << (k - 1)) + 1);
}

struct RestartCase {
    const char* name;
    unsigned first;
    float factor;
    std::vector<int> points;  // restart points, in order
    int nextAfterLast;        // nextRestart once the last point has passed
    bool ends;                // no restart after the last point
};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchLoopRestart : public testing::TestWithParam<RestartCase> {};

TEST_P(SearchLoopRestart, RestartsExactlyAtTheSchedulePoints) {
    const RestartCase& c = GetParam();
    ConflictStepper stepper(loopFormula(), c.first, c.factor);
    expectRecordedUnsatisfiable(stepper);
    int conflicts = stepper.recorded().conflicts;
    int last = c.points.empty() ? 1 : c.points.back();
    ASSERT_GT(conflicts, last + 1);

    // At conflict p the restarts of the points before p have been made and
    // the next point is p; one conflict later p's restart has been made too.
    for (std::size_t i = 0; i < c.points.size(); ++i) {
        int p = c.points[i];
        SCOPED_TRACE("point " + std::to_string(p));
        Snapshot at = stepper.at(p);
        EXPECT_EQ(at.restartCount, int(i));
        EXPECT_EQ(at.nextRestart, p);
        Snapshot after = stepper.at(p + 1);
        EXPECT_EQ(after.restartCount, int(i) + 1);
        EXPECT_EQ(after.nextRestart, i + 1 < c.points.size() ? c.points[i + 1] : c.nextAfterLast);
    }

    if (c.ends) {
        EXPECT_EQ(stepper.recorded().restarts, int(c.points.size()));
        Snapshot late = stepper.at(conflicts - 1);
        EXPECT_EQ(late.restartCount, int(c.points.size()));
        EXPECT_EQ(late.nextRestart, c.nextAfterLast);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchLoopRestart,
    testing::Values(
        RestartCase{
            "Luby32",
            32,
            -1.0f,
            {32, 64, 128, 160, 192, 256, 384, 416, 448, 512, 544, 576, 640, 768, 1024, 1056},
            1088,
            false},
        RestartCase{"GrowingInterval", 100, 1.5f, {100, 250, 475, 812, 1317}, 2074, false},
        RestartCase{"ShrinkingInterval", 100, 0.5f, {100, 150, 175, 187, 193, 196, 197}, 197, true},
        RestartCase{"FactorZero", 100, 0.0f, {100}, 100, true},
        RestartCase{"FactorNegativeZero", 100, -0.0f, {100}, 100, true},
        // The first comparison already finds the count past the point 0.
        RestartCase{"LubyUnitZero", 0, -1.0f, {}, 0, true}),
    [](const testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

TEST(SearchLoopRestartCount, LubyRestartsOverAWholeRunFollowTheDefinition) {
    ConflictStepper stepper(loopFormula(), 32, -1.0f);
    expectRecordedUnsatisfiable(stepper);
    // Restarts happen at conflicts before the final one, which ends the run.
    int expected = 0;
    for (long long n = 1, point = 32; point < stepper.recorded().conflicts; point += 32 * luby(++n))
        ++expected;
    EXPECT_GT(expected, 16);
    EXPECT_EQ(stepper.recorded().restarts, expected);
}

}  // namespace
