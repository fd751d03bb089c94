#pragma once

// Calls of the C interface beyond the standard ones, for the Python module
// (which loads them from its private shared build); not installed.

#include <stdint.h>

extern "C" {

// Makes the running solve, or the next one when none runs, return 0.  Safe
// from any thread and from a signal handler.
void brelmox_ipasir_interrupt(void* solver);

// 1 when the solver is in the error state: a failure was caught inside it.
int brelmox_ipasir_broken(void* solver);

// Why the last solve returned 0: 0 none (it did not), 1 stopped by the
// terminate callback or an interrupt, 2 the model failed its check, 3 the
// error state.
int brelmox_ipasir_unknown_cause(void* solver);
}
