#pragma once

#include <csignal>

namespace brelmox {
class Solver;
}

// Set when the process is asked to stop (SIGINT, SIGTERM, SIGXCPU, SIGALRM).
extern volatile std::sig_atomic_t stopSignalled;

// Installs the handlers for `solver`, the one solver of the process, which
// must outlive them.  The first signal sets stopSignalled and calls
// solver.interrupt(), so that the run winds down from ordinary code and
// still reports what it did; the handlers are then reset, so a second signal
// ends the process at once.  A signal that was ignored when the process
// started stays ignored.
void installStopHandlers(brelmox::Solver& solver);
