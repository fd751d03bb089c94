#pragma once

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

    explicit SatSolver(Cnf& cnf);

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
};
