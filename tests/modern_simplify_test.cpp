// The modern search's simplification before its first solve.  Each step
// alone and all together on formulas small enough for brute force: the
// result is equisatisfiable with the input, each of its clauses follows
// from the input, every model of it reconstructs to a model of the input,
// removed variables occur nowhere in it, and the proof written on the way
// checks against the input.  Then through the facade: models and checked
// proofs with simplification on, and the setting itself.

#include <brelmox/Proof.h>
#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/BenchmarkAccess.h"
#include "modern/ModernSolver.h"
#include "modern/simplify/Simplifier.h"
#include "support/DratChecker.h"
#include "support/Formula.h"

namespace {

using brelmox::ProofFormat;
using brelmox::ProofWriter;
using brelmox::Search;
using brelmox::Solver;
using brelmox::Status;
using brelmox::modern::simplify::Counts;
using brelmox::modern::simplify::Lit;
using brelmox::modern::simplify::Simplifier;
using brelmox::modern::simplify::Steps;

constexpr long long kEffort = 1000000;

Lit toLit(int dimacs) {
    return dimacs > 0 ? 2u * unsigned(dimacs) : 2u * unsigned(-dimacs) + 1u;
}
int toDimacs(Lit lit) {
    return (lit & 1) ? -int(lit >> 1) : int(lit >> 1);
}

// values[v] for v in 1..n from the bits of `bits`.
std::vector<std::uint8_t> assignment(int varCount, std::uint32_t bits) {
    std::vector<std::uint8_t> values(std::size_t(varCount) + 1, 0);
    for (int v = 1; v <= varCount; ++v) values[std::size_t(v)] = (bits >> (v - 1)) & 1;
    return values;
}

// What the simplifier left, and what it wrote.
struct Outcome {
    bool refuted = false;
    std::vector<Clause> clauses;  // units included
    std::vector<Clause> redundant;
    std::vector<std::uint64_t> redundantTags;  // of each of `redundant`
    std::vector<int> removed;
    Counts counts;
    std::string proof;
    std::function<void(std::vector<std::uint8_t>&)> extend;
    // Takes every removed variable back: the clauses they left with.
    std::function<std::vector<Clause>()> restoreAll;
};

// What the caller asks of the simplifier besides the steps.
struct Keeping {
    std::vector<int> frozen;
    bool removedInProof = false;
    std::size_t eliminationGrowth = 0;
    std::vector<Clause> redundant = {};  // given as learned, tag 1
};

// The tags hyper-ternary resolvents come back with.
constexpr std::uint64_t kBinaryResolventTag = 2, kTernaryResolventTag = 3;

Outcome simplifyAlone(const Formula& formula, Steps steps, const Keeping& keeping = Keeping()) {
    Outcome outcome;
    std::ostringstream proofText;
    {
        ProofWriter proof(proofText, ProofFormat::Text);
        Simplifier simplifier(unsigned(formula.varCount), &proof, kEffort, steps);
        for (int v : keeping.frozen) simplifier.freeze(unsigned(v));
        if (keeping.removedInProof) simplifier.keepRemovedInProof();
        simplifier.allowEliminationGrowth(keeping.eliminationGrowth);
        simplifier.tagTernaryResolvents(kBinaryResolventTag, kTernaryResolventTag);
        for (const Clause& clause : formula.clauses) {
            std::vector<Lit> lits;
            for (int lit : clause) lits.push_back(toLit(lit));
            simplifier.addClause(lits.data(), lits.size());
        }
        for (const Clause& clause : keeping.redundant) {
            std::vector<Lit> lits;
            for (int lit : clause) lits.push_back(toLit(lit));
            simplifier.addRedundantClause(lits.data(), lits.size(), 1);
        }
        simplifier.run();
        outcome.refuted = simplifier.refuted();
        if (outcome.refuted) proof.addEmptyClause();
        for (Lit unit : simplifier.units()) outcome.clauses.push_back({toDimacs(unit)});
        simplifier.forEachClause([&](const Lit* lits, std::size_t size) {
            Clause clause;
            for (std::size_t i = 0; i < size; ++i) clause.push_back(toDimacs(lits[i]));
            outcome.clauses.push_back(clause);
        });
        simplifier.forEachRedundantClause(
            [&](const Lit* lits, std::size_t size, std::uint64_t tag) {
                Clause clause;
                for (std::size_t i = 0; i < size; ++i) clause.push_back(toDimacs(lits[i]));
                outcome.redundant.push_back(clause);
                outcome.redundantTags.push_back(tag);
            });
        for (int v = 1; v <= formula.varCount; ++v) {
            if (simplifier.removed(unsigned(v))) outcome.removed.push_back(v);
        }
        outcome.counts = simplifier.counts();
        auto stack = std::make_shared<brelmox::modern::simplify::Reconstruction>(
            simplifier.reconstruction());
        outcome.extend = [stack](std::vector<std::uint8_t>& model) { stack->extend(model); };
        const int varCount = formula.varCount;
        outcome.restoreAll = [stack, varCount] {
            std::vector<std::uint8_t> marked(std::size_t(varCount) + 1, 1);
            std::vector<Clause> taken;
            stack->restore(marked, [&](const Lit* lits, std::size_t size) {
                Clause clause;
                for (std::size_t i = 0; i < size; ++i) clause.push_back(toDimacs(lits[i]));
                taken.push_back(clause);
            });
            return taken;
        };
        proof.flush();
    }
    outcome.proof = proofText.str();
    return outcome;
}

bool satisfiable(const Formula& formula) {
    for (std::uint32_t bits = 0; bits < (1u << formula.varCount); ++bits) {
        if (checkModel(formula.clauses, assignment(formula.varCount, bits)).empty()) return true;
    }
    return false;
}

// "" when the outcome is a correct simplification of `formula`, otherwise
// what is wrong.
std::string judge(const Formula& formula, const Outcome& outcome) {
    // Forward: every step is checked, and none may need RAT.
    const DratResult proof = checkDrat(formula.varCount, formula.clauses, outcome.proof,
                                       DratFormat::Detect, nullptr, DratMode::Forward);
    if (proof.ratLemmas != 0) return "a RAT step in the proof: " + proof.describe();
    if (outcome.refuted) {
        if (satisfiable(formula)) return "refuted a satisfiable formula";
        return proof.valid ? "" : "the refutation does not check: " + proof.describe();
    }
    if (proof.failedLemma != proof.lemmas + 1) return "a lemma fails: " + proof.describe();

    for (int v : outcome.removed) {
        for (const Clause& clause : outcome.clauses) {
            for (int lit : clause) {
                if (std::abs(lit) == v)
                    return "removed variable " + std::to_string(v) + " in " + clauseText(clause);
            }
        }
    }
    bool resultSatisfiable = false;
    for (std::uint32_t bits = 0; bits < (1u << formula.varCount); ++bits) {
        std::vector<std::uint8_t> values = assignment(formula.varCount, bits);
        if (checkModel(formula.clauses, values).empty()) {
            const std::string missing = checkModel(outcome.clauses, values);
            if (!missing.empty()) return "a clause of the result does not follow: " + missing;
            const std::string learned = checkModel(outcome.redundant, values);
            if (!learned.empty()) return "a redundant clause does not follow: " + learned;
        }
        if (!checkModel(outcome.clauses, values).empty()) continue;
        resultSatisfiable = true;
        outcome.extend(values);
        const std::string fault = checkModel(formula.clauses, values);
        if (!fault.empty()) return "a reconstructed model fails: " + fault;
    }
    if (!resultSatisfiable && satisfiable(formula)) return "the result lost every model";
    return "";
}

Steps only(bool probing, bool equivalences, bool subsumption, bool elimination,
           bool ternary = false) {
    Steps steps;
    steps.ternary = ternary;
    steps.probing = probing;
    steps.equivalences = equivalences;
    steps.subsumption = subsumption;
    steps.elimination = elimination;
    return steps;
}
const Steps kProbing = only(true, false, false, false);
const Steps kEquivalences = only(false, true, false, false);
const Steps kSubsumption = only(false, false, true, false);
const Steps kElimination = only(false, false, false, true);
const Steps kTernary = only(false, false, false, false, true);
const Steps kAll = Steps();
const Steps kAllWithTernary = only(true, true, true, true, true);
Steps withoutGates(Steps steps) {
    steps.gates = false;
    return steps;
}
const Steps kEliminationWithoutGates = withoutGates(kElimination);

// ---------------------------------------------------------------------------
// Each step alone, on formulas made for it

// An XOR gate 1 = 2 ^ 3 and four side clauses over 1.
const Formula kXorWithSideClauses{
    7, {{1, 2, 3}, {1, -2, -3}, {-1, 2, -3}, {-1, -2, 3}, {1, 4}, {1, 6}, {-1, 5}, {-1, 7}}, ""};

// Two XORs of three sharing only 1: eliminating 1 merges them into an XOR
// of four, eight clauses for eight but 32 literals for 24.
const Formula kXorsSharingOneVariable{5,
                                      {{1, 2, 3},
                                       {1, -2, -3},
                                       {-1, 2, -3},
                                       {-1, -2, 3},
                                       {1, 4, 5},
                                       {1, -4, -5},
                                       {-1, 4, -5},
                                       {-1, -4, 5}},
                                      ""};

struct StepCase {
    const char* name;
    Steps steps;
    Formula formula;
    // What the step must have found.
    std::function<bool(const Counts&)> found;
    bool refuted;
    std::vector<int> frozen = {};  // none of which may go
    std::size_t eliminationGrowth = 0;
};

std::vector<StepCase> stepCases() {
    return {
        // 1 is a root (no binary clause holds +1) and implies 2, 3 and so -2.
        {"failed_literal",
         kProbing,
         {6, {{-1, 2}, {-1, 3}, {-2, -3}, {1, 4, 5}, {-4, 5, 6}, {4, -5, -6}}, ""},
         [](const Counts& c) { return c.failedLiterals == 1; },
         false},
        // Only roots are probed: 1 (in no binary clause) fails, and the
        // unit -1 with (1 3 4) leaves the binary (3 4).
        {"failed_root_only",
         kProbing,
         {4, {{-1, 2}, {-1, -2}, {1, 3, 4}, {-3, -4, 2}}, ""},
         [](const Counts& c) { return c.failedLiterals == 1 && c.units == 1; },
         false},
        // 1 -> 2 -> 3 -> 1: two of them replaced by the lowest.
        {"equivalent_cycle",
         kEquivalences,
         {6, {{-1, 2}, {-2, 3}, {-3, 1}, {1, 4, 5}, {-2, -4, 6}, {3, -5, -6}}, ""},
         [](const Counts& c) { return c.substituted == 2; },
         false},
        // 1 <-> -2: the substitution turns (1, 2, 4) into a tautology.
        {"equivalent_negation",
         kEquivalences,
         {4, {{1, 2}, {-1, -2}, {1, 2, 4}, {-1, 3, 4}, {2, -3, -4}}, ""},
         [](const Counts& c) { return c.substituted == 1; },
         false},
        // 1 -> -1 and -1 -> 1 through 2 and 3.
        {"equivalent_to_its_negation",
         kEquivalences,
         {3, {{-1, 2}, {-2, -1}, {1, 3}, {-3, 1}}, ""},
         [](const Counts&) { return true; },
         true},
        {"subsumed",
         kSubsumption,
         {5, {{1, 2}, {1, 2, 3}, {-1, 4, 5}, {2, -4, -5}}, ""},
         [](const Counts& c) { return c.subsumed == 1; },
         false},
        {"duplicate_subsumed",
         kSubsumption,
         {3, {{1, 2, 3}, {3, 2, 1}, {-1, -2}}, ""},
         [](const Counts& c) { return c.subsumed == 1; },
         false},
        {"strengthened",
         kSubsumption,
         {4, {{1, 2}, {-1, 2, 3}, {-2, -3, 4}, {-4, 1}}, ""},
         [](const Counts& c) { return c.strengthened >= 1; },
         false},
        // (1 2) and (-1 2) strengthen to the unit 2.
        {"strengthened_to_unit",
         kSubsumption,
         {3, {{1, 2}, {-1, 2}, {-2, 3, 1}}, ""},
         [](const Counts& c) { return c.strengthened >= 1; },
         false},
        // Variable 1: one clause with +1, two with -1, two resolvents.
        {"eliminated",
         kElimination,
         {5, {{1, 2}, {-1, 3}, {-1, 4}, {-2, -3, 5}, {-4, -5}}, ""},
         [](const Counts& c) { return c.eliminated >= 1; },
         false},
        {"pure_literal_eliminated",
         kElimination,
         {3, {{1, 2}, {1, 3}, {-2, -3}}, ""},
         [](const Counts& c) { return c.eliminated >= 1; },
         false},
        {"elimination_refutes",
         kElimination,
         {3, {{1, 2}, {1, -2}, {-1, 3}, {-1, -3}}, ""},
         [](const Counts& c) { return c.eliminated >= 1; },
         true},
        // The case "eliminated" with 1 frozen: 1 stays, others may go.
        {"frozen_not_eliminated",
         kElimination,
         {5, {{1, 2}, {-1, 3}, {-1, 4}, {-2, -3, 5}, {-4, -5}}, ""},
         [](const Counts&) { return true; },
         false,
         {1}},
        {"frozen_pure_literal_stays",
         kElimination,
         {3, {{1, 2}, {1, 3}, {-2, -3}}, ""},
         [](const Counts& c) { return c.eliminated == 0; },
         false,
         {1, 2, 3}},
        // The cycle of "equivalent_cycle" with 3 frozen: 3 stands for 1 and 2.
        {"frozen_representative",
         kEquivalences,
         {6, {{-1, 2}, {-2, 3}, {-3, 1}, {1, 4, 5}, {-2, -4, 6}, {3, -5, -6}}, ""},
         [](const Counts& c) { return c.substituted == 2; },
         false,
         {3}},
        // With 2 and 3 frozen only 1 goes, for 2; 3 stays beside it.
        {"frozen_pair_in_a_class",
         kEquivalences,
         {6, {{-1, 2}, {-2, 3}, {-3, 1}, {1, 4, 5}, {-2, -4, 6}, {3, -5, -6}}, ""},
         [](const Counts& c) { return c.substituted == 1; },
         false,
         {3, 2}},
        // Variable 1 in two clauses, its negation in three: six resolvents
        // for five clauses, so it stays where the formula may not grow and
        // goes where it may grow by one clause, not where it may not.
        {"growth_beyond_the_bound_kept",
         kElimination,
         {6, {{1, 2}, {1, 3}, {-1, 4}, {-1, 5}, {-1, 6}}, ""},
         [](const Counts& c) { return c.eliminated == 0; },
         false,
         {2, 3, 4, 5, 6}},
        {"growth_within_the_bound_eliminated",
         kElimination,
         {6, {{1, 2}, {1, 3}, {-1, 4}, {-1, 5}, {-1, 6}}, ""},
         [](const Counts& c) { return c.eliminated == 1; },
         false,
         {2, 3, 4, 5, 6},
         1},
        // Twelve resolvents for seven clauses: a bound of four is short.
        {"growth_of_five_under_a_bound_of_four_kept",
         kElimination,
         {8, {{1, 2}, {1, 3}, {1, 7}, {-1, 4}, {-1, 5}, {-1, 6}, {-1, 8}}, ""},
         [](const Counts& c) { return c.eliminated == 0; },
         false,
         {2, 3, 4, 5, 6, 7, 8},
         4},
        // Variable 1 in one clause of eight and in seven binary ones: seven
        // resolvents of eight literals for eight clauses, but 56 literals
        // for 22, more than twice as many, so it stays; with two binary
        // clauses (16 literals for 12) it goes.
        {"literals_beyond_twice_kept",
         kElimination,
         {15,
          {{1, 2, 3, 4, 5, 6, 7, 8},
           {-1, 9},
           {-1, 10},
           {-1, 11},
           {-1, 12},
           {-1, 13},
           {-1, 14},
           {-1, 15}},
          ""},
         [](const Counts& c) { return c.eliminated == 0; },
         false,
         {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"literals_within_twice_eliminated",
         kElimination,
         {10, {{1, 2, 3, 4, 5, 6, 7, 8}, {-1, 9}, {-1, 10}}, ""},
         [](const Counts& c) { return c.eliminated == 1; },
         false,
         {2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // Gates: variable 1 is defined by its gate clauses and also in four
        // (or two) other clauses, the neighbours frozen.  Every resolvent
        // counted, 1 would cost more clauses than it takes; with only those
        // of a gate clause and another clause, it goes within the bound.
        // 1 = 2 & 3 & 4: seven resolvents of gate and other clauses, nine in
        // all, for seven clauses.
        {"and_gate_eliminated",
         kElimination,
         {8, {{-1, 2}, {-1, 3}, {-1, 4}, {1, -2, -3, -4}, {1, 5, 6}, {1, 8}, {-1, 7}}, ""},
         [](const Counts& c) { return c.eliminated == 1 && c.gates == 1; },
         false,
         {2, 3, 4, 5, 6, 7, 8}},
        {"and_gate_without_gates_kept",
         kEliminationWithoutGates,
         {8, {{-1, 2}, {-1, 3}, {-1, 4}, {1, -2, -3, -4}, {1, 5, 6}, {1, 8}, {-1, 7}}, ""},
         [](const Counts& c) { return c.eliminated == 0 && c.gates == 0; },
         false,
         {2, 3, 4, 5, 6, 7, 8}},
        // The dual: 1 = 2 | 3 (signs of 1 swapped), one non-gate clause of
        // each sign beside them.
        {"or_gate_eliminated",
         kElimination,
         {6, {{1, -2}, {1, -3}, {-1, 2, 3}, {-1, 4}, {-1, 6}, {1, 5}}, ""},
         [](const Counts& c) { return c.eliminated == 1 && c.gates == 1; },
         false,
         {2, 3, 4, 5, 6}},
        // 1 = 2 xor 3 (the four clauses with an even number of negations):
        // eight resolvents with the gate, twelve in all, for eight clauses.
        // The resolvents hold 24 literals where the clauses held 20: where
        // the formula may grow it goes, where it may not it stays.
        {"xor_gate_eliminated",
         kElimination,
         kXorWithSideClauses,
         [](const Counts& c) { return c.eliminated == 1 && c.gates == 1; },
         false,
         {2, 3, 4, 5, 6, 7},
         1},
        {"xor_gate_with_more_literals_kept",
         kElimination,
         kXorWithSideClauses,
         [](const Counts& c) { return c.eliminated == 0; },
         false,
         {2, 3, 4, 5, 6, 7}},
        // Only a round that lets the formula grow takes 1.
        {"xor_gates_sharing_one_variable_kept",
         kElimination,
         kXorsSharingOneVariable,
         [](const Counts& c) { return c.eliminated == 0; },
         false,
         {2, 3, 4, 5}},
        {"xor_gates_sharing_one_variable_merged_with_growth",
         kElimination,
         kXorsSharingOneVariable,
         [](const Counts& c) { return c.eliminated == 1 && c.gates == 1; },
         false,
         {2, 3, 4, 5},
         1},
        // XORs over 1, 2, 3 and over 1, 2, 4: with 1 gone 2 cancels, and the
        // four resolvents (12 literals for 24) say 3 = 4.
        {"xor_gates_sharing_two_variables_merged",
         kElimination,
         {4,
          {{1, 2, 3},
           {1, -2, -3},
           {-1, 2, -3},
           {-1, -2, 3},
           {1, 2, 4},
           {1, -2, -4},
           {-1, 2, -4},
           {-1, -2, 4}},
          ""},
         [](const Counts& c) { return c.eliminated >= 1 && c.gates >= 1; },
         false,
         {3, 4}},
        {"xor_gate_without_gates_kept",
         kEliminationWithoutGates,
         kXorWithSideClauses,
         [](const Counts& c) { return c.eliminated == 0; },
         false,
         {2, 3, 4, 5, 6, 7}},
        // Three of the four clauses of an XOR are no gate: 1 stays.
        {"partial_xor_no_gate",
         kElimination,
         {7, {{1, 2, 3}, {1, -2, -3}, {-1, 2, -3}, {1, 4}, {1, 6}, {-1, 5}, {-1, 7}}, ""},
         [](const Counts& c) { return c.gates == 0; },
         false,
         {2, 3, 4, 5, 6, 7}},
        // 1 = 2 ? 3 : 4: eight resolvents with the gate, twelve in all.
        {"ite_gate_eliminated",
         kElimination,
         {8,
          {{-1, -2, 3}, {-1, 2, 4}, {1, -2, -3}, {1, 2, -4}, {1, 5}, {1, 6}, {-1, 7}, {-1, 8}},
          ""},
         [](const Counts& c) { return c.eliminated == 1 && c.gates == 1; },
         false,
         {2, 3, 4, 5, 6, 7, 8}},
        {"ite_gate_without_gates_kept",
         kEliminationWithoutGates,
         {8,
          {{-1, -2, 3}, {-1, 2, 4}, {1, -2, -3}, {1, 2, -4}, {1, 5}, {1, 6}, {-1, 7}, {-1, 8}},
          ""},
         [](const Counts& c) { return c.eliminated == 0; },
         false,
         {2, 3, 4, 5, 6, 7, 8}},
        // Fixpoint: 1 (five clauses, six resolvents) is tried first and
        // stays; then 7 goes, and its resolvent (1 2) subsumes (1 2 8) and
        // the other resolvents (1 2 x): 1, tried again, now goes.
        {"eliminated_once_a_neighbour_went",
         kElimination,
         {12,
          {{1, 2, 8},
           {1, 2, 7},
           {-1, 4},
           {-1, 5},
           {-1, 6},
           {-7, 2},
           {-7, 9},
           {-7, 10},
           {-7, 11},
           {-7, 12}},
          ""},
         [](const Counts& c) { return c.eliminated == 2 && c.subsumed >= 5; },
         false,
         {2, 4, 5, 6, 8, 9, 10, 11, 12}},
        // Parity on the complete graph of four vertices, charges odd: the
        // XORs of three merge as their shared variables go (the formula
        // allowed to grow, as in the later rounds), and elimination alone
        // refutes.
        {"parity_refuted_by_elimination",
         kElimination,
         {6,
          {{1, 2, 3},
           {1, -2, -3},
           {-1, 2, -3},
           {-1, -2, 3},
           {-1, 4, 5},
           {-1, -4, -5},
           {1, 4, -5},
           {1, -4, 5},
           {-2, 4, 6},
           {-2, -4, -6},
           {2, 4, -6},
           {2, -4, 6},
           {-3, 5, 6},
           {-3, -5, -6},
           {3, 5, -6},
           {3, -5, 6}},
          ""},
         [](const Counts& c) { return c.eliminated >= 1; },
         true,
         {},
         1},
        // Units propagate before any step: 1, then 2 from (-1 2), then (-2 3 4)
        // loses -2.
        {"root_units",
         only(false, false, false, false),
         {4, {{1}, {-1, 2}, {-2, 3, 4}, {-3, -4}}, ""},
         [](const Counts& c) { return c.units == 2; },
         false},
    };
}

TEST(SimplifySteps, EachStepDoesItsWorkAndKeepsTheFormula) {
    for (const StepCase& c : stepCases()) {
        const Outcome outcome =
            simplifyAlone(c.formula, c.steps, Keeping{c.frozen, false, c.eliminationGrowth});
        EXPECT_EQ(judge(c.formula, outcome), "") << c.name;
        EXPECT_EQ(outcome.refuted, c.refuted) << c.name;
        EXPECT_TRUE(c.found(outcome.counts)) << c.name;
        for (int v : c.frozen) {
            EXPECT_EQ(std::count(outcome.removed.begin(), outcome.removed.end(), v), 0)
                << c.name << ": frozen " << v << " removed";
        }
    }
}

TEST(SimplifySteps, EliminatedAndSubstitutedVariablesAreReconstructed) {
    // After elimination of 1 the result no longer names it; every model of
    // the result must get a value for 1 that satisfies (1 2) and (-1 3).
    const Formula eliminated{3, {{1, 2}, {-1, 3}}, ""};
    const Outcome outcome = simplifyAlone(eliminated, kElimination);
    ASSERT_FALSE(outcome.removed.empty());
    EXPECT_EQ(judge(eliminated, outcome), "");

    const Formula equivalent{4, {{-1, 2}, {-2, 1}, {1, 3, 4}, {-2, -3}, {2, -4}}, ""};
    const Outcome substituted = simplifyAlone(equivalent, kEquivalences);
    ASSERT_EQ(substituted.removed, std::vector<int>{2});
    EXPECT_EQ(judge(equivalent, substituted), "");
    // The equivalence itself is gone, 2 is in no clause, and (2 -4) reads (1 -4).
    bool rewritten = false;
    for (const Clause& clause : substituted.clauses) {
        rewritten = rewritten || normalised({clause}) == normalised({{1, -4}});
    }
    EXPECT_TRUE(rewritten);
}

// ---------------------------------------------------------------------------
// Hyper-ternary resolution alone: which resolvents it adds, which clauses a
// binary resolvent takes the place of, and that the formula stays the same
// (judge: every clause left and every resolvent follows, every model of
// the result is one of the input, the proof checks by propagation).

struct TernaryCase {
    const char* name;
    Formula formula;
    std::vector<Clause> learned;  // given as redundant
    std::vector<Clause> resolvents;
    std::vector<Clause> irredundant;  // what is left of the input
};

std::vector<TernaryCase> ternaryCases() {
    return {
        {"ternary_resolvent",
         {4, {{1, 2, 3}, {-3, 2, 4}}, ""},
         {},
         {{1, 2, 4}},
         {{1, 2, 3}, {-3, 2, 4}}},
        {"four_literals_kept_out",
         {5, {{1, 2, 3}, {-3, 4, 5}}, ""},
         {},
         {},
         {{1, 2, 3}, {-3, 4, 5}}},
        {"tautologies_kept_out",
         {3, {{1, 2, 3}, {-1, -2, -3}}, ""},
         {},
         {},
         {{1, 2, 3}, {-1, -2, -3}}},
        {"present_clause_not_added_again",
         {4, {{1, 2, 3}, {-3, 2, 4}, {1, 2, 4}}, ""},
         {},
         {},
         {{1, 2, 3}, {-3, 2, 4}, {1, 2, 4}}},
        {"subsumed_by_a_present_binary",
         {4, {{1, 2, 3}, {-3, 2, 4}, {1, 4}}, ""},
         {},
         {},
         {{1, 2, 3}, {-3, 2, 4}, {1, 4}}},
        // (1 4) does not hold 2, the resolvent's rarest literal.
        {"subsumed_by_a_binary_without_the_rarest_literal",
         {6, {{1, 2, 3}, {-3, 2, 4}, {1, 4}, {1, 5}, {1, 6}, {4, 5}, {4, 6}}, ""},
         {},
         {},
         {{1, 2, 3}, {-3, 2, 4}, {1, 4}, {1, 5}, {1, 6}, {4, 5}, {4, 6}}},
        {"longer_clauses_do_not_resolve",
         {6, {{1, 2, 3}, {-3, 4, 5, 6}, {-3, 1}}, ""},
         {},
         {},
         {{1, 2, 3}, {-3, 4, 5, 6}, {-3, 1}}},
        // (1 2) takes the place of both antecedents and of (1 2 4).
        {"binary_resolvent_subsumes",
         {5, {{1, 2, 3}, {1, 2, -3}, {1, 2, 4}, {-1, 3, 4, 5}}, ""},
         {},
         {},
         {{1, 2}, {-1, 3, 4, 5}}},
        // Resolvents resolve in turn: (1 2 4) on 4 with (-4 2 5).
        {"resolvents_resolve_again",
         {5, {{1, 2, 3}, {-3, 2, 4}, {-4, 2, 5}}, ""},
         {},
         {{1, 2, 4}, {-3, 2, 5}, {1, 2, 5}},
         {{1, 2, 3}, {-3, 2, 4}, {-4, 2, 5}}},
        // From learned antecedents (implied: 5 and 6 are false) the binary
        // stays learned ...
        {"learned_binary_from_learned",
         {6, {{1, 2, 5, 6}, {-5, 3}, {-5, -3}, {-6, 4}, {-6, -4}}, ""},
         {{1, 2, 3}, {1, 2, -3}},
         {{1, 2}},
         {{1, 2, 5, 6}, {-5, 3}, {-5, -3}, {-6, 4}, {-6, -4}}},
        // ... and takes the place of an input clause as an input clause.
        {"binary_replacing_an_input_clause",
         {4, {{1, 2, 3}, {1, 4}}, ""},
         {{1, 2, -3}},
         {},
         {{1, 2}, {1, 4}}},
    };
}

std::vector<Clause> sortedClauses(const std::vector<Clause>& clauses) {
    std::vector<Clause> sorted = normalised(clauses);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

TEST(SimplifySteps, TernaryResolutionAddsTheShortResolventsOnly) {
    for (const TernaryCase& c : ternaryCases()) {
        Keeping keeping;
        keeping.redundant = c.learned;
        const Outcome outcome = simplifyAlone(c.formula, kTernary, keeping);
        Formula withLearned = c.formula;
        for (const Clause& clause : c.learned) withLearned.clauses.push_back(clause);
        EXPECT_EQ(judge(withLearned, outcome), "") << c.name;
        EXPECT_FALSE(outcome.refuted) << c.name;
        EXPECT_EQ(sortedClauses(outcome.clauses), sortedClauses(c.irredundant)) << c.name;
        std::vector<Clause> resolvents;
        for (std::size_t i = 0; i < outcome.redundant.size(); ++i) {
            const std::uint64_t tag = outcome.redundantTags[i];
            if (tag == 1) continue;  // a learned clause given
            EXPECT_EQ(tag,
                      outcome.redundant[i].size() == 2 ? kBinaryResolventTag : kTernaryResolventTag)
                << c.name << ": " << clauseText(outcome.redundant[i]);
            resolvents.push_back(outcome.redundant[i]);
        }
        EXPECT_EQ(sortedClauses(resolvents), sortedClauses(c.resolvents)) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Random formulas, brute-forced

// A random circuit: inputs 1..5, then each variable the AND, OR, XOR,
// equivalence or if-then-else of earlier ones, in the clauses that define
// it, and a few random clauses over the whole as constraints.  Gates for
// elimination to find, beside the clauses that use them.
Formula randomCircuit(Rng& rng, int varCount) {
    Formula f;
    f.varCount = varCount;
    f.name = "circuit";
    const auto earlier = [&](int v) {
        const int u = rng.between(1, v - 1);
        return rng.chance(50) ? u : -u;
    };
    for (int v = 6; v <= varCount; ++v) {
        const int a = earlier(v), b = earlier(v), c = earlier(v);
        if (std::abs(a) == std::abs(b) || std::abs(a) == std::abs(c) ||
            std::abs(b) == std::abs(c)) {
            f.clauses.push_back({-v, a});
            f.clauses.push_back({v, -a});
            continue;
        }
        switch (rng.between(0, 3)) {
            case 0:  // v = a & b
                f.clauses.insert(f.clauses.end(), {{-v, a}, {-v, b}, {v, -a, -b}});
                break;
            case 1:  // v = a | b | c
                f.clauses.insert(f.clauses.end(), {{v, -a}, {v, -b}, {v, -c}, {-v, a, b, c}});
                break;
            case 2:  // v = a xor b
                f.clauses.insert(f.clauses.end(),
                                 {{-v, a, b}, {-v, -a, -b}, {v, -a, b}, {v, a, -b}});
                break;
            default:  // v = a ? b : c
                f.clauses.insert(f.clauses.end(),
                                 {{-v, -a, b}, {-v, a, c}, {v, -a, -b}, {v, a, -c}});
                break;
        }
    }
    for (int k = rng.between(2, 6); k > 0; --k) {
        const int a = rng.between(1, varCount), b = rng.between(1, varCount);
        if (a == b) continue;
        f.clauses.push_back({rng.chance(50) ? a : -a, rng.chance(50) ? b : -b});
    }
    return f;
}

std::vector<Formula> smallFormulas() {
    std::vector<Formula> formulas;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        Rng rng(formulaSeed(78, seed));
        formulas.push_back(randomCircuit(rng, 14));
    }
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        Rng rng(formulaSeed(77, seed));
        switch (seed % 4) {
            case 0:
                formulas.push_back(randomKSat(rng, 10, rng.between(20, 50), 3));
                break;
            case 1:
                formulas.push_back(randomMixedLengths(rng, 11, rng.between(15, 40), 4));
                break;
            case 2:
                formulas.push_back(implicationChains(rng, 12, rng.between(10, 24), 1, 4));
                break;
            default:
                formulas.push_back(parityChains(rng, 5, 2, rng.chance(50), true));
                break;
        }
    }
    return formulas;
}

TEST(SimplifySteps, RandomSmallFormulasUnderEveryStep) {
    const std::vector<Formula> formulas = smallFormulas();
    const std::vector<std::pair<const char*, Steps>> runs = {{"probing", kProbing},
                                                             {"equivalences", kEquivalences},
                                                             {"subsumption", kSubsumption},
                                                             {"elimination", kElimination},
                                                             {"ternary", kTernary},
                                                             {"all", kAll},
                                                             {"all with ternary", kAllWithTernary}};
    long long circuitGates = 0;
    for (const Formula& formula : formulas) {
        ASSERT_LE(formula.varCount, 16);
        for (const auto& run : runs) {
            const Outcome outcome = simplifyAlone(formula, run.second);
            EXPECT_EQ(judge(formula, outcome), "") << run.first << " on " << formula.name << "\n"
                                                   << toDimacs(formula);
            if (formula.name == "circuit") circuitGates += outcome.counts.gates;
        }
        // Elimination that may grow the formula, as in the later rounds.
        Keeping growing;
        growing.eliminationGrowth = 16;
        for (const Steps& steps : {kElimination, kAll}) {
            const Outcome outcome = simplifyAlone(formula, steps, growing);
            EXPECT_EQ(judge(formula, outcome), "")
                << "growing elimination on " << formula.name << "\n"
                << toDimacs(formula);
        }
    }
    // The circuits are there for their gates: elimination must use some.
    EXPECT_GT(circuitGates, 0);
}

// For incremental use: a third of the variables frozen, none removed; and
// with the removed clauses kept in the proof, every clause that a removed
// variable takes back with it is there already, so that the proof checks
// it again, literal by literal, by unit propagation alone.
TEST(SimplifySteps, FrozenVariablesStayAndRestoredClausesCheckInTheProof) {
    std::size_t restored = 0;
    for (const Formula& formula : smallFormulas()) {
        Keeping keeping;
        for (int v = 3; v <= formula.varCount; v += 3) keeping.frozen.push_back(v);
        keeping.removedInProof = true;
        const Outcome outcome = simplifyAlone(formula, kAll, keeping);
        EXPECT_EQ(judge(formula, outcome), "") << formula.name << "\n" << toDimacs(formula);
        for (int v : keeping.frozen) {
            EXPECT_EQ(std::count(outcome.removed.begin(), outcome.removed.end(), v), 0)
                << formula.name << ": frozen " << v << " removed";
        }
        if (outcome.refuted) continue;
        std::string proof = outcome.proof;
        for (const Clause& clause : outcome.restoreAll()) {
            ASSERT_FALSE(clause.empty());
            for (int lit : clause) proof += std::to_string(lit) + " ";
            proof += "0\n";
            ++restored;
        }
        const DratResult result = checkDrat(formula.varCount, formula.clauses, proof);
        EXPECT_EQ(result.failedLemma, result.lemmas + 1)
            << formula.name << ": " << result.describe();
        EXPECT_EQ(result.ratLemmas, 0u) << formula.name;
    }
    EXPECT_GT(restored, 24u);
}

// ---------------------------------------------------------------------------
// Through the facade

struct FacadeRun {
    Status status = Status::Unknown;
    std::vector<int> model;
    std::string proof;
    brelmox::Simplification report;
    long long conflicts = 0;
};

// `incremental`: the clauses one by one, on the path of several solves
// (which simplifies at its first solve without trying the formula first).
// `tryFirst` false: simplified at once, as the library's cube solves are.
FacadeRun solveModern(const Formula& formula, bool simplify, bool incremental = false,
                      bool tryFirst = true) {
    FacadeRun run;
    std::ostringstream text;
    {
        ProofWriter proof(text, ProofFormat::Binary);
        Solver solver;
        solver.setSearch(Search::Modern);
        solver.setSimplify(simplify);
        if (!tryFirst) brelmox::LibraryAccess::skipTrial(solver);
        if (incremental) {
            for (const Clause& clause : formula.clauses) solver.addClause(clause);
        } else {
            solver.addClauses(formula.varCount, formula.clauses);
        }
        solver.attachProof(&proof);
        run.status = solver.solve();
        if (run.status == Status::Satisfiable) solver.model(run.model);
        run.report = solver.simplification();
        run.conflicts = solver.statistics().conflicts;
    }
    run.proof = text.str();
    return run;
}

// The conflicts of the search that tries a formula before it is simplified.
long long tryLength() {
    return brelmox::modern::ModernSolver().trialConflicts;
}

// Most are answered by the try before the simplification; the random ones
// of 200 variables at the threshold are one satisfiable, one not, as
// minisat finds.
std::vector<Formula> facadeFormulas() {
    std::vector<Formula> formulas;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        Rng rng(formulaSeed(91, seed));
        formulas.push_back(randomKSat(rng, 50, 215, 3));
        formulas.push_back(implicationChains(rng, 120, 150, 2, 60));
        formulas.push_back(parityChains(rng, 24, 2, seed % 2 == 0, true));
    }
    formulas.push_back(pigeonhole(5, 4));
    for (std::uint64_t seed : {11, 15}) {
        Rng rng(formulaSeed(92, seed));
        formulas.push_back(randomKSat(rng, 200, 852, 3));
    }
    return formulas;
}

TEST(SimplifyFacade, ModelsAndProofsHoldWithAndWithoutSimplification) {
    int refuted = 0, satisfied = 0, simplifiedSatisfied = 0, simplifiedRefuted = 0;
    struct Path {
        bool simplify, tryFirst;
    };
    for (const Formula& formula : facadeFormulas()) {
        for (Path path : {Path{true, true}, Path{true, false}, Path{false, false}}) {
            const bool simplify = path.simplify;
            const FacadeRun run = solveModern(formula, simplify, false, path.tryFirst);
            ASSERT_NE(run.status, Status::Unknown) << formula.name;
            // A formula refuted while it is given is not simplified, nor
            // one that the try before the simplification answered.
            const bool answeredFirst = path.tryFirst && run.conflicts < tryLength();
            if (!simplify || run.status == Status::Satisfiable) {
                EXPECT_EQ(run.report.ran, simplify && !answeredFirst) << formula.name;
            }
            if (run.status == Status::Satisfiable) {
                ++satisfied;
                simplifiedSatisfied += run.report.ran;
                EXPECT_EQ(checkModelLiterals(formula.clauses, run.model), "") << formula.name;
            } else {
                ++refuted;
                simplifiedRefuted += run.report.ran;
                const DratResult result = checkDrat(formula.varCount, formula.clauses, run.proof);
                EXPECT_TRUE(result.valid) << formula.name << ": " << result.describe();
            }
        }
    }
    // Both answers occur, with and without simplification, so all checks ran.
    EXPECT_GT(refuted, 0);
    EXPECT_GT(satisfied, 0);
    EXPECT_GT(simplifiedSatisfied, 0);
    EXPECT_GT(simplifiedRefuted, 0);
}

TEST(SimplifyFacade, ReportsWhatItRemoved) {
    // A chain of equivalences and an eliminable tail, on the path where the
    // formula is simplified before any search.
    const Formula formula{5, {{-1, 2}, {-2, 1}, {2, 3}, {-3, 4}, {-4, 5, 1}, {-5, -3}}, ""};
    const FacadeRun run = solveModern(formula, true, true);
    ASSERT_EQ(run.status, Status::Satisfiable);
    EXPECT_EQ(checkModelLiterals(formula.clauses, run.model), "");
    EXPECT_TRUE(run.report.ran);
    EXPECT_GE(run.report.substitutedVariables + run.report.eliminatedVariables, 1);
    EXPECT_EQ(run.report.clausesBefore, 6);
    EXPECT_LT(run.report.clausesAfter, run.report.clausesBefore);
}

// Random three-literal clauses over 1..varCount that the planted
// assignment (variable v true when v is odd) satisfies.
Formula plantedThreeSat(Rng& rng, int varCount, int clauseCount) {
    Formula formula{varCount, {}, "planted 3-SAT"};
    while (int(formula.clauses.size()) < clauseCount) {
        Clause clause;
        while (clause.size() < 3) {
            const int v = rng.between(1, varCount);
            if (std::find(clause.begin(), clause.end(), v) != clause.end() ||
                std::find(clause.begin(), clause.end(), -v) != clause.end()) {
                continue;
            }
            clause.push_back(rng.chance(50) ? v : -v);
        }
        const auto plantedTrue = [](int lit) { return (lit > 0) == (std::abs(lit) % 2 == 1); };
        if (std::none_of(clause.begin(), clause.end(), plantedTrue)) clause[0] = -clause[0];
        formula.clauses.push_back(clause);
    }
    return formula;
}

// The store goes to the simplifier a part at a time, each part given back
// once copied: a clause lost, doubled or garbled at a part's border shows in
// the count the simplifier took or in the model.  The formula is too large
// for the try before the simplification.
TEST(SimplifyFacade, AFormulaOfManyPartsReachesTheSimplifierWhole) {
    const int clauses = int(brelmox::modern::ModernSolver::kTrialLimit / 4) + 1000;
    Rng rng(formulaSeed(17, 1));
    const Formula formula = plantedThreeSat(rng, clauses / 3, clauses);
    const FacadeRun run = solveModern(formula, true);
    ASSERT_EQ(run.status, Status::Satisfiable);
    EXPECT_EQ(checkModelLiterals(formula.clauses, run.model), "");
    EXPECT_TRUE(run.report.ran);
    EXPECT_EQ(run.report.clausesBefore, clauses);
}

// Clauses live in blocks of words; the hand-over frees each block once
// nothing in it is left to give.  Over several blocks, with redundant
// clauses among the others, clauses shortened in their place, deleted ones
// and one clause longer than a block, every clause left comes out once, the
// irredundant ones first, each kind in the order given, with its tag.
TEST(SimplifierStore, HandsOverEveryClauseOnceInOrderAcrossBlocks) {
    constexpr int kVariables = (1 << 18) + 100;
    Rng rng(formulaSeed(23, 1));
    struct Given {
        Clause clause;
        bool redundant;
        std::uint64_t tag;
    };
    std::vector<Given> given;
    Clause longest;
    for (int v = 1; v <= kVariables; ++v) longest.push_back(v);
    given.push_back({longest, false, 0});
    for (int i = 0; i < 150000; ++i) {
        Clause clause;
        while (clause.size() < 3) {
            const int v = rng.between(1, kVariables);
            if (std::find(clause.begin(), clause.end(), v) == clause.end() &&
                std::find(clause.begin(), clause.end(), -v) == clause.end()) {
                clause.push_back(rng.chance(50) ? v : -v);
            }
        }
        const bool namesOne = std::find(clause.begin(), clause.end(), 1) != clause.end() ||
                              std::find(clause.begin(), clause.end(), -1) != clause.end();
        if (i % 1000 == 0 && !namesOne)
            clause[0] = rng.chance(50) ? 1 : -1;  // shortened or satisfied
        const bool redundant = i % 7 == 3;
        // A tag of 0 is a redundant clause given without one.
        const std::uint64_t tag =
            redundant && i != 10 ? (std::uint64_t(0xF0000000u + unsigned(i)) << 32) | unsigned(i)
                                 : 0;
        given.push_back({clause, redundant, tag});
    }
    // Under the unit -1 a clause with -1 is satisfied and one with 1 loses it.
    std::vector<Given> expected;
    for (const Given& g : given) {
        if (std::find(g.clause.begin(), g.clause.end(), -1) != g.clause.end()) continue;
        Given kept = g;
        kept.clause.erase(std::remove(kept.clause.begin(), kept.clause.end(), 1),
                          kept.clause.end());
        expected.push_back(kept);
    }
    std::stable_partition(expected.begin(), expected.end(),
                          [](const Given& g) { return !g.redundant; });

    Steps none;
    none.probing = none.equivalences = none.subsumption = none.elimination = false;
    Simplifier simplifier(unsigned(kVariables), nullptr, kEffort, none);
    const Lit unit = toLit(-1);
    simplifier.addClause(&unit, 1);
    std::vector<Lit> lits;
    for (const Given& g : given) {
        lits.clear();
        for (int lit : g.clause) lits.push_back(toLit(lit));
        if (g.redundant) {
            simplifier.addRedundantClause(lits.data(), lits.size(), g.tag);
        } else {
            simplifier.addClause(lits.data(), lits.size());
        }
    }
    simplifier.run();
    ASSERT_FALSE(simplifier.refuted());
    std::vector<Given> handed;
    const auto take = [&](const Lit* taken, std::size_t size, bool redundant, std::uint64_t tag) {
        Clause clause;
        for (std::size_t i = 0; i < size; ++i) clause.push_back(toDimacs(taken[i]));
        handed.push_back({clause, redundant, tag});
    };
    simplifier.handOverClauses(
        [&](const Lit* taken, std::size_t size) { take(taken, size, false, 0); },
        [&](const Lit* taken, std::size_t size, std::uint64_t tag) {
            take(taken, size, true, tag);
        });
    ASSERT_EQ(handed.size(), expected.size());
    for (std::size_t i = 0; i < handed.size(); ++i) {
        ASSERT_EQ(handed[i].clause, expected[i].clause) << "clause " << i;
        ASSERT_EQ(handed[i].redundant, expected[i].redundant) << "clause " << i;
        ASSERT_EQ(handed[i].tag, expected[i].tag) << "clause " << i;
    }
    // Nothing is left to hand over twice.
    std::size_t left = 0;
    simplifier.forEachClause([&](const Lit*, std::size_t) { ++left; });
    EXPECT_EQ(left, 0u);
}

TEST(SimplifyFacade, TheSettingAndWhereItDoesNotApply) {
    Solver solver;
    EXPECT_TRUE(solver.simplify());
    solver.setSimplify(false);
    EXPECT_FALSE(solver.simplify());
    EXPECT_FALSE(solver.simplification().ran);

    // The classic search never simplifies.
    Solver classic;
    classic.addClauses(2, {{1, 2}, {-1, 2}});
    ASSERT_EQ(classic.solve(), Status::Satisfiable);
    EXPECT_FALSE(classic.simplification().ran);
    EXPECT_THROW(classic.setSimplify(false), std::logic_error);

    // The incremental path simplifies at its first solve; a later clause
    // names what it removed, which comes back.
    Solver incremental;
    incremental.setSearch(Search::Modern);
    incremental.addClause({1, 2});
    incremental.addClause({-1, 2});
    ASSERT_EQ(incremental.solve(), Status::Satisfiable);
    EXPECT_EQ(incremental.value(2), 2);
    EXPECT_TRUE(incremental.simplification().ran);
    incremental.addClause({-2});
    EXPECT_EQ(incremental.solve(), Status::Unsatisfiable);  // (1 2) (-1 2) (-2)
    EXPECT_THROW(incremental.setSimplify(false), std::logic_error);
}

}  // namespace
