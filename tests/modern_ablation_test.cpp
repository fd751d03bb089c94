// The benchmark build's switches of the modern search: with any one part
// off the answers stay right (models checked against the clauses, every
// refutation's proof checked by the tests' checker, failed assumptions
// included), and the program names the parts it knows.  Only a build
// configured with -DBRELMOX_ABLATION=ON has the switches.

#include <brelmox/Proof.h>
#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/DratChecker.h"
#include "support/Formula.h"
#include "support/SolverCalls.h"

#ifdef BRELMOX_ABLATION

#include "api/BenchmarkAccess.h"
#include "modern/Ablation.h"

namespace {

using brelmox::BenchmarkAccess;
using brelmox::ProofFormat;
using brelmox::ProofWriter;
using brelmox::Search;
using brelmox::Solver;
using brelmox::Status;
using brelmox::modern::Ablation;

// Every part the build knows, so that a part added later is covered too;
// "" stands for the search with every part on.
std::vector<std::string> everyPart() {
    std::vector<std::string> parts = {""};
    std::istringstream names(brelmox::modern::partNames());
    for (std::string name; std::getline(names, name, ',');) parts.push_back(name);
    return parts;
}

Ablation withOff(const std::string& part) {
    Ablation ablation;
    if (!part.empty()) {
        EXPECT_EQ(brelmox::modern::switchOff(ablation, part), "");
    }
    return ablation;
}

// Random 3-SAT with binary clauses among the ternary ones.
Formula withBinaries(Rng& rng, int varCount, int ternary, int binary) {
    Formula formula = randomKSat(rng, varCount, ternary, 3);
    for (Clause& clause : randomKSat(rng, varCount, binary, 2).clauses) {
        formula.clauses.push_back(clause);
    }
    formula.name += " with " + std::to_string(binary) + " binary clauses";
    return formula;
}

// Small formulas of different shapes: random 3-SAT on both sides of the
// threshold (reductions and mode switches happen on the unsatisfiable one),
// with binary clauses (for their lists, failed and equivalent literals),
// pigeons and colourings.  Without activities the search takes about a
// million conflicts on the larger refuted one, so it gets a smaller one.
std::vector<Formula> formulas(bool staticOrder) {
    std::vector<Formula> all;
    Rng refuted(31);
    all.push_back(staticOrder ? randomKSat(refuted, 120, 552, 3)
                              : randomKSat(refuted, 200, 860, 3));
    Rng below(7);
    all.push_back(randomKSat(below, 200, 780, 3));
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        Rng rng(formulaSeed(4111, seed));
        all.push_back(withBinaries(rng, 150, 420, 60));
    }
    all.push_back(pigeonhole(7, 6));
    Rng colours(5);
    all.push_back(graphColouring(colours, 60, 120, 3, true));
    return all;
}

// One solve of the whole formula, simplification on, a proof attached.
class AblatedSearch : public ::testing::TestWithParam<std::string> {};

TEST_P(AblatedSearch, AnswersAreRightOnEveryFormula) {
    int satisfiable = 0, unsatisfiable = 0;
    for (const Formula& formula : formulas(GetParam() == "vsids")) {
        SCOPED_TRACE(formula.name);
        std::ostringstream out;
        ProofWriter proof(out, ProofFormat::Binary);
        Solver solver;
        solver.setSearch(Search::Modern);
        BenchmarkAccess::setAblation(solver, withOff(GetParam()));
        solver.addClauses(formula.varCount, formula.clauses);
        solver.attachProof(&proof);
        const Status answer = solver.solve();
        ASSERT_NE(answer, Status::Unknown);
        if (answer == Status::Satisfiable) {
            ++satisfiable;
            EXPECT_EQ(checkModelLiterals(formula.clauses, modelOf(solver)), "");
        } else {
            ++unsatisfiable;
            const DratResult result = checkDrat(formula.varCount, formula.clauses, out.str());
            EXPECT_TRUE(result.valid) << result.describe();
            EXPECT_EQ(result.missingDeletions, 0u) << "only clauses it holds are deleted";
        }
    }
    EXPECT_GE(satisfiable, 2);
    EXPECT_GE(unsatisfiable, 2);
}

// Rounds of clauses and assumptions until the clauses are refuted: the
// store is reduced and compacted between solves, with every part's data.
TEST_P(AblatedSearch, IncrementalAnswersAreRight) {
    int refutedUnderAssumptions = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(formulaSeed(907, seed));
        const int varCount = rng.between(40, 90);
        std::ostringstream out;
        ProofWriter proof(out, ProofFormat::Text);
        Solver solver;
        solver.setSearch(Search::Modern);
        BenchmarkAccess::setAblation(solver, withOff(GetParam()));
        std::vector<Clause> clauses = randomKSat(rng, varCount, varCount * 2, 3).clauses;
        for (const Clause& clause : clauses) solver.addClause(clause);
        solver.attachProof(&proof);
        bool refuted = false;
        for (int round = 0; round < 40 && !refuted; ++round) {
            std::vector<int> assumptions;
            for (int k = rng.between(0, 4); k > 0; --k) {
                const int v = rng.between(1, varCount);
                assumptions.push_back(rng.chance(50) ? v : -v);
            }
            for (int lit : assumptions) solver.assume(lit);
            const Status answer = solver.solve();
            ASSERT_NE(answer, Status::Unknown);
            if (answer == Status::Satisfiable) {
                ASSERT_EQ(checkModelLiterals(clauses, modelOf(solver)), "") << round;
                for (int lit : assumptions) EXPECT_EQ(solver.value(lit), lit);
            } else {
                std::vector<int> failed;
                for (int lit : assumptions) {
                    if (solver.failed(lit)) failed.push_back(lit);
                }
                refuted = failed.empty();
                refutedUnderAssumptions += !refuted;
                const Clause goal = goalOfFailedAssumptions(failed);
                const DratResult result = checkDrat(varCount, clauses, out.str(), DratFormat::Text,
                                                    refuted ? nullptr : &goal);
                ASSERT_TRUE(result.valid) << result.describe() << " in round " << round;
            }
            for (const Clause& clause : randomKSat(rng, varCount, varCount / 5, 3).clauses) {
                solver.addClause(clause);
                clauses.push_back(clause);
            }
        }
        EXPECT_TRUE(refuted) << "the clauses were not refuted";
    }
    EXPECT_GT(refutedUnderAssumptions, 0);
}

INSTANTIATE_TEST_SUITE_P(Parts, AblatedSearch, ::testing::ValuesIn(everyPart()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.empty() ? "none" : info.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

TEST(AblationParts, AreSwitchedOffByNameAndAnUnknownNameIsRefused) {
    Ablation ablation;
    EXPECT_EQ(brelmox::modern::switchOff(ablation, "reduce,binary-watch,eliminate"), "");
    EXPECT_FALSE(ablation.reduce);
    EXPECT_FALSE(ablation.binaryWatch);
    EXPECT_FALSE(ablation.steps.elimination);
    EXPECT_TRUE(ablation.tiers);
    EXPECT_TRUE(ablation.steps.probing);

    struct Case {
        const char* list;
        const char* message;
    };
    for (const Case& c :
         {Case{"reduced", "no part named 'reduced'"}, Case{"", "no part named ''"},
          Case{"tiers,", "no part named ''"}, Case{"tiers,,reduce", "no part named ''"}}) {
        Ablation other;
        EXPECT_EQ(brelmox::modern::switchOff(other, c.list), c.message) << c.list;
    }
}

}  // namespace

#else

TEST(AblationParts, NeedTheBenchmarkBuild) {
    GTEST_SKIP() << "the switches exist only in a build configured with -DBRELMOX_ABLATION=ON";
}

#endif
