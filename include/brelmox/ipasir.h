/* The standard incremental C interface of SAT solvers (IPASIR), served by
 * Brelmox.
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
 * Errors: every function catches every failure inside the solver (running
 * out of memory, an invalid literal).  The solver is then in an error state
 * for good: ipasir_solve returns 0, ipasir_val and ipasir_failed return 0,
 * ipasir_add and ipasir_assume are ignored, ipasir_release frees it.
 *
 * One solver is used by one thread at a time; different solvers may be
 * used by different threads at once. */
#ifndef BRELMOX_IPASIR_H
#define BRELMOX_IPASIR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The name and version of the solver: "brelmox-0.1". */
const char* ipasir_signature(void);

/* A new solver in state INPUT, or NULL when there is no memory for it. */
void* ipasir_init(void);

/* Frees the solver and everything it holds; any state, the error state
 * included. */
void ipasir_release(void* solver);

/* Adds a literal to the clause being built, or with 0 ends it.  The clause
 * is kept for every later solve.  Duplicate literals count once, a clause
 * with a literal and its negation is dropped, and an empty clause (a 0 right
 * after the previous 0) makes every later solve answer 20.  Allowed in every
 * state; moves the solver to INPUT. */
void ipasir_add(void* solver, int32_t lit_or_zero);

/* Assumes the literal for the next ipasir_solve only; repeated assumptions
 * count once.  Moves the solver to INPUT. */
void ipasir_assume(void* solver, int32_t lit);

/* Solves the clauses under the assumptions given since the last solve and
 * then forgets the assumptions.  Returns 10 (satisfiable, state SAT), 20
 * (unsatisfiable, state UNSAT), or 0 when the terminate callback asked to
 * stop, or in the error state (state INPUT).  A clause still being built (no
 * closing 0 yet) is not part of this solve.  May be called any number of
 * times. */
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
 * nonzero makes ipasir_solve return 0.  A null callback removes it. */
void ipasir_set_terminate(void* solver, void* data, int (*terminate)(void* data));

/* The callback receives each learned clause of at most max_length literals,
 * 0-terminated, valid only during the call.  A null callback removes it. */
void ipasir_set_learn(void* solver, void* data, int max_length,
                      void (*learn)(void* data, int32_t* clause));

/* Brelmox's own: chooses the search by name.  "classic" (the default) is
 * the specified search, the reproducible baseline; "modern" is for answers
 * fast (it forgets learned clauses and adapts its restarts).  Clauses and
 * assumptions given already are kept.  Returns 0 on success; nonzero for an
 * unknown name, after the first ipasir_solve, and for a null solver or one
 * in the error state, which are left as they are. */
int brelmox_ipasir_set_search(void* solver, const char* name);

#ifdef __cplusplus
}
#endif

#endif
