// Incremental use of the search: clauses and variables that arrive between
// solves, assumptions as the first decisions, and the final conflict
// analysis that names the failed assumptions.  The single-solve path (run)
// does not come here.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "search/SatSolver.h"

namespace brelmox {

namespace {

bool inOrder(const SatSolver& solver, unsigned v) {
    return solver.varPosition[v] != 0 || (solver.orderSize > 0 && solver.varOrder[0] == v);
}

}  // namespace

void SatSolver::orderEveryVariable() {
    for (unsigned v = 1; v <= varCount; ++v) {
        if (inOrder(*this, v)) continue;
        varOrder[orderSize] = v;
        varPosition[v] = orderSize++;
    }
}

void SatSolver::addVariables(unsigned count) {
    if (count <= varCount) return;
    growVariables(count);
    orderEveryVariable();
}

void SatSolver::refute() {
    undoToLevel(0);
}

void SatSolver::backToRoot() {
    if (decisionLevel > 1) undoToLevel(1);
}

void SatSolver::addClauseAtRoot(const std::vector<int>& lits) {
    if (decisionLevel == 0) return;  // refuted for good
    // The root assignment is never undone: a true literal satisfies the
    // clause for good, the free ones are the candidates for the watches.
    std::vector<int> ordered;
    ordered.reserve(lits.size());
    for (int lit : lits) {
        if (isTrue(lit)) return;
        if (!isFalse(lit)) ordered.push_back(lit);
    }
    const std::size_t free = ordered.size();
    if (free == 0) {
        refute();
        return;
    }
    if (free == 1) {
        if (!assertLiteral(ordered[0], emptyReason)) refute();
        return;
    }
    for (int lit : lits) {
        if (isFalse(lit)) ordered.push_back(lit);
        ++vars[variableOf(lit)].score[polarity(lit)];
    }
    watchClause(storeClause(ordered.data(), ordered.size()));
}

void SatSolver::dropOlderLearnedClauses(const std::function<void(const int*)>& onDeleted) {
    // Root literals keep their reasons (reason lists start one past the
    // clause); nothing above the root is assigned here.
    std::vector<const int*> rootReasons;
    for (const int* p = stack + 1; p < stackTop; ++p)
        rootReasons.push_back(vars[variableOf(*p)].reason);
    std::sort(rootReasons.begin(), rootReasons.end(), std::less<const int*>());

    std::vector<std::uint8_t> touched(litWatches.size(), 0);
    const std::size_t older = learnedClauses.size() / 4 * 3;  // the newest quarter stays
    std::size_t kept = 0;
    for (std::size_t i = 0; i < learnedClauses.size(); ++i) {
        int* clause = learnedClauses[i];
        const bool drop = i < older && clause[2] != 0 &&
                          !std::binary_search(rootReasons.begin(), rootReasons.end(), clause + 1,
                                              std::less<const int*>());
        if (!drop) {
            learnedClauses[kept++] = clause;
            continue;
        }
        if (onDeleted) onDeleted(clause);
        const int* end = clause;
        while (*end != 0) ++end;
        learnedLiteralCount -= end - clause;
        // Positions 0 and 1 hold the watched literals.
        touched[2 * variableOf(clause[0]) + polarity(clause[0])] = 1;
        touched[2 * variableOf(clause[1]) + polarity(clause[1])] = 1;
        clause[0] = 0;  // marks the clause for the sweep of the watch lists
    }
    learnedClauses.resize(kept);
    learnedCursor = int(kept) - 1;
    for (std::size_t slot = 0; slot < touched.size(); ++slot) {
        if (!touched[slot]) continue;
        std::vector<int*>& watches = litWatches[slot];
        watches.erase(std::remove_if(watches.begin(), watches.end(),
                                     [](const int* clause) { return clause[0] == 0; }),
                      watches.end());
    }
}

// The assumption `assumption` is false while every earlier assumption holds.
// It failed together with the assumptions its negation was derived from:
// walk the stack down from the top through the reasons, as conflict
// analysis does, collecting the decisions reached (all of them assumptions).
void SatSolver::analyzeFailedAssumption(int assumption) {
    failedAssumptions.assign(1, assumption);
    Variable& first = vars[variableOf(assumption)];
    if (first.level <= 1) return;  // false at the root: it fails alone
    first.seen = 1;
    for (int* p = stackTop; vars[variableOf(p[-1])].level > 1; --p) {
        Variable& var = vars[variableOf(p[-1])];
        if (!var.seen) continue;
        var.seen = 0;
        if (var.reason == nullptr) {
            failedAssumptions.push_back(p[-1]);
            continue;
        }
        for (const int* r = var.reason; *r != 0; ++r) {
            Variable& antecedent = vars[variableOf(*r)];
            if (antecedent.level > 1) antecedent.seen = 1;
        }
    }
}

int SatSolver::solveUnder(const std::vector<int>& assumptions) {
    failedAssumptions.clear();
    stopped = false;
    stopReason = UnknownReason::None;
    if (decisionLevel == 0) return 20;
    reservePool(0);
    learnedCursor = int(learnedClauses.size()) - 1;
    for (;;) {
        if (shouldStopBeforeDecision()) return stopAtRoot();
        // Levels 2 to assumptions.size() + 1 belong to the assumptions, in
        // order; after a backjump below them they are taken again.
        int decision;
        const std::size_t next = decisionLevel - 1;
        if (next < assumptions.size()) {
            decision = assumptions[next];
            if (isTrue(decision)) {
                ++decisionLevel;  // already implied: an empty level
                continue;
            }
            if (isFalse(decision)) {
                analyzeFailedAssumption(decision);
                backToRoot();
                return 20;
            }
        } else {
            decision = selectLiteral();
            if (decision == 0) return 10;
        }
        ++decisionCount;
        ++decisionLevel;
        if (assertLiteral(decision, nullptr)) continue;
        switch (resolveConflicts()) {
            case AfterConflict::Decide:
                break;
            case AfterConflict::Refuted:
                refute();
                return 20;
            case AfterConflict::Stopped:
                return stopInConflict();
        }
    }
}

// Between solves the search stands at the root, where assumptions and
// clauses may change, so a stop cannot be taken up where it happened as in
// run().  The schedules still see the conflict, and a learned unit is kept
// by asserting it; a longer clause is watched and needs nothing.
int SatSolver::stopInConflict() {
    stoppedInConflict = false;
    const bool unit = lastLearned[1] == 0;
    if (leaveConflict() && unit && !assertLiteral(lastLearned[0], lastLearned + 1)) {
        // The unit contradicts the root: the clauses alone are refuted.
        stopReason = UnknownReason::None;
        refute();
        return 20;
    }
    return stopAtRoot();
}

int SatSolver::stopAtRoot() {
    backToRoot();
    giveUp(stopReason);
    return 0;
}

}  // namespace brelmox
