// The facade's incremental state: clauses and assumptions between solves,
// failed assumptions, frozen variables, the settings per solve, and the
// calls it refuses; with each of the two searches, and the modern search's
// simplification bringing removed variables back.

#include <brelmox/Proof.h>
#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/DratChecker.h"
#include "support/Formula.h"
#include "support/SolverCalls.h"

using brelmox::ProofFormat;
using brelmox::ProofWriter;
using brelmox::Solver;
using brelmox::Status;
using brelmox::UnknownReason;

namespace {

void addAll(Solver& solver, const std::vector<Clause>& clauses) {
    for (const Clause& clause : clauses) solver.addClause(clause);
}

class IncrementalApi : public ::testing::TestWithParam<brelmox::Search> {};

std::string searchName(const ::testing::TestParamInfo<brelmox::Search>& info) {
    return info.param == brelmox::Search::Modern ? "Modern" : "Classic";
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Searches, IncrementalApi,
                         ::testing::Values(brelmox::Search::Classic, brelmox::Search::Modern),
                         searchName);

// A formula given whole with addClauses is kept when the first clause comes
// one by one; from then on every solve searches again.
TEST_P(IncrementalApi, ClausesAfterSolvesNarrowTheModels) {
    Solver solver;
    solver.setSearch(GetParam());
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

TEST_P(IncrementalApi, FailedAssumptionsAfterUnsatisfiableOnly) {
    Solver solver;
    solver.setSearch(GetParam());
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

TEST_P(IncrementalApi, IncrementalCallsAfterASingleSolveAreRefused) {
    Solver solver;
    solver.setSearch(GetParam());
    solver.addClauses(2, {{1, 2}});
    ASSERT_EQ(solver.solve(), Status::Satisfiable);
    EXPECT_THROW(solver.addClause({-1}), std::logic_error);
    EXPECT_THROW(solver.assume(1), std::logic_error);
    EXPECT_EQ(solver.solve(), Status::Satisfiable) << "the single answer stands";
}

// Limits, the terminate callback and interrupt() end one solve each; the
// solver then goes on.
TEST_P(IncrementalApi, StopsEndOneSolveAndTheNextRuns) {
    Solver solver;
    solver.setSearch(GetParam());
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
TEST_P(IncrementalApi, LearnedClausesFollowFromTheClauses) {
    Rng rng(5);
    Formula formula = randomKSat(rng, 40, 170, 3);
    std::vector<Clause> learned;
    Solver solver;
    solver.setSearch(GetParam());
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

// ---- Simplification on the incremental path (the modern search)
//
// In (1 2 3), (-1 4 5) with 2 to 5 frozen, only 1 can go: its resolvent
// (2 3 4 5) replaces both clauses.  Each case then names 1, or not, after
// the first solve; whether 1 was removed and came back is seen in the
// counts, every model is checked against every clause, every refutation is
// one by construction, and the proof checks after each solve (against the
// failed assumptions negated, or the empty clause).

namespace {

// What is done before the first solve (which assumes `assume`) and before
// the second, and what the second must answer.
struct Before {
    std::vector<int> freeze = {}, melt = {}, assume = {};
};
struct After {
    std::vector<Clause> clauses = {};
    std::vector<int> freeze = {}, assume = {};
};
struct Expected {
    Status answer;
    std::vector<int> failed;  // sorted, after Unsatisfiable
    long long eliminated, restored;
};
struct RestoreCase {
    const char* name;
    Before before;
    After after;
    Expected expected;
};

const std::vector<RestoreCase>& restoreCases() {
    const Status sat = Status::Satisfiable, unsat = Status::Unsatisfiable;
    static const std::vector<RestoreCase> cases = {
        {"a later clause brings 1 back", {}, {{{-1}}}, {sat, {}, 1, 1}},
        {"frozen, 1 stays", {{1}}, {{{-1}}}, {sat, {}, 0, 0}},
        {"frozen twice and melted once, 1 stays", {{1, 1}, {1}}, {{{-1}}}, {sat, {}, 0, 0}},
        {"frozen and melted, 1 goes", {{1}, {1}}, {{{-1}}}, {sat, {}, 1, 1}},
        {"assumed in the first solve, 1 stays", {{}, {}, {1}}, {{{-1}}}, {sat, {}, 0, 0}},
        {"a clause without 1 leaves it removed", {}, {{{-2, -3}}}, {sat, {}, 1, 0}},
        {"a later assumption brings 1 back", {}, {{}, {}, {-1}}, {sat, {}, 1, 1}},
        {"freezing after the first solve brings 1 back", {}, {{}, {1}}, {sat, {}, 1, 1}},
        {"restored clauses refute the clauses", {}, {{{1}, {-4}, {-5}}}, {unsat, {}, 1, 1}},
        {"restored clauses refute an assumption on 1",
         {},
         {{{-4}, {-5}}, {}, {2, 1}},
         {unsat, {1}, 1, 1}},
        {"restored clauses refute assumptions beside 1",
         {},
         {{{1}}, {}, {-4, 3, -5}},
         {unsat, {-5, -4}, 1, 1}},
    };
    return cases;
}

// The answer of one solve under `assumptions`, judged as the header above
// says; `expectedFailed`, when given, the failed assumptions to expect.
void checkRestoreAnswer(Solver& solver, Status answer, const std::vector<Clause>& clauses,
                        const std::vector<int>& assumptions, const std::vector<int>* expectedFailed,
                        const std::string& proof) {
    const ParsedDrat parsed = parseDrat(proof);
    ASSERT_EQ(parsed.error, "");
    if (answer == Status::Satisfiable) {
        EXPECT_EQ(checkModelLiterals(clauses, modelOf(solver)), "");
        for (int lit : assumptions) EXPECT_EQ(solver.value(lit), lit);
        const DratResult result = checkDratSteps(solver.variables(), clauses, parsed);
        EXPECT_EQ(result.failedLemma, result.lemmas + 1)
            << "every lemma holds: " << result.describe();
        return;
    }
    std::vector<int> failed;
    for (int lit : assumptions) {
        if (solver.failed(lit)) failed.push_back(lit);
    }
    std::sort(failed.begin(), failed.end());
    if (expectedFailed != nullptr) {
        EXPECT_EQ(failed, *expectedFailed);
    }
    const Clause goal = goalOfFailedAssumptions(failed);
    const DratResult result =
        checkDratSteps(solver.variables(), clauses, parsed, failed.empty() ? nullptr : &goal);
    EXPECT_TRUE(result.valid) << result.describe();
}

}  // namespace

TEST(IncrementalSimplification, RemovedVariablesComeBackWhenNamed) {
    for (const RestoreCase& c : restoreCases()) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        ProofWriter proof(out, ProofFormat::Text);
        Solver solver;
        solver.setSearch(brelmox::Search::Modern);
        std::vector<Clause> clauses = {{1, 2, 3}, {-1, 4, 5}};
        addAll(solver, clauses);
        for (int v : {2, 3, 4, 5}) solver.freeze(v);
        for (int v : c.before.freeze) solver.freeze(v);
        for (int v : c.before.melt) solver.melt(v);
        EXPECT_EQ(solver.frozen(1), c.before.freeze.size() > c.before.melt.size());
        solver.attachProof(&proof);
        for (int lit : c.before.assume) solver.assume(lit);
        ASSERT_EQ(solver.solve(), Status::Satisfiable);
        checkRestoreAnswer(solver, Status::Satisfiable, clauses, c.before.assume, nullptr,
                           out.str());
        EXPECT_EQ(solver.simplification().eliminatedVariables, c.expected.eliminated);

        addAll(solver, c.after.clauses);
        clauses.insert(clauses.end(), c.after.clauses.begin(), c.after.clauses.end());
        for (int v : c.after.freeze) solver.freeze(v);
        for (int lit : c.after.assume) solver.assume(lit);
        const Status answer = solver.solve();
        EXPECT_EQ(answer, c.expected.answer);
        checkRestoreAnswer(solver, answer, clauses, c.after.assume, &c.expected.failed, out.str());
        EXPECT_EQ(solver.simplification().restoredVariables, c.expected.restored);

        // Once back, 1 stays in the formula: only the case that left it
        // removed brings it back now.
        solver.assume(-1);
        const Status last = solver.solve();
        EXPECT_EQ(solver.simplification().restoredVariables, c.expected.eliminated);
        if (last == Status::Satisfiable) {
            checkRestoreAnswer(solver, last, clauses, {-1}, nullptr, out.str());
        } else {
            EXPECT_EQ(c.expected.answer, Status::Unsatisfiable) << "-1 alone refutes nothing here";
        }
    }
}

// Freezing counts, refuses what is no variable and a melt too many, and
// under the classic search (which never simplifies) only counts.
TEST_P(IncrementalApi, FreezingCountsAndRefusesWhatIsNoFrozenVariable) {
    Solver solver;
    solver.setSearch(GetParam());
    solver.addClauses(2, {{1, 2}});
    EXPECT_FALSE(solver.frozen(1));
    for (int notAVariable : {0, -1, INT_MIN}) {
        EXPECT_THROW(solver.freeze(notAVariable), std::invalid_argument) << notAVariable;
        EXPECT_THROW(solver.melt(notAVariable), std::invalid_argument) << notAVariable;
        EXPECT_FALSE(solver.frozen(notAVariable));
    }
    EXPECT_THROW(solver.melt(1), std::logic_error) << "not frozen";
    solver.freeze(1);
    solver.freeze(1);
    solver.freeze(7);
    EXPECT_EQ(solver.variables(), 7) << "freezing names the variable, as assume() does";
    solver.melt(1);
    EXPECT_TRUE(solver.frozen(1));
    solver.melt(1);
    EXPECT_FALSE(solver.frozen(1));
    EXPECT_THROW(solver.melt(1), std::logic_error);
    ASSERT_EQ(solver.solve(), Status::Satisfiable);
    EXPECT_EQ(checkModelLiterals({{1, 2}}, modelOf(solver)), "");
    solver.freeze(2);
    EXPECT_THROW(solver.value(1), std::logic_error) << "freezing ends the answer";
    ASSERT_EQ(solver.solve(), Status::Satisfiable);
    solver.melt(7);
    EXPECT_EQ(solver.value(1) == 1 || solver.value(2) == 2, true) << "melting keeps the answer";
    EXPECT_THROW(solver.setSimplify(false), std::logic_error) << "after the first solve";

    // After a single solve the formula is decided for good.
    Solver single;
    single.setSearch(GetParam());
    single.addClauses(1, {{1}});
    ASSERT_EQ(single.solve(), Status::Satisfiable);
    EXPECT_THROW(single.freeze(1), std::logic_error);
}

// Freezing under the classic search carries over to the modern one when
// the search changes before the first solve.
TEST(IncrementalSimplification, FrozenVariablesFollowAChangeOfSearch) {
    Solver solver;
    addAll(solver, {{1, 2, 3}, {-1, 4, 5}});
    for (int v : {1, 2, 3, 4, 5}) solver.freeze(v);
    solver.setSearch(brelmox::Search::Modern);
    EXPECT_TRUE(solver.frozen(1));
    ASSERT_EQ(solver.solve(), Status::Satisfiable);
    EXPECT_EQ(solver.simplification().eliminatedVariables, 0);
    EXPECT_EQ(solver.simplification().substitutedVariables, 0);
}
