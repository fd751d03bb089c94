// Fuzz target for the whole run through the library: read, build, set the
// restart policy, search, as the driver does.  The input is the DIMACS file;
// the restart arguments and, for one input in eight, an allocation failure
// are chosen from the input's hash.
//
// Short inputs rarely make the search work hard, so two leading bytes select
// a generated formula instead (the rest of the input are its parameters):
//
//   0x02 n k r ...   random k-SAT: clauses of 2 + k % 4 literals over
//                    5 + n % 60 variables (fewer for longer clauses), near
//                    the threshold density (r moves it), drawn with a seed
//                    hashed from the input;
//   0x03 n ...       pigeonhole: 3 + n % 6 pigeons in one hole fewer.
//
// These reach the learned-clause pool growth, the score halving every 128
// conflicts and the restart schedules.  With FUZZ_DUMP_FORMULA=FILE in the
// environment, the formula an input stands for is written to FILE (to run the
// binary on it, or to shrink it).
//
// Checks, against the clauses as the independent reference reader
// (support/ReferenceReader.h) reads them:
//   - a satisfiable answer: the model satisfies every clause;
//   - an unsatisfiable answer: a small independent DPLL search agrees (when
//     it finishes within its budget);
//   - contradictory unit clauses: the two unit clauses named are in the
//     input, and the answer is unsatisfiable;
//   - never Unknown without an injected failure (a failed model check is one);
//   - the statistics line shows the counters;
//   - an injected failure, of the n-th operator new or of every learned-pool
//     block above a size, comes out as OutOfMemory of the matching kind, after
//     which the solver refuses to solve again; a destroyed solver leaves no
//     allocation behind (LeakSanitizer, after each input).

#include <brelmox/Solver.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CompressedInput.h"
#include "FuzzInput.h"
#include "cnf/Cnf.h"
#include "search/SatSolver.h"
#include "support/Dimacs.h"
#include "support/ReferenceReader.h"
#include "support/ReplacedNew.h"

namespace {

using Clause = std::vector<int>;
using Clauses = std::vector<Clause>;

// Armed (>= 0): the operator new that brings it below 0 throws.
long newCountdown = -1;
// Learned-pool blocks above this many bytes are refused.
std::size_t blockLimit = 0;

void* limitedBlock(std::size_t bytes) {
    return bytes <= blockLimit ? std::malloc(bytes) : nullptr;
}

}  // namespace

void* replacednew::allocate(std::size_t size) {
    if (newCountdown >= 0 && newCountdown-- == 0) throw std::bad_alloc();
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void replacednew::release(void* block) {
    std::free(block);
}

// Blocks that the sanitizer's own operator new handed out before this one
// took over (in the runtime's start-up) may come back through free.
extern "C" const char* __asan_default_options() {
    return "alloc_dealloc_mismatch=0";
}

namespace {

struct Restart {
    unsigned unit;
    float factor;
};

const Restart kRestarts[] = {
    {32, -1.0f},
    {1, -1.0f},
    {0, -1.0f},
    {2, -1.0f},
    {100, 1.5f},
    {1, 1.0f},
    {1, 0.5f},
    {3, 2.0f},
    {0, 1.5f},
    {1, 1e30f},
    {4294967295u, 2.0f},
    {2147483647u, -1.0f},
    {7, std::numeric_limits<float>::infinity()},
    {7, std::numeric_limits<float>::quiet_NaN()},
    {5, 0.0f},
    {4294967295u, -1.0f},
};

// DPLL with unit propagation over the clauses as read; gives up after
// `budget` decisions.  Returns 1 satisfiable, 0 unsatisfiable, -1 unknown.
class Dpll {
  public:
    Dpll(const Clauses& clauses, long budget) : clauses_(clauses), budget_(budget) {
        for (const Clause& c : clauses)
            for (int lit : c) {
                unsigned v = unsigned(std::abs(long(lit)));
                if (v >= values_.size()) values_.resize(v + 1, 0);
            }
    }

    int solve() {
        int result = search();
        return result;
    }

  private:
    // values_: 0 unassigned, 1 true, -1 false.
    int valueOf(int lit) const {
        int v = values_[std::size_t(std::abs(long(lit)))];
        return lit > 0 ? v : -v;
    }

    // Propagates to a fixpoint; false on a falsified clause.
    bool propagate(std::vector<unsigned>& trail) {
        for (bool changed = true; changed;) {
            changed = false;
            for (const Clause& c : clauses_) {
                int unassigned = 0, last = 0;
                bool satisfied = false;
                for (int lit : c) {
                    int value = valueOf(lit);
                    if (value > 0) {
                        satisfied = true;
                        break;
                    }
                    if (value == 0) {
                        ++unassigned;
                        last = lit;
                    }
                }
                if (satisfied) continue;
                if (unassigned == 0) return false;
                if (unassigned == 1) {
                    unsigned v = unsigned(std::abs(long(last)));
                    values_[v] = last > 0 ? 1 : -1;
                    trail.push_back(v);
                    changed = true;
                }
            }
        }
        return true;
    }

    int search() {
        std::vector<unsigned> trail;
        int result;
        if (!propagate(trail)) {
            result = 0;
        } else {
            unsigned free = 0;
            for (unsigned v = 1; v < values_.size() && free == 0; ++v)
                if (values_[v] == 0) free = v;
            if (free == 0) {
                result = 1;
            } else if (--budget_ < 0) {
                result = -1;
            } else {
                result = 0;
                for (int sign : {1, -1}) {
                    values_[free] = sign;
                    int branch = search();
                    values_[free] = 0;
                    if (branch != 0) {
                        result = branch;
                        break;
                    }
                }
            }
        }
        for (unsigned v : trail) values_[v] = 0;
        return result;
    }

    const Clauses& clauses_;
    std::vector<int> values_;
    long budget_;
};

// Deterministic pseudo-random numbers (splitmix64).
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n) { return unsigned(next() % n); }
};

// The formula a generator input stands for, or "" for plain input.
std::string generated(const std::uint8_t* data, std::size_t size, std::uint64_t hash) {
    if (size < 2 || (data[0] != 0x02 && data[0] != 0x03)) return "";
    Random random{hash};
    std::vector<std::vector<int>> clauses;
    if (data[0] == 0x02) {
        // Fewer variables for longer clauses: random 5-SAT at the threshold
        // over 60 variables keeps a CDCL search busy for minutes.
        const unsigned k = size > 2 ? 2 + data[2] % 4 : 3;
        static const unsigned kMostVariables[] = {60, 60, 45, 35};
        const unsigned n = 5 + data[1] % kMostVariables[k - 2];
        static const double kThreshold[] = {1.0, 4.26, 9.93, 21.1};
        const double density = kThreshold[k - 2] * (0.8 + (size > 3 ? data[3] % 64 : 20) / 100.0);
        const unsigned m = unsigned(n * density) + 1;
        for (unsigned i = 0; i < m; ++i) {
            std::vector<int> lits;
            while (lits.size() < std::min(k, n)) {
                int v = int(1 + random.below(n));
                bool fresh = true;
                for (int lit : lits) fresh &= std::abs(lit) != v;
                if (fresh) lits.push_back(random.below(2) ? v : -v);
            }
            clauses.push_back(lits);
        }
        return dimacs(int(n), clauses);
    }
    // 0x03: pigeonhole.
    const int pigeons = 3 + data[1] % 6, holes = pigeons - 1;
    auto var = [&](int p, int h) { return p * holes + h + 1; };
    for (int p = 0; p < pigeons; ++p) {
        std::vector<int> some;
        for (int h = 0; h < holes; ++h) some.push_back(var(p, h));
        clauses.push_back(some);
    }
    for (int h = 0; h < holes; ++h)
        for (int p = 0; p < pigeons; ++p)
            for (int q = p + 1; q < pigeons; ++q) clauses.push_back({-var(p, h), -var(q, h)});
    // Shuffled, so that inputs differ in more than their size.
    for (std::size_t i = clauses.size(); i > 1; --i)
        std::swap(clauses[i - 1], clauses[random.below(unsigned(i))]);
    return dimacs(pigeons * holes, clauses);
}

// How a run ended.
struct Run {
    bool outOfMemory = false;
    brelmox::OutOfMemory::Kind kind = brelmox::OutOfMemory::Kind::General;
    unsigned long bytes = 0;
    bool refusedAfter = false;  // solve() after the failure threw logic_error
    brelmox::Status status = brelmox::Status::Unknown;
    brelmox::UnknownReason reason = brelmox::UnknownReason::None;
    std::optional<std::pair<int, int>> units;
    std::vector<int> model;  // value(v) for v = 1..variables on Satisfiable
    std::string statisticsLine;
    brelmox::Statistics statistics;
    int unsatisfiableEvents = 0;
};

// Through the public API; the `failing`-th operator new throws (-1: none).
Run solveThroughTheApi(const char* path, const Restart& restart, long failing) {
    Run run;
    brelmox::Solver solver;
    solver.setUnsatisfiableCallback([&] { ++run.unsatisfiableEvents; });
    const std::string file = path;
    newCountdown = failing;
    try {
        solver.read(file);
        solver.prepare();
        run.units = solver.contradictoryUnits();
        solver.setRestartPolicy(restart.unit, restart.factor);
        run.status = solver.solve();
    } catch (const brelmox::OutOfMemory& failure) {
        run.outOfMemory = true;
        run.kind = failure.kind();
        run.bytes = failure.bytes();
    }
    newCountdown = -1;
    if (run.outOfMemory) {
        try {
            solver.solve();
        } catch (const std::logic_error&) {
            run.refusedAfter = true;
        }
        return run;
    }
    run.reason = solver.unknownReason();
    run.statisticsLine = solver.statisticsLine();
    run.statistics = solver.statistics();
    if (run.status == brelmox::Status::Satisfiable) {
        for (int v = 1; v <= solver.variables(); ++v) run.model.push_back(solver.value(v));
    }
    return run;
}

// Below the API, with learned-pool blocks above `limit` bytes refused.
Run solveWithPoolLimit(const char* path, const Restart& restart, std::size_t limit) {
    Run run;
    brelmox::Cnf cnf(path);
    brelmox::SatSolver solver(cnf);
    blockLimit = limit;
    solver.blockAllocator = limitedBlock;
    if (solver.contradictoryUnit != 0) {
        run.units = std::make_pair(solver.contradictoryUnit, -solver.contradictoryUnit);
    }
    solver.setRestartPolicy(restart.unit, restart.factor);
    try {
        bool satisfiable = solver.run();
        run.status = satisfiable      ? brelmox::Status::Satisfiable
                     : solver.stopped ? brelmox::Status::Unknown
                                      : brelmox::Status::Unsatisfiable;
        run.reason = solver.stopReason;
        if (run.status == brelmox::Status::Unsatisfiable) run.unsatisfiableEvents = 1;
    } catch (const brelmox::OutOfMemory& failure) {
        run.outOfMemory = true;
        run.kind = failure.kind();
        run.bytes = failure.bytes();
        run.refusedAfter = true;  // the internal classes have no such guard
        return run;
    }
    run.statisticsLine = solver.statisticsLine();
    run.statistics = {solver.decisionCount, solver.conflictCount, solver.restartCount};
    if (run.status == brelmox::Status::Satisfiable) {
        for (unsigned v = 1; v <= solver.varCount; ++v) {
            run.model.push_back(solver.isTrue(int(v)) ? int(v) : -int(v));
        }
    }
    return run;
}

bool hasUnit(const Clauses& clauses, int lit) {
    for (const Clause& c : clauses) {
        if (c.size() == 1 && c[0] == lit) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint64_t hash = fuzzinput::hashBytes(data, size);
    const Restart restart = kRestarts[hash % (sizeof kRestarts / sizeof kRestarts[0])];
    const bool inject = (hash >> 8) % 8 == 0;
    const bool poolFailure = (hash >> 11) % 2 == 0;
    const std::size_t limit = std::size_t(1) << ((hash >> 16) % 23);  // 1 B .. 4 MiB
    const long failing = long((hash >> 24) % 4096);
    const std::string formula = generated(data, size, hash);
    if (const char* dump = std::getenv("FUZZ_DUMP_FORMULA")) {
        if (FILE* f = std::fopen(dump, "wb")) {
            if (formula.empty()) {
                std::fwrite(data, 1, size, f);
            } else {
                std::fwrite(formula.data(), 1, formula.size(), f);
            }
            std::fclose(f);
        }
    }
    const std::string text =
        formula.empty() ? std::string(reinterpret_cast<const char*>(data), size) : formula;
    // Rejected input is the reader target's business; a variable count in
    // the millions only measures the machine's memory.
    // Bytes that begin with a compressed format's signature are decoded by
    // the solver's reader and read as text by the reference reader: the
    // reader target checks those.
    if (fuzzcompressed::looksCompressed(text)) return 0;
    const reference::Reading reading = reference::read(text);
    if (reading.result != reference::Reading::kAccepted || reading.varCount > (1 << 20)) return 0;
    const Clauses& kept = reading.clauses;
    const char* path =
        fuzzinput::asFile(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto failWith = [&](const std::string& what) { fuzzinput::fail(what, data, size); };

    const Run run = !inject       ? solveThroughTheApi(path, restart, -1)
                    : poolFailure ? solveWithPoolLimit(path, restart, limit)
                                  : solveThroughTheApi(path, restart, failing);

    if (run.outOfMemory) {
        if (!inject) failWith("OutOfMemory without an injected failure");
        if (!run.refusedAfter) failWith("the solver went on after OutOfMemory");
        if (poolFailure) {
            if (run.kind != brelmox::OutOfMemory::Kind::LearnedPool || run.bytes % 4 != 0) {
                failWith("a refused pool block reported as kind " + std::to_string(int(run.kind)) +
                         ", " + std::to_string(run.bytes) + " bytes");
            }
        } else if (run.kind != brelmox::OutOfMemory::Kind::General) {
            failWith("a failed operator new reported as kind " + std::to_string(int(run.kind)));
        }
        return 0;
    }
    if (run.units) {
        if (run.units->first != -run.units->second || !hasUnit(kept, run.units->first) ||
            !hasUnit(kept, run.units->second)) {
            failWith("the contradictory units are not both in the input");
        }
        if (run.status != brelmox::Status::Unsatisfiable) {
            failWith("contradictory units, yet not unsatisfiable");
        }
    }
    if (run.status == brelmox::Status::Unknown) {
        failWith("no answer without a failure, reason " + std::to_string(int(run.reason)));
    }
    long long decisions = -1;
    int conflicts = -1, restarts = -1;
    if (std::sscanf(run.statisticsLine.c_str(), "c %lld decisions, %d conflicts, %d restarts",
                    &decisions, &conflicts, &restarts) != 3 ||
        decisions != run.statistics.decisions || conflicts != run.statistics.conflicts ||
        restarts != run.statistics.restarts) {
        failWith("statistics line " + run.statisticsLine + " does not show the counters");
    }
    if (run.status == brelmox::Status::Satisfiable) {
        for (std::size_t i = 0; i < kept.size(); ++i) {
            bool some = false;
            for (int lit : kept[i]) {
                const std::size_t v = std::size_t(std::abs(long(lit)));
                if (v >= 1 && v <= run.model.size() && run.model[v - 1] == lit) some = true;
            }
            if (!some) failWith("satisfiable, but clause " + std::to_string(i) + " is false");
        }
    } else {
        if (run.unsatisfiableEvents != 1) failWith("unsatisfiable without exactly one event");
        if (Dpll(kept, 1000).solve() == 1) failWith("unsatisfiable, but the formula has a model");
    }
    return 0;
}
