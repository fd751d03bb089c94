// The tests' DRAT checker, judged three ways, in both of its modes: proofs
// that cadical writes (deletions included) verify; small hand-made proofs
// show each rule (RUP, RAT on the first literal only, deletions, the empty
// clause); and mutated proofs (of cadical, of the brelmox program, by hand)
// are rejected at the lemma that a second, naive checker names.  The naive
// checker rescans every clause until nothing changes, shares nothing with the
// checker under test but the rules, and is only fast enough for tiny
// formulas.  Forward checking must name the naive checker's first failing
// lemma; backward checking may accept a proof whose failing lemmas the
// refutation never uses, and then the lemmas it checked must be a refutation
// the naive checker accepts on their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/DratChecker.h"
#include "support/Formula.h"
#include "support/ProofRun.h"
#include "support/Run.h"

namespace {

// ---- The naive checker

// Values by variable: 1 true, -1 false, 0 unassigned.
using Values = std::map<int, int>;

int valueOf(const Values& values, int lit) {
    auto found = values.find(std::abs(lit));
    if (found == values.end()) return 0;
    return lit > 0 ? found->second : -found->second;
}

// Assumes `assumed`, then applies every unit clause until none is left;
// true on a falsified clause.  `values` receives the fixpoint.
bool propagatesToConflict(const std::vector<Clause>& clauses, const Clause& assumed,
                          Values& values) {
    values.clear();
    for (int lit : assumed) {
        if (valueOf(values, lit) < 0) return true;
        values[std::abs(lit)] = lit > 0 ? 1 : -1;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (const Clause& clause : clauses) {
            int open = 0, unit = 0;
            bool satisfied = false;
            for (int lit : clause) {
                const int value = valueOf(values, lit);
                if (value > 0) satisfied = true;
                if (value == 0) ++open, unit = lit;
            }
            if (satisfied) continue;
            if (open == 0) return true;
            if (open == 1) {
                values[std::abs(unit)] = unit > 0 ? 1 : -1;
                changed = true;
            }
        }
    }
    return false;
}

bool naiveRup(const std::vector<Clause>& clauses, const Clause& lemma) {
    Clause negated;
    for (int lit : lemma) negated.push_back(-lit);
    Values values;
    return propagatesToConflict(clauses, negated, values);
}

bool isTautology(const Clause& clause) {
    for (int lit : clause) {
        if (std::find(clause.begin(), clause.end(), -lit) != clause.end()) return true;
    }
    return false;
}

bool naiveRat(const std::vector<Clause>& clauses, const Clause& lemma) {
    if (lemma.empty()) return false;
    const int pivot = lemma[0];
    for (const Clause& other : clauses) {
        if (std::find(other.begin(), other.end(), -pivot) == other.end()) continue;
        Clause resolvent = lemma;
        for (int lit : other) {
            if (lit != -pivot) resolvent.push_back(lit);
        }
        if (!isTautology(resolvent) && !naiveRup(clauses, resolvent)) return false;
    }
    return true;
}

Clause sortedSet(Clause lits) {
    std::sort(lits.begin(), lits.end());
    lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
    return lits;
}

// A deletion as the checkers apply it: nothing once the clauses propagate
// to a conflict, and never of a clause that is unit or false under the root
// assignment.
void applyNaiveDeletion(std::vector<Clause>& clauses, const Clause& deleted) {
    Values root;
    if (propagatesToConflict(clauses, {}, root)) return;
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        if (sortedSet(clauses[i]) != sortedSet(deleted)) continue;
        int nonFalse = 0;
        for (int lit : clauses[i]) nonFalse += valueOf(root, lit) >= 0;
        if (nonFalse >= 2) clauses.erase(clauses.begin() + long(i));
        return;
    }
}

// 0 when the proof is valid, else the position the checker must report.
std::size_t naiveFailure(const std::vector<Clause>& formula, const std::vector<DratStep>& steps) {
    std::vector<Clause> clauses = formula;
    std::size_t position = 0;
    for (const DratStep& step : steps) {
        if (step.deletion) {
            applyNaiveDeletion(clauses, step.lits);
            continue;
        }
        ++position;
        if (!naiveRup(clauses, step.lits) && !naiveRat(clauses, step.lits)) return position;
        if (step.lits.empty()) return 0;
        clauses.push_back(step.lits);
    }
    return position + 1;
}

// The positions of every lemma that does not follow at its point, up to the
// first empty clause; each lemma, failing or not, joins the clauses after
// its check, as a backward checker's database holds them all.
std::vector<std::size_t> naiveFailures(const std::vector<Clause>& formula,
                                       const std::vector<DratStep>& steps) {
    std::vector<std::size_t> failures;
    std::vector<Clause> clauses = formula;
    std::size_t position = 0;
    for (const DratStep& step : steps) {
        if (step.deletion) {
            applyNaiveDeletion(clauses, step.lits);
            continue;
        }
        ++position;
        if (!naiveRup(clauses, step.lits) && !naiveRat(clauses, step.lits)) {
            failures.push_back(position);
        }
        if (step.lits.empty()) break;
        clauses.push_back(step.lits);
    }
    return failures;
}

// The lemmas at `positions` (1-based among the additions), then the empty
// clause: the refutation a backward check says it checked.
std::vector<DratStep> lemmasAt(const std::vector<DratStep>& steps,
                               const std::vector<std::size_t>& positions) {
    std::vector<DratStep> kept;
    std::size_t position = 0;
    for (const DratStep& step : steps) {
        if (step.deletion) continue;
        ++position;
        if (std::binary_search(positions.begin(), positions.end(), position)) kept.push_back(step);
    }
    kept.push_back(DratStep());
    return kept;
}

// ---- Proofs to mutate

struct SmallProof {
    std::string name;
    int varCount = 0;
    std::vector<Clause> formula;
    std::vector<DratStep> steps;
    // Pigeonhole clauses make every lemma of a hand-made proof RAT as well,
    // so that no single drop or flip breaks it; the checkers must still agree.
    bool everyMutationMayStayValid = false;
};

void PrintTo(const SmallProof& proof, std::ostream* os) {
    *os << proof.name;
}

DratStep addition(Clause lits) {
    DratStep step;
    step.lits = std::move(lits);
    return step;
}

// Three pigeons in two holes (variable 2i - 1 + j: pigeon i in hole j),
// refuted by hand in five lemmas.
SmallProof threePigeons() {
    const Formula formula = pigeonhole(3, 2);
    SmallProof proof{"hand-pigeonhole-3-2", formula.varCount, formula.clauses, {}, true};
    for (Clause lemma : std::vector<Clause>{{-1, -4}, {-1}, {-2, -3}, {-2}, {}}) {
        proof.steps.push_back(addition(lemma));
    }
    return proof;
}

// cadical's text proof of a formula, or nothing when cadical is missing.
bool cadicalProof(SmallProof& proof) {
    if (cadicalPath().empty()) return false;
    TempFile cnf(toDimacs({proof.varCount, proof.formula, proof.name}));
    const std::string proofPath = cnf.path() + ".drat";
    if (runCadicalWithProof(cnf.path(), proofPath, true) != 20) return false;
    const ParsedDrat parsed = parseDrat(readFile(proofPath), DratFormat::Text);
    std::remove(proofPath.c_str());
    if (!parsed.error.empty()) return false;
    proof.steps = parsed.steps;
    return true;
}

// The text proof of the brelmox program, which has no deletions.
bool brelmoxProof(SmallProof& proof) {
    TempFile cnf(toDimacs({proof.varCount, proof.formula, proof.name}));
    TempFile proofFile("", "proof.drat");
    if (runBrelmox({"--proof=" + proofFile.path(), cnf.path()}).exitCode != 20) return false;
    const ParsedDrat parsed = parseDrat(readFile(proofFile.path()), DratFormat::Text);
    if (!parsed.error.empty()) return false;
    proof.steps = parsed.steps;
    return true;
}

std::vector<SmallProof> smallProofs() {
    std::vector<SmallProof> proofs = {threePigeons()};
    for (int seed = 1, found = 0; seed <= 40 && found < 2; ++seed) {
        Rng rng(formulaSeed(1205, std::uint64_t(seed)));
        const Formula random = randomKSat(rng, 16, 90, 3);
        SmallProof proof{"brelmox-3sat-16-" + std::to_string(seed), 16, random.clauses, {}};
        if (brelmoxProof(proof) && proof.steps.size() >= 4) proofs.push_back(proof), ++found;
    }
    const Formula hole = pigeonhole(4, 3);
    SmallProof pigeons{"pigeonhole-4-3", hole.varCount, hole.clauses, {}};
    if (cadicalProof(pigeons)) proofs.push_back(pigeons);
    for (int seed = 1, found = 0; seed <= 40 && found < 2; ++seed) {
        Rng rng(formulaSeed(1202, std::uint64_t(seed)));
        const Formula random = randomKSat(rng, 20, 110, 3);
        SmallProof proof{"3sat-20-" + std::to_string(seed), 20, random.clauses, {}};
        if (cadicalProof(proof) && proof.steps.size() >= 4) proofs.push_back(proof), ++found;
    }
    return proofs;
}

std::size_t additions(const std::vector<DratStep>& steps) {
    return std::size_t(
        std::count_if(steps.begin(), steps.end(), [](const DratStep& s) { return !s.deletion; }));
}

DratResult checkSteps(const SmallProof& proof, const std::vector<DratStep>& steps, DratMode mode) {
    ParsedDrat parsed;
    parsed.steps = steps;
    return checkDratSteps(proof.varCount, proof.formula, parsed, nullptr, mode);
}

class Mutation : public ::testing::TestWithParam<SmallProof> {
  protected:
    // Both modes agree with the naive checker on a (mutated) proof: forward
    // checking names its first failing lemma; backward checking fails only
    // at a lemma that fails there too, and accepts only with a core that the
    // naive checker accepts as a refutation on its own.
    void expectAgreement(const std::vector<DratStep>& steps, const std::string& what,
                         std::size_t* invalidCount) {
        const SmallProof& proof = GetParam();
        const std::size_t expected = naiveFailure(proof.formula, steps);
        const DratResult forward = checkSteps(proof, steps, DratMode::Forward);
        EXPECT_EQ(forward.valid, expected == 0) << what << ": " << forward.describe();
        EXPECT_EQ(forward.failedLemma, expected) << what << ": " << forward.describe();
        if (expected != 0) ++*invalidCount;

        const DratResult backward = checkSteps(proof, steps, DratMode::Backward);
        if (expected == 0) {
            EXPECT_TRUE(backward.valid) << what << ": " << backward.describe();
        }
        if (!backward.valid) {
            const std::vector<std::size_t> failures = naiveFailures(proof.formula, steps);
            const bool refutes = std::any_of(steps.begin(), steps.end(), [](const DratStep& s) {
                return !s.deletion && s.lits.empty();
            });
            if (refutes) {
                EXPECT_NE(std::find(failures.begin(), failures.end(), backward.failedLemma),
                          failures.end())
                    << what
                    << ": backward checking rejects a lemma that follows: " << backward.describe();
            } else {
                EXPECT_EQ(backward.failedLemma, expected) << what << ": " << backward.describe();
            }
        } else {
            EXPECT_EQ(naiveFailure(proof.formula, lemmasAt(steps, backward.core)), 0u)
                << what
                << ": the lemmas checked backward are no refutation: " << backward.describe();
        }
    }
};

TEST_P(Mutation, TheUnmutatedProofIsValid) {
    const SmallProof& proof = GetParam();
    ASSERT_EQ(naiveFailure(proof.formula, proof.steps), 0u);
    for (DratMode mode : {DratMode::Forward, DratMode::Backward}) {
        const DratResult result = checkSteps(proof, proof.steps, mode);
        EXPECT_TRUE(result.valid) << result.describe();
        EXPECT_EQ(result.lemmas, additions(proof.steps)) << result.describe();
        EXPECT_LE(result.checkedLemmas, result.lemmas) << result.describe();
    }
}

TEST_P(Mutation, ADroppedLemmaThatIsNeededLaterIsFound) {
    const std::vector<DratStep>& steps = GetParam().steps;
    std::size_t invalid = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].deletion || steps[i].lits.empty()) continue;
        std::vector<DratStep> mutated = steps;
        mutated.erase(mutated.begin() + long(i));
        expectAgreement(mutated, "step " + std::to_string(i) + " dropped", &invalid);
    }
    if (!GetParam().everyMutationMayStayValid) {
        EXPECT_GT(invalid, 0u) << "no lemma was needed";
    }
}

TEST_P(Mutation, AFlippedLiteralIsFound) {
    const std::vector<DratStep>& steps = GetParam().steps;
    std::size_t invalid = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].deletion) continue;
        for (std::size_t k = 0; k < steps[i].lits.size(); ++k) {
            std::vector<DratStep> mutated = steps;
            mutated[i].lits[k] = -mutated[i].lits[k];
            expectAgreement(mutated,
                            "literal " + std::to_string(k) + " of step " + std::to_string(i),
                            &invalid);
        }
    }
    if (!GetParam().everyMutationMayStayValid) {
        EXPECT_GT(invalid, 0u) << "no flip broke the proof";
    }
}

TEST_P(Mutation, AMissingEmptyClauseIsFoundAfterTheLastLemma) {
    std::vector<DratStep> steps = GetParam().steps;
    while (!steps.back().lits.empty() || steps.back().deletion) steps.pop_back();
    steps.pop_back();
    std::size_t invalid = 0;
    expectAgreement(steps, "empty clause missing", &invalid);
    EXPECT_EQ(invalid, 1u);
    for (DratMode mode : {DratMode::Forward, DratMode::Backward}) {
        const DratResult result = checkSteps(GetParam(), steps, mode);
        EXPECT_EQ(result.failedLemma, additions(steps) + 1);
        EXPECT_EQ(result.message, "the proof ends without the empty clause");
    }
}

// Every cut of the binary proof before its last byte leaves a step
// unfinished or the empty clause out: the position is the number of
// additions complete in the cut, plus one.
TEST_P(Mutation, ATruncatedBinaryProofFailsAtTheCutLemma) {
    const SmallProof& proof = GetParam();
    const std::string bytes = encodeBinaryDrat(proof.steps);
    ASSERT_TRUE(checkDrat(proof.varCount, proof.formula, bytes, DratFormat::Binary).valid);
    std::size_t complete = 0;  // additions that end before the cut
    bool inAddition = false;
    bool stepStart = true;
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        for (DratMode mode : {DratMode::Forward, DratMode::Backward}) {
            const DratResult result = checkDrat(proof.varCount, proof.formula, bytes.substr(0, cut),
                                                DratFormat::Binary, nullptr, mode);
            EXPECT_FALSE(result.valid) << "cut at " << cut;
            EXPECT_EQ(result.failedLemma, complete + 1)
                << "cut at " << cut << ": " << result.describe();
        }
        // Walk the byte at `cut`, so that `complete` fits the next cut.
        const unsigned char byte = static_cast<unsigned char>(bytes[cut]);
        if (stepStart) {
            inAddition = byte == 'a';
            stepStart = false;
        } else if (byte == 0) {
            complete += inAddition;
            stepStart = true;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Small, Mutation, ::testing::ValuesIn(smallProofs()),
                         [](const ::testing::TestParamInfo<SmallProof>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---- Single rules

struct RuleCase {
    std::string name;
    int varCount;
    std::vector<Clause> formula;
    std::string proof;  // text DRAT
    bool valid;
    std::size_t failedLemma;
    std::size_t ratLemmas;
    std::size_t ignoredDeletions;
};

void PrintTo(const RuleCase& rule, std::ostream* os) {
    *os << rule.name;
}

const std::vector<Clause> kFourTwo = {{1, 2}, {-1, 2}, {1, -2}, {-1, -2}};

class Rule : public ::testing::TestWithParam<RuleCase> {};

std::string modeName(DratMode mode) {
    return mode == DratMode::Forward ? "forward" : "backward";
}

// Both modes give each verdict; the RAT lemmas are counted as forward
// checking meets them (backward checking counts only those it checks).
TEST_P(Rule, IsApplied) {
    const RuleCase& rule = GetParam();
    for (DratMode mode : {DratMode::Forward, DratMode::Backward}) {
        SCOPED_TRACE(modeName(mode));
        const DratResult result =
            checkDrat(rule.varCount, rule.formula, rule.proof, DratFormat::Text, nullptr, mode);
        EXPECT_EQ(result.valid, rule.valid) << result.describe();
        EXPECT_EQ(result.failedLemma, rule.failedLemma) << result.describe();
        if (mode == DratMode::Forward) {
            EXPECT_EQ(result.ratLemmas, rule.ratLemmas) << result.describe();
        }
        EXPECT_EQ(result.ignoredDeletions, rule.ignoredDeletions) << result.describe();
        // The same steps in binary give the same verdict.
        const DratResult binary =
            checkDrat(rule.varCount, rule.formula, encodeBinaryDrat(parseDrat(rule.proof).steps),
                      DratFormat::Binary, nullptr, mode);
        EXPECT_EQ(binary.valid, rule.valid) << binary.describe();
        EXPECT_EQ(binary.failedLemma, rule.failedLemma) << binary.describe();
    }
}

// Satisfiable with 1, 2 and 3 true: "-3" does not follow.
const std::vector<Clause> kThreeTrue = {{1, 2}, {-1, 2}, {1, -2}, {-1, -2, 3}};
// Unsatisfiable, not refuted by unit propagation, and "3" is RAT on 3 (the
// resolvent with (-3 4) is "4", which is RUP) but not RUP.
const std::vector<Clause> kRatThree = {{-4, -2}, {2, -4}, {4, -1}, {1, 4, -2},
                                       {-3, 4},  {1, -4}, {4, 2}};
std::vector<Clause> withClauses(std::vector<Clause> formula, const std::vector<Clause>& more) {
    formula.insert(formula.end(), more.begin(), more.end());
    return formula;
}

INSTANTIATE_TEST_SUITE_P(
    Drat, Rule,
    ::testing::Values(
        RuleCase{"rup_lemmas", 2, kFourTwo, "2 0\n0\n", true, 0, 0, 0},
        RuleCase{"not_rup_without_units", 2, kFourTwo, "0\n", false, 1, 0, 0},
        // 3 occurs nowhere: "3" is no RUP lemma but a RAT one on 3.
        RuleCase{"rat_on_a_fresh_literal", 3, kFourTwo, "3 0\n2 0\n0\n", true, 0, 1, 0},
        // "1 3" is neither RUP nor RAT on 1, only on 3; "3 1" is RAT on 3.
        RuleCase{"rat_only_on_the_first_literal", 3, {{-1, 2}}, "1 3 0\n", false, 1, 0, 0},
        RuleCase{"rat_on_the_first_literal", 3, {{-1, 2}}, "3 1 0\n", false, 2, 1, 0},
        // (-1 2) is the reason of the root literal 2: its deletion is
        // ignored, so "3" stays RUP.
        RuleCase{"deleting_a_root_unit_reason_is_ignored",
                 5,
                 {{1}, {-1, 2}, {-2, 3, 4}, {-2, 3, -4}, {-3, 5}, {-3, -5}},
                 "d -1 2 0\n3 0\n0\n",
                 true,
                 0,
                 0,
                 1},
        // Without the deleted clauses "-1" is no RUP lemma (and no RAT one).
        RuleCase{"deletion_takes_a_clause_away", 2, kFourTwo, "d -1 2 0\nd -1 -2 0\n-1 0\n", false,
                 1, 0, 0},
        RuleCase{"deleting_an_absent_clause_changes_nothing", 2, kFourTwo, "d 1 2 3 0\n2 0\n0\n",
                 true, 0, 0, 0},
        RuleCase{"no_empty_clause", 2, kFourTwo, "2 0\n", false, 2, 0, 0},
        RuleCase{"steps_after_the_empty_clause_are_not_read", 2, kFourTwo, "2 0\n0\n1 0\n", true, 0,
                 0, 0},
        RuleCase{"empty_clause_in_the_formula", 1, {{1}, {}}, "0\n", true, 0, 0, 0},
        RuleCase{"contradictory_units_refute_at_the_root", 1, {{1}, {-1}}, "0\n", true, 0, 0, 0},
        RuleCase{"comments_are_skipped", 2, kFourTwo, "c one\n2 0\nc two\n0\n", true, 0, 0, 0},
        RuleCase{"a_duplicate_literal_is_one_literal", 2, kFourTwo, "2 2 0\n0\n", true, 0, 0, 0},
        // "2" makes the formula false at the root, so the refutation uses
        // the wrong "-3" before it.
        RuleCase{"a_wrong_lemma_the_refutation_uses", 3, kThreeTrue, "-3 0\n2 0\n0\n", false, 1, 0,
                 0},
        // Without (1 -2) the root assignment after "2" is no conflict.
        RuleCase{"deleting_a_clause_the_empty_clause_needs", 2, kFourTwo, "d 1 -2 0\n2 0\n0\n",
                 false, 2, 0, 0},
        // Without (-1 2), "2" is neither RUP nor RAT, and it refutes.
        RuleCase{"deleting_a_clause_a_lemma_needs", 2, kFourTwo, "d -1 2 0\n2 0\n0\n", false, 1, 0,
                 0},
        RuleCase{"a_rat_lemma_the_refutation_uses", 4, kRatThree, "3 0\n0\n", true, 0, 1, 0},
        // With (-5 3), "5 3" is RAT on 3 but not on 5 (the resolvent "3" is
        // no RUP lemma); "3" then follows from it.
        RuleCase{"rat_on_the_second_literal_is_no_rat", 5, withClauses(kRatThree, {{-5, 3}}),
                 "5 3 0\n3 0\n0\n", false, 1, 0, 0},
        RuleCase{"the_same_lemma_with_its_pivot_first", 5, withClauses(kRatThree, {{-5, 3}}),
                 "3 5 0\n3 0\n0\n", true, 0, 1, 0}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

// ---- Deletions: found by their literals, in any order, one copy at a time

struct DeletionCase {
    std::string name;
    int varCount;
    std::vector<Clause> formula;
    std::string proof;  // text DRAT
    bool valid;
    std::size_t failedLemma;
    std::size_t deletions;         // applied
    std::size_t missingDeletions;  // of clauses not in the database
};

void PrintTo(const DeletionCase& deletion, std::ostream* os) {
    *os << deletion.name;
}

class Deletion : public ::testing::TestWithParam<DeletionCase> {};

TEST_P(Deletion, TakesAwayTheClauseItNames) {
    const DeletionCase& c = GetParam();
    const std::string binary = encodeBinaryDrat(parseDrat(c.proof).steps);
    for (DratMode mode : {DratMode::Forward, DratMode::Backward}) {
        for (const std::string* proof : {&c.proof, &binary}) {
            SCOPED_TRACE(modeName(mode) + (proof == &binary ? ", binary" : ", text"));
            const DratResult result =
                checkDrat(c.varCount, c.formula, *proof, DratFormat::Detect, nullptr, mode);
            EXPECT_EQ(result.valid, c.valid) << result.describe();
            EXPECT_EQ(result.failedLemma, c.failedLemma) << result.describe();
            EXPECT_EQ(result.deletions, c.deletions) << result.describe();
            EXPECT_EQ(result.missingDeletions, c.missingDeletions) << result.describe();
            EXPECT_EQ(result.ignoredDeletions, 0u) << result.describe();
        }
    }
}

// "-1" is RUP through (-1 2) and (-1 -2) alone.
const std::vector<Clause> kFourTwoTwice = withClauses(kFourTwo, {{-1, 2}});
// Without (-1 2) and (-1 -2), "-1" is RUP through the lemma "-1 -3" and the
// two clauses (-1 3 4) (-1 3 -4).
const std::vector<Clause> kLemmaNeeded = withClauses(kFourTwo, {{-1, 3, 4}, {-1, 3, -4}});

// A chain 1 -> 2 -> ... -> n -> -1, so that "-1" is RUP, and (1 x) (1 -x),
// so that "-1" refutes; beside them n clauses (b+i 2b+i 3b+i) that no lemma
// needs.  The proof deletes an absent clause first (the deletions' table of
// clauses is then built early), adds a lemma over each of the n clauses (so
// that the table grows while deletions use it), deletes them all, each
// lemma and clause with its literals in another order, then `links` of the
// chain (n: the last one, (-n -1)).
DeletionCase chainCase(std::string name, int n, std::vector<int> links) {
    const int base = 100 * ((n + 99) / 100);
    const int x = 4 * base + 1;
    DeletionCase c{std::move(name), x, {}, "d 1 2 3 4 0\n", links.empty(), 0, 0, 1};
    for (int i = 1; i < n; ++i) c.formula.push_back({-i, i + 1});
    c.formula.push_back({-n, -1});
    c.formula.push_back({1, x});
    c.formula.push_back({1, -x});
    for (int i = 1; i <= n; ++i) c.formula.push_back({base + i, 2 * base + i, 3 * base + i});
    for (int i = 1; i <= n; ++i) {
        c.proof += std::to_string(3 * base + i) + " " + std::to_string(-i) + " " +
                   std::to_string(base + i) + " " + std::to_string(2 * base + i) + " 0\n";
    }
    for (int i = n; i >= 1; --i) {
        c.proof += "d " + std::to_string(2 * base + i) + " " + std::to_string(base + i) + " " +
                   std::to_string(-i) + " " + std::to_string(3 * base + i) + " 0\n";
        c.proof += "d " + std::to_string(3 * base + i) + " " + std::to_string(2 * base + i) + " " +
                   std::to_string(base + i) + " 0\n";
    }
    for (int link : links) {
        c.proof += link == n
                       ? "d -1 " + std::to_string(-n) + " 0\n"
                       : "d " + std::to_string(link + 1) + " " + std::to_string(-link) + " 0\n";
    }
    c.proof += "-1 0\n0\n";
    c.deletions = 2 * std::size_t(n) + links.size();
    c.failedLemma = links.empty() ? 0 : std::size_t(n) + 1;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Drat, Deletion,
    ::testing::Values(DeletionCase{"literals_in_another_order", 2, kFourTwo,
                                   "d 2 -1 0\nd -2 -1 0\n-1 0\n", false, 1, 2, 0},
                      DeletionCase{"a_duplicate_literal_in_a_deletion", 2, kFourTwo,
                                   "d -1 2 -1 0\nd -1 -2 -2 0\n-1 0\n", false, 1, 2, 0},
                      DeletionCase{"one_of_two_copies_stays", 2, kFourTwoTwice,
                                   "d -1 2 0\n-1 0\n2 0\n0\n", true, 0, 1, 0},
                      DeletionCase{"two_deletions_take_both_copies", 2, kFourTwoTwice,
                                   "d -1 2 0\nd 2 -1 0\n-1 0\n", false, 1, 2, 0},
                      DeletionCase{"a_third_deletion_of_two_copies_is_missing", 2, kFourTwoTwice,
                                   "d -1 2 0\nd 2 -1 0\nd -1 2 0\n-1 0\n", false, 1, 2, 1},
                      DeletionCase{"a_deleted_lemma_is_gone", 4, kLemmaNeeded,
                                   "-1 -3 0\nd -3 -1 0\nd -1 2 0\nd -1 -2 0\n-1 0\n", false, 2, 3,
                                   0},
                      DeletionCase{"a_lemma_deleted_with_another_sign_stays", 4, kLemmaNeeded,
                                   "-1 -3 0\nd -1 3 0\nd -1 2 0\nd -1 -2 0\n-1 0\n2 0\n0\n", true,
                                   0, 2, 1},
                      DeletionCase{"a_shorter_clause_is_not_the_one_named", 3, kFourTwo,
                                   "d -1 2 3 0\nd -1 0\n-1 0\n2 0\n0\n", true, 0, 0, 2},
                      DeletionCase{"a_tautology_is_never_in_the_database", 2, kFourTwo,
                                   "d 1 -1 0\n2 0\n0\n", true, 0, 0, 1},
                      chainCase("many_deletions_keep_the_chain", 300, {}),
                      chainCase("many_deletions_and_a_link_of_the_chain", 300, {150}),
                      chainCase("many_deletions_and_the_last_link", 300, {300})),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return info.param.name; });

// ---- What backward checking checks

struct CoreCase {
    std::string name;
    int varCount;
    std::vector<Clause> formula;
    std::string proof;               // text DRAT
    const Clause* goal;              // nullptr: the empty clause
    std::size_t forwardFailedLemma;  // 0 when forward checking accepts
    std::vector<std::size_t> core;   // the lemmas backward checking checks
    std::size_t ratLemmas;           // of which RAT
};

void PrintTo(const CoreCase& core, std::ostream* os) {
    *os << core.name;
}

// A chain: "2" follows through (-1 2), "3" through (2 at the root and)
// (-2 3 7), (-2 3 -7), and the root assignment then conflicts.
const std::vector<Clause> kChain = {{1, 2},     {-1, 2},     {-2, 3, 7}, {-2, 3, -7},
                                    {-3, 4, 8}, {-3, 4, -8}, {-4, -2}};
const Clause kGoalNotOne = {-1};

class Core : public ::testing::TestWithParam<CoreCase> {};

TEST_P(Core, HoldsTheLemmasTheRefutationUses) {
    const CoreCase& c = GetParam();
    const DratResult backward =
        checkDrat(c.varCount, c.formula, c.proof, DratFormat::Text, c.goal, DratMode::Backward);
    ASSERT_TRUE(backward.valid) << backward.describe();
    EXPECT_EQ(backward.core, c.core) << backward.describe();
    EXPECT_EQ(backward.ratLemmas, c.ratLemmas) << backward.describe();
    EXPECT_EQ(backward.checkedLemmas, c.core.size() + (c.goal == nullptr)) << backward.describe();
    const DratResult forward =
        checkDrat(c.varCount, c.formula, c.proof, DratFormat::Text, c.goal, DratMode::Forward);
    EXPECT_EQ(forward.failedLemma, c.forwardFailedLemma) << forward.describe();
    EXPECT_EQ(forward.checkedLemmas, forward.lemmas) << forward.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Drat, Core,
    ::testing::Values(
        // "-3" is wrong, but the refutation needs only "2".
        CoreCase{"an_unused_wrong_lemma_is_not_checked",
                 4,
                 withClauses(kFourTwo, {{3, 4}}),
                 "-3 0\n2 0\n0\n",
                 nullptr,
                 1,
                 {2},
                 0},
        CoreCase{
            "an_unused_rat_lemma_is_not_checked", 3, kFourTwo, "3 0\n2 0\n0\n", nullptr, 0, {2}, 0},
        CoreCase{"a_used_rat_lemma_is_checked", 4, kRatThree, "3 0\n0\n", nullptr, 0, {1}, 1},
        // "2" already makes the root assignment conflict.
        CoreCase{"lemmas_after_the_refutation_are_not_checked",
                 3,
                 kFourTwo,
                 "2 0\n-2 0\n1 3 0\n0\n",
                 nullptr,
                 0,
                 {1},
                 0},
        // "2" is used as a root literal, by the check of "3" and by the
        // final conflict; "5" by nothing.
        CoreCase{"the_reasons_of_root_literals_are_checked",
                 8,
                 kChain,
                 "2 0\n5 0\n3 0\n0\n",
                 nullptr,
                 0,
                 {1, 3},
                 0},
        // "2" needs (-1 2), which the proof deletes after it.
        CoreCase{"a_deletion_is_undone_for_the_lemmas_before_it",
                 8,
                 kChain,
                 "2 0\nd -1 2 0\n3 0\n0\n",
                 nullptr,
                 0,
                 {1, 2},
                 0},
        CoreCase{"a_goal_marks_what_it_rests_on",
                 4,
                 {{-1, 2, 3}, {-1, 2, -3}, {-1, -2, 3}, {-1, -2, -3}},
                 "4 0\n-1 2 0\n",
                 &kGoalNotOne,
                 0,
                 {2},
                 0}),
    [](const ::testing::TestParamInfo<CoreCase>& info) { return info.param.name; });

// ---- Goals of refutations under assumptions

struct GoalCase {
    std::string name;
    int varCount;
    std::vector<Clause> formula;
    std::string proof;        // text DRAT
    std::vector<int> failed;  // the failed assumptions; the goal is their negation
    bool valid;
    std::size_t failedLemma;
};

void PrintTo(const GoalCase& goal, std::ostream* os) {
    *os << goal.name;
}

// Under the assumption 1, (2 3) (2 -3) (-2 3) (-2 -3) are refuted, but not by
// unit propagation alone: "-1 2" is the lemma that makes "-1" RUP.
const std::vector<Clause> kFourTwoUnderOne = {{-1, 2, 3}, {-1, 2, -3}, {-1, -2, 3}, {-1, -2, -3}};

class Goal : public ::testing::TestWithParam<GoalCase> {};

TEST_P(Goal, IsTheLastStep) {
    const GoalCase& goal = GetParam();
    const Clause clause = goalOfFailedAssumptions(goal.failed);
    DratResult result;
    for (DratMode mode : {DratMode::Backward, DratMode::Forward}) {
        SCOPED_TRACE(modeName(mode));
        result =
            checkDrat(goal.varCount, goal.formula, goal.proof, DratFormat::Text, &clause, mode);
        EXPECT_EQ(result.valid, goal.valid) << result.describe();
        EXPECT_EQ(result.failedLemma, goal.failedLemma) << result.describe();
    }
    // The naive checker's verdict on the goal when every lemma holds.
    if (result.failedLemma > 0 && result.failedLemma <= result.lemmas) return;
    std::vector<Clause> all = goal.formula;
    for (const DratStep& step : parseDrat(goal.proof).steps) all.push_back(step.lits);
    Clause negation;
    for (int lit : clause) negation.push_back(-lit);
    Values values;
    EXPECT_EQ(propagatesToConflict(all, negation, values), goal.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Drat, Goal,
    ::testing::Values(
        GoalCase{"implied_by_the_formula", 3, {{-1, 2}, {-3, -2}}, "", {1, 3}, true, 0},
        GoalCase{"not_implied", 3, {{-1, 2}, {-3, -2}}, "", {1}, false, 1},
        GoalCase{"implied_with_a_lemma", 3, kFourTwoUnderOne, "-1 2 0\n", {1}, true, 0},
        GoalCase{"not_implied_without_the_lemma", 3, kFourTwoUnderOne, "", {1}, false, 1},
        // "1" is neither RUP nor RAT ("2" would be RAT on 2).
        GoalCase{"a_wrong_lemma_fails_first", 3, kFourTwoUnderOne, "1 0\n-1 2 0\n", {1}, false, 1},
        GoalCase{"the_empty_clause_implies_every_goal", 2, kFourTwo, "2 0\n0\n", {1}, true, 0},
        // "4" is RAT on a variable the goal leaves alone; "1" would make the
        // goal true in a formula that does not imply it.
        GoalCase{"rat_off_the_goal", 4, kFourTwoUnderOne, "4 0\n-1 2 0\n", {1}, true, 0},
        GoalCase{"rat_on_a_goal_variable", 4, {{2, 3}}, "-1 0\n", {1}, false, 1},
        GoalCase{
            "no_failed_assumption_makes_the_empty_clause_the_goal", 2, kFourTwo, "", {}, false, 1},
        GoalCase{"the_empty_goal_follows_after_a_lemma", 2, kFourTwo, "2 0\n", {}, true, 0}),
    [](const ::testing::TestParamInfo<GoalCase>& info) { return info.param.name; });

// The command takes the failed assumptions and the mode as options.
TEST(CheckDratCommand, TakesTheGoalAndTheModeAsOptions) {
    TempFile cnf("p cnf 3 4\n-1 2 3 0\n-1 2 -3 0\n-1 -2 3 0\n-1 -2 -3 0\n");
    TempFile proof("-1 2 0\n", "proof.drat");
    struct Case {
        std::vector<std::string> options;
        int exitCode;
    };
    for (const Case& c :
         {Case{{"--failed=1"}, 0}, Case{{"--failed=1,-2", "--text"}, 0}, Case{{"--failed=2"}, 1},
          Case{{}, 1}, Case{{"--failed=1,x"}, 2}, Case{{"--failed=0"}, 2},
          Case{{"--failed=1", "--failed=1"}, 2}, Case{{"--failed=1", "--forward"}, 0},
          Case{{"--forward"}, 1}, Case{{"--forward", "--forward"}, 2}}) {
        std::vector<std::string> args = {cnf.path(), proof.path()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = runProgram(BRELMOX_CHECK_DRAT, args);
        std::string shown;
        for (const std::string& option : c.options) shown += option + " ";
        EXPECT_EQ(run.exitCode, c.exitCode) << shown << run.out << run.err;
        if (c.exitCode == 2) {
            EXPECT_NE(run.err.find("--failed="), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("--forward"), std::string::npos) << run.err;
        }
        if (c.exitCode == 0) {
            EXPECT_NE(run.out.find("s VERIFIED"), std::string::npos);
        }
    }
}

TEST(DratParser, ReportsWhereTextStopsMakingSense) {
    const DratResult result = checkDrat(2, kFourTwo, "2 0\n1 x 0\n", DratFormat::Text);
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(result.failedLemma, 2u);
    EXPECT_EQ(result.failedLine, 2u);
    EXPECT_NE(result.message.find("cannot be read"), std::string::npos) << result.message;

    const DratResult cut = checkDrat(2, kFourTwo, "2 0\n1 ", DratFormat::Text);
    EXPECT_EQ(cut.failedLemma, 2u) << cut.describe();
    EXPECT_NE(cut.message.find("truncated"), std::string::npos) << cut.message;
}

TEST(DratParser, DecodesTheBinaryExample) {
    const ParsedDrat parsed =
        parseDrat(std::string("a\x7f\x83\x80\x01\x00"
                              "d\x04\x00",
                              9));
    EXPECT_TRUE(parsed.binary);
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(parsed.steps.size(), 2u);
    EXPECT_EQ(parsed.steps[0].lits, (Clause{-63, -8193}));
    EXPECT_TRUE(parsed.steps[1].deletion);
    EXPECT_EQ(parsed.steps[1].lits, (Clause{2}));
    EXPECT_EQ(parseDrat(std::string("x\x02\x00", 3), DratFormat::Binary).errorOffset, 0u);
    EXPECT_NE(parseDrat(std::string("a\x01\x00", 3), DratFormat::Binary).error, "")
        << "u = 1 would be -0";
}

// ---- Known-good proofs from cadical

struct Source {
    std::string name;
    std::string quickFile;  // relative to quick/, or "" for a generated formula
    Formula formula;
};

void PrintTo(const Source& source, std::ostream* os) {
    *os << source.name;
}

std::vector<Source> cadicalSources() {
    std::vector<Source> sources;
    for (const char* file :
         {"aim/aim-100-1_6-no-3.cnf", "dubois/dubois50.cnf", "hole/hole8.cnf", "jnh/jnh11.cnf",
          "pret/pret150_25.cnf", "uuf200/uuf200-014.cnf", "adder-eq/add64.cnf",
          "ssa/ssa2670-130.cnf", "bf/bf1355-638.cnf", "edge/unit5.cnf", "edge/full3.cnf"}) {
        std::string name = file;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        sources.push_back({name, file, {}});
    }
    sources.push_back({"pigeonhole_7_6", "", pigeonhole(7, 6)});
    Rng rng(formulaSeed(107, 2));
    sources.push_back({"parity_24_unsat", "", parityChains(rng, 24, 2, false, true)});
    return sources;
}

class CadicalProof : public ::testing::TestWithParam<Source> {};

TEST_P(CadicalProof, VerifiesInTextAndBinary) {
    const Source& source = GetParam();
    if (cadicalPath().empty()) GTEST_SKIP() << notInstalled("cadical", "cadical");
    std::string path;  // the formula the proof is checked against
    Formula formula = source.formula;
    if (!source.quickFile.empty()) {
        if (benchDir().empty()) GTEST_SKIP() << noBenchFolder();
        path = benchDir() + "/quick/" + source.quickFile;
        const ParsedDimacs parsed = parseDimacs(readFile(path));
        ASSERT_TRUE(parsed.valid && parsed.complete) << path;
        formula = {parsed.varCount, parsed.clauses, source.name};
    }
    // cadical rejects some of the files' quirks (the '%' trailer, clauses
    // past the declared count): it gets the clauses as read, in clean text.
    TempFile clean(toDimacs(formula));
    if (path.empty()) path = clean.path();
    TempFile proof("", "proof.drat");
    for (bool text : {true, false}) {
        ASSERT_EQ(runCadicalWithProof(clean.path(), proof.path(), text), 20) << path;
        const std::string bytes = readFile(proof.path());
        EXPECT_EQ(looksBinary(bytes), !text);
        for (DratMode mode : {DratMode::Backward, DratMode::Forward}) {
            const DratResult result =
                checkDratFiles(path, proof.path(), DratFormat::Detect, nullptr, mode);
            EXPECT_TRUE(result.valid) << path << (text ? " text, " : " binary, ") << modeName(mode)
                                      << ": " << result.describe();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drat, CadicalProof, ::testing::ValuesIn(cadicalSources()),
                         [](const ::testing::TestParamInfo<Source>& info) {
                             return info.param.name;
                         });

}  // namespace
