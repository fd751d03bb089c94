// The IPASIR functions: a thin C layer over the incremental solver.  No
// failure leaves a function: each one catches everything and leaves the
// solver in an error state in which only release does anything useful.

#include "brelmox/ipasir.h"

#include <atomic>
#include <new>
#include <vector>

#include "ipasir/Extensions.h"
#include "search/IncrementalSolver.h"

#ifndef BRELMOX_VERSION
#error "BRELMOX_VERSION must name the project version"
#endif

namespace {

struct IpasirSolver {
    IncrementalSolver solver;
    std::vector<int> clause;  // the clause being added, without its 0
    bool broken = false;
    std::atomic<bool> interrupted{false};
    int (*terminate)(void*) = nullptr;
    void* terminateData = nullptr;
    void (*learn)(void*, int32_t*) = nullptr;
    void* learnData = nullptr;
    int learnMaxLength = 0;
    std::vector<int32_t> learned;  // copy handed to the learn callback

    IpasirSolver() {
        solver.setTerminate([this] {
            return interrupted.load(std::memory_order_relaxed) ||
                   (terminate != nullptr && terminate(terminateData) != 0);
        });
    }

    void passLearned(const int* lits) {
        std::size_t size = 0;
        while (lits[size] != 0) ++size;
        if (size > std::size_t(learnMaxLength)) return;
        learned.assign(lits, lits + size + 1);
        learn(learnData, learned.data());
    }
};

static_assert(sizeof(int) == sizeof(int32_t), "literals are 32-bit ints");

IpasirSolver* usable(void* solver) {
    auto* s = static_cast<IpasirSolver*>(solver);
    return s != nullptr && !s->broken ? s : nullptr;
}

// Runs `body` on a usable solver; a failure breaks it for good.
template <typename Result, typename Body>
Result guarded(void* solver, Result failed, Body body) {
    IpasirSolver* s = usable(solver);
    if (s == nullptr) return failed;
    try {
        return body(*s);
    } catch (...) {
        s->broken = true;
        return failed;
    }
}

}  // namespace

extern "C" {

const char* ipasir_signature(void) {
    return "brelmox-" BRELMOX_VERSION;
}

void* ipasir_init(void) {
    try {
        return new IpasirSolver();
    } catch (...) {
        return nullptr;
    }
}

void ipasir_release(void* solver) {
    delete static_cast<IpasirSolver*>(solver);
}

void ipasir_add(void* solver, int32_t lit_or_zero) {
    guarded(solver, 0, [&](IpasirSolver& s) {
        if (lit_or_zero != 0) {
            s.clause.push_back(lit_or_zero);
        } else {
            s.solver.addClause(s.clause);
            s.clause.clear();
        }
        return 0;
    });
}

void ipasir_assume(void* solver, int32_t lit) {
    guarded(solver, 0, [&](IpasirSolver& s) {
        s.solver.assume(lit);
        return 0;
    });
}

int ipasir_solve(void* solver) {
    return guarded(solver, 0, [](IpasirSolver& s) {
        const int answer = s.solver.solve();
        s.interrupted.store(false, std::memory_order_relaxed);
        return answer;
    });
}

int32_t ipasir_val(void* solver, int32_t lit) {
    return guarded(solver, 0, [&](IpasirSolver& s) { return int32_t(s.solver.value(lit)); });
}

int ipasir_failed(void* solver, int32_t lit) {
    return guarded(solver, 0, [&](IpasirSolver& s) { return s.solver.failed(lit) ? 1 : 0; });
}

void ipasir_set_terminate(void* solver, void* data, int (*terminate)(void* data)) {
    guarded(solver, 0, [&](IpasirSolver& s) {
        s.terminate = terminate;
        s.terminateData = data;
        return 0;
    });
}

void ipasir_set_learn(void* solver, void* data, int max_length,
                      void (*learn)(void* data, int32_t* clause)) {
    guarded(solver, 0, [&](IpasirSolver& s) {
        s.learn = learn;
        s.learnData = data;
        s.learnMaxLength = max_length;
        if (learn == nullptr) {
            s.solver.setLearn(nullptr);
        } else {
            s.solver.setLearn([&s](const int* lits) { s.passLearned(lits); });
        }
        return 0;
    });
}

void brelmox_ipasir_interrupt(void* solver) {
    auto* s = static_cast<IpasirSolver*>(solver);
    if (s != nullptr) s->interrupted.store(true, std::memory_order_relaxed);
}

int brelmox_ipasir_broken(void* solver) {
    auto* s = static_cast<IpasirSolver*>(solver);
    return s != nullptr && s->broken ? 1 : 0;
}

int brelmox_ipasir_unknown_cause(void* solver) {
    auto* s = static_cast<IpasirSolver*>(solver);
    if (s == nullptr || s->broken) return 3;
    switch (s->solver.unknownCause()) {
        case IncrementalSolver::Unknown::kStopped:
            return 1;
        case IncrementalSolver::Unknown::kModelCheckFailed:
            return 2;
        default:
            return 0;
    }
}
}
