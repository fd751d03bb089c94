// The modern search's local search for phases.  The walker alone on
// formulas with and without models, its counts checked against an
// independent count of the clauses its assignments leave false; then whole
// searches in which a walk finds a model and the search takes it without a
// conflict, counters that do not depend on the proof or the callbacks, and
// incremental solves with and without assumptions.  Every model is checked
// against the input; every refutation against minisat or by a checked proof.

#include <brelmox/Proof.h>
#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "modern/ModernSolver.h"
#include "modern/Walker.h"
#include "support/DratChecker.h"
#include "support/Formula.h"
#include "support/SolverCalls.h"

namespace {

using brelmox::Search;
using brelmox::Solver;
using brelmox::Status;
using brelmox::Walk;
using brelmox::modern::ModernSolver;
using brelmox::modern::Walker;

Walker::Lit toLit(int dimacs) {
    return dimacs > 0 ? 2u * unsigned(dimacs) : 2u * unsigned(-dimacs) + 1u;
}

// The clauses false when variable v is negative exactly where phases[v] is 1.
long long falseClauses(const Formula& formula, const std::vector<std::uint8_t>& phases) {
    long long count = 0;
    for (const Clause& clause : formula.clauses) {
        bool satisfied = false;
        for (int lit : clause)
            satisfied = satisfied || (phases[std::size_t(std::abs(lit))] == 0) == (lit > 0);
        if (!satisfied) ++count;
    }
    return count;
}

std::vector<std::uint8_t> modelValues(const std::vector<std::uint8_t>& phases) {
    std::vector<std::uint8_t> values(phases.size());
    for (std::size_t v = 0; v < phases.size(); ++v) values[v] = phases[v] == 0;
    return values;
}

// Random 3-SAT close to the threshold, satisfiable for this seed (the tests
// below check every model they get): too hard for the first thousand
// conflicts, easy for a walk.
Formula satisfiableThreeSat() {
    Rng rng(16);
    return randomKSat(rng, 250, 1050, 3);
}

// Smaller, for many solves.
Formula smallThreeSat() {
    Rng rng(9);
    return randomKSat(rng, 200, 820, 3);
}

// Refuted for this seed (minisat agrees; the proofs are checked in any case).
Formula refutedThreeSat() {
    Rng rng(31);
    return randomKSat(rng, 200, 860, 3);
}

// ---------------------------------------------------------------------------
// The walker alone

struct WalkerCase {
    const char* name;
    Formula formula;
    long long effort;
    bool model;  // a model is known to exist and to be easy to find
};

std::vector<WalkerCase> walkerCases() {
    std::vector<WalkerCase> cases;
    Rng rng(11);
    cases.push_back({"easy 3-SAT", randomKSat(rng, 120, 360, 3), 10000000, true});
    cases.push_back({"mixed lengths", randomMixedLengths(rng, 80, 200, 6), 10000000, false});
    cases.push_back({"5-SAT", randomKSat(rng, 100, 1500, 5), 10000000, true});
    // More flips than variables between two improvements: the best
    // assignment is copied whole rather than replayed.
    cases.push_back({"pigeonhole 5 into 4", pigeonhole(5, 4), 2000000, false});
    cases.push_back(
        {"unsatisfiable parity", parityChains(rng, 12, 2, false, true), 2000000, false});
    cases.push_back({"no effort to flip", randomKSat(rng, 50, 200, 3), 0, false});
    return cases;
}

TEST(ModernWalker, CountsWhatItsAssignmentsLeaveFalseAndFindsEasyModels) {
    for (const WalkerCase& c : walkerCases()) {
        SCOPED_TRACE(c.name);
        Walker walker(unsigned(c.formula.varCount));
        for (const Clause& clause : c.formula.clauses) {
            std::vector<Walker::Lit> lits;
            for (int lit : clause) lits.push_back(toLit(lit));
            walker.addClause(lits.data(), lits.size());
        }
        EXPECT_EQ(walker.clauseCount(), c.formula.clauses.size());
        // Alternating signs to begin with.
        std::vector<std::uint8_t> start(std::size_t(c.formula.varCount) + 1, 0);
        for (std::size_t v = 1; v < start.size(); ++v) start[v] = v % 2;
        std::uint64_t random = 12345;
        const Walker::Result result = walker.run(start, c.effort, random);

        EXPECT_EQ(result.initialUnsatisfied, falseClauses(c.formula, start));
        EXPECT_EQ(result.bestUnsatisfied, falseClauses(c.formula, walker.best()));
        EXPECT_LE(result.bestUnsatisfied, result.initialUnsatisfied);
        if (c.effort == 0) {
            EXPECT_EQ(result.flips, 0);
            EXPECT_EQ(walker.best(), start);
        }
        if (c.model) {
            EXPECT_EQ(result.bestUnsatisfied, 0);
            EXPECT_EQ(checkModel(c.formula.clauses, modelValues(walker.best())), "");
        } else if (result.bestUnsatisfied == 0) {
            EXPECT_EQ(checkModel(c.formula.clauses, modelValues(walker.best())), "");
        }

        // The same generator state gives the same walk.
        Walker again(unsigned(c.formula.varCount));
        for (const Clause& clause : c.formula.clauses) {
            std::vector<Walker::Lit> lits;
            for (int lit : clause) lits.push_back(toLit(lit));
            again.addClause(lits.data(), lits.size());
        }
        std::uint64_t sameRandom = 12345;
        const Walker::Result repeated = again.run(start, c.effort, sameRandom);
        EXPECT_EQ(repeated.flips, result.flips);
        EXPECT_EQ(repeated.bestUnsatisfied, result.bestUnsatisfied);
        EXPECT_EQ(again.best(), walker.best());
        EXPECT_EQ(sameRandom, random);
    }
}

// ---------------------------------------------------------------------------
// Walks in the search

// With and without simplification, a walk finds a model, and the search
// then makes no conflict: it decides by the walk's phases, and every literal
// it propagates agrees with them.
TEST(ModernWalk, AModelFoundByAWalkIsTakenWithoutAConflict) {
    const Formula formula = satisfiableThreeSat();
    for (const bool simplify : {false, true}) {
        SCOPED_TRACE(simplify ? "simplified" : "not simplified");
        Solver solver;
        solver.setSearch(Search::Modern);
        solver.setSimplify(simplify);
        solver.addClauses(formula.varCount, formula.clauses);
        std::vector<Walk> walks;
        solver.setWalkCallback([&walks](const Walk& walk) { walks.push_back(walk); });
        ASSERT_EQ(solver.solve(), Status::Satisfiable);
        EXPECT_EQ(checkModelLiterals(formula.clauses, modelOf(solver)), "");

        ASSERT_FALSE(walks.empty());
        const Walk& last = walks.back();
        EXPECT_EQ(last.bestUnsatisfied, 0) << "the search found the model before a walk";
        EXPECT_EQ(last.conflicts, solver.statistics().conflicts);
        EXPECT_GE(walks.front().conflicts, 1000) << "the first walk comes with the stable mode";
        for (const Walk& walk : walks) {
            EXPECT_LE(walk.bestUnsatisfied, walk.initialUnsatisfied);
            EXPECT_GT(walk.clauses, 0);
            EXPECT_LE(walk.clauses, (long long)formula.clauses.size());
        }
    }
}

// The walk reads no proof, callback or clock: the counters stay the same
// with them, on a refuted formula (its proof checked) and a satisfiable one.
TEST(ModernWalk, LeavesTheCountersAsTheyAreWithAProofAndCallbacks) {
    for (const Formula& formula : {refutedThreeSat(), satisfiableThreeSat()}) {
        std::string lines[2];
        for (int attach = 0; attach < 2; ++attach) {
            std::ostringstream out;
            brelmox::ProofWriter proof(out, brelmox::ProofFormat::Text);
            Solver solver;
            solver.setSearch(Search::Modern);
            solver.addClauses(formula.varCount, formula.clauses);
            long long walks = 0;
            if (attach) {
                solver.attachProof(&proof);
                solver.setWalkCallback([&walks](const Walk&) { ++walks; });
                solver.setProgressCallback([](const brelmox::Progress&) {});
            }
            const Status status = solver.solve();
            lines[attach] = solver.statisticsLine();
            if (status == Status::Satisfiable) {
                EXPECT_EQ(checkModelLiterals(formula.clauses, modelOf(solver)), "");
            } else {
                ASSERT_EQ(status, Status::Unsatisfiable);
                if (attach) {
                    const DratResult checked =
                        checkDrat(formula.varCount, formula.clauses, out.str());
                    EXPECT_TRUE(checked.valid) << checked.describe();
                }
            }
            if (attach) {
                EXPECT_GT(walks, 0);
            }
        }
        EXPECT_EQ(lines[0], lines[1]);
    }
}

// Incremental solves: walks in the solves without assumptions, none under
// assumptions, and clauses added between; every answer checked.
TEST(ModernWalk, IncrementalSolvesWithAndWithoutAssumptionsStayRight) {
    const Formula formula = smallThreeSat();
    Solver solver;
    solver.setSearch(Search::Modern);
    solver.startIncremental();
    for (const Clause& clause : formula.clauses) solver.addClause(clause);
    std::vector<Clause> clauses = formula.clauses;
    long long walks = 0;
    solver.setWalkCallback([&walks](const Walk&) { ++walks; });

    Rng rng(5);
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE("solve " + std::to_string(step));
        std::vector<int> assumptions;
        if (step % 2 == 1) {
            for (int k = 0; k < 3; ++k) {
                const int v = rng.between(1, formula.varCount);
                assumptions.push_back(rng.chance(50) ? v : -v);
            }
        }
        for (int lit : assumptions) solver.assume(lit);
        const long long walksBefore = walks;
        const Status status = solver.solve();
        if (!assumptions.empty()) {
            EXPECT_EQ(walks, walksBefore) << "no walk under assumptions";
        }
        if (status == Status::Satisfiable) {
            std::vector<Clause> withAssumptions = clauses;
            for (int lit : assumptions) withAssumptions.push_back({lit});
            EXPECT_EQ(checkModelLiterals(withAssumptions, modelOf(solver)), "");
        } else {
            ASSERT_EQ(status, Status::Unsatisfiable);
            Formula refuted{formula.varCount, clauses, "refuted"};
            for (int lit : assumptions) {
                if (solver.failed(lit)) refuted.clauses.push_back({lit});
            }
            const TempFile file(toDimacs(refuted));
            EXPECT_EQ(runMinisat(file.path(), 300).exitCode, 20) << "minisat finds a model";
        }
        // A random clause: it cuts off some of the models, perhaps all.
        Clause added;
        for (int k = 0; k < 3; ++k) {
            const int v = rng.between(1, formula.varCount);
            added.push_back(rng.chance(50) ? v : -v);
        }
        solver.addClause(added);
        clauses.push_back(added);
    }
    EXPECT_GT(walks, 0);
}

}  // namespace
