// C entries to the cuber for programs that load the solver as a shared
// object (the Python module's brelmox-cluster): the iCNF text of a file's
// cubes in one call, the cubes below a cube (to split a cube that turned
// out hard), and one solve of the formula under a cube, which may take
// clauses learned by other solves and pass on the short ones it learns.

#include "api/CuberC.h"

#include <brelmox/Cuber.h>
#include <brelmox/Solver.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "api/BenchmarkAccess.h"

namespace {

void copyMessage(const char* message, char* error, size_t errorSize) {
    if (error == nullptr || errorSize == 0) return;
    std::strncpy(error, message, errorSize - 1);
    error[errorSize - 1] = '\0';
}

// The formula of `size` ints, each clause ended by 0, as clause lists, with
// every literal of `units` as a clause of its own.
std::vector<std::vector<int>> clausesOf(const int* flat, size_t size, const int* units,
                                        int unitCount) {
    std::vector<std::vector<int>> clauses;
    std::vector<int> clause;
    for (size_t i = 0; i < size; ++i) {
        if (flat[i] == 0) {
            clauses.push_back(clause);
            clause.clear();
        } else {
            clause.push_back(flat[i]);
        }
    }
    for (int i = 0; i < unitCount; ++i) clauses.push_back({units[i]});
    return clauses;
}

char* mallocCopy(const std::string& text, char* error, size_t errorSize) {
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out == nullptr) {
        copyMessage("Out of memory", error, errorSize);
        return nullptr;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

}  // namespace

// What a running solve tells another thread: the short clauses it learns
// (the learn callback fills them in, brelmox_cube_exchange_take empties
// them), and on request its most active variables (asked for with
// brelmox_cube_exchange_active, filled in by the solve's own thread at its
// next poll, since only a callback of the solve may ask the solver).  The
// other way, the clauses other solves learned that hold for this one
// (brelmox_cube_exchange_give fills them in, the solve takes them at its
// restarts).
struct brelmox_cube_exchange {
    std::mutex lock;
    int maxLength = 0;
    // Longer clauses of at most maxGlueLength literals go too when their
    // glue is at most maxGlue (0: none), where the search tells the glue.
    int maxGlue = 0;
    int maxGlueLength = 0;
    std::vector<int> clauses;  // each ended by 0
    std::vector<int> given;    // each ended by 0, for the solve
    long long imported = 0;    // what the solve took in, once it ended
    // 1 while a report is wanted; the solve's thread clears it once the
    // report below is filled in.
    std::atomic<int> wanted{0};
    int reportSize = 0;  // guarded by `lock`, as the next two
    std::vector<int> active;
    long long conflicts = -1;  // -1: no report yet

    void report(const brelmox::Solver& solver) {
        if (wanted.load(std::memory_order_acquire) == 0) return;
        int size = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            size = reportSize;
        }
        std::vector<int> busiest = solver.activeVariables(size);
        const long long spent = solver.statistics().conflicts;
        {
            std::lock_guard<std::mutex> hold(lock);
            active.swap(busiest);
            conflicts = spent;
        }
        wanted.store(0, std::memory_order_release);
    }

    // Moves the clauses given so far to the end of `into` (the solve's
    // thread).
    void handOver(std::vector<int>& into) {
        std::lock_guard<std::mutex> hold(lock);
        into.insert(into.end(), given.begin(), given.end());
        given.clear();
    }

    void receive(const int* lits, unsigned glue = 0) {
        int length = 0;
        while (lits[length] != 0) ++length;
        const bool lowGlue = glue > 0 && int(glue) <= maxGlue && length <= maxGlueLength;
        if (length > maxLength && !lowGlue) return;
        std::lock_guard<std::mutex> hold(lock);
        clauses.insert(clauses.end(), lits, lits + length + 1);
    }
};

extern "C" {

// Cubes the DIMACS CNF file at `path` to at most `depth` decisions per cube.
// Returns the iCNF text (see brelmox::icnfText), NUL-terminated, allocated
// with malloc and freed with brelmox_cube_free(); counts[0..3] receive the
// cubes, the cubes refuted while cubing, the look-aheads and the variables
// of the header.  Returns NULL
// for a file that cannot be read, invalid input or exhausted memory, with
// the message in `error` (at most errorSize bytes with the NUL).
char* brelmox_cube_file(const char* path, int depth, long long* counts, char* error,
                        size_t errorSize) {
    try {
        brelmox::CubeSettings settings;
        settings.depth = depth;
        const brelmox::Cubes cubes = brelmox::cubeFile(path, settings);
        char* out = mallocCopy(brelmox::icnfText(cubes), error, errorSize);
        if (out == nullptr) return nullptr;
        counts[0] = static_cast<long long>(cubes.cubes.size());
        counts[1] = static_cast<long long>(cubes.refuted.size());
        counts[2] = cubes.lookAheads;
        counts[3] = cubes.variables;
        return out;
    } catch (const std::exception& failure) {
        copyMessage(failure.what(), error, errorSize);
        return nullptr;
    }
}

// Cubes the formula `clauses` (`size` ints over the variables 1..varCount,
// each clause ended by 0) under the `cubeSize` literals of `cube`, taken as
// unit clauses, to at most `depth` more decisions.  Returns the cubes below
// `cube` as "a LIT... 0" lines, each holding the new decisions only (the
// text is empty when every one is refuted), allocated as by
// brelmox_cube_file; counts[0..2] receive the cubes, those refuted while
// cubing and the look-aheads.  With preferredCount > 0 the look-ahead takes
// its candidates from the variables `preferred` (see
// CubeSettings::preferredVariables).  NULL with the message in `error` for
// invalid input or exhausted memory.
char* brelmox_cube_below(int varCount, const int* clauses, size_t size, const int* cube,
                         int cubeSize, int depth, const int* preferred, int preferredCount,
                         long long* counts, char* error, size_t errorSize) {
    try {
        brelmox::CubeSettings settings;
        settings.depth = depth;
        if (preferredCount > 0)
            settings.preferredVariables.assign(preferred, preferred + preferredCount);
        const brelmox::Cubes cubes =
            brelmox::cubeClauses(varCount, clausesOf(clauses, size, cube, cubeSize), settings);
        std::string text;
        for (const std::vector<int>& below : cubes.cubes) {
            text += "a";
            for (int lit : below) text += " " + std::to_string(lit);
            text += " 0\n";
        }
        char* out = mallocCopy(text, error, errorSize);
        if (out == nullptr) return nullptr;
        counts[0] = static_cast<long long>(cubes.cubes.size());
        counts[1] = static_cast<long long>(cubes.refuted.size());
        counts[2] = cubes.lookAheads;
        return out;
    } catch (const std::exception& failure) {
        copyMessage(failure.what(), error, errorSize);
        return nullptr;
    }
}

// A new exchange for the learned clauses of at most `maxLength` literals,
// freed with brelmox_cube_exchange_free(); NULL when memory is exhausted.
brelmox_cube_exchange* brelmox_cube_exchange_new(int maxLength) {
    try {
        brelmox_cube_exchange* exchange = new brelmox_cube_exchange;
        exchange->maxLength = maxLength;
        return exchange;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Learned clauses of glue at most `maxGlue` and at most `maxLength`
// literals go to the exchange too, however long beyond its length (the
// modern search only; maxGlue 0: none).  Before the solve starts.
void brelmox_cube_exchange_glue(brelmox_cube_exchange* exchange, int maxGlue, int maxLength) {
    std::lock_guard<std::mutex> hold(exchange->lock);
    exchange->maxGlue = maxGlue;
    exchange->maxGlueLength = maxLength;
}

// Moves the oldest of the clauses the exchange holds, whole and each ended
// by 0, into `buffer`, at most `capacity` ints (a clause longer than that
// stays); returns the ints moved.  Safe while a solve fills the exchange.
size_t brelmox_cube_exchange_take(brelmox_cube_exchange* exchange, int* buffer, size_t capacity) {
    std::lock_guard<std::mutex> hold(exchange->lock);
    const std::vector<int>& held = exchange->clauses;
    size_t end = 0;
    for (size_t i = 0; i < held.size() && i < capacity; ++i) {
        if (held[i] == 0) end = i + 1;
    }
    std::copy(held.begin(), held.begin() + end, buffer);
    exchange->clauses.erase(exchange->clauses.begin(), exchange->clauses.begin() + end);
    return end;
}

// The most active variables of the solve at its last report, best first,
// in `active` (at most `capacity`), their count returned, and the solve's
// conflicts by then in *conflicts (-1 and 0 returned before the first
// report); asks the solve for a new report, which it makes at its next poll
// of the terminate callback.  Safe while the solve runs.
int brelmox_cube_exchange_active(brelmox_cube_exchange* exchange, int* active, int capacity,
                                 long long* conflicts) {
    std::lock_guard<std::mutex> hold(exchange->lock);
    const int count = std::max(0, std::min(capacity, int(exchange->active.size())));
    std::copy(exchange->active.begin(), exchange->active.begin() + count, active);
    *conflicts = exchange->conflicts;
    exchange->reportSize = std::max(capacity, 0);
    exchange->wanted.store(1, std::memory_order_release);
    return count;
}

// Gives the running solve the `size` ints of `clauses` (each clause ended
// by 0), which it takes in at its next restart once enough conflicts have
// passed since it last did (the modern search only): clauses that the
// formula under the solve's cube implies, such as those learned under a
// part of the cube.  Returns 0, or -1 when memory is exhausted.  Safe while
// the solve runs.
int brelmox_cube_exchange_give(brelmox_cube_exchange* exchange, const int* clauses, size_t size) {
    try {
        std::lock_guard<std::mutex> hold(exchange->lock);
        exchange->given.insert(exchange->given.end(), clauses, clauses + size);
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

// How many of the clauses given the solve took in (0 until it ended): less
// than were given when some were satisfied, named a variable the
// simplification removed, or came after the solve's last restart.
long long brelmox_cube_exchange_imported(brelmox_cube_exchange* exchange) {
    std::lock_guard<std::mutex> hold(exchange->lock);
    return exchange->imported;
}

void brelmox_cube_exchange_free(brelmox_cube_exchange* exchange) {
    delete exchange;
}

// Solves the formula `clauses` (as for brelmox_cube_below) with the
// `cubeSize` literals of `cube` as unit clauses, once, in a solver of its
// own with the search named `search` ("classic" or "modern").  The
// `sharedSize` ints of `shared` (clauses each ended by 0, NULL for none)
// join the formula: clauses other solves learned that the formula under
// this cube implies.  With `exchange` non-NULL every clause the solve learns
// of at most its length goes there as it is learned: each is implied by the
// formula together with the cube (the cube's literals are root units, left
// out of what is learned from them), not by the formula alone; and the
// solve reports its most active variables there when asked (see
// brelmox_cube_exchange_active); and it takes in the clauses given to the
// exchange while it runs (see brelmox_cube_exchange_give).  Unlike
// assumptions of an incremental solver, units let the modern search
// simplify the formula under the cube first, as the brelmox program does
// with a formula it decides once.  The solve stops after `conflictLimit`
// conflicts (negative: no limit) and as soon as it sees *stop nonzero
// (another thread may set it at any time).  Returns 10 with model[v-1] = v
// or -v for each variable v, 20, or 0 when stopped; *conflicts receives the
// solve's conflicts, and active[0..*activeFound) the search's most active
// variables at its end, at most activeCount (Solver::activeVariables; what a
// cube that stopped unanswered may be split on).  -1 with the message in
// `error` for invalid input or exhausted memory.
int brelmox_cube_solve(int varCount, const int* clauses, size_t size, const int* cube, int cubeSize,
                       const int* shared, size_t sharedSize, brelmox_cube_exchange* exchange,
                       const char* search, long long conflictLimit, const int* stop, int* model,
                       long long* conflicts, int* active, int activeCount, int* activeFound,
                       char* error, size_t errorSize) {
    try {
        brelmox::Solver solver;
        std::vector<std::vector<int>> formula = clausesOf(clauses, size, cube, cubeSize);
        if (sharedSize > 0) {
            std::vector<std::vector<int>> learned = clausesOf(shared, sharedSize, nullptr, 0);
            formula.insert(formula.end(), learned.begin(), learned.end());
        }
        solver.addClauses(varCount, formula);
        const bool modern = std::strcmp(search, "modern") == 0;
        if (exchange != nullptr && modern && exchange->maxGlue > 0) {
            brelmox::LibraryAccess::setLearnedGlue(
                solver,
                [exchange](const int* lits, unsigned glue) { exchange->receive(lits, glue); });
        } else if (exchange != nullptr && exchange->maxLength > 0) {
            solver.setLearnCallback([exchange](const int* lits) { exchange->receive(lits); });
        }
        if (exchange != nullptr) {
            brelmox::LibraryAccess::setImport(
                solver, [exchange](std::vector<int>& into) { exchange->handOver(into); });
        }
        if (modern) {
            solver.setSearch(brelmox::Search::Modern);
            brelmox::LibraryAccess::skipTrial(solver);
        } else if (std::strcmp(search, "classic") != 0) {
            copyMessage("unknown search: classic or modern", error, errorSize);
            return -1;
        }
        solver.limitConflicts(conflictLimit);
        // The flag is written by another thread without a lock: read atomically.
        const brelmox::Solver* asked = &solver;
        solver.setTerminate([stop, exchange, asked] {
            if (exchange != nullptr) exchange->report(*asked);
            return __atomic_load_n(stop, __ATOMIC_RELAXED) != 0;
        });
        const brelmox::Status answer = solver.solve();
        *conflicts = solver.statistics().conflicts;
        if (exchange != nullptr) {
            std::lock_guard<std::mutex> hold(exchange->lock);
            exchange->imported = brelmox::LibraryAccess::importedClauses(solver);
        }
        const std::vector<int> busiest = solver.activeVariables(activeCount > 0 ? activeCount : 0);
        for (size_t i = 0; i < busiest.size(); ++i) active[i] = busiest[i];
        *activeFound = static_cast<int>(busiest.size());
        if (answer == brelmox::Status::Satisfiable) {
            for (int v = 1; v <= varCount; ++v) model[v - 1] = solver.value(v);
        }
        return static_cast<int>(answer);
    } catch (const std::exception& failure) {
        copyMessage(failure.what(), error, errorSize);
        return -1;
    }
}

void brelmox_cube_free(char* text) {
    std::free(text);
}
}
