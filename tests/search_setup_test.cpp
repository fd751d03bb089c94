// Building the solver: pure literals fixed at the root, the initial variable
// order, and formulas refuted while they are loaded.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/SearchFixture.h"

namespace {

void expectSearchFieldsAtStart(const SatSolver& solver) {
    EXPECT_TRUE(solver.lubySequence.empty());
    EXPECT_EQ(solver.lubyIndex, 0);
    EXPECT_EQ(solver.lubyPower, 1);
    EXPECT_EQ(solver.nextDecay, 128);
    EXPECT_EQ(solver.restartCount, 0);
    EXPECT_EQ(solver.lubyUnit, 32);
    EXPECT_EQ(solver.restartInterval, 0u);
    EXPECT_EQ(solver.restartFactor, 1.0f);
    EXPECT_EQ(solver.varOrderCursor, 0u);
    EXPECT_EQ(solver.learnedCursor, -1);
    EXPECT_EQ(solver.decisionCount, 0);
}

std::vector<unsigned> orderOf(const SatSolver& solver) {
    return std::vector<unsigned>(solver.varOrder, solver.varOrder + solver.orderSize);
}

TEST(SearchSetup, FixesPureLiteralsAtTheRootAndLeavesTheRestFree) {
    // x1 occurs only positively and x4 only negatively: pure.  x5 occurs
    // nowhere.  x6 and x7 are unit clauses; x7 implies x8 through (-7 8), so
    // x8 is assigned before the pure-literal pass even looks at it.  x9's only
    // negative occurrence lies in (-9 7), satisfied at the root, and still
    // counts: x9 is not pure.
    LoadedSolver solver(
        dimacs(9, {{1, 2, 3}, {-2, -3}, {-4, 2}, {6}, {7}, {-7, 8}, {9, 2}, {-9, 7}}));
    ASSERT_EQ(solver->decisionLevel, 1u);

    struct Expected {
        unsigned var;
        int value;
        bool nullReason;  // only meaningful for assigned variables
    };
    const Expected expected[] = {
        {1, kTrue, true},  {2, kUnassigned, false}, {3, kUnassigned, false},
        {4, kFalse, true}, {5, kUnassigned, false}, {6, kTrue, false},
        {7, kTrue, false}, {8, kTrue, false},       {9, kUnassigned, false},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE("x" + std::to_string(e.var));
        const Variable& var = solver->vars[e.var];
        EXPECT_EQ(var.value, e.value);
        if (e.value == kUnassigned) continue;
        EXPECT_EQ(var.level, 1u);
        EXPECT_EQ(var.reason == nullptr, e.nullReason);
    }
    // The implied literal carries the two-literal clause's other literal.
    ASSERT_NE(solver->vars[8].reason, nullptr);
    EXPECT_EQ(solver->vars[8].reason[0], -7);
    EXPECT_EQ(solver->vars[8].reason[1], 0);
    // Unit clauses carry an empty reason.
    ASSERT_NE(solver->vars[6].reason, nullptr);
    EXPECT_EQ(solver->vars[6].reason[0], 0);

    // Only free variables with a score enter the order: x2 (total 4), then
    // x3 and x9 (total 2 each) in increasing number.
    EXPECT_EQ(orderOf(*solver), (std::vector<unsigned>{2, 3, 9}));
    for (unsigned v : {1u, 4u, 5u, 6u, 7u, 8u}) EXPECT_EQ(solver->varPosition[v], 0u) << v;
    expectSearchFieldsAtStart(*solver);
}

struct OrderCase {
    const char* name;
    unsigned varCount;
    Clauses clauses;
    std::vector<unsigned> order;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchSetupOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(SearchSetupOrder, SortsFreeVariablesByDecreasingTotalTiesByNumber) {
    const OrderCase& c = GetParam();
    LoadedSolver solver(dimacs(c.varCount, c.clauses));
    ASSERT_EQ(solver->decisionLevel, 1u);
    EXPECT_EQ(orderOf(*solver), c.order);
    for (unsigned j = 0; j < solver->orderSize; ++j)
        EXPECT_EQ(solver->varPosition[solver->varOrder[j]], j) << "index " << j;
    for (unsigned v = 1; v <= c.varCount; ++v) EXPECT_EQ(solver->vars[v].value, kUnassigned) << v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchSetupOrder,
    testing::Values(
        // Totals 4, 9, 0, 9: x3 occurs nowhere and stays out; the tie between
        // x2 and x4 keeps increasing numbers.
        OrderCase{"TotalsFourNineZeroNine",
                  4,
                  {{1, 2},
                   {1, -4},
                   {-1, 2},
                   {-1, -4},
                   {2, 4},
                   {2, 4},
                   {2, 4},
                   {-2, 4},
                   {-2, -4},
                   {-2, -4},
                   {-2, -4}},
                  {2, 4, 1}},
        // Every total is 2.
        OrderCase{"AllEqual", 5, {{1, -2}, {2, -3}, {3, -4}, {4, -5}, {5, -1}}, {1, 2, 3, 4, 5}},
        // Totals 2, 4, 6, 2 (long and two-literal clauses both count).
        OrderCase{"RisingTotals",
                  4,
                  {{1, 2, 3}, {-1, -2, -3}, {2, 3}, {-2, -3}, {3, 4}, {-3, -4}},
                  {3, 2, 1, 4}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

struct RefutedCase {
    const char* name;
    std::string text;
    int conflicts;  // counted while the unit clauses were propagated
};

void PrintTo(const RefutedCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchSetupRefuted : public testing::TestWithParam<RefutedCase> {};

TEST_P(SearchSetupRefuted, FixesNothingAndRunAnswersUnsatisfiable) {
    // x3 and x4 occur only positively: a setup that went on would fix them.
    LoadedSolver solver(GetParam().text);
    EXPECT_EQ(solver->decisionLevel, 0u);
    EXPECT_EQ(solver->orderSize, 0u);
    for (unsigned v = 1; v <= solver->varCount; ++v)
        EXPECT_EQ(solver->vars[v].value, kUnassigned) << "x" << v;
    expectSearchFieldsAtStart(*solver);

    setPolicy(*solver, 32, -1.0f);
    EXPECT_FALSE(solver->run());
    EXPECT_EQ(solver->decisionCount, 0);
    EXPECT_EQ(solver->conflictCount, GetParam().conflicts);
    EXPECT_EQ(solver->restartCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchSetupRefuted,
                         testing::Values(
                             // 1 and -2 with (-1 2): propagating the units meets a conflict.
                             RefutedCase{"UnitsRefute", "p cnf 4 4\n1 0\n-2 0\n-1 2 0\n3 4 0\n", 1},
                             // A clause with no literal.
                             RefutedCase{"EmptyClause", "p cnf 4 2\n3 4 0\n0\n", 0}),
                         [](const testing::TestParamInfo<RefutedCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
