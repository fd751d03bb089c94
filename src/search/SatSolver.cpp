#include "search/SatSolver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace brelmox {

SatSolver::SatSolver(Cnf& cnf, const std::atomic<bool>* interrupt, bool fixPure)
    : CnfManager(cnf),
      orderSize(0),
      lubyIndex(0),
      lubyPower(1),
      nextDecay(128),
      nextRestart(0),
      restartCount(0),
      lubyUnit(32),
      restartInterval(0),
      restartFactor(1.0f),
      stopped(false),
      stopReason(UnknownReason::None),
      decisionLimit(LLONG_MAX),
      conflictLimit(LLONG_MAX),
      interruptFlag(interrupt != nullptr ? interrupt : &ownInterruptFlag),
      ownInterruptFlag(false) {
    if (decisionLevel == 0) return;  // refuted while loading
    if (fixPure) fixPureLiterals();
    buildVarOrder();
}

// A variable whose literals occur with one sign only (in clauses of two or
// more literals) is set to that sign at the root.  The negation occurs
// nowhere, so the assertion forces nothing and cannot conflict.
void SatSolver::fixPureLiterals() {
    for (unsigned v = 1; v <= varCount; ++v) {
        const Variable& var = vars[v];
        if (var.value != kUnassigned) continue;
        if (var.score[0] == 0 && var.score[1] != 0) {
            assertLiteral(int(v), nullptr);
        } else if (var.score[1] == 0 && var.score[0] != 0) {
            assertLiteral(-int(v), nullptr);
        }
    }
}

// The free variables that occur somewhere, by decreasing total score.  The
// sort is stable, so equal totals stay in increasing variable number and the
// search is the same on every platform.
void SatSolver::buildVarOrder() {
    orderSize = 0;
    for (unsigned v = 1; v <= varCount; ++v) {
        if (vars[v].value == kUnassigned && totalScore(v) != 0) varOrder[orderSize++] = v;
    }
    std::stable_sort(varOrder, varOrder + orderSize, compScores(vars));
    for (unsigned j = 0; j < orderSize; ++j) varPosition[varOrder[j]] = j;
    varOrderCursor = 0;
    learnedCursor = int(learnedClauses.size()) - 1;
}

// ---------------------------------------------------------------------------
// Restart policy

void SatSolver::setRestartPolicy(unsigned int first, float factor) {
    if (factor < 0) {
        lubyUnit = int(first);
    } else {
        restartInterval = first;
        restartFactor = factor;
    }
    if (restartInterval != 0) {
        nextRestart = int(restartInterval);
    } else {
        nextRestart = int(unsigned(lubyUnit) * nextLuby());
    }
}

namespace {

std::string formatRestartPolicy(int lubyUnit, unsigned interval, float factor) {
    char line[128];
    if (interval != 0) {
        std::snprintf(line, sizeof line, "c restart policy: %d, %f", int(interval), double(factor));
    } else {
        std::snprintf(line, sizeof line, "c restart policy: Luby's, unit=%d", lubyUnit);
    }
    return line;
}

}  // namespace

std::string SatSolver::restartPolicyLine() const {
    return formatRestartPolicy(lubyUnit, restartInterval, restartFactor);
}

// What setRestartPolicy(first, factor) chooses on a fresh solver (Luby with
// unit 32 until then): an interval of 0 falls back to Luby's sequence.
std::string describeRestartPolicy(unsigned first, float factor) {
    if (factor < 0) return formatRestartPolicy(int(first), 0, 1.0f);
    return formatRestartPolicy(32, first, factor);
}

unsigned SatSolver::nextLuby() {
    const int i = lubyIndex++;
    unsigned element;
    if (long(i) + 2 == (1L << lubyPower)) {
        element = 1u << (lubyPower - 1);
        ++lubyPower;
    } else {
        element = lubySequence[std::size_t(i + 1 - (1 << (lubyPower - 1)))];
    }
    lubySequence.push_back(element);
    return element;
}

void SatSolver::advanceRestartSchedule() {
    // The restart points wrap like the 32-bit counters they are compared
    // with; the arithmetic is unsigned so that the wrap is well defined.
    if (restartInterval != 0) {
        const double grown = std::trunc(double(restartInterval) * double(restartFactor));
        restartInterval = grown >= double(UINT_MAX) ? UINT_MAX
                          : grown >= 0              ? unsigned(grown)
                                                    : 0;  // also a NaN factor
        nextRestart = int(unsigned(nextRestart) + restartInterval);
    } else {
        nextRestart = int(unsigned(nextRestart) + unsigned(lubyUnit) * nextLuby());
    }
}

// ---------------------------------------------------------------------------
// Decisions

int SatSolver::signedByScores(unsigned v) const {
    return vars[v].score[1] > vars[v].score[0] ? int(v) : -int(v);
}

int SatSolver::selectLiteral() {
    // Clause scan: the newest learned clause without a true literal.
    for (int i = learnedCursor; i >= 0; --i) {
        learnedCursor = i;
        const int* clause = learnedClauses[std::size_t(i)];
        const int* p = clause;
        while (*p != 0 && !isTrue(*p)) ++p;
        if (*p != 0) continue;  // satisfied: passed over until the next conflict

        unsigned best = 0;
        for (p = clause; *p != 0; ++p) {
            const unsigned v = variableOf(*p);
            if (vars[v].value != kUnassigned) continue;
            if (best == 0 || totalScore(v) > totalScore(best)) best = v;
        }
        return signedByScores(best);
    }

    // Order scan: the first free variable of the score order.
    for (unsigned j = varOrderCursor; j < orderSize; ++j) {
        const unsigned v = varOrder[j];
        if (vars[v].value == kUnassigned) {
            varOrderCursor = j + 1;
            return signedByScores(v);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Search loop

void SatSolver::halveScores() {
    for (unsigned v = 1; v <= varCount; ++v) {
        vars[v].score[0] >>= 1;
        vars[v].score[1] >>= 1;
    }
}

// The stop conditions cost one relaxed load and two comparisons when no
// callback is set; they are polled once per decision and once per conflict,
// never inside propagation.
bool SatSolver::shouldStopBeforeDecision() {
    if (interruptFlag->load(std::memory_order_relaxed)) {
        stopReason = UnknownReason::Interrupted;
    } else if (decisionCount >= decisionLimit) {
        stopReason = UnknownReason::DecisionLimit;
    } else if (terminate && terminate()) {
        stopReason = UnknownReason::Interrupted;
    } else {
        return false;
    }
    return true;
}

bool SatSolver::shouldStopAfterConflict() {
    if (interruptFlag->load(std::memory_order_relaxed)) {
        stopReason = UnknownReason::Interrupted;
    } else if (conflictCount >= conflictLimit) {
        stopReason = UnknownReason::ConflictLimit;
    } else if (terminate && terminate()) {
        stopReason = UnknownReason::Interrupted;
    } else {
        return false;
    }
    return true;
}

void SatSolver::reportProgress(bool restart) {
    Progress progress;
    progress.decisions = decisionCount;
    progress.conflicts = conflictCount;
    progress.restarts = restartCount;
    progress.learnedClauses = (long long)learnedClauses.size();
    progress.learnedLiterals = learnedLiteralCount;
    progress.restartInterval = restartInterval != 0 || lubySequence.empty()
                                   ? (long long)restartInterval
                                   : (long long)lubyUnit * lubySequence.back();
    progress.restart = restart;
    onProgress(progress);
}

void SatSolver::countLearnedLiterals() {
    const int* p = lastLearned;
    while (*p != 0) ++p;
    learnedLiteralCount += p - lastLearned;
}

// Conflicts between two progress reports that are not restarts.
constexpr int kProgressInterval = 4096;

bool SatSolver::run() {
    if (decisionLevel == 0) return false;
    stopped = false;
    stopReason = UnknownReason::None;
    if (stoppedInConflict) {
        const AfterConflict resumed = resumeConflict();
        if (resumed == AfterConflict::Refuted) return false;
        if (resumed == AfterConflict::Stopped) return giveUp(stopReason);
    }
    for (;;) {
        if (shouldStopBeforeDecision()) return giveUp(stopReason);
        const int decision = selectLiteral();
        if (decision == 0) break;
        ++decisionCount;
        ++decisionLevel;
        if (assertLiteral(decision, nullptr)) continue;
        const AfterConflict after = resolveConflicts();
        if (after == AfterConflict::Refuted) return false;
        if (after == AfterConflict::Stopped) return giveUp(stopReason);
    }
    if (verifySolution()) return true;
    return giveUp(UnknownReason::ModelCheckFailed);
}

SatSolver::AfterConflict SatSolver::resolveConflicts() {
    do {
        if (assertionLevel == 0) return AfterConflict::Refuted;
        reportLearned();
        // Polled before the schedules see the conflict; resumeConflict does
        // the rest, so a stop passes over no decay or restart point.
        if (shouldStopAfterConflict()) {
            stoppedInConflict = true;
            return AfterConflict::Stopped;
        }
        if (!leaveConflict()) return AfterConflict::Decide;
    } while (!assertLiteral(lastLearned[0], lastLearned + 1));
    return AfterConflict::Decide;
}

SatSolver::AfterConflict SatSolver::resumeConflict() {
    stoppedInConflict = false;
    if (!leaveConflict() || assertLiteral(lastLearned[0], lastLearned + 1)) {
        return AfterConflict::Decide;
    }
    return resolveConflicts();
}

void SatSolver::reportLearned() {
    if (onLearned) onLearned(lastLearned);
    if (lastLearned[1] != 0) countLearnedLiterals();
    if (onProgress && conflictCount % kProgressInterval == 0) reportProgress(false);
}

bool SatSolver::leaveConflict() {
    if (conflictCount == nextDecay) {
        nextDecay = conflictCount + 128;
        halveScores();
    }
    learnedCursor = int(learnedClauses.size()) - 1;
    if (conflictCount == nextRestart) {
        ++restartCount;
        if (onProgress) reportProgress(true);
        advanceRestartSchedule();
        undoToLevel(1);
        // Unless the learned clause is a unit, the next decision is taken
        // from it by the clause scan.
        return assertionLevel == 1;
    }
    undoToLevel(assertionLevel);
    return true;
}

// Marks the run as ended without an answer; the result for run() to return.
bool SatSolver::giveUp(UnknownReason reason) {
    stopped = true;
    stopReason = reason;
    return false;
}

// ---------------------------------------------------------------------------
// Model check and reports

bool SatSolver::verifySolution() const {
    const int* pool = poolBlocks[0];
    const int* end = pool + inputPoolSize;
    for (const int* p = pool; p < end;) {
        while (*p != 0 && !isTrue(*p)) ++p;
        if (*p == 0) return false;  // no true literal
        while (*p != 0) ++p;        // skip the rest of a satisfied clause
        ++p;
    }
    return true;
}

void SatSolver::printSolution(std::FILE* out) const {
    std::fputs("v ", out);
    for (unsigned v = 1; v <= varCount; ++v) {
        if (vars[v].value == kTrue) std::fprintf(out, "%d ", int(v));
        if (vars[v].value == kFalse) std::fprintf(out, "-%d ", int(v));
    }
    std::fputs("0\n", out);
}

std::vector<int> SatSolver::activeVariables(std::size_t count) const {
    std::vector<unsigned> free;
    for (unsigned v = 1; v <= varCount; ++v) {
        // The root is level 1: assignments there hold for good.
        if (vars[v].value == kUnassigned || vars[v].level > 1) free.push_back(v);
    }
    const auto total = [this](unsigned v) { return vars[v].score[0] + vars[v].score[1]; };
    const std::size_t keep = std::min(count, free.size());
    std::partial_sort(free.begin(), free.begin() + long(keep), free.end(),
                      [&total](unsigned a, unsigned b) {
                          return total(a) > total(b) || (total(a) == total(b) && a < b);
                      });
    return std::vector<int>(free.begin(), free.begin() + long(keep));
}

std::string SatSolver::statisticsLine() const {
    char line[128];
    std::snprintf(line, sizeof line, "c %lld decisions, %d conflicts, %d restarts", decisionCount,
                  conflictCount, restartCount);
#ifdef BRELMOX_COUNT_WORK
    // A measuring build reports its work counts on a second line.
    char counts[96];
    std::snprintf(counts, sizeof counts, "\nc %llu propagations, %llu watch visits",
                  (unsigned long long)propagationCount, (unsigned long long)watchVisitCount);
    return std::string(line) + counts;
#else
    return line;
#endif
}

}  // namespace brelmox
