// The facade's incremental state: clauses and assumptions between solves,
// failed assumptions, the settings per solve, and the calls it refuses.

#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Formula.h"

using brelmox::Solver;
using brelmox::Status;
using brelmox::UnknownReason;

namespace {

std::vector<int> modelOf(const Solver& solver) {
    std::vector<int> model;
    for (int v = 1; v <= solver.variables(); ++v) model.push_back(solver.value(v));
    return model;
}

void addAll(Solver& solver, const std::vector<Clause>& clauses) {
    for (const Clause& clause : clauses) solver.addClause(clause);
}

}  // namespace

// A formula given whole with addClauses is kept when the first clause comes
// one by one; from then on every solve searches again.
TEST(IncrementalApi, ClausesAfterSolvesNarrowTheModels) {
    Solver solver;
    std::vector<Clause> clauses = {{1, 2, 3}, {-1, -2}};
    solver.addClauses(4, clauses);
    solver.addClause({-3, 4});
    clauses.push_back({-3, 4});
    EXPECT_EQ(solver.variables(), 4);
    // Each clause leaves fewer models: without 4 and 1 only 2 is left (the
    // tautology changes nothing), and -2 then leaves none.
    for (const Clause& more : std::vector<Clause>{{-4}, {-1}, {2, -2}}) {
        ASSERT_EQ(solver.solve(), Status::Satisfiable) << clauseText(more);
        EXPECT_EQ(checkModelLiterals(clauses, modelOf(solver)), "") << clauseText(more);
        solver.addClause(more);
        clauses.push_back(more);
        EXPECT_THROW(solver.value(1), std::logic_error) << "no answer after a clause";
    }
    ASSERT_EQ(solver.solve(), Status::Satisfiable);
    EXPECT_EQ(modelOf(solver), (std::vector<int>{-1, 2, -3, -4}));
    solver.addClause({-2});
    EXPECT_EQ(solver.solve(), Status::Unsatisfiable);
    EXPECT_EQ(solver.solve(), Status::Unsatisfiable);
    EXPECT_FALSE(solver.failed(1));
    EXPECT_GT(solver.statistics().decisions + solver.statistics().conflicts, 0);
}

TEST(IncrementalApi, FailedAssumptionsAfterUnsatisfiableOnly) {
    Solver solver;
    solver.addClause({-1, -2});
    solver.assume(1);
    solver.assume(5);
    solver.assume(2);
    ASSERT_EQ(solver.solve(), Status::Unsatisfiable);
    EXPECT_TRUE(solver.failed(1));
    EXPECT_TRUE(solver.failed(2));
    EXPECT_FALSE(solver.failed(5));
    EXPECT_EQ(solver.variables(), 5) << "assumptions name variables too";
    ASSERT_EQ(solver.solve(), Status::Satisfiable) << "assumptions hold for one solve";
    EXPECT_THROW(solver.failed(1), std::logic_error);
    EXPECT_THROW(solver.assume(0), std::invalid_argument);
    EXPECT_THROW(solver.addClause({1, INT_MIN}), std::invalid_argument);
}

TEST(IncrementalApi, IncrementalCallsAfterASingleSolveAreRefused) {
    Solver solver;
    solver.addClauses(2, {{1, 2}});
    ASSERT_EQ(solver.solve(), Status::Satisfiable);
    EXPECT_THROW(solver.addClause({-1}), std::logic_error);
    EXPECT_THROW(solver.assume(1), std::logic_error);
    EXPECT_EQ(solver.solve(), Status::Satisfiable) << "the single answer stands";
}

// Limits, the terminate callback and interrupt() end one solve each; the
// solver then goes on.
TEST(IncrementalApi, StopsEndOneSolveAndTheNextRuns) {
    Solver solver;
    solver.startIncremental();
    addAll(solver, pigeonhole(10, 9).clauses);
    std::vector<int> pigeonNowhere;
    for (int hole = 1; hole <= 9; ++hole) pigeonNowhere.push_back(-hole);

    solver.limitConflicts(50);
    EXPECT_EQ(solver.solve(), Status::Unknown);
    EXPECT_EQ(solver.unknownReason(), UnknownReason::ConflictLimit);
    solver.limitConflicts(-1);

    int polls = 0;
    solver.setTerminate([&] { return ++polls > 100; });
    EXPECT_EQ(solver.solve(), Status::Unknown);
    EXPECT_EQ(solver.unknownReason(), UnknownReason::Interrupted);
    solver.setTerminate(nullptr);

    solver.interrupt();
    EXPECT_EQ(solver.solve(), Status::Unknown);
    EXPECT_EQ(solver.unknownReason(), UnknownReason::Interrupted);

    for (int lit : pigeonNowhere) solver.assume(lit);
    EXPECT_EQ(solver.solve(), Status::Unsatisfiable) << "the interrupt was spent";
    EXPECT_TRUE(solver.failed(-1));
}

// Every learned clause reaches the callback, and follows from the clauses:
// with its negation assumed the solver refutes them.
TEST(IncrementalApi, LearnedClausesFollowFromTheClauses) {
    Rng rng(5);
    Formula formula = randomKSat(rng, 40, 170, 3);
    std::vector<Clause> learned;
    Solver solver;
    solver.setLearnCallback([&](const int* lits) {
        Clause clause;
        for (; *lits != 0; ++lits) clause.push_back(*lits);
        learned.push_back(clause);
    });
    addAll(solver, formula.clauses);
    const Status answer = solver.solve();
    ASSERT_NE(answer, Status::Unknown);
    ASSERT_FALSE(learned.empty());
    solver.setLearnCallback(nullptr);
    for (std::size_t i = 0; i < learned.size() && i < 50; ++i) {
        for (int lit : learned[i]) solver.assume(-lit);
        EXPECT_EQ(solver.solve(), Status::Unsatisfiable) << clauseText(learned[i]);
    }
}

// 0 and INT_MIN are no literals for failed() as for value(); a literal never
// assumed has not failed, also beyond the variables.
TEST(IncrementalApi, FailedAndValueRefuseWhatIsNoLiteral) {
    Solver solver;
    solver.addClause({-1, -2});
    solver.assume(1);
    solver.assume(2);
    ASSERT_EQ(solver.solve(), Status::Unsatisfiable);
    for (int notALiteral : {0, INT_MIN}) {
        EXPECT_THROW(solver.failed(notALiteral), std::invalid_argument) << notALiteral;
    }
    EXPECT_FALSE(solver.failed(3));
    EXPECT_FALSE(solver.failed(-1));
    EXPECT_TRUE(solver.failed(2));

    ASSERT_EQ(solver.solve(), Status::Satisfiable);
    for (int notALiteral : {0, INT_MIN, 3, -3, INT_MAX}) {
        EXPECT_THROW(solver.value(notALiteral), std::invalid_argument) << notALiteral;
    }
    EXPECT_NE(solver.value(1), 0);
}

// Calls that did nothing in the incremental state are refused: prepare()
// (each solve builds what it needs), and a new restart policy once the
// first solve has fixed the schedule; the solver goes on afterwards.
TEST(IncrementalApi, PrepareAndALateRestartPolicyAreRefused) {
    Solver solver;
    solver.addClause({1, 2});
    EXPECT_THROW(solver.prepare(), std::logic_error);
    solver.setRestartPolicy(100, 1.5f);  // before the first solve: taken
    EXPECT_EQ(solver.restartPolicyLine(), "c restart policy: 100, 1.500000");
    ASSERT_EQ(solver.solve(), Status::Satisfiable);
    EXPECT_THROW(solver.setRestartPolicy(32, -1.0f), std::logic_error);
    EXPECT_EQ(solver.restartPolicyLine(), "c restart policy: 100, 1.500000");
    solver.addClause({-1});
    ASSERT_EQ(solver.solve(), Status::Satisfiable);
    EXPECT_EQ(solver.value(2), 2);
}

// Clauses one by one after a formula given whole was prepared: the message
// names what came first.
TEST(IncrementalApi, ClausesAfterPrepareAreRefusedWithTheReason) {
    Solver solver;
    solver.addClauses(2, {{1, 2}});
    solver.prepare();
    try {
        solver.addClause({-1});
        FAIL() << "taken";
    } catch (const std::logic_error& error) {
        EXPECT_NE(
            std::string(error.what()).find("after prepare() or solve() of a formula given whole"),
            std::string::npos)
            << error.what();
    }
    ASSERT_EQ(solver.solve(), Status::Satisfiable);
    EXPECT_EQ(checkModelLiterals({{1, 2}}, modelOf(solver)), "");
}
