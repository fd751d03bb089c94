// Choosing the next decision: the clause scan over the learned clauses, the
// order scan over varOrder, and the sign taken from the two literal scores.
// The solver is prepared by hand: values, scores and learned clauses are set
// directly, since the choice depends on nothing else.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/SearchFixture.h"

namespace {

class SearchDecision : public testing::Test {
  protected:
    // A cycle of two-literal clauses: every variable has scores (1,1), nothing
    // is fixed, and the order is 1 2 3 4 5 6.
    SearchDecision() : solver_(dimacs(6, {{1, -2}, {2, -3}, {3, -4}, {4, -5}, {5, -6}, {6, -1}})) {}

    void SetUp() override {
        ASSERT_EQ(solver_->orderSize, 6u);
        for (unsigned j = 0; j < 6; ++j) ASSERT_EQ(solver_->varOrder[j], j + 1);
    }

    SatSolver& solver() { return *solver_; }

    void assign(int lit) { setValue(solver(), variableOf(lit), lit > 0 ? kTrue : kFalse); }
    void setScores(unsigned v, unsigned negative, unsigned positive) {
        solver().vars[v].score[0] = negative;
        solver().vars[v].score[1] = positive;
    }
    // Appends a learned clause (stored here, in the order given) and points
    // the clause scan at it, as after a conflict.
    void learn(std::vector<int> lits) {
        lits.push_back(0);
        clauses_.push_back(std::make_unique<std::vector<int>>(lits));
        solver().learnedClauses.push_back(clauses_.back()->data());
        solver().learnedCursor = int(solver().learnedClauses.size()) - 1;
    }

  private:
    LoadedSolver solver_;
    std::vector<std::unique_ptr<std::vector<int>>> clauses_;
};

TEST_F(SearchDecision, OrderScanTakesTheFirstFreeVariableFromTheCursor) {
    ASSERT_EQ(solver().learnedCursor, -1);
    assign(1);
    assign(-2);
    setScores(3, 1, 2);
    EXPECT_EQ(solver().selectLiteral(), 3);
    EXPECT_EQ(solver().varOrderCursor, 3u);

    // Nothing before the cursor is looked at again, even when it is free.
    assign(3);
    setValue(solver(), 1, kUnassigned);
    setScores(5, 4, 3);
    assign(4);
    EXPECT_EQ(solver().selectLiteral(), -5);
    EXPECT_EQ(solver().varOrderCursor, 5u);
}

TEST_F(SearchDecision, NothingLeftGivesZeroAndKeepsTheCursor) {
    for (int v = 1; v <= 6; ++v) assign(v);
    learn({1, -2});
    solver().varOrderCursor = 2;
    EXPECT_EQ(solver().selectLiteral(), 0);
    EXPECT_EQ(solver().varOrderCursor, 2u);
    EXPECT_EQ(solver().learnedCursor, 0);
}

TEST(SearchDecisionOrder, NeverDecidesAVariableOutsideTheOrder) {
    // x3 occurs in no clause: free, but never decided.
    LoadedSolver solver(dimacs(3, {{1, -2}, {-1, 2}}));
    ASSERT_EQ(solver->orderSize, 2u);
    setValue(*solver, 1, kTrue);
    setValue(*solver, 2, kTrue);
    EXPECT_EQ(solver->selectLiteral(), 0);
}

TEST_F(SearchDecision, ClauseScanSkipsSatisfiedClausesFromTheCursorDown) {
    learn({5, 6});    // 0: no true literal
    learn({4, 3});    // 1: no true literal
    learn({2, 6});    // 2: 2 is true
    learn({-5, -1});  // 3: -1 is true
    assign(2);
    assign(-1);
    setScores(4, 2, 1);
    setScores(3, 1, 1);
    EXPECT_EQ(solver().selectLiteral(), -4);
    EXPECT_EQ(solver().learnedCursor, 1);
    EXPECT_EQ(solver().varOrderCursor, 0u);  // the clause scan leaves it

    // The decision leaves the clause without a true literal: the next call
    // chooses from it again.
    assign(-4);
    EXPECT_EQ(solver().selectLiteral(), -3);
    EXPECT_EQ(solver().learnedCursor, 1);
}

TEST_F(SearchDecision, ClauseScanStartsAtTheCursorNotAtTheNewestClause) {
    learn({3, 4});
    learn({5, 6});
    solver().learnedCursor = 0;
    EXPECT_EQ(solver().selectLiteral(), -3);
    EXPECT_EQ(solver().learnedCursor, 0);
}

TEST_F(SearchDecision, AllClausesSatisfiedFallsBackToTheOrderAndStopsAtClauseZero) {
    learn({1, 2});
    learn({-3, 4});
    assign(2);
    assign(-3);
    EXPECT_EQ(solver().selectLiteral(), -1);  // x1 is the first free variable of the order
    EXPECT_EQ(solver().learnedCursor, 0);
    EXPECT_EQ(solver().varOrderCursor, 1u);
}

// Which variable of an unsatisfied clause is chosen, and with which sign.
struct ChoiceCase {
    const char* name;
    std::vector<int> clause;
    std::vector<int> assigned;
    // scores (negative, positive) of variables 1 to 6
    std::vector<std::pair<unsigned, unsigned>> scores;
    int expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchDecisionChoice : public SearchDecision,
                             public testing::WithParamInterface<ChoiceCase> {};

TEST_P(SearchDecisionChoice, PicksTheBestFreeVariableAndSignsItByScores) {
    const ChoiceCase& c = GetParam();
    for (unsigned v = 1; v <= 6; ++v) setScores(v, c.scores[v - 1].first, c.scores[v - 1].second);
    for (int lit : c.assigned) assign(lit);
    learn(c.clause);
    EXPECT_EQ(solver().selectLiteral(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchDecisionChoice,
                         testing::Values(
                             // Totals 3, 5, 5: the first of the two best, as stored, wins.
                             ChoiceCase{"TieGoesToTheEarlierLiteral",
                                        {4, -2, 6},
                                        {},
                                        {{1, 1}, {2, 3}, {1, 1}, {1, 2}, {1, 1}, {3, 2}},
                                        2},
                             ChoiceCase{"ZeroTotalsStillChooseTheFirstFree",
                                        {-5, 3},
                                        {},
                                        {{1, 1}, {1, 1}, {0, 0}, {1, 1}, {0, 0}, {1, 1}},
                                        -5},
                             ChoiceCase{"StrictlyGreaterTotalReplaces",
                                        {1, 2, 3},
                                        {},
                                        {{1, 1}, {2, 1}, {2, 2}, {1, 1}, {1, 1}, {1, 1}},
                                        -3},
                             // x1 has the best total but is false in the clause.
                             ChoiceCase{"AssignedVariablesAreSkipped",
                                        {1, -2, 3},
                                        {-1},
                                        {{9, 9}, {1, 1}, {2, 1}, {1, 1}, {1, 1}, {1, 1}},
                                        -3},
                             ChoiceCase{"PositiveInTheClauseNegativeByScore",
                                        {5, 1},
                                        {-1},
                                        {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {4, 3}, {1, 1}},
                                        -5},
                             ChoiceCase{"NegativeInTheClausePositiveByScore",
                                        {-6, 1},
                                        {-1},
                                        {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {3, 4}},
                                        6},
                             ChoiceCase{"EqualScoresGiveTheNegativeLiteral",
                                        {2, 1},
                                        {-1},
                                        {{1, 1}, {7, 7}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
                                        -2}),
                         [](const testing::TestParamInfo<ChoiceCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
