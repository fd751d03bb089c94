// Certificates through the library: the model accessor and a proof writer
// attached to a brelmox::Solver, to a stream or a file.

#include <brelmox/Proof.h>
#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/DratChecker.h"
#include "support/Formula.h"
#include "support/Run.h"

namespace {

using brelmox::ProofFormat;
using brelmox::ProofWriter;
using brelmox::Search;
using brelmox::Solver;
using brelmox::Status;

// Learned clauses reach the test twice, through the learn callback and through the proof, and the
// two records must agree step by step. The same checks run for the text and the binary format.
TEST(ProofApi, AStreamProofOfAnUnsatisfiableFormulaVerifies) {
    const Formula formula = pigeonhole(6, 5);
    for (ProofFormat format : {ProofFormat::Text, ProofFormat::Binary}) {
        std::ostringstream out;
        ProofWriter proof(out, format);
        // Declared before the solver, so the vector that the callback writes to outlives it; the
        // writer and its stream do too.
        std::vector<Clause> learned;
        Solver solver;
        solver.addClauses(formula.varCount, formula.clauses);
        // The callback gets a bare pointer to literals ended by 0, so the clause is copied out
        // before the call returns.
        solver.setLearnCallback([&learned](const int* lits) {
            Clause clause;
            while (*lits != 0) clause.push_back(*lits++);
            learned.push_back(clause);
        });
        solver.attachProof(&proof);
        ASSERT_EQ(solver.solve(), Status::Unsatisfiable);
        // solve() flushed: the stream holds the whole proof already.
        const ParsedDrat parsed = parseDrat(out.str());
        ASSERT_EQ(parsed.error, "");
        // The exact count leaves no room for deletion steps: with 40 learned clauses there must be
        // 41 steps, numbers 0 to 39 matching the callback and number 40 empty.
        ASSERT_EQ(parsed.steps.size(), learned.size() + 1)
            << "every learned clause and the empty one";
        for (std::size_t i = 0; i < learned.size(); ++i)
            EXPECT_EQ(parsed.steps[i].lits, learned[i]);
        EXPECT_TRUE(parsed.steps.back().lits.empty());
        // Every conflict learns a clause but the last one, at the root.
        EXPECT_EQ(std::size_t(solver.statistics().conflicts), learned.size() + 1);
        // Forward: every lemma is checked, and none may need RAT.
        const DratResult result =
            checkDratSteps(formula.varCount, formula.clauses, parsed, nullptr, DratMode::Forward);
        EXPECT_TRUE(result.valid) << result.describe();
        EXPECT_EQ(result.ratLemmas, 0u);
    }
}

TEST(ProofApi, RefutationsBeforeTheSearchEndWithTheEmptyClause) {
    // The third formula needs a chain: 1 forces 2, 2 forces 3, and then {-3, -1} has no true
    // literal left. None of the three needs a decision.
    const std::vector<std::vector<Clause>> formulas = {
        {{1}, {2, 3}, {-1}},                 // contradictory unit clauses
        {{1, 2}, {}},                        // the empty clause
        {{1}, {-1, 2}, {-2, 3}, {-3, -1}}};  // unit propagation
    for (const std::vector<Clause>& clauses : formulas) {
        std::ostringstream out;
        ProofWriter proof(out, ProofFormat::Text);
        Solver solver;
        // One variable count serves all three formulas, since 3 is the highest variable used in
        // them.
        solver.addClauses(3, clauses);
        solver.attachProof(&proof);
        EXPECT_EQ(solver.solve(), Status::Unsatisfiable);
        // In text form the empty clause is a lone 0. The exact match also rules out lemmas for the
        // units derived on the way.
        EXPECT_EQ(out.str(), "0\n");
    }
}

TEST(ProofApi, AStoppedSearchLeavesItsLemmasFlushed) {
    const Formula formula = pigeonhole(9, 8);
    std::ostringstream out;
    ProofWriter proof(out, ProofFormat::Binary);
    Solver solver;
    solver.addClauses(formula.varCount, formula.clauses);
    solver.attachProof(&proof);
    // The limit must be low enough to stop the search before it refutes the formula; otherwise the
    // Unknown asserted next would not come.
    solver.limitConflicts(300);
    ASSERT_EQ(solver.solve(), Status::Unknown);
    const ParsedDrat parsed = parseDrat(out.str(), DratFormat::Binary);
    EXPECT_EQ(parsed.error, "");
    // One step per conflict: no conflict at the root has ended the search, and no deletion has
    // been written yet.
    EXPECT_EQ(parsed.steps.size(), 300u);
    const DratResult result = checkDratSteps(formula.varCount, formula.clauses, parsed);
    // Lemmas are counted from 1 and the absent empty clause counts as the next one, so 300 good
    // lemmas give 301. A smaller number would point at a lemma that does not follow.
    EXPECT_EQ(result.failedLemma, 301u) << result.describe();
    EXPECT_EQ(result.message, "the proof ends without the empty clause");
}

TEST(ProofApi, AProofFileWrittenByTheLibraryVerifies) {
    const Formula formula = pigeonhole(7, 6);
    TempFile cnf(toDimacs(formula));
    TempFile proofFile("", "proof.drat");
    {
        // The writer comes first so that the solver holding its address is destroyed before it.
        // The block ends both before the checker opens the file.
        ProofWriter proof(proofFile.path(), ProofFormat::Binary);
        Solver solver;
        ASSERT_TRUE(solver.read(cnf.path()));
        solver.attachProof(&proof);
        ASSERT_EQ(solver.solve(), Status::Unsatisfiable);
    }
    const DratResult result = checkDratFiles(cnf.path(), proofFile.path(), DratFormat::Binary);
    EXPECT_TRUE(result.valid) << result.describe();
}

// A writer attached later would miss the lemmas learned before; detaching
// is always allowed.
TEST(ProofApi, AttachingAfterSolveIsRefused) {
    // The rule has to hold both for a formula added whole and for a solver switched to incremental
    // use.
    for (bool incremental : {false, true}) {
        std::ostringstream out;
        ProofWriter proof(out, ProofFormat::Text);
        Solver solver;
        solver.addClauses(1, {{1}});
        if (incremental) solver.startIncremental();
        // Before the first solve a writer may be attached, detached and attached again without an
        // exception.
        solver.attachProof(&proof);
        solver.attachProof(nullptr);
        solver.attachProof(&proof);
        solver.solve();
        // Refused even though this very writer is already attached: what counts is that a solve
        // has taken place.
        EXPECT_THROW(solver.attachProof(&proof), std::logic_error) << incremental;
        solver.attachProof(nullptr);
    }
}

// ---- Proofs of incremental use: after each solve the proof so far is
// checked against the clauses added up to that solve.

struct IncrementalProofCheck {
    // Tallies shared by all seeds and rounds of one test, so that it can show at its end that each
    // branch of the check was really reached.
    std::size_t satisfiable = 0, refutedUnderAssumptions = 0, refutedAlone = 0, stopped = 0;
};

// One solve's answer, judged by the proof written so far (and the model).
void checkIncrementalAnswer(Solver& solver, Status answer, const std::vector<Clause>& clauses,
                            const std::vector<int>& assumptions, const std::string& proof,
                            IncrementalProofCheck& seen) {
    // Asked of the solver, because clauses added one at a time come with no declared variable
    // count.
    const int varCount = solver.variables();
    const ParsedDrat parsed = parseDrat(proof);
    // A failed ASSERT leaves only this helper, not the test that called it; the caller has to look
    // at HasFatalFailure().
    ASSERT_EQ(parsed.error, "");
    if (answer == Status::Satisfiable) {
        ++seen.satisfiable;
        std::vector<int> model;
        solver.model(model);
        EXPECT_EQ(checkModelLiterals(clauses, model), "");
        // Satisfying the clauses is not enough: the model must also make each assumed literal
        // true.
        for (int lit : assumptions) EXPECT_EQ(solver.value(lit), lit);
    }
    // Satisfiable and Unknown both pass through here, as neither may come with a finished
    // refutation; only Unknown adds to the stopped count.
    if (answer != Status::Unsatisfiable) {
        seen.stopped += answer == Status::Unknown;
        // Every lemma holds; the proof has no end yet.
        const DratResult result = checkDratSteps(varCount, clauses, parsed);
        EXPECT_EQ(result.failedLemma, result.lemmas + 1) << result.describe();
        EXPECT_EQ(result.message, "the proof ends without the empty clause");
        return;
    }
    // Which assumptions failed decides how the proof must end. With none, the clauses are
    // contradictory by themselves and the proof needs the empty clause.
    std::vector<int> failed;
    for (int lit : assumptions) {
        if (solver.failed(lit)) failed.push_back(lit);
    }
    const bool emptyClause = std::any_of(parsed.steps.begin(), parsed.steps.end(),
                                         [](const DratStep& step) { return step.lits.empty(); });
    if (failed.empty()) {
        ++seen.refutedAlone;
        EXPECT_TRUE(emptyClause);
        const DratResult result = checkDratSteps(varCount, clauses, parsed);
        EXPECT_TRUE(result.valid) << result.describe();
        return;
    }
    ++seen.refutedUnderAssumptions;
    EXPECT_FALSE(emptyClause) << "the clauses alone are not refuted";
    // The goal is built from the failed assumptions alone, so the check also fails if the solver
    // names too few of them for the refutation to hold.
    const Clause goal = goalOfFailedAssumptions(failed);
    const DratResult result = checkDratSteps(varCount, clauses, parsed, &goal);
    EXPECT_TRUE(result.valid) << result.describe() << "; goal " << clauseText(goal);
}

// Rounds of random clauses and assumptions until the clauses are refuted;
// one round in four solves under a conflict limit first, which the next
// solve goes on from.
class IncrementalProofsBySearch : public ::testing::TestWithParam<Search> {};

// Each seed grows one formula over up to 40 rounds with the same solver and the same proof stream,
// so later answers rest on lemmas learned in earlier rounds.
TEST_P(IncrementalProofsBySearch, VerifyAfterEverySolve) {
    IncrementalProofCheck seen;
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        Rng rng(formulaSeed(2207, seed));
        const int varCount = rng.between(25, 60);
        const ProofFormat format = seed % 2 ? ProofFormat::Binary : ProofFormat::Text;
        std::ostringstream out;
        ProofWriter proof(out, format);
        Solver solver;
        solver.setSearch(GetParam());
        std::vector<Clause> clauses = randomKSat(rng, varCount, varCount * 2, 3).clauses;
        // Every third seed loads the formula in one call and then switches to incremental use; the
        // others add clause by clause without calling startIncremental().
        if (seed % 3 == 0) {
            solver.addClauses(varCount, clauses);  // the formula first, whole
            solver.startIncremental();
        } else {
            for (const Clause& clause : clauses) solver.addClause(clause);
        }
        solver.attachProof(&proof);
        bool refuted = false;
        for (int round = 0; round < 40 && !refuted; ++round) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
            std::vector<int> assumptions;
            // Between none and five literals, drawn independently, so a variable may come up
            // twice, even with both signs.
            for (int k = rng.between(0, 5); k > 0; --k) {
                assumptions.push_back(rng.chance(50) ? rng.between(1, varCount)
                                                     : -rng.between(1, varCount));
            }
            // Rounds 3, 7, 11 and so on. The limited solve may still finish within its three
            // conflicts, and is then judged like any other answer.
            if (round % 4 == 3) {
                for (int lit : assumptions) solver.assume(lit);
                solver.limitConflicts(3);
                const Status stopped = solver.solve();
                checkIncrementalAnswer(solver, stopped, clauses, assumptions, out.str(), seen);
                // Lifts the limit; if it stayed, the full solve below could stop early and fail
                // its assertion.
                solver.limitConflicts(-1);
            }
            // The assumptions are given again for the second solve, so both solves in the round
            // answer the same question.
            for (int lit : assumptions) solver.assume(lit);
            const Status answer = solver.solve();
            ASSERT_NE(answer, Status::Unknown);
            checkIncrementalAnswer(solver, answer, clauses, assumptions, out.str(), seen);
            if (HasFatalFailure()) return;
            // An unsatisfiable answer that blames an assumption does not end the rounds; the
            // clauses without it may still have a model.
            refuted = answer == Status::Unsatisfiable &&
                      std::none_of(assumptions.begin(), assumptions.end(),
                                   [&solver](int lit) { return solver.failed(lit); });
            // Makes the formula ever tighter: 40 variables start with 80 clauses and gain 10 a
            // round, passing 4 clauses per variable after 8 rounds, which soon makes random 3-SAT
            // unsatisfiable.
            for (const Clause& clause : randomKSat(rng, varCount, varCount / 4, 3).clauses) {
                solver.addClause(clause);
                // Kept in step with the solver, since this list is what models and proofs are
                // checked against.
                clauses.push_back(clause);
            }
        }
        EXPECT_TRUE(refuted) << "seed " << seed << ": the clauses were not refuted";
    }
    // Every kind of answer was judged.
    EXPECT_GT(seen.satisfiable, 50u);
    EXPECT_GT(seen.refutedUnderAssumptions, 50u);
    // Each of the 24 seeds must end in such a refutation. The count can be higher when a limited
    // solve finds it first and the full solve repeats it.
    EXPECT_GE(seen.refutedAlone, 24u);
    EXPECT_GT(seen.stopped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Searches, IncrementalProofsBySearch,
                         ::testing::Values(Search::Classic, Search::Modern),
                         [](const ::testing::TestParamInfo<Search>& info) {
                             return info.param == Search::Classic ? "Classic" : "Modern";
                         });

// Many solves under random assumptions pile up learned clauses, so that
// older ones are dropped between solves: every model still satisfies the
// clauses, and the proof (with its deletions) still backs the refutations,
// checked at the last refutation of each third of the sequence.
TEST(ProofApi, IncrementalProofsWithDroppedClausesVerify) {
    // 630 clauses on 150 variables is 4.2 per variable, near the point where random 3-SAT is
    // hardest, so solves learn many clauses and both answers can occur.
    Rng rng(formulaSeed(2211, 1));
    const Formula formula = randomKSat(rng, 150, 630, 3);
    std::ostringstream out;
    ProofWriter proof(out, ProofFormat::Binary);
    Solver solver;
    for (const Clause& clause : formula.clauses) solver.addClause(clause);
    solver.attachProof(&proof);
    struct Refutation {
        // The stream only grows, so its length right after a solve is enough to cut out the proof
        // as it stood then.
        std::size_t proofBytes;
        Clause goal;
    };
    std::optional<Refutation> lastOfThird[3];
    const int solves = 45;
    for (int i = 0; i < solves; ++i) {
        std::vector<int> assumptions;
        for (int k = 0; k < 3; ++k) {
            const int v = rng.between(1, formula.varCount);
            assumptions.push_back(rng.chance(50) ? v : -v);
        }
        for (int lit : assumptions) solver.assume(lit);
        const Status answer = solver.solve();
        ASSERT_NE(answer, Status::Unknown) << "solve " << i;
        if (answer == Status::Satisfiable) {
            std::vector<int> model;
            solver.model(model);
            ASSERT_EQ(checkModelLiterals(formula.clauses, model), "") << "solve " << i;
            for (int lit : assumptions) ASSERT_EQ(solver.value(lit), lit) << "solve " << i;
            continue;
        }
        std::vector<int> failed;
        for (int lit : assumptions) {
            if (solver.failed(lit)) failed.push_back(lit);
        }
        // With 45 solves, 0 to 14 fall in slot 0, 15 to 29 in slot 1 and 30 to 44 in slot 2; a
        // later refutation overwrites an earlier one in its slot.
        lastOfThird[i * 3 / solves] = Refutation{out.str().size(), goalOfFailedAssumptions(failed)};
    }
    const std::string text = out.str();
    const ParsedDrat whole = parseDrat(text, DratFormat::Binary);
    std::size_t deletions = 0;
    for (const DratStep& step : whole.steps) deletions += step.deletion;
    ASSERT_GT(deletions, 1000u) << "the test needs clauses dropped";
    for (const std::optional<Refutation>& refutation : lastOfThird) {
        ASSERT_TRUE(refutation.has_value()) << "a third without a refutation";
        // Cut at the recorded length, so that neither lemmas nor deletions from later solves can
        // affect the check.
        const ParsedDrat prefix =
            parseDrat(text.substr(0, refutation->proofBytes), DratFormat::Binary);
        const DratResult result =
            checkDratSteps(formula.varCount, formula.clauses, prefix, &refutation->goal);
        EXPECT_TRUE(result.valid) << result.describe() << "; goal " << clauseText(refutation->goal);
        EXPECT_EQ(result.missingDeletions, 0u);
    }
}

TEST(ModelApi, FillsOneLiteralPerVariable) {
    Rng rng(formulaSeed(1204, 1));
    Formula formula = randomKSat(rng, 50, 150, 3);
    formula.varCount = 60;  // 51..60 occur in no clause
    Solver solver;
    solver.addClauses(formula.varCount, formula.clauses);
    ASSERT_EQ(solver.solve(), Status::Satisfiable);
    std::vector<int> model = {7, 7, 7};  // replaced, not appended to
    solver.model(model);
    ASSERT_EQ(model.size(), 60u);
    // Indexed by variable, with entry 0 unused. The loop replaces the starting 2 by 1 for true or
    // 0 for false in entries 1 to 60.
    std::vector<std::uint8_t> values(61, 2);
    for (int v = 1; v <= 60; ++v) {
        // Variable v sits at index v - 1: the entry for 60 is model[59] and must be 60 or -60.
        ASSERT_TRUE(model[std::size_t(v - 1)] == v || model[std::size_t(v - 1)] == -v) << v;
        EXPECT_EQ(model[std::size_t(v - 1)], solver.value(v));
        values[std::size_t(v)] = model[std::size_t(v - 1)] > 0 ? 1 : 0;
    }
    // Variables that occur in no clause are still reported, as false.
    for (int v = 51; v <= 60; ++v) EXPECT_EQ(model[std::size_t(v - 1)], -v);
    EXPECT_EQ(checkModel(formula.clauses, values), "");
}

TEST(ModelApi, NeedsASatisfiableAnswer) {
    Solver solver;
    std::vector<int> model;
    // Refused before any solve, and again below after an unsatisfiable answer: a model exists only
    // once a solve has found one.
    EXPECT_THROW(solver.model(model), std::logic_error);
    solver.addClauses(1, {{1}, {-1}});
    EXPECT_EQ(solver.solve(), Status::Unsatisfiable);
    EXPECT_THROW(solver.model(model), std::logic_error);
}

}  // namespace
