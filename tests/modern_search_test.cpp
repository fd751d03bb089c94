// The modern search through the facade and below it: choosing the search,
// proofs with deletions checked by the tests' checker, the progress reports
// of its modes, limits, reproducible counters, the try of the formula before
// simplifying it, and an arena that cannot grow.

#include <brelmox/Proof.h>
#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cnf/Cnf.h"
#include "modern/ModernSolver.h"
#include "support/DratChecker.h"
#include "support/Formula.h"
#include "support/SolverCalls.h"

namespace {

using brelmox::OutOfMemory;
using brelmox::Progress;
using brelmox::Search;
using brelmox::Solver;
using brelmox::Status;
using brelmox::UnknownReason;
using brelmox::modern::ModernSolver;

// Hard enough for several reductions and mode switches, easy enough for a
// unit test: random 3-SAT at the threshold, unsatisfiable for this seed
// (minisat agrees; the proofs below are checked in any case).
Formula refutedThreeSat() {
    Rng rng(31);
    return randomKSat(rng, 200, 860, 3);
}

// ---------------------------------------------------------------------------
// Choosing the search

TEST(ModernChoice, ClassicIsTheDefaultAndModernHasItsOwnPolicyLine) {
    Solver solver;
    EXPECT_EQ(solver.search(), Search::Classic);
    EXPECT_EQ(solver.restartPolicyLine(), "c restart policy: Luby's, unit=32");
    solver.setSearch(Search::Modern);
    EXPECT_EQ(solver.search(), Search::Modern);
    EXPECT_EQ(solver.restartPolicyLine(), "c search: modern");
    EXPECT_THROW(solver.setRestartPolicy(100, 1.5f), std::logic_error);
}

TEST(ModernChoice, IsRefusedAfterASolveOrPrepareOrARestartPolicy) {
    for (bool prepareOnly : {false, true}) {
        Solver solver;
        solver.addClauses(2, {{1, 2}});
        if (prepareOnly) {
            solver.prepare();
        } else {
            ASSERT_EQ(solver.solve(), Status::Satisfiable);
        }
        EXPECT_THROW(solver.setSearch(Search::Modern), std::logic_error) << prepareOnly;
    }
    Solver incremental;
    incremental.addClause({1});
    ASSERT_EQ(incremental.solve(), Status::Satisfiable);
    EXPECT_THROW(incremental.setSearch(Search::Modern), std::logic_error);

    Solver restarts;
    restarts.setRestartPolicy(100, 1.5f);
    EXPECT_THROW(restarts.setSearch(Search::Modern), std::logic_error);
}

// Clauses and assumptions given before the first solve go with the choice,
// in either direction.
TEST(ModernChoice, KeepsTheClausesAndAssumptionsGivenBefore) {
    for (Search to : {Search::Modern, Search::Classic}) {
        Solver solver;
        if (to == Search::Classic) solver.setSearch(Search::Modern);
        solver.addClause({1, 2});
        solver.addClause({-1, 3});
        solver.addClause({1, 3, -2});
        solver.assume(-3);
        solver.setSearch(to);
        EXPECT_EQ(solver.search(), to);
        ASSERT_EQ(solver.solve(), Status::Unsatisfiable);
        EXPECT_TRUE(solver.failed(-3));
        ASSERT_EQ(solver.solve(), Status::Satisfiable) << "the assumption held for one solve";
        EXPECT_EQ(checkModelLiterals({{1, 2}, {-1, 3}, {1, 3, -2}}, modelOf(solver)), "");
        EXPECT_EQ(solver.clauses(), 3u);
    }
}

TEST(ModernChoice, ContradictoryUnitsAreFoundAsByTheClassicSearch) {
    for (Search search : {Search::Classic, Search::Modern}) {
        Solver solver;
        solver.setSearch(search);
        solver.addClauses(3, {{2}, {1, 3}, {1}, {-3}, {-1}, {-2}});
        solver.prepare();
        ASSERT_TRUE(solver.contradictoryUnits().has_value());
        EXPECT_EQ(solver.contradictoryUnits()->first, -1);
        EXPECT_EQ(solver.solve(), Status::Unsatisfiable);
    }
}

// ---------------------------------------------------------------------------
// Proofs

// A proof with deletions, in both encodings, against the formula.  Without
// the simplification before the search, whose own steps would come first,
// so that the additions are exactly the learned clauses.
TEST(ModernProof, DeletesWhatItForgetsAndVerifies) {
    const Formula formula = refutedThreeSat();
    for (brelmox::ProofFormat format : {brelmox::ProofFormat::Text, brelmox::ProofFormat::Binary}) {
        std::ostringstream out;
        brelmox::ProofWriter proof(out, format);
        Solver solver;
        solver.setSearch(Search::Modern);
        solver.setSimplify(false);
        solver.addClauses(formula.varCount, formula.clauses);
        long long learned = 0;
        solver.setLearnCallback([&learned](const int*) { ++learned; });
        solver.attachProof(&proof);
        ASSERT_EQ(solver.solve(), Status::Unsatisfiable);
        EXPECT_GT(solver.statistics().conflicts, 5000) << "too easy to reach a reduction";

        const ParsedDrat parsed = parseDrat(out.str());
        ASSERT_EQ(parsed.error, "");
        std::size_t additions = 0, deletions = 0;
        for (const DratStep& step : parsed.steps) (step.deletion ? deletions : additions) += 1;
        EXPECT_EQ(additions, std::size_t(learned) + 1) << "every learned clause and the empty one";
        EXPECT_EQ(proof.lemmas(), additions);
        EXPECT_GT(deletions, additions / 4) << "reductions delete about half of the candidates";
        EXPECT_TRUE(parsed.steps.back().lits.empty());

        // Forward: every lemma is checked, and none may need RAT.
        const DratResult result =
            checkDratSteps(formula.varCount, formula.clauses, parsed, nullptr, DratMode::Forward);
        EXPECT_TRUE(result.valid) << result.describe();
        EXPECT_EQ(result.ratLemmas, 0u);
        EXPECT_EQ(result.missingDeletions, 0u) << "only clauses it holds are deleted";
    }
}

// The counters do not depend on whether a proof or callbacks are attached.
TEST(ModernProof, LeavesTheSearchAsItIs) {
    const Formula formula = refutedThreeSat();
    std::string lines[2];
    for (int attach = 0; attach < 2; ++attach) {
        std::ostringstream out;
        brelmox::ProofWriter proof(out, brelmox::ProofFormat::Binary);
        Solver solver;
        solver.setSearch(Search::Modern);
        solver.addClauses(formula.varCount, formula.clauses);
        if (attach) {
            solver.attachProof(&proof);
            solver.setProgressCallback([](const Progress&) {});
            solver.setLearnCallback([](const int*) {});
        }
        ASSERT_EQ(solver.solve(), Status::Unsatisfiable);
        lines[attach] = solver.statisticsLine();
    }
    EXPECT_EQ(lines[0], lines[1]);
}

// Shrinking puts one literal in place of several of a decision level.  Each
// shrunken clause must still follow by unit propagation (checked forward,
// no RAT allowed), shrinking must find work on structured formulas, and the
// progress counters must add up to the clauses the callback heard of.
TEST(ModernLearning, ShrunkenClausesStayImpliedAndAreCounted) {
    Rng parity(3);
    const std::vector<Formula> formulas = {refutedThreeSat(), pigeonhole(8, 7),
                                           parityChains(parity, 24, 2, false, true)};
    for (const Formula& formula : formulas) {
        SCOPED_TRACE(formula.name);
        std::ostringstream out;
        brelmox::ProofWriter proof(out, brelmox::ProofFormat::Binary);
        Solver solver;
        solver.setSearch(Search::Modern);
        solver.setSimplify(false);
        solver.addClauses(formula.varCount, formula.clauses);
        long long literals = 0;
        solver.setLearnCallback([&literals](const int* lits) {
            while (*lits++ != 0) ++literals;
        });
        long long shrunk = 0, reports = 0;
        solver.setProgressCallback([&](const Progress& p) {
            EXPECT_EQ(p.learnedLiteralsTotal, literals) << "at " << p.conflicts;
            EXPECT_GE(p.shrunkLiterals, shrunk);
            shrunk = p.shrunkLiterals;
            ++reports;
        });
        solver.attachProof(&proof);
        ASSERT_EQ(solver.solve(), Status::Unsatisfiable);
        ASSERT_GT(reports, 0) << "too easy for a progress report";
        EXPECT_GT(shrunk, 0) << "nothing shrunken";

        const ParsedDrat parsed = parseDrat(out.str());
        ASSERT_EQ(parsed.error, "");
        const DratResult result =
            checkDratSteps(formula.varCount, formula.clauses, parsed, nullptr, DratMode::Forward);
        EXPECT_TRUE(result.valid) << result.describe();
        EXPECT_EQ(result.ratLemmas, 0u);
    }
}

// ---------------------------------------------------------------------------
// Progress and limits

TEST(ModernProgress, ReportsEvery4096ConflictsAndAtEachModeSwitch) {
    const Formula formula = refutedThreeSat();
    Solver solver;
    solver.setSearch(Search::Modern);
    solver.addClauses(formula.varCount, formula.clauses);
    std::vector<Progress> reports;
    solver.setProgressCallback([&reports](const Progress& p) { reports.push_back(p); });
    ASSERT_EQ(solver.solve(), Status::Unsatisfiable);
    const long long conflicts = solver.statistics().conflicts;

    long long counted = 0, switches = 0;
    std::vector<long long> switchedAt;
    bool stable = false;  // the search begins focused
    long long lastConflicts = 0;
    for (const Progress& p : reports) {
        EXPECT_GE(p.conflicts, lastConflicts);
        lastConflicts = p.conflicts;
        EXPECT_EQ(p.learnedClauses, p.tier1 + p.tier2 + p.tier3);
        EXPECT_GE(p.learnedLiterals, 2 * p.learnedClauses);
        if (p.restart) {
            ++switches;
            switchedAt.push_back(p.conflicts);
            EXPECT_NE(p.stable, stable) << "a switch changes the mode, at " << p.conflicts;
            stable = p.stable;
        } else {
            ++counted;
            EXPECT_EQ(p.conflicts % 4096, 0);
            EXPECT_EQ(p.stable, stable);
        }
        if (!p.stable) {
            EXPECT_EQ(p.restartInterval, 0) << "no schedule in the focused mode";
        }
        if (p.stable) {
            EXPECT_EQ(p.restartInterval % 1024, 0) << "Luby times the unit";
        }
    }
    EXPECT_EQ(counted, conflicts / 4096);
    // The first focused phase is 1000 conflicts; the later ones are counted
    // in propagation work, which the conflicts show only roughly: each
    // switch comes later than the one before.
    EXPECT_GE(switches, 2);
    ASSERT_FALSE(switchedAt.empty());
    EXPECT_EQ(switchedAt[0], 1000);
    for (std::size_t i = 1; i < switchedAt.size(); ++i) EXPECT_GT(switchedAt[i], switchedAt[i - 1]);
}

TEST(ModernLimits, EndTheSolveAtTheCountAndTheNextGoesOn) {
    const Formula formula = refutedThreeSat();
    Solver solver;
    solver.setSearch(Search::Modern);
    solver.startIncremental();
    for (const Clause& clause : formula.clauses) solver.addClause(clause);

    solver.limitConflicts(300);
    ASSERT_EQ(solver.solve(), Status::Unknown);
    EXPECT_EQ(solver.unknownReason(), UnknownReason::ConflictLimit);
    EXPECT_EQ(solver.statistics().conflicts, 300);
    solver.limitConflicts(-1);

    const long long decisions = solver.statistics().decisions;
    solver.limitDecisions(25);
    ASSERT_EQ(solver.solve(), Status::Unknown);
    EXPECT_EQ(solver.unknownReason(), UnknownReason::DecisionLimit);
    EXPECT_EQ(solver.statistics().decisions, decisions + 25);
    solver.limitDecisions(-1);

    EXPECT_EQ(solver.solve(), Status::Unsatisfiable);
}

TEST(ModernLimits, TheSameFormulaGivesTheSameCountersInASingleSolve) {
    const Formula formula = refutedThreeSat();
    std::string lines[2];
    for (std::string& line : lines) {
        Solver solver;
        solver.setSearch(Search::Modern);
        solver.addClauses(formula.varCount, formula.clauses);
        ASSERT_EQ(solver.solve(), Status::Unsatisfiable);
        line = solver.statisticsLine();
    }
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_NE(lines[0], "c 0 decisions, 0 conflicts, 0 restarts");
}

// ---------------------------------------------------------------------------
// The try before the simplification

struct TryRun {
    ModernSolver::Answer answer = ModernSolver::kUnknown;
    UnknownReason reason = UnknownReason::None;
    long long conflicts = 0;
    bool simplified = false;
    std::vector<int> model;  // the literals true in it, after kSatisfiable
    std::string proof;       // text DRAT, the empty clause closing a refutation
};

// Solves below the facade with simplification on, with a proof attached;
// `limits` are conflict limits for successive solves (none: one
// solve without a limit).
// The lengths of the two tries: of the formula as given, and of the
// simplified one after it.
struct TryLengths {
    long long asGiven = ModernSolver().trialConflicts;
    long long simplified = ModernSolver().simplifiedTrialConflicts;
};

// Simplification on, the tries of these lengths, the proof attached and
// the formula given.
void giveWithTries(ModernSolver& solver, const Formula& formula, TryLengths lengths,
                   brelmox::ProofWriter& proof) {
    solver.simplify = true;
    solver.trialConflicts = lengths.asGiven;
    solver.simplifiedTrialConflicts = lengths.simplified;
    solver.proof = &proof;
    solver.declareVariables(unsigned(formula.varCount));
    for (const Clause& clause : formula.clauses) solver.addClause(clause.data(), clause.size());
}

TryRun solveWithTry(const Formula& formula, TryLengths lengths,
                    const std::vector<long long>& limits = {},
                    std::size_t trialProofLimit = ModernSolver().trialProofLimit) {
    TryRun run;
    std::ostringstream out;
    {
        brelmox::ProofWriter proof(out, brelmox::ProofFormat::Text);
        ModernSolver solver;
        giveWithTries(solver, formula, lengths, proof);
        solver.trialProofLimit = trialProofLimit;
        // Rounds of inprocessing soon, whose efforts follow the search's
        // work since the last: the try's work must not count there.
        solver.inprocessFirst = 500;
        solver.inprocessStep = 500;
        std::vector<long long> solves = limits;
        if (solves.empty()) solves.push_back(LLONG_MAX);
        for (long long limit : solves) {
            solver.conflictLimit = limit;
            run.answer = solver.solve();
            run.reason = solver.unknownReason();
            if (run.answer != ModernSolver::kUnknown) break;
        }
        run.conflicts = solver.conflicts;
        run.simplified = solver.simplified;
        if (run.answer == ModernSolver::kSatisfiable) {
            for (int v = 1; v <= formula.varCount; ++v) run.model.push_back(solver.value(v));
        }
        if (run.answer == ModernSolver::kUnsatisfiable) proof.addEmptyClause();
    }
    run.proof = out.str();
    return run;
}

// Models against the clauses; refutations by the checker, forward, so
// that every lemma counts, the try's too, and every deletion must find its
// clause.
void expectCheckedAnswer(const Formula& formula, const TryRun& run) {
    ASSERT_NE(run.answer, ModernSolver::kUnknown);
    if (run.answer == ModernSolver::kSatisfiable) {
        EXPECT_EQ(checkModelLiterals(formula.clauses, run.model), "");
        return;
    }
    const DratResult result = checkDrat(formula.varCount, formula.clauses, run.proof,
                                        DratFormat::Text, nullptr, DratMode::Forward);
    EXPECT_TRUE(result.valid) << result.describe();
    EXPECT_EQ(result.missingDeletions, 0u) << "only clauses present are deleted";
}

// A formula the try of the formula as given answers is neither simplified
// nor searched again; one the try of the simplified formula answers is not
// searched again (a model found there is completed for the removed
// variables); any other is searched exactly as without the tries, which
// only add their conflicts and leave nothing in the proof.
TEST(ModernTry, AnswersAtOnceOrLeavesTheSearchAsWithoutIt) {
    enum class By { AsGiven, Simplified, Search };
    struct Case {
        Formula formula;
        TryLengths lengths;
        By answeredBy;
        ModernSolver::Answer answer;
    };
    Rng parity(5), satisfiable(9);
    const std::vector<Case> cases = {
        {pigeonhole(5, 4), {}, By::AsGiven, ModernSolver::kUnsatisfiable},
        {parityChains(parity, 24, 2, true, true), {}, By::AsGiven, ModernSolver::kSatisfiable},
        // Its model needs values for the variables the simplification removed.
        {randomKSat(satisfiable, 200, 800, 3),
         {1, 100000},
         By::Simplified,
         ModernSolver::kSatisfiable},
        {refutedThreeSat(), {100, 100000}, By::Simplified, ModernSolver::kUnsatisfiable},
        {refutedThreeSat(), {}, By::Search, ModernSolver::kUnsatisfiable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula.name + " " + std::to_string(int(c.answeredBy)));
        ASSERT_GT(c.lengths.asGiven, 0);
        const TryRun with = solveWithTry(c.formula, c.lengths);
        const TryRun without = solveWithTry(c.formula, {0, c.lengths.simplified});
        expectCheckedAnswer(c.formula, with);
        expectCheckedAnswer(c.formula, without);
        EXPECT_EQ(with.answer, c.answer);
        EXPECT_EQ(without.answer, c.answer);
        EXPECT_TRUE(without.simplified);
        switch (c.answeredBy) {
            case By::AsGiven:
                EXPECT_LT(with.conflicts, c.lengths.asGiven);
                EXPECT_FALSE(with.simplified);
                break;
            case By::Simplified:
                EXPECT_TRUE(with.simplified);
                EXPECT_GE(with.conflicts, c.lengths.asGiven);
                EXPECT_LT(with.conflicts, c.lengths.asGiven + c.lengths.simplified);
                break;
            case By::Search:
                EXPECT_EQ(with.conflicts,
                          without.conflicts + c.lengths.asGiven + c.lengths.simplified);
                EXPECT_TRUE(with.simplified);
                EXPECT_EQ(with.proof, without.proof) << "the proof holds nothing of the tries";
                break;
        }
    }
}

// A try whose proof steps outgrow what it may hold back stops there, and
// the search goes on as after any try that did not answer: not as an
// interrupted one.
TEST(ModernTry, ThatOutgrowsItsHeldProofStopsUnanswered) {
    const Formula formula = refutedThreeSat();
    const TryRun without = solveWithTry(formula, {0, 0});
    const TryRun stopped = solveWithTry(formula, {1000000, 0}, {}, 50);
    expectCheckedAnswer(formula, stopped);
    EXPECT_EQ(stopped.answer, without.answer);
    EXPECT_TRUE(stopped.simplified);
    EXPECT_LT(stopped.conflicts, without.conflicts + 100);
    EXPECT_EQ(stopped.proof, without.proof);
}

// A solve stopped in the try of the simplified formula leaves the formula
// simplified once: the next solve neither simplifies nor tries again, but
// searches.
TEST(ModernTry, StoppedAfterTheSimplificationGoesOnWithTheSearch) {
    const Formula formula = refutedThreeSat();
    const TryLengths lengths{100, 5000};
    std::ostringstream out;
    {
        brelmox::ProofWriter proof(out, brelmox::ProofFormat::Text);
        ModernSolver solver;
        giveWithTries(solver, formula, lengths, proof);
        // The tries count their conflicts in solvers of their own; they
        // report their learned clauses as they go.
        long long learned = 0;
        solver.onLearned = [&learned](const int*) { ++learned; };
        solver.terminate = [&learned, &lengths] { return learned >= lengths.asGiven + 50; };
        ASSERT_EQ(solver.solve(), ModernSolver::kUnknown);
        EXPECT_EQ(solver.unknownReason(), UnknownReason::Interrupted);
        ASSERT_TRUE(solver.simplified);
        const long long stoppedAt = solver.conflicts;
        EXPECT_GT(stoppedAt, lengths.asGiven);
        EXPECT_LT(stoppedAt, lengths.asGiven + lengths.simplified);
        const long long effort = solver.simplification.effort;
        const long long left = solver.simplification.clausesAfter;

        solver.terminate = nullptr;
        ASSERT_EQ(solver.solve(), ModernSolver::kUnsatisfiable);
        proof.addEmptyClause();
        EXPECT_EQ(solver.simplification.effort, effort) << "simplified once";
        EXPECT_EQ(solver.simplification.clausesAfter, left);
    }
    TryRun run;
    run.answer = ModernSolver::kUnsatisfiable;
    run.proof = out.str();
    expectCheckedAnswer(formula, run);
}

// A solve limited to no more conflicts than the try simplifies at once; a
// longer one tries first, and the next solve goes on from the conflicts
// made.
TEST(ModernTry, ASolveLimitedWithinItsLengthSimplifiesAtOnce) {
    const Formula formula = refutedThreeSat();
    const TryRun shortSolve = solveWithTry(formula, {1000, 0}, {1000});
    EXPECT_EQ(shortSolve.answer, ModernSolver::kUnknown);
    EXPECT_EQ(shortSolve.reason, UnknownReason::ConflictLimit);
    EXPECT_EQ(shortSolve.conflicts, 1000);
    EXPECT_TRUE(shortSolve.simplified);

    const TryRun longer = solveWithTry(formula, {1000, 0}, {1300});
    EXPECT_EQ(longer.answer, ModernSolver::kUnknown);
    EXPECT_EQ(longer.conflicts, 1300);
    EXPECT_TRUE(longer.simplified);

    const TryRun resumed = solveWithTry(formula, {1000, 0}, {1300, 1600, LLONG_MAX});
    expectCheckedAnswer(formula, resumed);
    EXPECT_EQ(resumed.answer, ModernSolver::kUnsatisfiable);
    EXPECT_GT(resumed.conflicts, 1600);
}

// ---------------------------------------------------------------------------
// The arena

// Grows the arena for the input and as many times after as allowed.
int growthsLeft = 0;
void* limitedRealloc(void* block, std::size_t bytes) {
    if (growthsLeft-- <= 0) return nullptr;
    return std::realloc(block, bytes);
}

TEST(ModernArena, ThatCannotGrowForLearnedClausesIsTheLearnedPoolReport) {
    const Formula formula = refutedThreeSat();
    brelmox::Cnf cnf(formula.varCount, formula.clauses);
    ModernSolver solver;
    solver.arenaReallocator = limitedRealloc;
    growthsLeft = 1;  // the input's arena only
    solver.load(cnf);
    try {
        solver.solve();
        FAIL() << "the arena grew";
    } catch (const OutOfMemory& failure) {
        EXPECT_EQ(failure.kind(), OutOfMemory::Kind::LearnedPool);
        // At least the input's clauses (three literals and a header each)
        // and half of them again.
        EXPECT_GE(failure.bytes(), formula.clauses.size() * 6 * 4 * 3 / 2);
    }
}

TEST(ModernArena, ThatCannotHoldTheInputIsTheInputPoolReport) {
    const Formula formula = refutedThreeSat();
    brelmox::Cnf cnf(formula.varCount, formula.clauses);
    ModernSolver solver;
    solver.arenaReallocator = limitedRealloc;
    growthsLeft = 0;
    try {
        solver.load(cnf);
        FAIL() << "the arena was allocated";
    } catch (const OutOfMemory& failure) {
        EXPECT_EQ(failure.kind(), OutOfMemory::Kind::InputPool);
        EXPECT_EQ(failure.bytes(), formula.clauses.size() * 6 * 4);
    }
}

// Reductions compact the arena while literals are assigned: every answer
// of a long incremental sequence stays right (models checked, refutations
// by the clauses' construction).
TEST(ModernArena, CompactionKeepsReasonsAndWatchesThroughIncrementalSolves) {
    const Formula formula = refutedThreeSat();
    Solver solver;
    solver.setSearch(Search::Modern);
    solver.startIncremental();
    // Without its last 60 clauses the formula is satisfiable for this seed;
    // they come back one by one, under assumptions of single literals.
    const std::size_t kept = formula.clauses.size() - 60;
    std::vector<Clause> given(formula.clauses.begin(), formula.clauses.begin() + long(kept));
    for (const Clause& clause : given) solver.addClause(clause);
    int satisfiable = 0;
    for (std::size_t i = kept; i < formula.clauses.size(); ++i) {
        solver.assume(formula.clauses[i][0]);
        const Status answer = solver.solve();
        if (answer == Status::Satisfiable) {
            ++satisfiable;
            std::vector<Clause> withAssumption = given;
            withAssumption.push_back({formula.clauses[i][0]});
            ASSERT_EQ(checkModelLiterals(withAssumption, modelOf(solver)), "") << i;
        } else {
            ASSERT_EQ(answer, Status::Unsatisfiable);
        }
        solver.addClause(formula.clauses[i]);
        given.push_back(formula.clauses[i]);
    }
    EXPECT_GT(satisfiable, 0);
    EXPECT_EQ(solver.solve(), Status::Unsatisfiable);
}

}  // namespace
