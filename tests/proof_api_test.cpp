// Certificates through the library: the model accessor and a proof writer
// attached to a brelmox::Solver, to a stream or a file.

#include <brelmox/Proof.h>
#include <brelmox/Solver.h>
#include <gtest/gtest.h>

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
using brelmox::Solver;
using brelmox::Status;

TEST(ProofApi, AStreamProofOfAnUnsatisfiableFormulaVerifies) {
    const Formula formula = pigeonhole(6, 5);
    for (ProofFormat format : {ProofFormat::Text, ProofFormat::Binary}) {
        std::ostringstream out;
        ProofWriter proof(out, format);
        std::vector<Clause> learned;
        Solver solver;
        solver.addClauses(formula.varCount, formula.clauses);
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
        ASSERT_EQ(parsed.steps.size(), learned.size() + 1)
            << "every learned clause and the empty one";
        for (std::size_t i = 0; i < learned.size(); ++i)
            EXPECT_EQ(parsed.steps[i].lits, learned[i]);
        EXPECT_TRUE(parsed.steps.back().lits.empty());
        // Every conflict learns a clause but the last one, at the root.
        EXPECT_EQ(std::size_t(solver.statistics().conflicts), learned.size() + 1);
        const DratResult result = checkDratSteps(formula.varCount, formula.clauses, parsed);
        EXPECT_TRUE(result.valid) << result.describe();
        EXPECT_EQ(result.ratLemmas, 0u);
    }
}

TEST(ProofApi, RefutationsBeforeTheSearchEndWithTheEmptyClause) {
    const std::vector<std::vector<Clause>> formulas = {
        {{1}, {2, 3}, {-1}},                 // contradictory unit clauses
        {{1, 2}, {}},                        // the empty clause
        {{1}, {-1, 2}, {-2, 3}, {-3, -1}}};  // unit propagation
    for (const std::vector<Clause>& clauses : formulas) {
        std::ostringstream out;
        ProofWriter proof(out, ProofFormat::Text);
        Solver solver;
        solver.addClauses(3, clauses);
        solver.attachProof(&proof);
        EXPECT_EQ(solver.solve(), Status::Unsatisfiable);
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
    solver.limitConflicts(300);
    ASSERT_EQ(solver.solve(), Status::Unknown);
    const ParsedDrat parsed = parseDrat(out.str(), DratFormat::Binary);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.steps.size(), 300u);
    const DratResult result = checkDratSteps(formula.varCount, formula.clauses, parsed);
    EXPECT_EQ(result.failedLemma, 301u) << result.describe();
    EXPECT_EQ(result.message, "the proof ends without the empty clause");
}

TEST(ProofApi, AProofFileWrittenByTheLibraryVerifies) {
    const Formula formula = pigeonhole(7, 6);
    TempFile cnf(toDimacs(formula));
    TempFile proofFile("", "proof.drat");
    {
        ProofWriter proof(proofFile.path(), ProofFormat::Binary);
        Solver solver;
        ASSERT_TRUE(solver.read(cnf.path()));
        solver.attachProof(&proof);
        ASSERT_EQ(solver.solve(), Status::Unsatisfiable);
    }
    const DratResult result = checkDratFiles(cnf.path(), proofFile.path(), DratFormat::Binary);
    EXPECT_TRUE(result.valid) << result.describe();
}

TEST(ProofApi, AttachingAfterSolveIsRefused) {
    std::ostringstream out;
    ProofWriter proof(out, ProofFormat::Text);
    Solver solver;
    solver.addClauses(1, {{1}});
    solver.solve();
    EXPECT_THROW(solver.attachProof(&proof), std::logic_error);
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
    std::vector<std::uint8_t> values(61, 2);
    for (int v = 1; v <= 60; ++v) {
        ASSERT_TRUE(model[std::size_t(v - 1)] == v || model[std::size_t(v - 1)] == -v) << v;
        EXPECT_EQ(model[std::size_t(v - 1)], solver.value(v));
        values[std::size_t(v)] = model[std::size_t(v - 1)] > 0 ? 1 : 0;
    }
    for (int v = 51; v <= 60; ++v) EXPECT_EQ(model[std::size_t(v - 1)], -v);
    EXPECT_EQ(checkModel(formula.clauses, values), "");
}

TEST(ModelApi, NeedsASatisfiableAnswer) {
    Solver solver;
    std::vector<int> model;
    EXPECT_THROW(solver.model(model), std::logic_error);
    solver.addClauses(1, {{1}, {-1}});
    EXPECT_EQ(solver.solve(), Status::Unsatisfiable);
    EXPECT_THROW(solver.model(model), std::logic_error);
}

}  // namespace
