// Choosing the restart policy, the Luby numbers, and the restart points that
// advancing the schedule produces.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/SearchFixture.h"

namespace {

// Each variable occurs in both signs, so loading fixes neither as a pure literal. The tests below
// never call run(), so the formula only has to yield a loaded solver.
const char* const kSmallFormula = "p cnf 2 2\n1 -2 0\n-1 2 0\n";

// The 31 steps are 2^5 - 1, so the loop stops exactly where a block of the sequence completes.
TEST(SearchRestartLuby, StepsYieldTheLubySequence) {
    LoadedSolver solver(kSmallFormula);
    const std::vector<unsigned> first16 = {1, 1, 2, 1, 1, 2, 4, 1, 1, 2, 1, 1, 2, 4, 8, 1};
    std::vector<unsigned> yielded;
    for (int step = 1; step <= 31; ++step) {
        yielded.push_back(solver->nextLuby());
        // lubyPower stays the bit length of lubyIndex + 1.
        unsigned next = unsigned(solver->lubyIndex) + 1, bits = 0;
        while (next >> bits) ++bits;
        // With lubyIndex at 3, next is 4, binary 100, so lubyPower must be 3 already: it grows as
        // soon as a block is complete, not on the following step.
        EXPECT_EQ(solver->lubyPower, int(bits)) << "after step " << step;
    }
    EXPECT_EQ(std::vector<unsigned>(yielded.begin(), yielded.begin() + 16), first16);
    // This is element 31 = 2^5 - 1, whose Luby number is 2^4.
    EXPECT_EQ(yielded[30], 16u);
    EXPECT_EQ(solver->lubySequence, yielded);
    EXPECT_EQ(solver->lubyIndex, 31);
}

// The last four fields tell the two policies apart: Luby leaves restartInterval at 0 and draws one
// element for its first restart, while an interval policy draws none and leaves lubyUnit at 32.
struct PolicyCase {
    const char* name;
    unsigned first;
    float factor;
    const char* line;
    int nextRestart;
    unsigned restartInterval;
    int lubyUnit;
    std::size_t lubyElements;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const PolicyCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchRestartPolicy : public testing::TestWithParam<PolicyCase> {};

TEST_P(SearchRestartPolicy, PrintsTheChoiceAndSetsTheFirstRestart) {
    const PolicyCase& c = GetParam();
    LoadedSolver solver(kSmallFormula);
    EXPECT_EQ(setPolicy(*solver, c.first, c.factor), std::string(c.line) + "\n");
    EXPECT_EQ(solver->nextRestart, c.nextRestart);
    EXPECT_EQ(solver->restartInterval, c.restartInterval);
    EXPECT_EQ(solver->lubyUnit, c.lubyUnit);
    EXPECT_EQ(solver->lubySequence.size(), c.lubyElements);
}

// Any factor below zero selects Luby, whatever its size. Negative zero does not compare less than
// zero, so it stays an interval policy, and only the printed sign differs.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchRestartPolicy,
    testing::Values(
        PolicyCase{"LubyDefault", 32, -1.0f, "c restart policy: Luby's, unit=32", 32, 0, 32, 1},
        PolicyCase{"LubyOtherNegativeFactor", 7, -2.5f, "c restart policy: Luby's, unit=7", 7, 0, 7,
                   1},
        PolicyCase{"LubyUnitZero", 0, -1.0f, "c restart policy: Luby's, unit=0", 0, 0, 0, 1},
        PolicyCase{"Interval", 100, 1.5f, "c restart policy: 100, 1.500000", 100, 100, 32, 0},
        PolicyCase{"IntervalFactorZero", 100, 0.0f, "c restart policy: 100, 0.000000", 100, 100, 32,
                   0},
        PolicyCase{"IntervalFactorNegativeZero", 100, -0.0f, "c restart policy: 100, -0.000000",
                   100, 100, 32, 0},
        // An interval of 0 selects Luby restarts with the unit already held.
        PolicyCase{"IntervalZeroIsLuby", 0, 2.0f, "c restart policy: Luby's, unit=32", 32, 0, 32,
                   1}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

struct ScheduleCase {
    const char* name;
    unsigned first;
    float factor;
    std::vector<long long> points;  // nextRestart after the policy is set, then after each advance
    // The advance at the last point adds 0: a run never reaches another point.
    bool ends;
};

void PrintTo(const ScheduleCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchRestartSchedule : public testing::TestWithParam<ScheduleCase> {};

TEST_P(SearchRestartSchedule, AdvancingMovesTheRestartPoint) {
    const ScheduleCase& c = GetParam();
    LoadedSolver solver(kSmallFormula);
    setPolicy(*solver, c.first, c.factor);
    std::vector<long long> points = {solver->nextRestart};
    // Setting the policy already gives the first point, so n points take n - 1 advances. An ending
    // schedule gets one more, to show that the point then stays put.
    std::size_t advances = c.points.size() - (c.ends ? 0 : 1);
    for (std::size_t i = 0; i < advances; ++i) {
        solver->advanceRestartSchedule();
        points.push_back(solver->nextRestart);
    }
    std::vector<long long> expected = c.points;
    // For FactorZero the expected list becomes 100, 100: the interval drops to 0 and the single
    // advance adds nothing.
    if (c.ends) expected.push_back(c.points.back());
    EXPECT_EQ(points, expected);
}

// Luby points are the unit times the running sum of the sequence: 1, 1, 2 with unit 32 gives 32,
// 64, 128. ShrinkingInterval truncates its intervals to 100, 50, 25, 12, 6, 3, 1 and then 0, which
// holds it at 197. In ProductAboveFloatPrecision the second interval must be exactly 300000003 to
// reach 400000004, so rounding the interval or the product to single precision would miss the
// point.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchRestartSchedule,
    testing::Values(
        ScheduleCase{
            "Luby32",
            32,
            -1.0f,
            {32, 64, 128, 160, 192, 256, 384, 416, 448, 512, 544, 576, 640, 768, 1024, 1056},
            false},
        // Intervals 100, 150, 225, 337, 505: each truncated before it grows.
        ScheduleCase{"GrowingInterval", 100, 1.5f, {100, 250, 475, 812, 1317}, false},
        ScheduleCase{"FixedInterval", 100, 1.0f, {100, 200, 300, 400}, false},
        ScheduleCase{"ShrinkingInterval", 100, 0.5f, {100, 150, 175, 187, 193, 196, 197}, true},
        ScheduleCase{"FactorZero", 100, 0.0f, {100}, true},
        ScheduleCase{"FactorNegativeZero", 100, -0.0f, {100}, true},
        ScheduleCase{"LubyUnitZero", 0, -1.0f, {0}, true},
        // Intervals that a single-precision float cannot hold exactly.
        ScheduleCase{"IntervalAboveFloatPrecision", 16777217, 1.0f, {16777217, 33554434}, false},
        ScheduleCase{"ProductAboveFloatPrecision", 100000001, 3.0f, {100000001, 400000004}, false}),
    [](const testing::TestParamInfo<ScheduleCase>& info) { return std::string(info.param.name); });

}  // namespace
