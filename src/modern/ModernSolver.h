#pragma once

// The modern search: a conflict-driven clause-learning search built for
// answers fast, beside the classic one (src/search/), with data of its own.
//
// Design
// ------
// Clause store.  Every clause of two or more literals lives in one arena of
// 32-bit words and is named by its offset there (a ClauseRef).  A clause is
// a three-word header (size; flags and glue; the conflict count of its last
// use) followed by its literals.  Deleting a clause only marks it; reduce()
// collects the marked ones by compaction, which moves the live clauses down
// and re-points every watch and every reason to the new offsets.  A clause
// that is the reason of an assigned literal is never marked.
//
// Literals.  Internally 2v for +v and 2v+1 for -v, so that the negation is
// one XOR and a literal indexes arrays directly.
//
// Propagation.  Each clause is watched by its first two literals.  A watch
// entry holds the clause and a blocking literal of it; when the blocker is
// true the clause is not touched.  A binary clause's entry holds the other
// literal as blocker and is marked binary, so a binary clause propagates
// without a visit to the arena.
//
// Decisions.  Variable activities decay exponentially (the increment grows
// by 1/0.95 per conflict, everything is rescaled before it overflows); the
// free variable of highest activity comes from a binary heap, ties going to
// the lower variable number.  Its sign is the saved phase (the last value
// it had), or in the stable mode the target phase: the assignment of the
// longest conflict-free trail since the last restart.
//
// Learning.  First-UIP analysis, then shrinking (the literals of a lower
// decision level replaced by the one literal of that level that implies
// them all, where there is one) and recursive minimisation of the clause.
// The glue (the number of distinct decision levels of a clause) is computed
// when it is learned and lowered when the clause takes part in an analysis.
//
// Forgetting.  Learned clauses of glue <= 2 are kept for good; of glue <= 6
// while they were used in the last kTier2Window conflicts; the rest, and the
// middle tier's unused ones, are candidates, half of which are deleted at each
// reduction (unused before used, then by glue, size and position).  The
// reductions come at a conflict interval that grows by a fixed step.
//
// Restarts and modes.  The focused mode restarts when the fast moving
// average of the learned clauses' glue exceeds the slow one by a margin,
// with a minimum number of conflicts in between; the stable mode restarts
// after Luby's sequence times kLubyUnit conflicts.  The search begins
// focused and switches mode at growing counts of propagation ticks (clause
// visits), so that each mode gets a comparable share of the work.
//
// Reproducibility.  Every order is total (ties broken by variable or by
// clause position), nothing depends on addresses, hashing or time, and the
// moving averages are integers.  The activities are doubles: only additions,
// multiplications and comparisons, compiled without contraction, so every
// IEEE platform computes the same values.
//
// Simplification.  With `simplify` set, the first solve shrinks the formula
// first (src/modern/simplify/): the clause store is rebuilt from the
// simplified clauses, eliminated and substituted variables are never
// decided, and a model gets their values from the reconstruction before it
// is checked against the clauses as given.  Frozen variables and those of
// the first solve's assumptions stay.  A removed variable that a later
// clause or assumption names, or that is frozen later, comes back at the
// start of the next solve: the clauses it left with (for an elimination,
// its clauses; for a substitution, the two binary clauses of the
// equivalence) go back into the store, and with them those of the
// variables removed after it that they name.  Learned clauses never hold a
// removed variable, so nothing else changes.
//
// Inprocessing.  With `simplify` and `inprocess` set, the search stops at
// the root after a restart at growing conflict intervals for a round: it
// vivifies the kept learned clauses (below), then hands the irredundant
// clauses and the learned ones (as redundant) to the simplifier again and
// rebuilds the store from its result.  Each round's effort is a share of
// the search's work since the last one (vivification's in ticks, halved
// while few of its tries shorten a clause); a technique that found nothing
// sits out a doubling number of rounds, and when every step of the
// simplifier sits out, the store is not rebuilt.  Elimination may add a
// few resolvents beyond the clauses they replace in later rounds, a bound
// raised while it finds nothing at the one it has.  The rounds also
// resolve the clauses of three (hyper-ternary resolution, a step of the
// simplifier that only they run): the resolvents come back as learned
// clauses of glue their size, used at the round.  The reconstruction
// stack grows round by round, in order.
//
// Vivification.  A clause C = (l1 ... lk), ignored by propagation, is tried
// at the root: the negations of its literals are decided in turn, each
// propagated.  A literal found false is dropped; a literal found true ends
// the try and C becomes the decided prefix plus that literal; a conflict
// ends it and C becomes the decided prefix.  Each result is a reverse unit
// propagation consequence of the clauses (C included), so it is written to
// the proof before C is deleted.  Candidates are the learned clauses of the
// two kept tiers not tried before, in a total order; at the root no clause
// is the reason of a literal above the root, and a clause satisfied at the
// root is left to the reduction.
//
// Walks.  On each entry to the stable mode, and in it at growing conflict
// intervals after a full restart, a stochastic local search (Walker.h) runs
// over the irredundant clauses under the root assignment, starting from the
// saved phases, and its best assignment becomes the saved and the target
// phases.  Its effort is a share of the search's propagation ticks since the
// last walk.  When it satisfies every clause, the search finds a model
// without a conflict: decisions follow those phases, every learned clause
// is implied by the irredundant ones (and names no removed variable), so
// every propagated literal agrees with the walk's assignment.  A walk adds
// no clause and leaves no proof step; it runs only without assumptions.
//
// The engine takes clauses and assumptions between any number of solves;
// a single solve of a file is the same with no assumptions.  It never
// prints, never ends the process and holds no global state.

#include <brelmox/Proof.h>
#include <brelmox/Status.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "modern/Ablation.h"
#include "modern/simplify/Reconstruction.h"
#include "modern/simplify/Simplifier.h"

namespace brelmox {

class Cnf;

namespace modern {

using Lit = std::uint32_t;
using ClauseRef = std::uint32_t;
constexpr ClauseRef kNoReason = UINT32_MAX;

// `ablation` (from AblationSetting): the parts of the search in use, see
// modern/Ablation.h.
class ModernSolver : public AblationSetting {
  public:
    enum Answer { kUnknown = 0, kSatisfiable = 10, kUnsatisfiable = 20 };

    // `interrupt`, when given, is polled before each decision and after each
    // conflict and must outlive the solver.
    explicit ModernSolver(const std::atomic<bool>* interrupt = nullptr);
    ~ModernSolver();
    ModernSolver(const ModernSolver&) = delete;
    ModernSolver& operator=(const ModernSolver&) = delete;

    // Takes the formula read from a file: its unit clauses first, in order
    // (a unit contradicting an earlier one ends loading: contradictoryUnit()
    // names it and the formula is refuted), then the others.
    // Throws OutOfMemory (kind InputPool when the arena cannot hold them).
    void load(const Cnf& cnf);
    // The unit clause whose literal an earlier unit clause contradicted; 0
    // when there was none.
    int contradictoryUnit() const { return contradictoryUnit_; }

    // Variables 1..count exist even where no clause names them.
    void declareVariables(unsigned count);
    // A clause of nonzero DIMACS literals (not INT_MIN), duplicates removed,
    // a tautology dropped (returns false).  Between solves only; the clause
    // joins under the root assignment.  The empty clause refutes.
    bool addClause(const int* lits, std::size_t size);
    // An assumption for the next solve only (repeats count once).
    void assume(int lit);
    // Frozen variables (a count: frozen while freeze() calls outnumber
    // melt() calls) are never removed by simplification.  Both take a
    // variable >= 1 and declare it; melt() of a variable that is not frozen
    // does nothing.  Between solves only.
    void freeze(unsigned variable);
    void melt(unsigned variable);
    bool frozen(unsigned variable) const {
        return variable < frozen_.size() && frozen_[variable] != 0;
    }

    // Searches under the assumptions given since the last solve.
    // Satisfiable: the model was checked against every clause given and
    // every assumption.  Unsatisfiable: failed() names the assumptions the
    // final analysis reached (none when the clauses alone are refuted).
    // Unknown: unknownReason() says why.  Throws OutOfMemory (kind
    // LearnedPool when the arena cannot grow).  After every answer the
    // solver stands at the root, ready for more clauses.
    Answer solve();
    UnknownReason unknownReason() const { return unknown_; }

    // After kSatisfiable: lit when true in the model, -lit when false (a
    // variable beyond the model is false).
    int value(int lit) const;
    // After kUnsatisfiable: whether the assumption `lit` failed.
    bool failed(int lit) const;
    // After kUnsatisfiable: the failed assumptions, sorted; empty when the
    // clauses alone are refuted.
    const std::vector<int>& failedAssumptions() const { return failed_; }
    unsigned variables() const { return maxVar_; }
    // The clauses given so far, each ended by 0, and the assumptions given
    // since the last solve: what another engine needs to take over.
    const std::vector<int>& givenClauses() const { return given_; }
    const std::vector<int>& pendingAssumptions() const { return assumptions_; }
    bool hasSolved() const { return started_; }

    // ---- Settings
    long long conflictLimit = LLONG_MAX;  // absolute conflict count to stop at
    long long decisionLimit = LLONG_MAX;  // absolute decision count to stop before
    std::function<bool()> terminate;
    // Every learned clause, asserting literal first, 0-terminated.
    std::function<void(const int*)> onLearned;
    // The same with the clause's glue as computed when it was learned.
    std::function<void(const int*, unsigned)> onLearnedGlue;
    std::function<void(const Progress&)> onProgress;
    // Clauses learned elsewhere that hold wherever this search runs (by
    // the other solves of a cluster, under a part of this solve's units):
    // asked for at a restart to the root once kImportInterval conflicts
    // have passed since the last time, it appends them to the vector it is
    // given, each ended by 0.  They join the learned clauses, but for one
    // that names a variable the simplification removed (the formula left
    // implies it still, but the variable is gone) and one already satisfied
    // at the root.  Each must be implied by the clauses given: the search
    // takes them on trust.  Not asked while a proof is attached, which
    // could not check them.
    std::function<void(std::vector<int>&)> onImport;
    static constexpr long long kImportInterval = 500;
    // Receives every learned clause, before onLearned does, and a deletion
    // step for every clause the store deletes.
    ProofWriter* proof = nullptr;
    // Simplify the formula before the first solve.
    bool simplify = false;
    // With simplify, neither incremental nor under assumptions, on a
    // formula of at most kTrialLimit literals, and in a first solve limited
    // to more conflicts than this (and not in decisions): before
    // simplifying, a search of its own (without simplification) tries the
    // formula as given for this many conflicts (0: no such try).  A formula it answers gains
    // nothing from simplification, which would write its rewriting, every
    // eliminated clause deleted, into the proof.  Otherwise the search goes
    // on as it would have without the try, and the proof holds nothing of
    // it; the counters include the try's.  The try does not shrink its
    // learned clauses (see `shrinking`).
    long long trialConflicts = 10000;
    // After a try that did not answer and the simplification, a second try,
    // of the simplified formula in the stable mode alone, for this many
    // conflicts (0: none); the same rules hold for it.
    long long simplifiedTrialConflicts = 3000;
    // With a proof attached, the try's steps are held back until it answers
    // (nothing of a try that does not answer is needed); a try whose held
    // steps outgrow this many ints (literals and two per step) stops there,
    // unanswered.
    std::size_t trialProofLimit = std::size_t(1) << 21;
    static constexpr std::size_t kTrialLimit = std::size_t(1) << 19;
    // More clauses and assumptions may follow the first solve.  The proof
    // then keeps the clauses removed with a variable (no deletion steps for
    // them), so that when the variable comes back its clauses are in the
    // proof already: written again, eliminated literal first, each checks
    // by unit propagation.  Deleted and added back by resolution
    // asymmetric tautology instead, they would fail a check against every
    // clause given up to a later solve whenever one of those names the
    // variable, and could never back a refutation under an assumption on it.
    bool incremental = false;
    // Shrinking of learned clauses (a lower level's literals replaced by the
    // one literal of that level that implies them).  It pays on large
    // formulas; on the small, tightly knit ones a try answers (pigeonhole
    // formulas, say) it costs many times the conflicts, so the try goes
    // without it.
    bool shrinking = true;
    // The stable mode alone, from the start (the second try).
    bool stableOnly = false;
    // With simplify: rounds of inprocessing during the search, and
    // vivification in them.
    bool inprocess = true;
    bool vivify = true;
    // What a round of inprocessing did; onRound hears of each.
    struct Round {
        long long conflicts = 0;         // when it ran
        long long vivifyTried = 0;       // clauses tried
        long long vivified = 0;          // clauses shortened
        long long vivifiedLiterals = 0;  // literals they lost
        simplify::Counts counts;         // the simplifier's part
        // What ran: a technique that found nothing rests for some rounds.
        bool vivifyRan = false;
        simplify::Steps ran{false, false, false, false};
        double seconds = 0.0;
        double vivifySeconds = 0.0;  // of which vivification took
    };
    std::function<void(const Round&)> onRound;
    // Local search for the stable mode's phases (see Walks above).
    bool walk = true;
    struct WalkReport {
        long long conflicts = 0;  // when it ran
        long long clauses = 0;    // the clauses it walked over
        long long flips = 0;
        long long initialUnsatisfied = 0;  // under the phases it began from
        long long bestUnsatisfied = 0;     // under the phases it left
        double seconds = 0.0;
    };
    std::function<void(const WalkReport&)> onWalk;
    // The first round after this many conflicts; each interval after it is
    // longer than the last by inprocessStep.  Set before the first solve.
    long long inprocessFirst = 10000;
    long long inprocessStep = 10000;

    // ---- Counters
    long long decisions = 0;
    long long conflicts = 0;
    long long restarts = 0;
    long long propagations = 0;          // literals propagated, vivification's included
    long long learnedLiteralsTotal = 0;  // literals of every learned clause, as learned
    long long shrunkLiterals = 0;        // literals that shrinking took out of them
    long long importedClauses = 0;       // taken from onImport, units included
    // "c <decisions> decisions, <conflicts> conflicts, <restarts> restarts".
    std::string statisticsLine() const;
    // At most `count` variables of highest activity, best first (ties to the
    // lower variable), leaving out those assigned at the root and those the
    // simplification removed: where the search has been working lately.
    // Callable at any time, from a callback too; it reads, changes nothing.
    std::vector<int> activeVariables(std::size_t count) const;
    // The simplification before the first solve, when it ran.
    bool simplified = false;
    simplify::Counts simplification;
    double simplificationSeconds = 0.0;
    // Removed variables brought back since.
    long long restoredVariables = 0;
    // The rounds of inprocessing so far, and their time.
    long long rounds = 0;
    double roundSeconds = 0.0;

    // ---- For tests, between solves
    // A learned clause of two or more distinct literals: free ones, or any
    // before the root assignment was first propagated.
    void addLearnedClause(const int* lits, std::size_t size, unsigned glue);
    // Vivifies the learned clauses now, within `effort` ticks (watch-list
    // and clause visits, the search's own measure of propagation work).
    Round vivifyNow(long long effort);
    // The root units (as unit clauses), then the stored clauses that are
    // learned (or not), each in DIMACS; storedLiterals has them each ended
    // by 0 (of the irredundant ones: the formula the search starts from).
    std::vector<std::vector<int>> storedClauses(bool learned) const;
    std::vector<int> storedLiterals(bool learned) const;

    // Tests replace it to make the growth of the arena fail (realloc's
    // contract: nullptr on failure, the old block kept).
    void* (*arenaReallocator)(void* block, std::size_t bytes);

  private:
    struct Watch {
        Lit blocker;
        ClauseRef ref : 31;
        ClauseRef binary : 1;
    };
    enum class Mode { Focused, Stable };
    // An exponential moving average of glues in fixed point (16 fraction
    // bits) whose smoothing begins at 1 and halves at conflicts 1, 2, 4, ...
    // down to 2^-targetShift, so that early values are not biased to 0.
    struct GlueAverage {
        std::int64_t value = 0;
        int shift = 0;
        int targetShift;
        std::uint64_t updates = 0;
        std::uint64_t nextHalving = 1;
        explicit GlueAverage(int target) : targetShift(target) {}
        void update(unsigned glue);
    };

    // ---- Arena
    static constexpr unsigned kHeaderWords = 3;
    // kVivifiedFlag: tried by vivification once already.
    static constexpr std::uint32_t kLearnedFlag = 1, kGarbageFlag = 2, kVivifiedFlag = 4;
    static constexpr unsigned kGlueShift = 3;
    std::uint32_t& sizeOf(ClauseRef ref) { return arena_[ref]; }
    std::uint32_t sizeOf(ClauseRef ref) const { return arena_[ref]; }
    std::uint32_t& flagsOf(ClauseRef ref) { return arena_[ref + 1]; }
    std::uint32_t& lastUsedOf(ClauseRef ref) { return arena_[ref + 2]; }
    bool isLearned(ClauseRef ref) const { return arena_[ref + 1] & kLearnedFlag; }
    bool isGarbage(ClauseRef ref) const { return arena_[ref + 1] & kGarbageFlag; }
    unsigned glueOf(ClauseRef ref) const { return arena_[ref + 1] >> kGlueShift; }
    void setGlue(ClauseRef ref, unsigned glue);
    Lit* literalsOf(ClauseRef ref) { return arena_ + ref + kHeaderWords; }
    const Lit* literalsOf(ClauseRef ref) const { return arena_ + ref + kHeaderWords; }
    // Appends a clause of two or more literals, watches its first two.
    ClauseRef storeClause(const Lit* lits, std::size_t size, bool learned, unsigned glue);
    void reserveArena(std::size_t words, bool learning);
    void watchClause(ClauseRef ref);

    // ---- Assignment
    std::int8_t valueOf(Lit lit) const { return values_[lit]; }
    void assign(Lit lit, ClauseRef reason);
    void newDecisionLevel() { levelStarts_.push_back(std::uint32_t(trail_.size())); }
    unsigned decisionLevel() const { return unsigned(levelStarts_.size()); }
    void backtrack(unsigned level);
    void growVariables(unsigned count);
    // A clause given by the user, without duplicates, joining under the
    // root assignment.
    void insertGivenClause(const int* lits, std::size_t size);
    void insertAtRoot(const Lit* lits, std::size_t size);
    // Brings back the removed variables that the clauses given since the
    // last solve, the assumptions of this one or freeze() name.
    void restoreNamedVariables();

    // Propagates every assigned literal not yet propagated.
    // Pre:  the watch invariant holds: every clause is watched by its first
    //   two literals, and a watched literal is false only if the other is
    //   true or the false one is on the trail past the propagation head.
    // Post: returns kNoReason when every implied literal is assigned and no
    //   clause is false; otherwise the false clause (the head stops at the
    //   literal whose visit found it).  The invariant holds again for every
    //   literal behind the head.
    ClauseRef propagate();
    template <bool kIgnore>
    ClauseRef propagateIgnoring(ClauseRef ignored);
    ClauseRef propagateBinaries(Lit falseLit);

    // Learns a clause from the false clause `conflict`.
    // Pre:  decisionLevel() > 0; every literal of `conflict` is false and at
    //   least one is of the current level.
    // Post: learned_ holds the first-UIP clause, shrunken and recursively
    //   minimised (a unit-propagation consequence of the clauses), its
    //   asserting literal first and a literal of the highest other level
    //   second; the returned level is that highest other level (0 for a
    //   unit).  Activities of every variable met are bumped; learned
    //   clauses taken part have their use stamp renewed and glue lowered.
    //   No assignment changes.
    unsigned analyze(ClauseRef conflict);
    bool redundant(Lit lit, std::uint32_t abstractLevels);
    void startPoisonRound();
    void noteMarkAtLevel(unsigned level);
    void poison(unsigned v);
    bool poisoned(unsigned v) const;
    void shrinkLevels(std::uint32_t abstractLevels);
    Lit shrinkLevel(std::size_t begin, std::size_t end, unsigned level,
                    std::uint32_t abstractLevels);
    bool reasonInClause(Lit lit) const;
    void bumpReasonLiterals();
    unsigned computeGlue(const Lit* lits, std::size_t size);
    void noteUse(ClauseRef ref);
    void learnFromConflict(ClauseRef conflict);
    void analyzeFinal(Lit falseAssumption);

    // Deletes about half of the learned clauses that are not kept by their
    // tier, and the clauses satisfied at the root.
    // Pre:  no clause is false under the assignment (called between
    //   propagation and the next decision).
    // Post: no reason clause was deleted; every deleted clause got its
    //   deletion step in the proof; the arena is compacted and every watch
    //   and reason re-pointed; the watch invariant still holds.
    void reduce();
    bool isLocked(ClauseRef ref) const;
    void markGarbage(ClauseRef ref);
    void collectGarbage();
    void removeRootSatisfied();

    // ---- Decisions and restarts
    bool heapBefore(unsigned a, unsigned b) const;
    void heapUp(std::size_t pos);
    void heapDown(std::size_t pos);
    void heapInsert(unsigned v);
    unsigned heapPop();
    void bumpVariable(unsigned v);
    void decayActivities();
    Lit pickBranch();
    bool restartDue() const;
    // reuseTrail: keep the levels a full restart would decide again alike.
    void restart(bool reuseTrail);
    unsigned reusedTrailLevel();
    bool modeSwitchDue() const;
    void switchMode();
    void updateTargetPhases();
    unsigned nextLuby();

    // ---- Search loop
    Answer search();
    bool stopBeforeDecision();
    bool stopAfterConflict();
    void reportProgress(bool modeSwitch);
    bool modelSatisfiesAll() const;
    void simplifyFormula();
    bool trialDue() const;
    Answer tryFormula();
    enum class Trial { AsGiven, Simplified };
    Answer tryClauses(const std::vector<int>& clauses, Trial kind);
    bool simplifiedTrialDue() const;
    Answer trySimplified();
    void takeCounters(const ModernSolver& other);
    void writeHeldSteps(const std::vector<int>& held);
    // Proof steps, to the proof or held back (see heldProof_); only where
    // writesProof().
    bool writesProof() const { return proof != nullptr || heldProof_ != nullptr; }
    void writeDeletion(ClauseRef ref);
    void writeLemma(const int* lits, std::size_t size);
    void holdStep(int kind, const int* lits, std::size_t size);
    void startSchedules();
    void dropArenaPrefix(std::size_t words);
    void releaseStore();
    // Rebuilds the store from a run of the simplifier over it, the learned
    // clauses as redundant ones.  At the root, fully propagated.
    void resimplify(long long effort, simplify::Counts& counts, const simplify::Steps& steps,
                    std::size_t eliminationGrowth = 0);
    bool inprocessDue() const;
    void inprocessRound();
    void inprocessRoundSteps();
    // The simplifier's steps this round: those switched on and not backed
    // off (see Backoff).
    simplify::Steps stepsDue();
    void settleBackoffs(const Round& round, const simplify::Steps& ran);
    // The tag a resolvent of hyper-ternary resolution of `size` literals
    // comes back from the simplifier with: a learned clause of glue `size`,
    // used now.
    std::uint64_t ternaryResolventTag(unsigned size) const;
    void adjustVivifyBudget(const Round& round);
    // Pre:  at the root, fully propagated, no clause false.
    // Post: at the root again with the same saved phases; every shortened
    //   clause was written to the proof before its old form was deleted.
    void vivifyLearned(long long effort, Round& round);
    void vivifyClause(ClauseRef ref, const std::vector<std::uint32_t>& occurrences, Round& round);
    void refute();
    bool walkDue() const;
    bool importDue() const;
    // Pre:  at the root, fully propagated, no clause false.
    // Post: at the root; the clauses onImport gave joined the learned ones,
    //   their units assigned (not yet propagated), or the formula refuted.
    void importClauses();
    // Pre:  at the root.  The DIMACS clause `lits`, if it holds no
    //   removed variable and is not satisfied at the root, without its
    //   false literals: a learned clause, a unit or the refutation.
    void importClause(const int* lits, std::size_t size);
    // Pre:  at the root, fully propagated, no clause false, no assumptions.
    // Post: at the root with the same assignment; the saved and target
    //   phases of the free variables are the walk's best assignment.
    void walkForPhases();

    // ---- Data
    const std::atomic<bool>* interrupt_;
    std::atomic<bool> ownInterrupt_{false};
    std::uint32_t* arena_ = nullptr;
    std::size_t arenaUsed_ = 0, arenaCapacity_ = 0;
    std::size_t garbageWords_ = 0;

    unsigned maxVar_ = 0;
    std::vector<std::int8_t> values_;          // by literal: 1 true, -1 false, 0 free
    std::vector<std::uint32_t> levels_;        // by variable
    std::vector<ClauseRef> reasons_;           // by variable
    std::vector<std::vector<Watch>> watches_;  // by literal: clauses watching it
    // By literal, the binary clauses watching it, when they have lists of
    // their own (Ablation::sharedWatch off); empty otherwise.
    std::vector<std::vector<Watch>> binaryWatches_;
    std::vector<Lit> trail_;
    std::vector<std::uint32_t> levelStarts_;  // trail index where each level > 0 begins
    std::size_t propagated_ = 0;              // the propagation head in trail_

    std::vector<double> activity_;  // by variable
    double activityIncrement_ = 1.0;
    std::vector<unsigned> heap_;
    std::vector<int> heapIndex_;         // by variable; -1 when not in the heap
    std::vector<std::uint8_t> phases_;   // saved phase: 1 negative, 0 positive
    std::vector<std::uint8_t> targets_;  // target phase: 0 positive, 1 negative, 2 none
    std::size_t targetTrail_ = 0;        // trail length the target phases were taken at

    std::vector<std::uint8_t> seen_;  // by variable, analysis marks
    std::vector<unsigned> toClear_;
    std::vector<Lit> learned_;
    // A step of the minimisation's depth-first walk: the literal and the
    // place in its reason to go on from.
    struct MinimiseStep {
        Lit lit;
        std::uint32_t next;
    };
    std::vector<MinimiseStep> minimisePath_;
    // By variable, the poison clock when a minimisation walk failed through
    // it; good while this clause is learned and no mark came in at or below
    // its level since (see poisoned()).
    std::vector<std::uint32_t> poisonStamp_;
    std::uint32_t poisonClock_ = 0;
    std::uint32_t poisonBase_ = 1;
    unsigned lowestNewMarkLevel_ = 0;
    std::vector<std::uint32_t> levelStamp_;   // by level, for glue counting
    std::vector<std::uint32_t> trailIndex_;   // by variable, its place on the trail
    std::vector<std::uint32_t> shrinkStamp_;  // by variable, marks of a shrinking walk
    std::uint32_t shrinkRound_ = 0;
    std::uint32_t stamp_ = 0;
    std::vector<int> dimacsScratch_;
    // A try's proof steps, kept back by the solver that runs the try instead
    // of written: per step its kind, its literals and 0.  The try takes no
    // proof of its own; only learned clauses and deletions occur in it.
    static constexpr int kHeldLemma = 1;
    static constexpr int kHeldDeletion = 2;
    std::vector<int>* heldProof_ = nullptr;
    // The mode the last progress report named; the search begins focused.
    bool reportedStable_ = false;

    Mode mode_ = Mode::Focused;
    GlueAverage fastGlue_{5};
    GlueAverage slowGlue_{14};
    long long conflictsAtRestart_ = 0;
    long long ticks_ = 0;      // propagated literals and clause visits
    long long modeTicks_ = 0;  // ticks of the current phase; 0 before the first switch
    long long nextModeSwitchTicks_ = 0;
    unsigned long long lubyIndex_ = 0;
    long long nextStableRestart_ = 0;
    long long nextReduce_ = 0;
    long long reduceInterval_ = 0;
    long long lastReduce_ = 0;
    std::size_t rootAssignedAtSimplify_ = 0;
    long long nextInprocess_ = 0;
    long long inprocessInterval_ = 0;
    long long propagationsAtRound_ = 0;
    long long ticksAtRound_ = 0;  // the search's ticks when the last round ended
    // A technique of the rounds that found nothing sits out the next
    // `skip` rounds; each fruitless run doubles `interval`, any find resets
    // it, so a technique that never pays costs a few runs only.
    struct Backoff {
        long long skip = 0;
        long long interval = 1;
        // Counts the round; true when the technique runs in it.
        bool due();
        void settle(bool found);
    };
    enum Technique { kVivify, kProbe, kEquiv, kSubsume, kEliminate, kTernary, kTechniques };
    Backoff backoffs_[kTechniques];
    // The resolvents elimination may add beyond the clauses they replace,
    // in the rounds: raised while elimination finds nothing at the bound it
    // has, so that later rounds reach variables the first ones could not.
    std::size_t eliminationGrowth_ = 0;
    // Vivification's budget is halved this many times: once more after a
    // round that shortened few of the clauses it tried, once less after
    // one that shortened many.
    unsigned vivifyHalvings_ = 0;
    std::vector<Lit> vivifyLits_;
    std::uint64_t walkRandom_ = 0x9E3779B97F4A7C15ull;  // the walks' generator state
    long long nextWalk_ = LLONG_MAX;
    long long nextImport_ = 0;
    std::vector<int> imports_;  // what onImport gave, each clause ended by 0
    long long walkInterval_ = 0;
    long long ticksAtWalk_ = 0;
    long long tierCounts_[3] = {0, 0, 0};  // kept learned clauses by tier of their glue
    long long learnedLiterals_ = 0;        // literals of those clauses
    std::vector<Lit> assumed_;             // the assumptions of the solve in progress

    // Clauses as given, each ended by 0, for the model check.
    std::vector<int> given_;
    std::vector<std::uint8_t> marks_;
    std::vector<int> assumptions_;
    std::vector<int> failed_;              // sorted, after kUnsatisfiable
    std::vector<std::uint8_t> model_;      // by variable: 1 true
    std::vector<std::uint8_t> removed_;    // by variable: simplified away
    std::vector<std::uint32_t> frozen_;    // by variable: freeze() minus melt() calls
    std::vector<unsigned> named_;          // removed variables frozen since the last solve
    std::vector<std::uint8_t> restoring_;  // by variable, while restoring
    std::size_t givenChecked_ = 0;         // given_ read for removed variables
    simplify::Reconstruction reconstruction_;
    bool refuted_ = false;
    bool started_ = false;
    bool tried_ = false;         // the try before the simplification ran
    long long searchStart_ = 0;  // the conflicts before this search began
    int contradictoryUnit_ = 0;
    Answer answer_ = kUnknown;
    UnknownReason unknown_ = UnknownReason::None;
};

}  // namespace modern
}  // namespace brelmox
