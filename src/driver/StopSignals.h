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
// still reports what it did.  A stop signal within one second of the first
// is ignored: it is the same request delivered again (GNU timeout signals
// the process and then its process group).  A later one ends the process at
// once, by that signal's default action.  A signal that was ignored when the
// process started stays ignored.
void installStopHandlers(brelmox::Solver& solver);
