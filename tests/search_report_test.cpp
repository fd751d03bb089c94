// The model check, the model line and the statistics line, and the end of a
// run whose final assignment fails the check.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/SearchFixture.h"

namespace {

struct CheckCase {
    const char* name;
    std::string text;
    std::vector<int> values;  // value code of variables 1, 2, ...
    bool passes;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchModelCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(SearchModelCheck, ChecksTheInputClausesOfThreeOrMoreLiterals) {
    const CheckCase& c = GetParam();
    LoadedSolver solver(c.text);
    ASSERT_EQ(solver->decisionLevel, 1u);
    for (std::size_t v = 1; v <= c.values.size(); ++v)
        setValue(*solver, unsigned(v), std::uint8_t(c.values[v - 1]));
    EXPECT_EQ(solver->verifySolution(), c.passes);
}

constexpr int T = kTrue, F = kFalse, U = kUnassigned;

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchModelCheck,
    testing::Values(
        // Two-literal clauses are not checked, even when false.
        CheckCase{"OnlyShortClauses", "p cnf 2 2\n1 2 0\n-1 -2 0\n", {T, T}, true},
        CheckCase{"AllUnassigned", "p cnf 3 2\n1 2 3 0\n-1 -2 -3 0\n", {U, U, U}, false},
        CheckCase{"TrueLiteralLast", "p cnf 3 2\n1 2 3 0\n-1 -2 -3 0\n", {F, F, T}, true},
        CheckCase{"SecondClauseFalse", "p cnf 4 2\n1 2 3 0\n-1 -2 -3 4 0\n", {T, T, T, F}, false},
        CheckCase{
            "FirstOfThreeFalse", "p cnf 3 3\n1 2 3 0\n-1 2 3 0\n1 -2 3 0\n", {F, F, F}, false}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// What printSolution writes to a stream.
std::string modelLine(const SatSolver& solver) {
    TempFile output("");
    std::FILE* out = std::fopen(output.path().c_str(), "w");
    if (out == nullptr) return "(cannot open " + output.path() + ")";
    solver.printSolution(out);
    std::fclose(out);
    return readFile(output.path());
}

TEST(SearchReports, ModelLineLeavesOutUnassignedVariables) {
    LoadedSolver solver("p cnf 3 1\n1 2 3 0\n");
    setValue(*solver, 1, kTrue);
    setValue(*solver, 2, kUnassigned);
    setValue(*solver, 3, kFalse);
    EXPECT_EQ(modelLine(*solver), "v 1 -3 0\n");

    LoadedSolver empty("p cnf 0 0\n");
    EXPECT_EQ(modelLine(*empty), "v 0\n");
}

TEST(SearchReports, ModelLineAfterARunSatisfiesTheFormula) {
    // x4 occurs in no clause: never decided, left out of the line.
    const Clauses clauses = {{1, -2, 3}, {-1, 2}, {2, -3}, {-2, -3, 1}, {-1, -2, -3}};
    LoadedSolver solver(dimacs(4, clauses));
    setPolicy(*solver, 32, -1.0f);
    ASSERT_TRUE(solver->run());
    ASSERT_TRUE(assignmentSatisfies(*solver, clauses));
    EXPECT_EQ(solver->vars[4].value, kUnassigned);
    std::string line = "v ";
    for (int v = 1; v <= 3; ++v)
        line += (solver->vars[v].value == kTrue ? "" : "-") + std::to_string(v) + " ";
    EXPECT_EQ(modelLine(*solver), line + "0\n");
}

TEST(SearchReports, StatisticsLineShowsTheCounters) {
    LoadedSolver refuted("p cnf 2 3\n1 0\n-2 0\n-1 2 0\n");
    setPolicy(*refuted, 32, -1.0f);
    ASSERT_FALSE(refuted->run());
    EXPECT_EQ(refuted->statisticsLine(), "c 0 decisions, 1 conflicts, 0 restarts");

    refuted->decisionCount = 123456789;
    refuted->conflictCount = 42;
    refuted->restartCount = 7;
    EXPECT_EQ(refuted->statisticsLine(), "c 123456789 decisions, 42 conflicts, 7 restarts");
}

TEST(SearchReports, FailedModelCheckIsNoAnswer) {
    // With the order emptied, nothing is left to decide at once while the
    // long clause is still unassigned: the check fails, and the run ends
    // without an answer for the driver to report as "s UNKOWN", code 0.
    LoadedSolver solver("p cnf 3 2\n1 2 3 0\n-1 -2 -3 0\n");
    setPolicy(*solver, 32, -1.0f);
    solver->orderSize = 0;
    EXPECT_FALSE(solver->run());
    EXPECT_TRUE(solver->stopped);
    EXPECT_EQ(solver->stopReason, UnknownReason::ModelCheckFailed);
}

}  // namespace
