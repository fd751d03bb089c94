#pragma once

#include <csignal>

// Set when the process is asked to stop (SIGINT, SIGTERM, SIGXCPU, SIGALRM).
// Long-running loops poll it and wind down from ordinary code, so that the
// run still reports what it did before ending without an answer.
extern volatile std::sig_atomic_t stopRequested;

// Installs the handlers.  The first signal only sets stopRequested; the
// handler is then reset, so a second signal ends the process at once.  A
// signal that was ignored when the process started stays ignored.
void installStopHandlers();
