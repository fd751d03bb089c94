#include "driver/StopSignals.h"

#include <brelmox/Solver.h>
#include <signal.h>

volatile std::sig_atomic_t stopSignalled = 0;

namespace {

brelmox::Solver* stoppedSolver = nullptr;  // set before any handler is installed

const int kStopSignals[] = {SIGINT, SIGTERM, SIGXCPU, SIGALRM};
bool handled[sizeof kStopSignals / sizeof kStopSignals[0]];

// The first stop signal restores the default action of every one of them,
// so that the next one ends the process.  sigaction and interrupt() are
// async-signal-safe.
void requestStop(int) {
    stopSignalled = 1;
    stoppedSolver->interrupt();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int i = 0; i < int(sizeof kStopSignals / sizeof kStopSignals[0]); ++i) {
        if (handled[i]) sigaction(kStopSignals[i], &fallback, nullptr);
    }
}

}  // namespace

void installStopHandlers(brelmox::Solver& solver) {
    stoppedSolver = &solver;
    for (int i = 0; i < int(sizeof kStopSignals / sizeof kStopSignals[0]); ++i) {
        struct sigaction previous;
        if (sigaction(kStopSignals[i], nullptr, &previous) != 0) continue;
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = requestStop;
        sigfillset(&action.sa_mask);  // no second handler runs inside this one
        handled[i] = true;
        sigaction(kStopSignals[i], &action, nullptr);
    }
}
