#pragma once

// Helpers of the search tests: formulas built by code, solvers loaded from
// DIMACS text, model checks against the input clauses, and a way to stop a
// real run at a chosen conflict and look at the solver there.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cnf/Cnf.h"
#include "search/SatSolver.h"
#include "support/Dimacs.h"
#include "support/Run.h"

// The tests reach below the facade into the library's own classes.
using namespace brelmox;

using Clause = std::vector<int>;
using Clauses = std::vector<Clause>;

// Pigeonhole formula: `pigeons` pigeons into `holes` holes, unsatisfiable when
// pigeons > holes.  Pigeon i in hole j is variable firstVar + i * holes + j.
Clauses pigeonhole(unsigned pigeons, unsigned holes, int firstVar = 1);

// True when every clause has a literal that the solver's assignment makes
// true (an unassigned variable makes no literal true).
bool assignmentSatisfies(const CnfManager& solver, const Clauses& clauses);

// Gives variable v the value code `value` (kTrue, kFalse, kUnassigned) as the
// solver's own assignments do, so that every copy of the value agrees; the
// level and reason stay as they were.
void setValue(CnfManager& solver, unsigned v, std::uint8_t value);

// A solver built from DIMACS text, the way the driver builds it: the Cnf is
// read from a file and the solver copies what it needs.  The Cnf is kept so
// that further solvers can be built from the same formula.
class LoadedSolver {
  public:
    explicit LoadedSolver(const std::string& text);
    SatSolver& operator*() { return *solver_; }
    SatSolver* operator->() { return solver_.get(); }
    Cnf& cnf() { return *cnf_; }

  private:
    TempFile file_;
    std::unique_ptr<Cnf> cnf_;
    std::unique_ptr<SatSolver> solver_;
};

// Calls setRestartPolicy and returns the line the program prints for it,
// with its newline.
std::string setPolicy(SatSolver& solver, unsigned first, float factor);

// Replaces the time of the "c solved in ...s" line with "<time>", after
// checking its form (digits, a point, two decimals); a malformed time line is
// left as it is, so that a comparison with the expected text fails.
std::string maskSolveTime(const std::string& output);

// Stopping a run at conflict c.  Learned clauses fill the literal pool one
// after the other, each with its terminating 0, and a clause that does not fit
// makes the solver ask blockAllocator for a new block.  A complete recording
// run gives the length of the clause learned at every conflict; a later run of
// the same formula under the same policy is made identical up to conflict c,
// except that the pool is declared full right after the clauses of conflicts
// 1 to c - 1, so that the clause of conflict c asks for a block.  The
// allocator then throws, which leaves run() in the middle of conflict c: its
// scores have been raised, and steps of the loop that follow a conflict
// (score halving, restart) have been carried out for conflicts 1 to c - 1
// only.
struct RecordedRun {
    bool satisfiable = false;
    int decisions = 0;
    int conflicts = 0;
    int restarts = 0;
    std::vector<unsigned> learnedLengths;  // literals of the clause of conflict i + 1
};

struct Snapshot {
    int conflictCount = 0;
    int restartCount = 0;
    int nextRestart = 0;
    int nextDecay = 0;
    std::size_t learnedLiterals = 0;       // size of the clause being stored
    std::vector<unsigned> negativeScores;  // index: variable
    std::vector<unsigned> positiveScores;
};

class ConflictStepper {
  public:
    ConflictStepper(const std::string& text, unsigned first, float factor);
    const RecordedRun& recorded() const { return recorded_; }
    // Runs a fresh solver up to conflict c (1 <= c < recorded().conflicts)
    // and returns its state there.
    Snapshot at(int conflict);

  private:
    TempFile file_;
    std::unique_ptr<Cnf> cnf_;
    unsigned first_;
    float factor_;
    RecordedRun recorded_;
};
