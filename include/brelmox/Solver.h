#pragma once

// Brelmox: a conflict-driven clause-learning SAT solver as a library.
//
// A Solver holds one formula in conjunctive normal form and decides it once:
//
//     brelmox::Solver solver;
//     solver.addClauses(3, {{1, -2}, {2, 3}, {-1, -3}});   // or solver.read("f.cnf")
//     if (solver.solve() == brelmox::Status::Satisfiable) {
//         int v1 = solver.value(1);                          // 1 or -1
//     }
//
// Literals are non-zero ints: +v and -v for the variable v, 1 <= v <= the
// variable count.  The library prints nothing and never ends the process;
// the lines the brelmox program prints are available as strings.
//
// States of a Solver, in order:
//
//   EMPTY     no formula yet; read() or addClauses() gives it one.
//   READ      the formula is held; setters may still be called.
//   PREPARED  the clause database is built (prepare(), or the first solve());
//             contradictoryUnits() is known.
//   SOLVED    solve() has answered Satisfiable or Unsatisfiable, or its model
//             check failed; further solve() calls return the same.  After
//             Unknown for a limit, the terminate callback or interrupt(), the
//             state stays PREPARED and the next solve() searches on.
//   INCREMENTAL  clauses and assumptions between any number of solve()
//             calls (see "Incremental use" below).
//   BROKEN    an OutOfMemory exception was thrown; the object may only be
//             destroyed (which releases everything).  Every other call except
//             the const accessors throws std::logic_error.
//
// Several Solver objects may live side by side and run in different threads;
// one object is used by one thread at a time, except for interrupt() and
// running().
//
// Calls during a call: while a call of an object runs (solve() with its
// callbacks above all, or read()), the object takes only interrupt() and
// the const accessors.  Any other call of it made meanwhile, from one of its
// callbacks (terminate, learn, progress, unsatisfiable) or from another
// thread, throws std::logic_error and changes nothing: the running call goes
// on (unless the callback lets the exception out, see below) and the object
// stays usable.  From a callback the const accessors tell the state as it
// stands: the counters so far and no answer (value(), model() and failed()
// throw std::logic_error until the answer is known, which it is in the
// unsatisfiable callback); from another thread they are not safe during a
// call.  Other Solver objects may be used from a callback freely.  An object
// must not be moved or destroyed while a call of it runs.
//
// Exceptions a callback throws: the search does not see them.  The solve
// stops at its next poll as if the terminate callback had returned true
// (Unknown, Interrupted, unless the search had just answered), no callback
// is called again in it, and solve() then throws the first exception, as
// it was thrown (std::bad_alloc too: the solver stays usable, not BROKEN).
// An exception of the unsatisfiable callback comes after the answer is
// kept.  A proof attached has every clause learned until the stop, and the
// next solve() searches on from there.
//
// Exceptions: ReadError and OutOfMemory (see <brelmox/Errors.h>);
// std::logic_error for a call in a state that does not allow it and for a
// call during a running call (see above); std::invalid_argument for an
// argument out of range.

#include <brelmox/Errors.h>
#include <brelmox/Proof.h>
#include <brelmox/ReadWarning.h>
#include <brelmox/Status.h>

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brelmox {

// The two searches of a Solver (see Solver::setSearch).
enum class Search {
    // The default: the specified search, reproducible to the statistics line
    // and never forgetting a learned clause; the baseline to compare with.
    Classic,
    // For answers fast: learned clauses forgotten by their quality,
    // decisions by decaying activity, restarts that adapt to the search.
    // Its answers are checked as the classic ones are and equally
    // reproducible, but its counters and models differ from the classic's.
    Modern,
};

class Solver {
  public:
    // State: EMPTY.  Allocates nothing that can fail beyond the object.
    Solver();
    // Releases everything, in every state.  Must not run while another
    // thread is inside a call of this object, interrupt() included.
    ~Solver();

    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;
    // Moving is allowed when no other thread may call interrupt() on either
    // object; the moved-from object may only be destroyed.
    Solver(Solver&&) noexcept;
    Solver& operator=(Solver&&) noexcept;

    // ---- The formula

    // Reads the DIMACS CNF file at `path` (header "p cnf V C", clauses of
    // integers ended by 0; duplicate literals are removed, tautologies
    // dropped).
    // Require: EMPTY.  Ensure: READ.
    // Returns false when interrupt() cut reading short: the formula is then
    // incomplete and solve() answers Unknown (Interrupted).
    // Throws ReadError for a file that cannot be opened or read or that is
    // not valid DIMACS (what() is the program's message, line() its line);
    // the state stays EMPTY.  Throws OutOfMemory (state BROKEN).
    bool read(const std::string& path);

    // Reads the DIMACS text of `stream` by the rules of read(path): the same
    // warnings, errors and recognition of gzip, bzip2, xz and zstd data by
    // its first bytes.  `name` stands where the messages of read(path) show
    // the path ("Cannot open file: <name>", "Read error on line 7 of
    // <name>: ..."); it is not opened.  A stream that has already failed
    // (failbit or badbit set) or fails at its first byte counts as a file
    // that cannot be opened; one that fails later (badbit, or an exception
    // from the stream, whose what() is then the reason) as a file that
    // cannot be read, the text before the failure read as usual (from a
    // stream that buffers what it reads, as string and file streams do).
    // The stream may be left anywhere behind the formula (it is read
    // ahead); it must stay valid during the call.
    // Require: EMPTY.  Ensure: READ.  Returns and throws as read(path).
    bool read(std::istream& stream, const std::string& name);

    // Reads the DIMACS text (or compressed data) in `data` as read(stream,
    // name) does, without copying it.
    bool readString(const std::string& data, const std::string& name);

    // Takes the formula over the variables 1..varCount from `clauses`, each
    // the literals of one clause without a terminating 0 (an empty vector is
    // the empty clause), with the reader's rules for duplicates and
    // tautologies.
    // Require: EMPTY.  Ensure: READ.
    // Throws ReadError (line() 0) for a negative varCount, a literal 0 or a
    // literal beyond varCount; the state stays EMPTY.  Throws OutOfMemory.
    void addClauses(int varCount, const std::vector<std::vector<int>>& clauses);

    // What the last read() took by the rules although the file's writer may
    // not have meant it so (no header, a clause lost after another on its
    // line, clause lines before the header, a clause behind the declared
    // count, zero bytes after compressed data): at most one per kind, in the
    // order of the kinds.  Empty after
    // addClauses().  Any state.
    std::vector<ReadWarning> warnings() const;

    // The variable count of the header and the number of clauses kept
    // (tautologies dropped); both 0 in EMPTY.
    int variables() const;
    unsigned clauses() const;

    // ---- Settings for solve()

    // Chooses the search (default Search::Classic).  Every other setting,
    // certificate and incremental call works with both, except the restart
    // policy, which belongs to the classic search.
    // Require: not BROKEN; before prepare() and the first solve() (clauses
    // and assumptions given already are kept).  Throws std::logic_error
    // after them, and when the restart policy was set for Search::Modern.
    void setSearch(Search search);
    Search search() const;

    // Whether the modern search simplifies the formula before its first
    // solve (default true): failed literals, equivalent literals, subsumption
    // and bounded variable elimination, each within a fixed effort, so the
    // search stays reproducible.  Models are completed for the removed
    // variables and checked against the clauses as given; a proof attached
    // records every change and checks against the formula as given.  In
    // INCREMENTAL it runs at the first solve too, and keeps the frozen
    // variables (see freeze()) and those of that solve's assumptions; a
    // variable it removed comes back, with the clauses it left with, at the
    // start of the first solve after a clause or an assumption names it or
    // freeze() is called for it.  Outside INCREMENTAL, a formula of up to
    // 2^19 literals is first tried by the search as it is given, for 10,000
    // conflicts and without shrinking its learned clauses: one answered then
    // is not simplified (its proof holds no rewriting).  Any other is
    // simplified and its simplified formula tried in the stable mode alone
    // for 3,000 conflicts; one that try does not answer either is searched
    // as without the tries.  A proof holds the steps of a try that answered
    // and nothing of one that did not; statistics() counts both.  The classic
    // search never simplifies.
    // Require: not BROKEN; before the first solve() (std::logic_error after).
    void setSimplify(bool on);
    bool simplify() const;
    // What the simplification did in the last solve() (in INCREMENTAL: at
    // the first solve, with the variables brought back since); ran is false
    // when it did not run (classic search, setSimplify(false), before
    // solve(), a formula refuted while it was read, or one the try before
    // the simplification answered).  Any state.
    Simplification simplification() const;
    // With simplification on, the modern search simplifies again during the
    // search, at the root after a restart at growing conflict intervals:
    // vivification of the kept learned clauses, then the steps above over
    // the irredundant and the learned clauses, each round within an effort
    // that is a share of the search's propagations (not in INCREMENTAL,
    // where only the first solve simplifies).  The callback hears of each
    // round as it ends.  Require: not BROKEN.
    void setSimplificationCallback(std::function<void(const Simplification&)> round);
    // On each entry to its stable mode, and in it at growing conflict
    // intervals, the modern search runs a stochastic local search over the
    // irredundant clauses (without assumptions only), within an effort that
    // is a share of the search's propagation work, and decides by its best
    // assignment afterwards.  It adds no clause, so a proof is unchanged;
    // the statistics do not depend on the callback.  The callback hears of
    // each walk as it ends.  The classic search never walks.
    // Require: not BROKEN.
    void setWalkCallback(std::function<void(const Walk&)> walk);

    // Restarts: a negative `factor` selects Luby's sequence times `unit`;
    // a factor of 0 or more a first interval of `unit` conflicts that grows
    // by the factor at each restart (an interval of 0 falls back to Luby's
    // sequence with the unit 32).  Default: unit 32, factor -1.
    // Require: no solve() yet (in INCREMENTAL: before the first one, whose
    // schedule every later solve goes on with; a stopped single search, too,
    // goes on with the schedule it has), not BROKEN, Search::Classic (the
    // modern search chooses its restarts itself); throws std::logic_error
    // otherwise.
    void setRestartPolicy(unsigned unit, float factor);

    // The line the brelmox program prints for the current policy, without
    // the newline: "c restart policy: Luby's, unit=32" or "c restart policy:
    // 100, 1.500000"; "c search: modern" under Search::Modern.  Any state.
    std::string restartPolicyLine() const;

    // Limits for each later solve(): it answers Unknown (ConflictLimit or
    // DecisionLimit) once `n` more conflicts or decisions have been made in
    // that call.  A negative `n` removes the limit.  Require: not BROKEN.
    void limitConflicts(long long n);
    void limitDecisions(long long n);

    // Polled before each decision and after each conflict; returning true
    // ends solve() with Unknown (Interrupted).  An empty function removes it.
    // Require: not BROKEN.
    void setTerminate(std::function<bool()> terminate);

    // Asks a read() or solve() in progress (or the next one) to end as soon
    // as it polls (read() polls at least once a megabyte of text, on every
    // step of decompression, and ends a wait for input that a signal
    // breaks off): read() returns false, solve() answers Unknown
    // (Interrupted).  Safe to call from a signal handler and from any
    // thread (it sets a lock-free atomic flag).  The request is spent when
    // the call it stopped returns; one made between calls, or too late for
    // the solve in progress to see it, stops the next read() or solve().
    // Any state.
    void interrupt() noexcept;

    // Receives each clause learned by the search after minimisation, in the
    // order learned, units included: its literals followed by 0, the first
    // one the literal the clause asserts.  The array is valid during the
    // call only.  Require: not BROKEN.
    void setLearnCallback(std::function<void(const int* lits)> learned);

    // Called once when solve() answers Unsatisfiable, also when the formula
    // was refuted before the search (empty clause, contradictory unit
    // clauses, propagation at the root).  Require: not BROKEN.
    void setUnsatisfiableCallback(std::function<void()> unsatisfiable);

    // Receives the counters at each restart and every 4096 conflicts (the
    // modern search: every 4096 conflicts and at each switch of its mode;
    // see Progress in <brelmox/Status.h>).  Require: not BROKEN.
    void setProgressCallback(std::function<void(const Progress&)> progress);

    // ---- Solving

    // Builds the clause database: unit clauses asserted and propagated,
    // pure literals fixed, the variable order sorted.  solve() does it when
    // it has not been done; calling it first separates the time and the
    // failures of building from those of the search.
    // Require: READ or PREPARED (EMPTY counts as the empty formula); after
    // solve() it does nothing.  Throws std::logic_error in INCREMENTAL,
    // where each solve() builds what it needs from the clauses added by
    // then.  Ensure: PREPARED.  Throws OutOfMemory (state BROKEN; kind
    // InputPool when the pool for the input's long clauses cannot be
    // allocated).
    void prepare();

    // After prepare(): the two contradicting unit clauses (lit, -lit) when
    // the input held both, in the order of the program's line "c
    // contradictory unit clauses %d, %d"; the answer is then Unsatisfiable.
    std::optional<std::pair<int, int>> contradictoryUnits() const;

    // Decides the formula.  Require: not BROKEN.  Ensure: SOLVED, or
    // PREPARED after a stop.
    // Returns Satisfiable only for an assignment that was checked against
    // every clause; Unsatisfiable; or Unknown, with unknownReason() saying
    // why.  After Satisfiable, Unsatisfiable or Unknown (ModelCheckFailed) a
    // second call returns that answer without searching.  After Unknown
    // (ConflictLimit, DecisionLimit, Interrupted) the next call searches on
    // from where the search stopped, keeping what it learned, under the
    // limits and callbacks set then; a read() cut short makes every call
    // answer Unknown (Interrupted).
    // Throws OutOfMemory (state BROKEN; kind LearnedPool when a pool block
    // for learned clauses cannot be allocated), and what a callback threw
    // (see "Exceptions a callback throws" above).
    Status solve();

    // Whether a call of this object (read(), solve() and the others that
    // throw std::logic_error during a running call) is running now.  Safe
    // from any thread and from a signal handler; what it tells another
    // thread may have changed by the time it acts.
    bool running() const noexcept;

    // Why the last answer is Unknown; None before solve() and for answers.
    // Any state (OutOfMemory once BROKEN).
    UnknownReason unknownReason() const;

    // After Satisfiable: `lit` when it is true in the model, -lit when it is
    // false (also for a variable that occurs in no clause, which the model
    // leaves free).
    // Require: solve() returned Satisfiable (std::logic_error otherwise),
    // 1 <= |lit| <= variables() (std::invalid_argument otherwise: 0, INT_MIN
    // and literals beyond the variables).
    int value(int lit) const;

    // ---- Incremental use
    //
    // A solver that takes clauses one by one with addClause() or assumptions
    // with assume() (from EMPTY or READ, whose formula it keeps) is in state
    // INCREMENTAL for good: solve() may then be called any number of times,
    // with more clauses and assumptions in between; every call searches
    // again, keeping what earlier ones learned (between solves, once many
    // learned clauses have piled up, the older ones of three or more
    // literals are dropped).  Pure literals are never fixed (a literal pure
    // now may not be after the next clause), and each model is checked
    // against every clause and every assumption.  The
    // settings apply to each solve, the restart policy from the first solve
    // on (prepare(), and setRestartPolicy() after the first solve, throw
    // std::logic_error).  A solve stopped by a limit, the terminate callback
    // or interrupt() leaves the search at the root; the next one searches
    // again with all it learned and the restart and score schedules where
    // they stood.
    // addClause(), assume() and startIncremental() after prepare() or
    // solve() in any other state throw std::logic_error.

    // Enters INCREMENTAL without a clause (from EMPTY or READ).
    void startIncremental();
    // Adds a clause (duplicates removed, a tautology dropped; the empty
    // clause makes every later solve Unsatisfiable) for every later solve.
    // Variables grow as literals name them.  Throws std::invalid_argument
    // for the literal 0 or INT_MIN.  Ensure: INCREMENTAL.
    void addClause(const std::vector<int>& lits);
    // Assumes `lit` true for the next solve() only (repeats count once).
    // Throws std::invalid_argument as addClause.  Ensure: INCREMENTAL.
    void assume(int lit);
    // After solve() answered Unsatisfiable in state INCREMENTAL, until the
    // next addClause() or assume(): whether the assumption `lit` failed,
    // that is, the final conflict analysis reached it.  The failed
    // assumptions together are unsatisfiable with the clauses; none failed
    // when the clauses alone are.  Throws std::logic_error otherwise, and
    // std::invalid_argument for 0 and INT_MIN (false for a literal that was
    // not assumed, also beyond the variables).
    bool failed(int lit) const;

    // Freezes the variable `var`: the modern search's simplification never
    // eliminates it nor replaces it by an equivalent literal, so that it
    // keeps its place in the formula for the clauses and assumptions to
    // come.  Answers never need it (a removed variable comes back when a
    // clause or an assumption names it); it spares bringing the variable
    // back.  A frozen variable removed already comes back at the start of
    // the next solve.  Freezing is counted: the variable stays frozen until
    // melt() has been called as often as freeze().  Under the classic
    // search, which never simplifies, both only count.  The variables of a
    // solve's assumptions are kept during that solve without freezing.
    // Require: not BROKEN; var >= 1 (std::invalid_argument otherwise).
    // freeze() declares the variable (variables() grows), enters
    // INCREMENTAL and ends the last answer, as assume() does
    // (std::logic_error after prepare() or solve() of a formula given
    // whole).  melt() changes nothing else; of a variable that is not frozen
    // it throws std::logic_error.
    void freeze(int var);
    void melt(int var);
    // Whether freeze(var) has been called more often than melt(var).  Any
    // state; false for every var < 1.
    bool frozen(int var) const;

    // Counters of the search so far (all 0 before solve()).  Any state.
    Statistics statistics() const;
    // "c <decisions> decisions, <conflicts> conflicts, <restarts> restarts",
    // the program's statistics line without the newline.  Any state.
    std::string statisticsLine() const;

    // Where the search has been working lately: at most `count` variables,
    // best first, of those not assigned at the root (and, under the modern
    // search, not removed by its simplification), ranked by the score the
    // search decides by: the modern search's decaying activity, the classic
    // search's total score of both literals.  Ties go to the lower variable.
    // A hard formula's most active variables are the ones its conflicts
    // keep coming back to: a cube split on them splits the hard part.
    // Empty before the first solve() (and prepare()) has built a search, in
    // state BROKEN, and for count 0; afterwards the scores as the last
    // search left them, also after an answer or a stop.  From a callback of
    // the running solve it tells the scores as they stand (it changes
    // nothing); from another thread during a call it is not safe, as the
    // other const accessors.  Takes time linear in the variables.
    // Throws std::invalid_argument for a negative count.
    std::vector<int> activeVariables(int count) const;

    // ---- Certificates

    // After Satisfiable: fills `literals` with value(v) for v = 1, ...,
    // variables(), so literals[v - 1] is v or -v (a variable that occurs in
    // no clause is -v).  Require: solve() returned Satisfiable.
    void model(std::vector<int>& literals) const;

    // Writes a DRAT proof to `proof` during solve(): every learned clause,
    // units included, in the order learned, and the empty clause when the
    // answer is Unsatisfiable (also when it comes before the search).  The
    // pure literals fixed before the search are not written: no lemma
    // depends on them.  solve() flushes the writer on every way out; a write
    // failure shows at the writer's next flush().  The writer must outlive
    // every solve() while it is attached; the learn callback still receives
    // every clause.  The modern search's simplification (see setSimplify)
    // writes its steps first: the clauses it derives (strengthened clauses,
    // resolvents, units, rewritten clauses and the equivalences behind them),
    // each before the clauses it replaces are deleted, so that the proof
    // still checks against the formula as given; they do not reach the learn
    // callback.
    // In state INCREMENTAL the proof runs on over all solves: after each
    // one, its lemmas so far follow from the clauses added so far.  The empty
    // clause is written once, when the clauses alone are refuted; an
    // Unsatisfiable answer under assumptions adds nothing to end the proof,
    // whose lemmas then imply the clause of the failed assumptions negated.
    // Learned clauses that the solver drops between solves are written as
    // deletions.  The modern search's simplification writes no deletion for
    // the clauses it removes with a variable in INCREMENTAL: when the
    // variable comes back they are written again (its literal first) and
    // check by unit propagation against the clauses added so far, under
    // assumptions on the variable too.
    // Require: no solve() has run yet (a writer attached later would lack
    // the lemmas learned before it), not BROKEN; nullptr detaches at any
    // time but during a solve.
    void attachProof(ProofWriter* proof);

  private:
    // The benchmark build's way to the settings below this interface; in
    // any other build nothing defines it.
    friend struct BenchmarkAccess;
    friend struct LibraryAccess;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brelmox
