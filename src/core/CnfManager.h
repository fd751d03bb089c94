#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/Literal.h"

namespace brelmox {

class Cnf;

// Value codes of Variable::value.
enum : std::uint8_t { kFalse = 0, kTrue = 1, kUnassigned = 2 };

// Per-variable record.  The pairs score and implications are indexed
// by polarity: [0] for the negative literal -v, [1] for the positive one +v.
struct Variable {
    std::uint8_t seen = 0;                      // mark of conflict analysis
    std::uint8_t value = kUnassigned;           // kFalse, kTrue or kUnassigned
    unsigned level = 0;                         // decision level of the assignment
    int* reason = nullptr;                      // 0-terminated other literals of the forcing clause
    unsigned score[2] = {0, 0};                 // activity of -v and +v
    int* implications[2] = {nullptr, nullptr};  // binary-implication arrays
};

// The clause database and assignment state of the solver.
//
// Variable 0 is a sentinel that stays unassigned at level 0.  Every literal
// list ends with 0, which therefore reads as neither true nor false, so scans
// that stop at the first true (or non-false) literal need no bound tests, and
// walks down the assignment stack stop at its bottom slot, which holds 0.
class CnfManager {
  public:
    unsigned varCount;
    Variable* vars;           // varCount + 1 records; vars[0] is the sentinel
    unsigned* varOrder;       // variables by decreasing total score
    unsigned* varPosition;    // index of each variable in varOrder (0 if absent)
    unsigned varOrderCursor;  // no varOrder entry below it is unassigned

    int* litPool;              // current (last) pool block
    unsigned litPoolUsed;      // ints used in the current block
    unsigned inputPoolSize;    // ints taken by the input's long clauses
    unsigned litPoolCapacity;  // ints in the current block
    std::vector<int*> poolBlocks;
    std::vector<int*> learnedClauses;  // learned clauses of two or more literals
    int learnedCursor;                 // where the clause scan of decisions resumes; -1: none

    int* stack;               // the assignment stack; slot 0 holds the sentinel 0
    int* stackTop;            // one past the top of the assignment stack
    unsigned assertionLevel;  // backjump level of the last conflict; 0: unsatisfiable
    unsigned decisionLevel;
    long long decisionCount;  // 64 bits: long runs on large formulas pass 2^31
    int conflictCount;
    // Counted only in a BRELMOX_COUNT_WORK build, for figures per unit of
    // work: literals taken from the propagation queue, watch entries examined.
    std::uint64_t propagationCount = 0;
    std::uint64_t watchVisitCount = 0;

    std::vector<int> clauseLits;    // clause being learned, asserting literal last
    std::vector<int> lowLevelLits;  // conflict literals from lower levels
    std::vector<int> raisingLits;   // scratch of learnClause
    int* lastLearned;               // first literal of the newest learned clause
    int* implicationStore;          // one allocation holding every implication array
    // Truth of each literal, indexed by the literal itself (-varCount to
    // varCount): kTrue, kFalse or kUnassigned.  Kept in step with
    // Variable::value by assign() and unassign(); propagation reads it to
    // save a cache miss on the variable record.
    std::uint8_t* litValue;
    // Pool clauses watching each literal, at 2v for -v and 2v+1 for +v.
    // Kept apart from the Variable records, which are then small enough for
    // the variables that a conflict touches to share fewer cache lines.
    std::vector<std::vector<int*>> litWatches;
    // The unit clause that contradicted an earlier one (the pair is
    // contradictoryUnit, -contradictoryUnit); 0 when there was none.  Loading
    // stops there and the formula is refuted.
    int contradictoryUnit;

    // Allocates pool blocks for learned clauses (malloc's contract); tests
    // replace it to make the allocation fail.
    void* (*blockAllocator)(std::size_t bytes);

    // Builds the database from `cnf`, asserting and propagating its unit
    // clauses.  Throws OutOfMemory (kind InputPool when the first pool block
    // cannot be had, General otherwise), releasing what was allocated.
    explicit CnfManager(Cnf& cnf);
    ~CnfManager();

    CnfManager(const CnfManager&) = delete;
    CnfManager& operator=(const CnfManager&) = delete;

    bool assertUnitClauses();

    // Assigns `lit` at decisionLevel with `reason` (its forcing clause's other
    // literals, 0-terminated; nullptr for a decision) and propagates.
    // Pre:  `lit` is not false and not on the stack (a unit clause's literal
    //   is already true); every literal below stackTop is propagated.
    // Post, true:  every implied literal is assigned and propagated;
    //   stackTop is one past the last of them; no clause is false.
    // Post, false: a clause became false; conflictCount is one higher and
    //   learnClause has run on it, so its postconditions hold.  The caller
    //   (run, assertUnitClauses) reads assertionLevel next.
    bool assertLiteral(int lit, int* reason);
    bool propagateWatches(std::vector<int*>& watches, int falseLit, int*& queueEnd);

    // Analyses the falsified clause `conflict` (0-terminated) at
    // decisionLevel; called by assertLiteral only.
    // Pre:  every literal of `conflict` is false; stackTop is one past every
    //   assignment.
    // Post, at level 1: assertionLevel is 0 (the formula is refuted);
    //   nothing else changes.
    // Post, above it: the clause learned to the first unique implication
    //   point, minimised, is stored by addClause; lastLearned points to it,
    //   asserting literal first (a unit when the clause has one literal).
    //   assertionLevel is the highest level among its other literals (1 when
    //   there are none), its literal stored second.  The assignments from the
    //   top of the stack down to the UIP, the UIP included, are undone and
    //   stackTop lowered past them; the rest is left for the caller (run) to
    //   undo with undoToLevel(assertionLevel) or a restart, before it asserts
    //   lastLearned[0] with reason lastLearned + 1.  Scores are raised for
    //   the conflict and every reason resolved.
    void learnClause(int* conflict);
    void addClause();
    void updateScores(int* lits);
    void bumpScore(int lit);

    // Takes back the top assignment / every assignment above `level`.
    void undoTopAssignment();
    void undoToLevel(unsigned level);

    void assign(int lit, int* reason) {
        Variable& var = vars[variableOf(lit)];
        var.value = lit > 0 ? kTrue : kFalse;
        litValue[lit] = kTrue;
        litValue[-lit] = kFalse;
        var.reason = reason;
        var.level = decisionLevel;
    }
    std::vector<int*>& watchList(int lit) {
        return litWatches[2 * variableOf(lit) + polarity(lit)];
    }
    // Puts a pool clause of two or more literals into the watch lists of
    // the literals at its positions 0 and 1, in that order.
    void watchClause(int* clause);
    void unassign(unsigned v) {
        vars[v].value = kUnassigned;
        litValue[int(v)] = litValue[-int(v)] = kUnassigned;
    }
    // Variable v has just become unassigned: no free variable may stand in
    // varOrder before the cursor.
    void keepCursorBefore(unsigned v) {
        if (varPosition[v] < varOrderCursor) varOrderCursor = varPosition[v];
    }
    bool isTrue(int lit) const { return litValue[lit] == kTrue; }
    bool isFalse(int lit) const { return litValue[lit] == kFalse; }
    unsigned totalScore(unsigned v) const { return vars[v].score[0] + vars[v].score[1]; }

    // Steps of construction, analysis and storage.
    void build(Cnf& cnf);
    void releaseMemory();
    void openFirstBlock(const Cnf& cnf);
    void countOccurrences(Cnf& cnf, std::vector<unsigned>* partnerCount);
    bool loadUnitClause(int lit);
    void buildImplicationArrays(Cnf& cnf, std::vector<unsigned>* partnerCount);
    void noteConflictLiteral(int lit, unsigned& open);
    bool allMarked(const int* lits) const;
    void usePoolBlock(int* block, std::uint64_t capacity);
    void openPoolBlock(std::size_t needed);

    // ---- Incremental use (CnfGrowth.cpp); nothing of it runs when a formula
    // is loaded once and solved once.

    // Reason of the root units that arrive after loading.  The constructor's
    // units point at the stack's bottom slot instead, which moves when the
    // stack grows; growVariables re-points them here.
    int emptyReason[1] = {0};
    // The implication arrays of variables added after loading: they take
    // part in no two-literal clause (later binaries live in the pool), so
    // all of them share this empty array, which is never a reason and never
    // a conflict list.
    int emptyImplications[4] = {0, 0, 0, 0};

    // Makes room for variables up to `count`, keeping every assignment.
    void growVariables(unsigned count);
    // Copies a clause of `size` literals (two or more) into the pool and
    // returns its start; the caller watches it (watchClause).
    int* storeClause(const int* lits, std::size_t size);
    // Opens a block when the current one cannot take `ints` more, or when
    // doubling it (as learning does) would not hold a learned clause over
    // every variable.
    void reservePool(std::size_t ints);
};

}  // namespace brelmox
