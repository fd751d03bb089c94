// The IPASIR functions: a thin C layer over the facade brelmox::Solver in
// its incremental state.  No failure leaves a function: each one catches
// everything and leaves the solver in an error state in which only release
// does anything useful.

#include "brelmox/ipasir.h"

#include <brelmox/Solver.h>
#include <brelmox/version.h>

#include <climits>
#include <vector>

#include "ipasir/Extensions.h"

namespace {

// The states of the standard: answers may be asked for only after them.
enum class State { Input, Sat, Unsat };

struct IpasirSolver {
    brelmox::Solver solver;
    std::vector<int> clause;  // the clause being added, without its 0
    State state = State::Input;
    bool broken = false;
    int (*terminate)(void*) = nullptr;
    void* terminateData = nullptr;
    void (*learn)(void*, int32_t*) = nullptr;
    void* learnData = nullptr;
    int learnMaxLength = 0;
    std::vector<int32_t> learned;  // the copy handed to the learn callback

    IpasirSolver() {
        solver.startIncremental();
        solver.setTerminate(
            [this] { return terminate != nullptr && terminate(terminateData) != 0; });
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
    return "brelmox-" BRELMOX_VERSION_STRING;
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
        s.state = State::Input;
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
        s.state = State::Input;
        s.solver.assume(lit);
        return 0;
    });
}

int ipasir_solve(void* solver) {
    return guarded(solver, 0, [](IpasirSolver& s) {
        s.state = State::Input;
        const brelmox::Status answer = s.solver.solve();
        if (answer == brelmox::Status::Satisfiable) s.state = State::Sat;
        if (answer == brelmox::Status::Unsatisfiable) s.state = State::Unsat;
        return int(answer);
    });
}

int32_t ipasir_val(void* solver, int32_t lit) {
    return guarded(solver, 0, [&](IpasirSolver& s) {
        if (s.state != State::Sat || lit == 0 || lit == INT_MIN) return 0;
        const int v = lit < 0 ? -lit : lit;
        if (v > s.solver.variables()) return -v;  // never seen: false
        return s.solver.value(lit);
    });
}

int ipasir_failed(void* solver, int32_t lit) {
    return guarded(solver, 0, [&](IpasirSolver& s) {
        if (s.state != State::Unsat || lit == 0 || lit == INT_MIN) return 0;
        return s.solver.failed(lit) ? 1 : 0;
    });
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
            s.solver.setLearnCallback(nullptr);
        } else {
            s.solver.setLearnCallback([&s](const int* lits) { s.passLearned(lits); });
        }
        return 0;
    });
}

void brelmox_ipasir_interrupt(void* solver) {
    auto* s = static_cast<IpasirSolver*>(solver);
    if (s != nullptr) s->solver.interrupt();
}

int brelmox_ipasir_broken(void* solver) {
    auto* s = static_cast<IpasirSolver*>(solver);
    return s != nullptr && s->broken ? 1 : 0;
}

int brelmox_ipasir_unknown_cause(void* solver) {
    auto* s = static_cast<IpasirSolver*>(solver);
    if (s == nullptr || s->broken) return 3;
    switch (s->solver.unknownReason()) {
        case brelmox::UnknownReason::None:
            return 0;
        case brelmox::UnknownReason::ModelCheckFailed:
            return 2;
        default:
            return 1;
    }
}
}
