// The modern search's simplification during its search.  Vivification on
// hand-made stores whose outcome is known; the simplifier with redundant
// (learned) clauses; then whole searches with rounds every few conflicts on
// random formulas, every model checked against the input and every
// refutation's proof checked by the project's checker.

#include <brelmox/Proof.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "modern/ModernSolver.h"
#include "modern/simplify/Simplifier.h"
#include "support/DratChecker.h"
#include "support/Formula.h"

namespace {

using brelmox::ProofFormat;
using brelmox::ProofWriter;
using brelmox::modern::ModernSolver;
using brelmox::modern::simplify::Lit;
using brelmox::modern::simplify::Simplifier;

Lit toLit(int dimacs) {
    return dimacs > 0 ? 2u * unsigned(dimacs) : 2u * unsigned(-dimacs) + 1u;
}
int toDimacs(Lit lit) {
    return (lit & 1) ? -int(lit >> 1) : int(lit >> 1);
}

Clause sorted(Clause clause) {
    std::sort(clause.begin(), clause.end());
    return clause;
}

std::vector<Clause> sortedAll(std::vector<Clause> clauses) {
    for (Clause& clause : clauses) clause = sorted(clause);
    std::sort(clauses.begin(), clauses.end());
    return clauses;
}

// values[v] for v in 1..n from the bits of `bits`.
std::vector<std::uint8_t> assignment(int varCount, std::uint32_t bits) {
    std::vector<std::uint8_t> values(std::size_t(varCount) + 1, 0);
    for (int v = 1; v <= varCount; ++v) values[std::size_t(v)] = (bits >> (v - 1)) & 1;
    return values;
}

// "" when every model of `formula` satisfies every clause of `derived`.
std::string follows(int varCount, const std::vector<Clause>& formula,
                    const std::vector<Clause>& derived) {
    for (std::uint32_t bits = 0; bits < (1u << varCount); ++bits) {
        const std::vector<std::uint8_t> values = assignment(varCount, bits);
        if (!checkModel(formula, values).empty()) continue;
        const std::string missing = checkModel(derived, values);
        if (!missing.empty()) return "does not follow: " + missing;
    }
    return "";
}

// ---------------------------------------------------------------------------
// Vivification, case by case

struct VivifyCase {
    const char* name;
    int varCount;
    std::vector<Clause> irredundant;  // units among them are assigned first
    Clause learned;                   // the one learned clause, glue 3
    // The learned clauses afterwards (sorted), or empty when it became a
    // unit; root units are listed apart.
    std::vector<Clause> learnedAfter;
    std::vector<int> unitsAfter;  // the root units afterwards, sorted
    long long vivified;
};

// The literals are tried in the order of their DIMACS numbers here (one
// candidate: every literal occurs once, ties go to the lower literal).
std::vector<VivifyCase> vivifyCases() {
    return {
        // -1 and -2 together falsify (1 2 5) or (1 2 -5): the decided
        // prefix (1 2) is the clause.
        {"conflict_keeps_the_decided_prefix",
         6,
         {{1, 2, 5}, {1, 2, -5}, {3, 4, 6}},
         {1, 2, 3, 4},
         {{1, 2}},
         {},
         1},
        // -1 implies -3 by (1 -3): 3 is false when its turn comes, and goes.
        {"implied_false_literal_is_dropped",
         5,
         {{1, -3}, {2, 4, 5}, {-2, -4, -5}},
         {1, 2, 3, 4},
         {{1, 2, 4}},
         {},
         1},
        // -1 implies -5, then 3 by (5 3): after deciding -2, 3 is true and
        // ends the clause as the prefix plus that literal.
        {"implied_true_literal_ends_the_clause",
         6,
         {{1, -5}, {5, 3}, {2, 4, 6}, {-2, -4, -6}},
         {1, 2, 3, 4},
         {{1, 2, 3}},
         {},
         1},
        // -1 alone is a conflict: the clause is the unit 1.
        {"conflict_at_the_first_literal_gives_a_unit",
         4,
         {{1, 4}, {1, -4}, {2, 3, -4}},
         {1, 2, 3},
         {},
         {1},
         1},
        // A literal false at the root goes like an implied one.
        {"root_false_literal_is_dropped", 4, {{-2}, {3, 4, 1}}, {1, 2, 3}, {{1, 3}}, {-2}, 1},
        // Nothing follows from the negations: the clause stays as it is.
        {"nothing_implied_nothing_changes",
         4,
         {{1, 2, 4}, {-1, -2, -4}},
         {1, 2, 3},
         {{1, 2, 3}},
         {},
         0},
        // The unit -1 makes (1 2) the reason of 2 at the root: satisfied
        // there, it is left alone.
        {"reason_of_a_root_literal_is_untouched",
         4,
         {{-1}, {2, 3, 4}},
         {1, 2},
         {{1, 2}},
         {-1, 2},
         0},
    };
}

TEST(Vivification, ShortensWhereAConflictOrAnImpliedLiteralComesFirst) {
    for (const VivifyCase& c : vivifyCases()) {
        std::ostringstream text;
        ModernSolver solver;
        ProofWriter proof(text, ProofFormat::Text);
        solver.proof = &proof;
        solver.declareVariables(unsigned(c.varCount));
        for (const Clause& clause : c.irredundant) solver.addClause(clause.data(), clause.size());
        solver.addLearnedClause(c.learned.data(), c.learned.size(), 3);
        const ModernSolver::Round round = solver.vivifyNow(1000000);
        proof.flush();

        EXPECT_EQ(round.vivified, c.vivified) << c.name;
        std::vector<Clause> learned, units;
        for (const Clause& clause : solver.storedClauses(true)) {
            (clause.size() == 1 ? units : learned).push_back(clause);
        }
        EXPECT_EQ(sortedAll(learned), sortedAll(c.learnedAfter)) << c.name;
        std::vector<int> unitLits;
        for (const Clause& unit : units) unitLits.push_back(unit[0]);
        std::sort(unitLits.begin(), unitLits.end());
        EXPECT_EQ(unitLits, c.unitsAfter) << c.name;
        // The irredundant clauses are as given (units aside).
        std::vector<Clause> kept;
        for (const Clause& clause : solver.storedClauses(false)) {
            if (clause.size() > 1) kept.push_back(clause);
        }
        std::vector<Clause> given;
        for (const Clause& clause : c.irredundant) {
            if (clause.size() > 1) given.push_back(clause);
        }
        EXPECT_EQ(sortedAll(kept), sortedAll(given)) << c.name;

        // Every clause now stored follows from the input with the learned
        // clause (itself a consequence in a real search), and the proof's
        // lemmas check against that input.
        std::vector<Clause> input = c.irredundant;
        input.push_back(c.learned);
        std::vector<Clause> now = solver.storedClauses(true);
        EXPECT_EQ(follows(c.varCount, input, now), "") << c.name;
        const DratResult checked = checkDrat(c.varCount, input, text.str());
        EXPECT_EQ(checked.failedLemma, checked.lemmas + 1) << c.name << ": " << checked.describe();
        EXPECT_EQ(checked.ratLemmas, 0u) << c.name;
        EXPECT_EQ(checked.lemmas, std::size_t(c.vivified)) << c.name;
    }
}

TEST(Vivification, AClauseIsTriedOnceAndTheEffortLimitHolds) {
    ModernSolver solver;
    solver.declareVariables(6);
    const std::vector<Clause> irredundant = {{1, 2, 5}, {1, 2, -5}};
    for (const Clause& clause : irredundant) solver.addClause(clause.data(), clause.size());
    const Clause first = {1, 2, 3, 4}, second = {1, 2, 3, 6};
    solver.addLearnedClause(first.data(), first.size(), 3);
    solver.addLearnedClause(second.data(), second.size(), 3);
    // No effort at all: nothing is tried.
    EXPECT_EQ(solver.vivifyNow(0).vivifyTried, 0);
    const ModernSolver::Round round = solver.vivifyNow(1000000);
    EXPECT_EQ(round.vivifyTried, 2);
    EXPECT_EQ(round.vivified, 2);
    // Both became (1 2); neither is tried again.
    EXPECT_EQ(sortedAll(solver.storedClauses(true)), sortedAll({{1, 2}, {1, 2}}));
    EXPECT_EQ(solver.vivifyNow(1000000).vivifyTried, 0);
}

// ---------------------------------------------------------------------------
// The simplifier with redundant clauses

struct RedundantCase {
    const char* name;
    bool eliminate;  // elimination alone, else subsumption alone
    int varCount;
    std::vector<Clause> irredundant;
    std::vector<Clause> redundant;
    // The clauses afterwards, sorted, each kind apart (units in neither);
    // under elimination the irredundant ones are not compared (what else
    // goes depends on its order), only that `eliminated` went.
    std::vector<Clause> irredundantAfter;
    std::vector<Clause> redundantAfter;
    int eliminated;
};

std::vector<RedundantCase> redundantCases() {
    return {
        // The learned (1 2) subsumes the original (1 2 3): it must take its
        // place as an irredundant clause.
        {"subsuming_learned_clause_becomes_irredundant",
         false,
         4,
         {{1, 2, 3}, {-1, -2, 4}, {-3, -4, 1}, {3, 4, -2}},
         {{1, 2}},
         {{-3, -4, 1}, {3, 4, -2}, {-1, -2, 4}, {1, 2}},
         {},
         0},
        // An irredundant clause subsumes a learned one: the learned goes.
        {"subsumed_learned_clause_goes",
         false,
         4,
         {{1, 2}, {-1, -2, 3}, {-3, 4, 1}, {3, -4, -2}},
         {{1, 2, 4}},
         {{1, 2}, {-1, -2, 3}, {-3, 4, 1}, {3, -4, -2}},
         {},
         0},
        // 5 occurs in irredundant clauses positively only: pure, eliminated,
        // and the learned clause with -5 is dropped with it.
        {"learned_clause_over_an_eliminated_variable_is_dropped",
         true,
         5,
         {{1, 2, 5}, {-1, -2, 3}, {-3, 4, 1}, {3, -4, -2}, {2, 4, -1}},
         {{-5, 1, 3}},
         {},
         {},
         5},
    };
}

TEST(SimplifierRedundantClauses, SubsumptionAndEliminationTreatThemAsLearned) {
    for (const RedundantCase& c : redundantCases()) {
        std::ostringstream text;
        std::vector<Clause> irredundant, redundant;
        std::vector<Clause> units;
        {
            ProofWriter proof(text, ProofFormat::Text);
            brelmox::modern::simplify::Steps steps;
            steps.probing = steps.equivalences = false;
            steps.subsumption = !c.eliminate;
            steps.elimination = c.eliminate;
            Simplifier simplifier(unsigned(c.varCount), &proof, 1000000, steps);
            for (const Clause& clause : c.irredundant) {
                std::vector<Lit> lits;
                for (int lit : clause) lits.push_back(toLit(lit));
                simplifier.addClause(lits.data(), lits.size());
            }
            for (const Clause& clause : c.redundant) {
                std::vector<Lit> lits;
                for (int lit : clause) lits.push_back(toLit(lit));
                simplifier.addRedundantClause(lits.data(), lits.size(), 42);
            }
            simplifier.run();
            ASSERT_FALSE(simplifier.refuted()) << c.name;
            if (c.eliminate) {
                EXPECT_TRUE(simplifier.removed(unsigned(c.eliminated))) << c.name;
                EXPECT_GE(simplifier.counts().redundantDropped, 1) << c.name;
            } else {
                EXPECT_FALSE(simplifier.counts().eliminated) << c.name;
            }
            for (Lit unit : simplifier.units()) units.push_back({toDimacs(unit)});
            const auto collect = [](std::vector<Clause>& into, const Lit* lits, std::size_t size) {
                Clause clause;
                for (std::size_t i = 0; i < size; ++i) clause.push_back(toDimacs(lits[i]));
                into.push_back(clause);
            };
            simplifier.forEachClause(
                [&](const Lit* lits, std::size_t size) { collect(irredundant, lits, size); });
            simplifier.forEachRedundantClause(
                [&](const Lit* lits, std::size_t size, std::uint64_t tag) {
                    EXPECT_EQ(tag, 42u) << c.name;
                    collect(redundant, lits, size);
                });
            proof.flush();
        }
        EXPECT_TRUE(units.empty()) << c.name;
        if (!c.eliminate) {
            EXPECT_EQ(sortedAll(irredundant), sortedAll(c.irredundantAfter)) << c.name;
        }
        for (const Clause& clause : irredundant) {
            for (int lit : clause) {
                if (c.eliminate) {
                    EXPECT_NE(std::abs(lit), c.eliminated) << c.name;
                }
            }
        }
        EXPECT_EQ(sortedAll(redundant), sortedAll(c.redundantAfter)) << c.name;
        std::vector<Clause> input = c.irredundant;
        input.insert(input.end(), c.redundant.begin(), c.redundant.end());
        const DratResult checked = checkDrat(c.varCount, input, text.str());
        EXPECT_EQ(checked.failedLemma, checked.lemmas + 1) << c.name << ": " << checked.describe();
    }
}

// ---------------------------------------------------------------------------
// Whole searches with a round every few conflicts

struct SearchRun {
    ModernSolver::Answer answer = ModernSolver::kUnknown;
    std::vector<int> model;
    std::string proof;
    long long rounds = 0;
    long long vivified = 0;
    long long removed = 0;  // variables eliminated or substituted in the rounds
};

SearchRun searchWithRounds(const Formula& formula, bool vivify) {
    SearchRun run;
    std::ostringstream text;
    {
        ProofWriter proof(text, ProofFormat::Text);
        ModernSolver solver;
        solver.proof = &proof;
        solver.simplify = true;
        solver.trialConflicts = 0;  // rounds from the start, on formulas a try would answer
        solver.vivify = vivify;
        solver.inprocessFirst = 30;
        solver.inprocessStep = 10;
        solver.onRound = [&](const ModernSolver::Round& round) {
            run.vivified += round.vivified;
            run.removed += round.counts.eliminated + round.counts.substituted;
        };
        solver.declareVariables(unsigned(formula.varCount));
        for (const Clause& clause : formula.clauses) solver.addClause(clause.data(), clause.size());
        run.answer = solver.solve();
        run.rounds = solver.rounds;
        if (run.answer == ModernSolver::kSatisfiable) {
            for (int v = 1; v <= formula.varCount; ++v) run.model.push_back(solver.value(v));
        }
        if (run.answer == ModernSolver::kUnsatisfiable) proof.addEmptyClause();
        proof.flush();
    }
    run.proof = text.str();
    return run;
}

std::vector<Formula> searchFormulas() {
    std::vector<Formula> formulas;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        Rng rng(formulaSeed(131, seed));
        formulas.push_back(randomKSat(rng, 60, 258, 3));
        formulas.push_back(randomMixedLengths(rng, 50, 230, 5));
        formulas.push_back(parityChains(rng, 18, 2, seed % 2 == 0, true));
    }
    formulas.push_back(pigeonhole(6, 5));
    return formulas;
}

TEST(InprocessingRounds, ModelsAndProofsHoldAcrossRounds) {
    int refuted = 0, satisfied = 0;
    long long rounds = 0, vivified = 0, removed = 0;
    for (const Formula& formula : searchFormulas()) {
        for (bool vivify : {true, false}) {
            const SearchRun run = searchWithRounds(formula, vivify);
            ASSERT_NE(run.answer, ModernSolver::kUnknown) << formula.name;
            rounds += run.rounds;
            vivified += run.vivified;
            removed += run.removed;
            if (run.answer == ModernSolver::kSatisfiable) {
                ++satisfied;
                EXPECT_EQ(checkModelLiterals(formula.clauses, run.model), "") << formula.name;
            } else {
                ++refuted;
                const DratResult result = checkDrat(formula.varCount, formula.clauses, run.proof);
                EXPECT_TRUE(result.valid) << formula.name << ": " << result.describe();
                EXPECT_EQ(result.ratLemmas, 0u) << formula.name;
            }
        }
    }
    // Both answers occur, rounds ran, and they changed something.
    EXPECT_GT(refuted, 0);
    EXPECT_GT(satisfied, 0);
    EXPECT_GT(rounds, 0);
    EXPECT_GT(vivified, 0);
    EXPECT_GT(removed, 0);
}

// A technique of the rounds that found nothing sits out the round after,
// one that found something runs again in it (elimination may instead try
// again at once with a higher bound, so only its second rule is checked).
TEST(InprocessingRounds, ATechniqueThatFoundNothingRestsAndOneThatFoundRunsAgain) {
    struct Trace {
        bool ran, found;
    };
    long long rested = 0, rounds = 0;
    for (const Formula& formula : searchFormulas()) {
        std::vector<std::vector<Trace>> traces(5);
        ModernSolver solver;
        solver.simplify = true;
        solver.trialConflicts = 0;  // rounds from the start, on formulas a try would answer
        solver.inprocessFirst = 30;
        solver.inprocessStep = 10;
        solver.onRound = [&](const ModernSolver::Round& round) {
            const auto& c = round.counts;
            traces[0].push_back({round.vivifyRan, round.vivified > 0});
            traces[1].push_back({round.ran.probing, c.failedLiterals > 0});
            traces[2].push_back({round.ran.equivalences, c.substituted > 0});
            traces[3].push_back(
                {round.ran.subsumption, c.subsumed + c.strengthened + c.promoted > 0});
            traces[4].push_back({round.ran.elimination, c.eliminated > 0});
        };
        solver.declareVariables(unsigned(formula.varCount));
        for (const Clause& clause : formula.clauses) solver.addClause(clause.data(), clause.size());
        const ModernSolver::Answer answer = solver.solve();
        ASSERT_NE(answer, ModernSolver::kUnknown) << formula.name;
        rounds += solver.rounds;
        // A refutation found by vivification ends its round early.
        if (answer == ModernSolver::kUnsatisfiable) {
            for (std::vector<Trace>& trace : traces) {
                if (!trace.empty()) trace.pop_back();
            }
        }
        const char* names[] = {"vivify", "probe", "equiv", "subsume", "eliminate"};
        for (std::size_t t = 0; t < traces.size(); ++t) {
            for (std::size_t i = 0; i + 1 < traces[t].size(); ++i) {
                const Trace now = traces[t][i], next = traces[t][i + 1];
                rested += !next.ran;
                if (!now.ran) continue;
                if (now.found) {
                    EXPECT_TRUE(next.ran) << names[t] << " round " << i << " on " << formula.name;
                } else if (t != 4) {
                    EXPECT_FALSE(next.ran) << names[t] << " round " << i << " on " << formula.name;
                }
            }
        }
    }
    EXPECT_GT(rounds, 20);
    EXPECT_GT(rested, 0);
}

}  // namespace
