/*
 * Builds formulas and solvers for the search tests and replays a run up to a chosen conflict. The
 * ConflictStepper constructor makes one complete run and reads the learned clause lengths from the
 * literal pool; at() sums them to set the pool capacity of a fresh solver so that the wanted
 * clause no longer fits. Both runs use refuseBlock() as allocator, and its exception is what stops
 * the second one.
 */
#include "support/SearchFixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

// With 3 pigeons, 2 holes and firstVar 1, the last variable is 1 + 2 * 2 + 1 = 6. The clauses are
// {1, 2}, {3, 4}, {5, 6}, then one for each pair of pigeons in each hole, from {-1, -3} on: 3 + 2
// * 3 = 9 in all.
Clauses pigeonhole(unsigned pigeons, unsigned holes, int firstVar) {
    auto var = [&](unsigned pigeon, unsigned hole) {
        return firstVar + int(pigeon * holes + hole);
    };
    Clauses clauses;
    for (unsigned i = 0; i < pigeons; ++i) {
        Clause somewhere;
        for (unsigned j = 0; j < holes; ++j) somewhere.push_back(var(i, j));
        clauses.push_back(somewhere);
    }
    for (unsigned j = 0; j < holes; ++j)
        for (unsigned i = 0; i < pigeons; ++i)
            for (unsigned k = i + 1; k < pigeons; ++k) clauses.push_back({-var(i, j), -var(k, j)});
    return clauses;
}

bool assignmentSatisfies(const CnfManager& solver, const Clauses& clauses) {
    for (const Clause& clause : clauses) {
        bool satisfied = false;
        for (int lit : clause) {
            unsigned v = variableOf(lit);
            // A literal beyond the solver's variables fails the whole check and keeps the index
            // below in range.
            if (v > solver.varCount) return false;
            if (solver.vars[v].value == (lit > 0 ? kTrue : kFalse)) satisfied = true;
        }
        if (!satisfied) return false;
    }
    return true;
}

LoadedSolver::LoadedSolver(const std::string& text)
    : file_(text),
      cnf_(std::make_unique<Cnf>(file_.path().c_str())),
      solver_(std::make_unique<SatSolver>(*cnf_)) {}

std::string setPolicy(SatSolver& solver, unsigned first, float factor) {
    solver.setRestartPolicy(first, factor);
    return solver.restartPolicyLine() + "\n";
}

std::string maskSolveTime(const std::string& output) {
    static const std::regex timeLine(R"(c solved in \d+\.\d\ds\n)");
    return std::regex_replace(output, timeLine, "c solved in <time>s\n");
}

namespace {

// A type of its own, so that the handlers below take nothing but the refusal.
struct PoolFull {};

void* refuseBlock(std::size_t) {
    throw PoolFull{};
}

}  // namespace

ConflictStepper::ConflictStepper(const std::string& text, unsigned first, float factor)
    : file_(text),
      cnf_(std::make_unique<Cnf>(file_.path().c_str())),
      first_(first),
      factor_(factor) {
    SatSolver solver(*cnf_);
    setPolicy(solver, first_, factor_);
    // The stepping relies on every learned clause lying in the first block.
    solver.blockAllocator = refuseBlock;
    try {
        recorded_.satisfiable = solver.run();
    } catch (PoolFull&) {
        ADD_FAILURE() << "the formula leaves too little room in the first pool block";
        // learnedLengths stays empty here, so at() rejects any conflict asked for later.
        return;
    }
    recorded_.decisions = solver.decisionCount;
    recorded_.conflicts = solver.conflictCount;
    recorded_.restarts = solver.restartCount;
    const int* pool = solver.poolBlocks.front();
    // Clauses lie end to end, each closed by a 0, which the loop's own ++at steps over: 4 -2 0 7 0
    // gives the lengths 2 and 1.
    for (unsigned at = solver.inputPoolSize; at < solver.litPoolUsed; ++at) {
        unsigned length = 0;
        while (pool[at] != 0) ++length, ++at;
        recorded_.learnedLengths.push_back(length);
    }
}

Snapshot ConflictStepper::at(int conflict) {
    Snapshot snapshot;
    if (conflict < 1 || std::size_t(conflict) > recorded_.learnedLengths.size()) {
        ADD_FAILURE() << "conflict " << conflict << " stores no learned clause";
        return snapshot;
    }
    unsigned before = 0;  // ints of the clauses of conflicts 1 to conflict - 1
    // The extra 1 is the closing 0: lengths 3 and 2 before conflict 3 give 4 + 3 = 7.
    for (int i = 0; i + 1 < conflict; ++i) before += recorded_.learnedLengths[i] + 1;

    SatSolver solver(*cnf_);
    setPolicy(solver, first_, factor_);
    solver.litPoolCapacity = solver.litPoolUsed + before;
    solver.blockAllocator = refuseBlock;
    try {
        solver.run();
        ADD_FAILURE() << "the run ended before conflict " << conflict;
        return snapshot;
    } catch (PoolFull&) {
    }
    snapshot.conflictCount = solver.conflictCount;
    snapshot.restartCount = solver.restartCount;
    snapshot.nextRestart = solver.nextRestart;
    snapshot.nextDecay = solver.nextDecay;
    snapshot.learnedLiterals = solver.clauseLits.size();
    // Entry 0 is copied too, so that the vectors are indexed by variable number.
    for (unsigned v = 0; v <= solver.varCount; ++v) {
        snapshot.negativeScores.push_back(solver.vars[v].score[0]);
        snapshot.positiveScores.push_back(solver.vars[v].score[1]);
    }
    EXPECT_EQ(snapshot.conflictCount, conflict) << "the run is not the recorded one";
    EXPECT_EQ(snapshot.learnedLiterals, recorded_.learnedLengths[conflict - 1]);
    return snapshot;
}

void setValue(CnfManager& solver, unsigned v, std::uint8_t value) {
    if (value == kUnassigned) {
        solver.unassign(v);
        return;
    }
    Variable& var = solver.vars[v];
    // assign() is given the reason but no level, so the level is saved first and put back
    // afterwards.
    const unsigned level = var.level;
    int* const reason = var.reason;
    solver.assign(value == kTrue ? int(v) : -int(v), reason);
    var.level = level;
}
