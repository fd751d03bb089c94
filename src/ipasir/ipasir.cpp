// The IPASIR functions and their extensions: a thin C layer over the facade
// brelmox::Solver in its incremental state.  No failure leaves a function:
// each one catches everything and leaves the solver in an error state in
// which only release and the accessors do anything useful.

#include "brelmox/ipasir.h"

#include <brelmox/Solver.h>
#include <brelmox/version.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The states of the standard: answers may be asked for only after them.
enum class State { Input, Sat, Unsat };

struct IpasirSolver {
    brelmox::Solver solver;
    std::vector<int> clause;  // the clause being added, without its 0
    State state = State::Input;
    bool broken = false;
    std::string lastError;
    // Input of any kind (a literal, an assumption, a read, a solve) has
    // come: a formula can no longer be read in.
    bool hadInput = false;
    // The facade enters its incremental state with the first clause or
    // assumption; a solve before either must enter it first, or the facade
    // would decide the formula once and for all.
    bool incremental = false;
    // Inside ipasir_solve, that is, in a callback when a call comes.
    bool solving = false;
    // brelmox_ipasir_stop: a request for the running solve only, cleared
    // when a solve starts.
    std::atomic<bool> stopRequested{false};
    int (*terminate)(void*) = nullptr;
    void* terminateData = nullptr;
    void (*learn)(void*, int32_t*) = nullptr;
    void* learnData = nullptr;
    int learnMaxLength = 0;
    std::vector<int32_t> learned;  // the copy handed to the learn callback

    IpasirSolver() {
        solver.setTerminate([this] {
            return stopRequested.load(std::memory_order_relaxed) ||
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

    void enterIncremental() {
        if (!incremental) solver.startIncremental();
        incremental = true;
    }

    void addLiteral(int32_t lit_or_zero) {
        state = State::Input;
        hadInput = true;
        if (lit_or_zero != 0) {
            clause.push_back(lit_or_zero);
        } else {
            solver.addClause(clause);
            incremental = true;
            clause.clear();
        }
    }

    // Reads a formula with `read`, which returns false when it was cut
    // short; the code of brelmox_ipasir_read_dimacs.
    template <typename Read>
    int readFormula(Read read) {
        if (hadInput) return refuseRead("a formula is read only before any other input");
        try {
            if (!read()) {
                breakDown("reading was interrupted: the formula is incomplete");
                return BRELMOX_IPASIR_BROKEN;
            }
        } catch (const brelmox::ReadError& e) {
            lastError = e.what();
            return 1;
        }
        hadInput = true;
        lastError.clear();
        return 0;
    }

    int refuseRead(const char* why) {
        lastError = why;
        return 2;
    }

    // The error state, for good.  A running solve is asked to stop: its
    // answer could not be trusted to the caller anyway.
    void breakDown(const char* why) noexcept {
        broken = true;
        state = State::Input;
        try {
            lastError = why;
        } catch (...) {
            lastError.clear();
        }
        solver.interrupt();
    }

    void breakDownInCallback(const char* call) noexcept {
        breakDown("a call from a callback during a solve");
        try {
            lastError = std::string(call) + " was called from a callback during a solve";
        } catch (...) {
        }
    }
};

static_assert(sizeof(int) == sizeof(int32_t), "literals are 32-bit ints");

IpasirSolver* usable(void* solver) {
    auto* s = static_cast<IpasirSolver*>(solver);
    return s != nullptr && !s->broken ? s : nullptr;
}

// Runs `body` on `s`; an exception out of it breaks the solver for good, and
// the call returns `failed`.
template <typename Result, typename Body>
Result breakingDownOnFailure(IpasirSolver& s, Result failed, Body body) {
    try {
        return body(s);
    } catch (const std::exception& e) {
        s.breakDown(e.what());
    } catch (...) {
        s.breakDown("unknown failure");
    }
    return failed;
}

// Runs `body`, which changes the solver, on a usable solver; a failure, or
// a call from a callback of the solver's own solve, breaks it for good.
template <typename Result, typename Body>
Result changing(void* solver, const char* name, Result failed, Body body) {
    IpasirSolver* s = usable(solver);
    if (s == nullptr) return failed;
    if (s->solving) {
        s->breakDownInCallback(name);
        return failed;
    }
    return breakingDownOnFailure(*s, failed, body);
}

// Runs `body`, which only reads the solver, on a usable solver.
template <typename Result, typename Body>
Result reading(void* solver, Result failed, Body body) {
    IpasirSolver* s = usable(solver);
    if (s == nullptr) return failed;
    return breakingDownOnFailure(*s, failed, body);
}

int unknownCause(const IpasirSolver& s) {
    if (s.broken) return BRELMOX_IPASIR_BROKEN;
    switch (s.solver.unknownReason()) {
        case brelmox::UnknownReason::None:
            return BRELMOX_IPASIR_ANSWERED;
        case brelmox::UnknownReason::ConflictLimit:
            return BRELMOX_IPASIR_CONFLICT_LIMIT;
        case brelmox::UnknownReason::DecisionLimit:
            return BRELMOX_IPASIR_DECISION_LIMIT;
        case brelmox::UnknownReason::Interrupted:
            return BRELMOX_IPASIR_STOPPED;
        case brelmox::UnknownReason::ModelCheckFailed:
            return BRELMOX_IPASIR_MODEL_CHECK_FAILED;
        case brelmox::UnknownReason::OutOfMemory:
            break;
    }
    return BRELMOX_IPASIR_BROKEN;
}

// A setting of the facade that holds only before the first solve: 0 when
// `change` took, 1 when it was refused (the solver goes on as it was) or
// failed (the error state).  From a callback it is the error state.
template <class Change>
int changeSetting(IpasirSolver& s, const char* call, Change change) {
    if (s.solving) {
        s.breakDownInCallback(call);
        return 1;
    }
    try {
        change();
    } catch (const std::logic_error&) {
        return 1;  // after the first solve: the solver goes on as it was
    } catch (const std::exception& e) {
        s.breakDown(e.what());
        return 1;
    }
    return 0;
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
    auto* s = static_cast<IpasirSolver*>(solver);
    if (s != nullptr && s->solving) {
        // Freeing the solver under its own running solve would leave that
        // solve on freed memory.
        s->breakDown("ipasir_release was called from a callback during a solve");
        return;
    }
    delete s;
}

void ipasir_add(void* solver, int32_t lit_or_zero) {
    changing(solver, "ipasir_add", 0, [&](IpasirSolver& s) {
        s.addLiteral(lit_or_zero);
        return 0;
    });
}

void ipasir_assume(void* solver, int32_t lit) {
    changing(solver, "ipasir_assume", 0, [&](IpasirSolver& s) {
        s.state = State::Input;
        s.hadInput = true;
        s.solver.assume(lit);
        s.incremental = true;
        return 0;
    });
}

int ipasir_solve(void* solver) {
    return changing(solver, "ipasir_solve", 0, [](IpasirSolver& s) {
        s.state = State::Input;
        s.hadInput = true;
        s.enterIncremental();
        s.stopRequested.store(false, std::memory_order_relaxed);
        s.solving = true;
        brelmox::Status answer;
        try {
            answer = s.solver.solve();
        } catch (...) {
            s.solving = false;
            throw;
        }
        s.solving = false;
        // The error state may have begun in a callback.
        if (s.broken) return 0;
        if (answer == brelmox::Status::Satisfiable) s.state = State::Sat;
        if (answer == brelmox::Status::Unsatisfiable) s.state = State::Unsat;
        return int(answer);
    });
}

int32_t ipasir_val(void* solver, int32_t lit) {
    return reading(solver, 0, [&](IpasirSolver& s) {
        if (s.state != State::Sat || lit == 0 || lit == INT_MIN) return 0;
        const int v = lit < 0 ? -lit : lit;
        if (v > s.solver.variables()) return -v;  // never seen: false
        return s.solver.value(lit);
    });
}

int ipasir_failed(void* solver, int32_t lit) {
    return reading(solver, 0, [&](IpasirSolver& s) {
        if (s.state != State::Unsat || lit == 0 || lit == INT_MIN) return 0;
        return s.solver.failed(lit) ? 1 : 0;
    });
}

void ipasir_set_terminate(void* solver, void* data, int (*terminate)(void* data)) {
    changing(solver, "ipasir_set_terminate", 0, [&](IpasirSolver& s) {
        s.terminate = terminate;
        s.terminateData = data;
        return 0;
    });
}

void ipasir_set_learn(void* solver, void* data, int max_length,
                      void (*learn)(void* data, int32_t* clause)) {
    changing(solver, "ipasir_set_learn", 0, [&](IpasirSolver& s) {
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

// ---- Extensions

int brelmox_ipasir_broken(void* solver) {
    return usable(solver) == nullptr ? 1 : 0;
}

int brelmox_ipasir_unknown_cause(void* solver) {
    auto* s = static_cast<IpasirSolver*>(solver);
    return s == nullptr ? BRELMOX_IPASIR_BROKEN : unknownCause(*s);
}

const char* brelmox_ipasir_last_error(void* solver) {
    auto* s = static_cast<IpasirSolver*>(solver);
    return s == nullptr ? "" : s->lastError.c_str();
}

int brelmox_ipasir_set_search(void* solver, const char* name) {
    IpasirSolver* s = usable(solver);
    if (s == nullptr || name == nullptr) return 1;
    const bool modern = std::strcmp(name, "modern") == 0;
    if (!modern && std::strcmp(name, "classic") != 0) return 1;
    return changeSetting(*s, "brelmox_ipasir_set_search", [&] {
        s->solver.setSearch(modern ? brelmox::Search::Modern : brelmox::Search::Classic);
    });
}

int brelmox_ipasir_set_simplify(void* solver, int on) {
    IpasirSolver* s = usable(solver);
    if (s == nullptr) return 1;
    return changeSetting(*s, "brelmox_ipasir_set_simplify",
                         [&] { s->solver.setSimplify(on != 0); });
}

int brelmox_ipasir_freeze(void* solver, int32_t var) {
    return changing(solver, "brelmox_ipasir_freeze", BRELMOX_IPASIR_BROKEN, [&](IpasirSolver& s) {
        if (var < 1) return 1;
        s.state = State::Input;
        s.hadInput = true;
        s.solver.freeze(var);
        s.incremental = true;
        return 0;
    });
}

int brelmox_ipasir_melt(void* solver, int32_t var) {
    return changing(solver, "brelmox_ipasir_melt", BRELMOX_IPASIR_BROKEN, [&](IpasirSolver& s) {
        if (!s.solver.frozen(var)) return 1;
        s.solver.melt(var);
        return 0;
    });
}

void brelmox_ipasir_interrupt(void* solver) {
    auto* s = static_cast<IpasirSolver*>(solver);
    if (s != nullptr) s->solver.interrupt();
}

void brelmox_ipasir_stop(void* solver) {
    auto* s = static_cast<IpasirSolver*>(solver);
    if (s != nullptr) s->stopRequested.store(true, std::memory_order_relaxed);
}

void brelmox_ipasir_limit_conflicts(void* solver, int64_t limit) {
    changing(solver, "brelmox_ipasir_limit_conflicts", 0, [&](IpasirSolver& s) {
        s.solver.limitConflicts(limit);
        return 0;
    });
}

void brelmox_ipasir_limit_decisions(void* solver, int64_t limit) {
    changing(solver, "brelmox_ipasir_limit_decisions", 0, [&](IpasirSolver& s) {
        s.solver.limitDecisions(limit);
        return 0;
    });
}

int brelmox_ipasir_add_clauses(void* solver, const int32_t* lits, size_t count) {
    return changing(solver, "brelmox_ipasir_add_clauses", BRELMOX_IPASIR_BROKEN,
                    [&](IpasirSolver& s) {
                        // Checked first, so that a bad array adds nothing.
                        for (size_t i = 0; i < count; ++i) {
                            if (lits[i] == INT32_MIN) return 1;
                        }
                        for (size_t i = 0; i < count; ++i) s.addLiteral(lits[i]);
                        return 0;
                    });
}

int32_t brelmox_ipasir_variables(void* solver) {
    auto* s = static_cast<IpasirSolver*>(solver);
    if (s == nullptr) return 0;
    int32_t highest = s->solver.variables();
    for (int lit : s->clause) highest = std::max(highest, lit < 0 ? -lit : lit);
    return highest;
}

int brelmox_ipasir_model(void* solver, int32_t* out, int32_t vars) {
    return reading(solver, 0, [&](IpasirSolver& s) {
        if (s.state != State::Sat || vars < 0) return 0;
        std::vector<int> model;
        s.solver.model(model);
        for (int32_t v = 1; v <= vars; ++v) {
            out[v - 1] = std::size_t(v) <= model.size() ? model[std::size_t(v) - 1] : -v;
        }
        return 1;
    });
}

int32_t brelmox_ipasir_active_variables(void* solver, int32_t* out, int32_t count) {
    return reading(solver, int32_t(0), [&](IpasirSolver& s) {
        if (count <= 0 || out == nullptr) return int32_t(0);
        const std::vector<int> active = s.solver.activeVariables(count);
        std::copy(active.begin(), active.end(), out);
        return int32_t(active.size());
    });
}

int brelmox_ipasir_read_dimacs(void* solver, const char* path) {
    return changing(solver, "brelmox_ipasir_read_dimacs", BRELMOX_IPASIR_BROKEN,
                    [&](IpasirSolver& s) {
                        if (path == nullptr) return s.refuseRead("no path");
                        return s.readFormula([&] { return s.solver.read(path); });
                    });
}

int brelmox_ipasir_read_string(void* solver, const char* data, size_t size, const char* name) {
    return changing(
        solver, "brelmox_ipasir_read_string", BRELMOX_IPASIR_BROKEN, [&](IpasirSolver& s) {
            if (data == nullptr && size != 0) return s.refuseRead("no data");
            const std::string text = size == 0 ? std::string() : std::string(data, size);
            const std::string shown = name != nullptr ? name : "string";
            return s.readFormula([&] { return s.solver.readString(text, shown); });
        });
}

int64_t brelmox_ipasir_statistic(void* solver, const char* name) {
    auto* s = static_cast<IpasirSolver*>(solver);
    if (s == nullptr || name == nullptr) return -1;
    const brelmox::Statistics counts = s->solver.statistics();
    if (std::strcmp(name, "decisions") == 0) return counts.decisions;
    if (std::strcmp(name, "conflicts") == 0) return counts.conflicts;
    if (std::strcmp(name, "restarts") == 0) return counts.restarts;
    const brelmox::Simplification simplified = s->solver.simplification();
    if (std::strcmp(name, "eliminated") == 0) return simplified.eliminatedVariables;
    if (std::strcmp(name, "substituted") == 0) return simplified.substitutedVariables;
    if (std::strcmp(name, "restored") == 0) return simplified.restoredVariables;
    return -1;
}
}
