#pragma once

#include <brelmox/Status.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/CnfManager.h"

namespace brelmox {

// Orders variables by decreasing total score (score[0] + score[1]).
struct compScores {
    const Variable* vars;
    explicit compScores(const Variable* variables) : vars(variables) {}
    bool operator()(unsigned a, unsigned b) const {
        return vars[a].score[0] + vars[a].score[1] > vars[b].score[0] + vars[b].score[1];
    }
};

// The conflict-driven search on top of the clause database.
class SatSolver : public CnfManager {
  public:
    unsigned orderSize;                  // entries in use in varOrder
    std::vector<unsigned> lubySequence;  // Luby numbers generated so far
    int lubyIndex;                       // == lubySequence.size()
    int lubyPower;                       // bit length of lubyIndex + 1
    int nextDecay;                       // conflictCount of the next score halving
    int nextRestart;                     // conflictCount of the next restart
    int restartCount;
    int lubyUnit;              // conflicts per Luby unit
    unsigned restartInterval;  // 0: Luby restarts; else the current interval
    float restartFactor;       // growth of restartInterval per restart
    bool stopped;              // run() ended without an answer; stopReason says why
    UnknownReason stopReason;  // None while there is no reason to stop
    long long decisionLimit;   // run() stops before the decision that would pass it
    long long conflictLimit;   // run() stops after the conflict that reaches it
    // Polled before each decision and after each conflict: the flag with a
    // relaxed load (so that a signal handler or another thread may set it),
    // the callback only when one is set.
    const std::atomic<bool>* interruptFlag;
    std::atomic<bool> ownInterruptFlag;  // interruptFlag unless the owner passes one
    std::function<bool()> terminate;
    // Each learned clause, asserting literal first, 0-terminated.
    std::function<void(const int* lits)> onLearned;
    std::function<void(const Progress&)> onProgress;
    long long learnedLiteralCount = 0;  // of learned clauses of two or more, for onProgress
    // run() stopped between a conflict and its backjump; the next run()
    // takes up the conflict there, so that a stopped search goes on as if it
    // had never stopped.
    bool stoppedInConflict = false;

    // Builds the solver for `cnf`, which it does not keep.  `interrupt`, when
    // given, is the flag run() polls and must outlive the solver.  `fixPure`
    // false leaves pure literals free: a solver that takes more clauses later
    // cannot fix them (a literal pure now may not be later).  Throws
    // OutOfMemory as CnfManager does.
    explicit SatSolver(Cnf& cnf, const std::atomic<bool>* interrupt = nullptr, bool fixPure = true);

    void setRestartPolicy(unsigned int first, float factor);
    // The line the brelmox program prints for the policy set last, without
    // the newline: "c restart policy: Luby's, unit=32" or "c restart
    // policy: 100, 1.500000".
    std::string restartPolicyLine() const;
    // True when satisfiable, false when unsatisfiable or without answer
    // (then `stopped` is set and stopReason says why).  After a stop for a
    // limit or an interruption, run() may be called again: it searches on
    // from where it stopped, with everything learned so far.
    bool run();
    bool giveUp(UnknownReason reason);

    // What follows a conflict, for both kinds of search.
    enum class AfterConflict {
        Decide,   // no conflict is left: the next decision
        Refuted,  // a conflict at the root level
        Stopped,  // polled after a conflict: stopReason says why; stoppedInConflict
    };
    // From a conflict that propagation met to the next decision: reports the
    // learned clause, polls for a stop, backjumps or restarts and asserts the
    // learned clause, again for each conflict that this propagation meets.
    AfterConflict resolveConflicts();
    // The rest of a conflict that a stop interrupted after its poll.
    AfterConflict resumeConflict();
    void reportLearned();
    // Halves scores and restarts on schedule, then backjumps.  Returns true
    // when the learned clause is to be asserted now (false after a restart
    // with a clause of two or more literals: the clause scan then decides).
    bool leaveConflict();
    bool shouldStopBeforeDecision();
    bool shouldStopAfterConflict();
    void reportProgress(bool restart);
    void countLearnedLiterals();
    int selectLiteral();
    bool verifySolution() const;
    // Writes the model as a "v " line ending with 0 to `out`.
    void printSolution(std::FILE* out) const;
    // "c <decisions> decisions, <conflicts> conflicts, <restarts> restarts".
    std::string statisticsLine() const;
    // At most `count` variables of highest total score, best first (ties to
    // the lower variable), leaving out those assigned at the root.  Reads
    // only: callable from a callback of run().
    std::vector<int> activeVariables(std::size_t count) const;

    void fixPureLiterals();
    void buildVarOrder();
    void halveScores();
    int signedByScores(unsigned v) const;

    // Appends the next element of the Luby sequence and returns it.
    unsigned nextLuby();
    // Moves nextRestart on after a restart.
    void advanceRestartSchedule();

    // ---- Incremental use (Incremental.cpp): more clauses and variables
    // between solves, assumptions, failed assumptions.  Between solves the
    // solver stands at the root level (or at level 0 once refuted).

    std::vector<int> failedAssumptions;  // after an answer 20 under assumptions

    // Puts every variable into the order, also those that occur nowhere yet
    // or are assigned at the root: later clauses may need any of them.
    void orderEveryVariable();
    // Room for variables up to `count`; the new ones join the order.
    void addVariables(unsigned count);
    // Adds a clause over known variables, without duplicate literals or
    // complementary pairs, under the root assignment.
    void addClauseAtRoot(const std::vector<int>& lits);
    // Searches with the assumptions as the first decisions, one level each
    // (no duplicates), polling and reporting as run() does.  Returns 10 (the
    // assignment is a candidate model, to be checked and read before
    // backToRoot), 20 (failedAssumptions holds the assumptions the final
    // conflict analysis reached, empty when the clauses alone are
    // unsatisfiable) or 0 when it had to stop (stopReason says why).
    int solveUnder(const std::vector<int>& assumptions);
    int stopAtRoot();
    // Literals assigned at the root level; call it at the root.
    std::size_t rootAssignments() const { return std::size_t(stackTop - stack) - 1; }
    // A stop polled after a conflict: the conflict is left as resumeConflict
    // leaves it, but only a learned unit is asserted before the search goes
    // back to the root.  Returns 0, or 20 when that unit refutes the clauses.
    int stopInConflict();
    void backToRoot();
    void analyzeFailedAssumption(int assumption);
    // Between solves, at the root: drops the older three quarters of the
    // learned clauses of three or more literals, but for the reasons of root
    // literals, so that propagation does not slow down solve after solve.
    // `onDeleted` sees each clause before it goes.  The pool keeps their
    // room (it is never compacted).
    void dropOlderLearnedClauses(const std::function<void(const int*)>& onDeleted);
    // A conflict at the root level: every later solve answers 20.
    void refute();
};

// The restartPolicyLine() of a new solver after setRestartPolicy(first, factor).
std::string describeRestartPolicy(unsigned first, float factor);

}  // namespace brelmox
