#pragma once

#include <functional>
#include <vector>

#include "core/CnfManager.h"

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
    bool stopped;              // run() gave up on a stop request

    // `fixPure` false leaves pure literals free: a solver that takes more
    // clauses later cannot fix them (a literal pure now may not be later).
    explicit SatSolver(Cnf& cnf, bool fixPure = true);

    void setRestartPolicy(unsigned int first, float factor);
    // True when satisfiable, false when unsatisfiable or stopped (then
    // `stopped` is set and there is no answer).
    bool run();
    bool stop();
    int selectLiteral();
    bool verifySolution() const;
    void printSolution() const;
    void printStats() const;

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
    // (no duplicates).  Returns 10 (the assignment is a candidate model, to
    // be checked and read before backToRoot), 20 (failedAssumptions holds
    // the assumptions the final conflict analysis reached, empty when the
    // clauses alone are unsatisfiable) or 0 when `stop` asked to end.
    // `learned` sees every learned clause, asserting literal first.
    int solveUnder(const std::vector<int>& assumptions, const std::function<bool()>& stop,
                   const std::function<void(const int*)>& learned);
    void backToRoot();
    void analyzeFailedAssumption(int assumption);
    void startRestartSchedule();
    // A conflict at the root level: every later solve answers 20.
    void refute();
};
