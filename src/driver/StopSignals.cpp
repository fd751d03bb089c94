#include "driver/StopSignals.h"

#include <brelmox/Solver.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

volatile std::sig_atomic_t stopSignalled = 0;

namespace {

brelmox::Solver* stoppedSolver = nullptr;  // set before any handler is installed

const int kStopSignals[] = {SIGINT, SIGTERM, SIGXCPU, SIGALRM};

// When the first stop signal arrived.  Written once, by the handler, before
// stopSignalled is set; the handler never runs inside itself (its mask
// holds every signal), so it reads the value back only after writing it.
struct timespec firstStop;

// Stop signals this soon after the first one repeat it.
constexpr long kRepeatNanoseconds = 1000000000L;

bool isRepeat(const struct timespec& now) {
    const long long elapsed = (long long)(now.tv_sec - firstStop.tv_sec) * 1000000000LL +
                              (now.tv_nsec - firstStop.tv_nsec);
    return elapsed < kRepeatNanoseconds;
}

// A later stop signal takes its default action: the handler puts it back and
// raises the signal again, which is blocked until the handler returns.
// clock_gettime, sigaction, raise and interrupt() are async-signal-safe.
void requestStop(int signal) {
    const int savedErrno = errno;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!stopSignalled) {
        firstStop = now;
        stopSignalled = 1;
        stoppedSolver->interrupt();
    } else if (!isRepeat(now)) {
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal);
    }
    errno = savedErrno;
}

}  // namespace

void installStopHandlers(brelmox::Solver& solver) {
    stoppedSolver = &solver;
    for (const int signal : kStopSignals) {
        struct sigaction previous;
        if (sigaction(signal, nullptr, &previous) != 0) continue;
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = requestStop;
        sigfillset(&action.sa_mask);  // no second handler runs inside this one
        sigaction(signal, &action, nullptr);
    }
}
