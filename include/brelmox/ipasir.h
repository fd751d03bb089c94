/* The standard incremental C interface of SAT solvers (IPASIR), served by
 * Brelmox, and Brelmox's extensions of it (the functions brelmox_ipasir_*).
 *
 * Link with the static library, the C++ runtime it needs and the
 * decompression libraries of its DIMACS reader:
 *
 *     cc prog.c -lipasirbrelmox -lstdc++ -lm -lz -lbz2 -llzma -lzstd
 *
 * (CMake: find_package(Brelmox) and link Brelmox::ipasir, which adds them.)
 *
 * A solver moves between three states: INPUT (after init, add, assume),
 * SAT (after ipasir_solve returned 10) and UNSAT (after it returned 20).
 * Calls that the standard does not allow in a state have a harmless result,
 * listed per function; none of them crashes.  A null solver is accepted
 * everywhere and does nothing.
 *
 * Variables are positive integers and come into being with the first
 * literal that names them; no count is declared.  Literals are nonzero and
 * not INT32_MIN.
 *
 * The error state: every function catches every failure inside the solver
 * (running out of memory, the literal INT32_MIN, an interrupted read, a
 * call made from a callback during a solve).  The solver is then in the
 * error state for good: ipasir_solve returns 0, ipasir_val and
 * ipasir_failed return 0, every call that would change the solver is
 * ignored, and ipasir_release frees it.  brelmox_ipasir_broken tells the
 * error state, brelmox_ipasir_last_error why it began.
 *
 * Callbacks: while ipasir_solve runs, the terminate and learn callbacks may
 * call only the functions that change nothing (ipasir_signature,
 * ipasir_val and ipasir_failed, which give 0 during a solve,
 * brelmox_ipasir_model, brelmox_ipasir_variables, brelmox_ipasir_statistic,
 * brelmox_ipasir_active_variables, brelmox_ipasir_broken, brelmox_ipasir_unknown_cause,
 * brelmox_ipasir_last_error) and the stop requests brelmox_ipasir_interrupt
 * and brelmox_ipasir_stop.  Any other call of the same solver from a
 * callback (ipasir_add, ipasir_assume, ipasir_solve, a setter, even
 * ipasir_release, which then frees nothing) enters the error state and asks
 * the running solve to stop; that solve returns 0.
 *
 * Threads: one solver is used by one thread at a time, except for
 * brelmox_ipasir_interrupt and brelmox_ipasir_stop, which any thread may call
 * at any time before ipasir_release; different solvers may be used by
 * different threads at once. */
#ifndef BRELMOX_IPASIR_H
#define BRELMOX_IPASIR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The name and version of the solver: "brelmox-0.1". */
const char* ipasir_signature(void);

/* A new solver in state INPUT, or NULL when there is no memory for it. */
void* ipasir_init(void);

/* Frees the solver and everything it holds; any state, the error state
 * included.  From a callback of the solver's own solve it frees nothing
 * and enters the error state instead (release it after the solve). */
void ipasir_release(void* solver);

/* Adds a literal to the clause being built, or with 0 ends it.  The clause
 * is kept for every later solve.  Duplicate literals count once, a clause
 * with a literal and its negation is dropped, and an empty clause (a 0 right
 * after the previous 0) makes every later solve answer 20.  Allowed in every
 * state; moves the solver to INPUT.  INT32_MIN enters the error state. */
void ipasir_add(void* solver, int32_t lit_or_zero);

/* Assumes the literal for the next ipasir_solve only; repeated assumptions
 * count once.  Moves the solver to INPUT.  0 and INT32_MIN enter the error
 * state. */
void ipasir_assume(void* solver, int32_t lit);

/* Solves the clauses under the assumptions given since the last solve and
 * then forgets the assumptions.  A clause still being built (no closing 0
 * yet) is not part of this solve.  May be called any number of times; each
 * call searches again, keeping what earlier ones learned.  Returns
 *
 *   10  satisfiable: state SAT, the model checked against every clause and
 *       assumption;
 *   20  unsatisfiable: state UNSAT;
 *    0  no answer, state INPUT; brelmox_ipasir_unknown_cause says why:
 *       the terminate callback, brelmox_ipasir_interrupt or
 *       brelmox_ipasir_stop stopped the solve (BRELMOX_IPASIR_STOPPED), a
 *       limit was reached (BRELMOX_IPASIR_CONFLICT_LIMIT,
 *       BRELMOX_IPASIR_DECISION_LIMIT), the model failed its check
 *       (BRELMOX_IPASIR_MODEL_CHECK_FAILED), or the solver is in the error
 *       state (BRELMOX_IPASIR_BROKEN, also when it began during this
 *       solve).  Except in the error state the solver stays usable, and the
 *       next solve searches again. */
int ipasir_solve(void* solver);

/* In state SAT: lit when it is true in the model, -lit when it is false; a
 * variable that no clause or assumption named counts as false.  In any other
 * state, and for 0: 0. */
int32_t ipasir_val(void* solver, int32_t lit);

/* In state UNSAT: 1 when the assumption lit is among the failed ones (those
 * the final conflict analysis reached; a subset of the assumptions that is
 * unsatisfiable with the clauses), else 0.  All assumptions give 0 when the
 * clauses alone are unsatisfiable.  In any other state: 0. */
int ipasir_failed(void* solver, int32_t lit);

/* The callback is polled at each decision and each conflict of a solve;
 * nonzero makes ipasir_solve return 0 (BRELMOX_IPASIR_STOPPED).  A null
 * callback removes it. */
void ipasir_set_terminate(void* solver, void* data, int (*terminate)(void* data));

/* The callback receives each learned clause of at most max_length literals,
 * 0-terminated, valid only during the call.  A null callback removes it. */
void ipasir_set_learn(void* solver, void* data, int max_length,
                      void (*learn)(void* data, int32_t* clause));

/* ---- Extensions */

/* 1 when the solver is in the error state (or null), else 0.  Any time. */
int brelmox_ipasir_broken(void* solver);

/* Why the last ipasir_solve returned 0: one of the values below; until the
 * next clause or assumption, which resets it to BRELMOX_IPASIR_ANSWERED (as
 * are an answer and no solve yet).  In the error state, and for a null
 * solver, BRELMOX_IPASIR_BROKEN.  Any time. */
int brelmox_ipasir_unknown_cause(void* solver);

#define BRELMOX_IPASIR_ANSWERED 0           /* it returned 10 or 20 */
#define BRELMOX_IPASIR_STOPPED 1            /* terminate callback, interrupt or stop */
#define BRELMOX_IPASIR_MODEL_CHECK_FAILED 2 /* every variable assigned, yet a clause false */
#define BRELMOX_IPASIR_BROKEN 3             /* the error state */
#define BRELMOX_IPASIR_CONFLICT_LIMIT 4     /* brelmox_ipasir_limit_conflicts reached */
#define BRELMOX_IPASIR_DECISION_LIMIT 5     /* brelmox_ipasir_limit_decisions reached */

/* The message of the failure that began the error state, or of the last
 * brelmox_ipasir_read_dimacs that did not read ("" when there is none).
 * Valid until the next call that changes the solver.  Any time. */
const char* brelmox_ipasir_last_error(void* solver);

/* Makes the running solve, or else the next one, return 0
 * (BRELMOX_IPASIR_STOPPED); a request made between solves is kept for the
 * next.  Also cuts a running brelmox_ipasir_read_dimacs short.  Safe from
 * any thread and from a signal handler. */
void brelmox_ipasir_interrupt(void* solver);

/* Makes the running solve return 0 (BRELMOX_IPASIR_STOPPED); unlike
 * brelmox_ipasir_interrupt it has no effect on a later solve, so a request
 * that comes just after a solve ended is dropped.  Safe from any thread and
 * from a signal handler. */
void brelmox_ipasir_stop(void* solver);

/* Limits every later solve to `limit` more conflicts, or decisions, counted
 * from the start of that solve; it then returns 0
 * (BRELMOX_IPASIR_CONFLICT_LIMIT or BRELMOX_IPASIR_DECISION_LIMIT), and the
 * next solve starts a new count.  A negative limit removes it (the
 * default).  Any state but the error state. */
void brelmox_ipasir_limit_conflicts(void* solver, int64_t limit);
void brelmox_ipasir_limit_decisions(void* solver, int64_t limit);

/* Adds `count` literals at once, exactly as many ipasir_add calls would:
 * each 0 ends a clause, and literals after the last 0 begin the clause
 * being built.  Returns 0 when they were added; 1, with nothing added and
 * the solver unchanged, when the array holds INT32_MIN; 3 in the error
 * state.  lits may be null when count is 0. */
int brelmox_ipasir_add_clauses(void* solver, const int32_t* lits, size_t count);

/* The highest variable that a clause, an assumption or a read formula
 * (its header) named; 0 for a null solver.  Any time. */
int32_t brelmox_ipasir_variables(void* solver);

/* In state SAT: writes ipasir_val(solver, v) for v = 1, ..., vars to
 * out[v - 1] and returns 1.  In any other state, and for vars < 0, writes
 * nothing and returns 0. */
int brelmox_ipasir_model(void* solver, int32_t* out, int32_t vars);

/* Writes at most `count` variables to out[0..], the search's most active
 * first (see brelmox::Solver::activeVariables: free at the root, ranked by
 * the search's decision score), and returns how many it wrote: 0 before the
 * first ipasir_solve, in the error state, for a null solver, a null out or
 * count <= 0.  Any time, also from a callback (it changes nothing). */
int32_t brelmox_ipasir_active_variables(void* solver, int32_t* out, int32_t count);

/* Reads the formula of the DIMACS CNF file at `path` (plain or compressed
 * with gzip, bzip2, xz or zstd; the brelmox program's rules) into a solver
 * that has had no clause, assumption or solve yet; its variables are those
 * of the header.  Clauses and assumptions may follow.  Returns
 *
 *   0  read;
 *   1  the file cannot be read or is not valid DIMACS: nothing read, the
 *      solver unchanged, the message in brelmox_ipasir_last_error;
 *   2  not allowed: the solver has had input already, or a solve, or runs
 *      one (from a callback this enters the error state); unchanged;
 *   3  the error state, also when brelmox_ipasir_interrupt cut the reading
 *      short (the formula is incomplete). */
int brelmox_ipasir_read_dimacs(void* solver, const char* path);

/* Reads the formula from the `size` bytes at `data`, DIMACS CNF text or
 * data compressed as a file may be, as brelmox_ipasir_read_dimacs reads a
 * file, with the same returns; `name` stands where the messages name the
 * file (null: "string").  data may be null when size is 0. */
int brelmox_ipasir_read_string(void* solver, const char* data, size_t size, const char* name);

/* The counter `name` of the solver's searches so far: "decisions",
 * "conflicts" or "restarts"; of the modern search's simplification (0
 * where it did not run): "eliminated" and "substituted", the variables it
 * removed, and "restored", those of them brought back since (see
 * brelmox_ipasir_freeze); -1 for another name or a null solver.  Any
 * time, also from a callback. */
int64_t brelmox_ipasir_statistic(void* solver, const char* name);

/* Chooses the search by name.  "classic" (the default) is
 * the specified search, the reproducible baseline; "modern" is for answers
 * fast (it forgets learned clauses and adapts its restarts).  Clauses and
 * assumptions given already are kept.  Returns 0 on success; nonzero for an
 * unknown name, after the first ipasir_solve, and for a null solver or one
 * in the error state, which are left as they are. */
int brelmox_ipasir_set_search(void* solver, const char* name);

/* Whether the modern search simplifies the formula at the first solve
 * (nonzero, the default) or not (0): failed and equivalent literals,
 * subsumption and variable elimination, each within a fixed effort.  The
 * classic search never simplifies; the setting waits there for a later
 * brelmox_ipasir_set_search.  Returns 0 on success; nonzero after the first
 * ipasir_solve, and for a null solver or one in the error state, which are
 * left as they are. */
int brelmox_ipasir_set_simplify(void* solver, int on);

/* Freezes the variable var (1 or more): the modern search's simplification
 * neither eliminates it nor replaces it by an equivalent literal.  Answers
 * never need it: a removed variable that a later clause or assumption
 * names comes back, with the clauses it left with, at the start of the
 * next solve (counted by the statistic "restored"); freezing the variables
 * that later clauses and assumptions will name spares that.  A frozen
 * variable that was removed already comes back at the next solve.  The
 * variables of a solve's assumptions are kept during it anyway.
 * Freezing counts: brelmox_ipasir_melt undoes one brelmox_ipasir_freeze,
 * and the variable is frozen until each has been undone.  Under the
 * classic search, which never simplifies, both only count.
 * brelmox_ipasir_freeze names the variable as ipasir_assume would and
 * moves the solver to INPUT; brelmox_ipasir_melt leaves the state as it
 * is.  Both return 0 when done; 1, with the solver unchanged, for var < 1
 * (melt: a variable that is not frozen); 3 for a null solver or in the
 * error state. */
int brelmox_ipasir_freeze(void* solver, int32_t var);
int brelmox_ipasir_melt(void* solver, int32_t var);

#ifdef __cplusplus
}
#endif

#endif
