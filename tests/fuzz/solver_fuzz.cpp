// Fuzz target for the whole run: read, build, set the restart policy, search,
// report, as the driver does, in-process (FuzzHost.h turns the exits into
// returns).  The input is the DIMACS file; the restart arguments and, for
// one input in eight, an allocation failure are chosen from the input's hash.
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
// Checks:
//   - a satisfiable answer: the solver's assignment satisfies every clause
//     as read;
//   - an unsatisfiable answer: a small independent DPLL search agrees (when
//     it finishes within its budget);
//   - contradictory unit clauses (exit code 20 while building): the two
//     unit clauses named are in the input;
//   - the model check never fails ("s UNKOWN" without an injected failure);
//   - an injected allocation failure ends with exit code 0 and one of the
//     three reports: "Unable to allocate N bytes of memory" on standard error
//     with N = 8 x (literals + clauses), "c unable to allocate N bytes of
//     memory" on standard output, or "Out of memory" on standard error; each
//     followed by "s UNKOWN";
//   - a solver destroyed after a normal run leaves no allocation behind.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "FuzzHost.h"
#include "cnf/Cnf.h"
#include "core/Memory.h"
#include "search/SatSolver.h"

namespace {

using Clause = fuzzhost::List<int>;
using Clauses = fuzzhost::List<Clause>;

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

std::string clauseText(const std::vector<int>& lits) {
    std::string line;
    for (int lit : lits) line += std::to_string(lit) + " ";
    return line + "0\n";
}

// The formula a generator input stands for, or "" for plain input.
std::string generated(const std::uint8_t* data, std::size_t size, std::uint64_t hash) {
    if (size < 2 || (data[0] != 0x02 && data[0] != 0x03)) return "";
    Random random{hash};
    std::string text;
    if (data[0] == 0x02) {
        // Fewer variables for longer clauses: random 5-SAT at the threshold
        // over 60 variables keeps a CDCL search busy for minutes.
        const unsigned k = size > 2 ? 2 + data[2] % 4 : 3;
        static const unsigned kMostVariables[] = {60, 60, 45, 35};
        const unsigned n = 5 + data[1] % kMostVariables[k - 2];
        static const double kThreshold[] = {1.0, 4.26, 9.93, 21.1};
        const double density = kThreshold[k - 2] * (0.8 + (size > 3 ? data[3] % 64 : 20) / 100.0);
        const unsigned m = unsigned(n * density) + 1;
        text = "p cnf " + std::to_string(n) + " " + std::to_string(m) + "\n";
        for (unsigned i = 0; i < m; ++i) {
            std::vector<int> lits;
            while (lits.size() < std::min(k, n)) {
                int v = int(1 + random.below(n));
                bool fresh = true;
                for (int lit : lits) fresh &= std::abs(lit) != v;
                if (fresh) lits.push_back(random.below(2) ? v : -v);
            }
            text += clauseText(lits);
        }
    } else {
        const int pigeons = 3 + data[1] % 6, holes = pigeons - 1;
        auto var = [&](int p, int h) { return p * holes + h + 1; };
        std::vector<std::vector<int>> clauses;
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
        text = "p cnf " + std::to_string(pigeons * holes) + " " + std::to_string(clauses.size()) +
               "\n";
        for (const auto& c : clauses) text += clauseText(c);
    }
    return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lastLines(const std::string& text, int count) {
    std::size_t at = text.size();
    if (at > 0 && text[at - 1] == '\n') --at;
    while (count-- > 0 && at != std::string::npos && at > 0) {
        at = text.rfind('\n', at - 1);
        if (at == std::string::npos) return text;
    }
    return at == std::string::npos || at == 0 ? text : text.substr(at + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint64_t hash = fuzzhost::hashBytes(data, size);
    const Restart restart = kRestarts[hash % (sizeof kRestarts / sizeof kRestarts[0])];
    const bool inject = (hash >> 8) % 8 == 0;
    const std::size_t extra = std::size_t(1) << ((hash >> 16) % 23);  // 1 B .. 4 MiB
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
    const char* path =
        formula.empty() ? fuzzhost::inputFile(data, size)
                        : fuzzhost::inputFile(reinterpret_cast<const std::uint8_t*>(formula.data()),
                                              formula.size());
    auto failWith = [&](const std::string& what) { fuzzhost::fail(what, data, size); };

    bool read = false;
    long long literals = 0, clauseTotal = 0;
    Clauses kept;
    fuzzhost::List<std::uint8_t> values;
    bool returned = false, satisfiable = false, stopped = false;

    fuzzhost::Outcome outcome = fuzzhost::runGuarded([&] {
        installOutOfMemoryHandler();
        std::optional<Cnf> cnf;
        cnf.emplace(path);
        read = true;
        literals = cnf->literalCount;
        clauseTotal = cnf->clauseCount;
        kept.resize(cnf->clauseCount);
        for (unsigned i = 0; i < cnf->clauseCount; ++i)
            for (const int* p = cnf->clauses[i]; *p != 0; ++p) kept[i].push_back(*p);
        // From here on, allocations may fail: beyond the Cnf, only `extra`
        // bytes more.
        if (inject) {
            fuzzhost::FailurePlan plan;
            plan.budget = fuzzhost::liveBytes() + extra;
            fuzzhost::setFailurePlan(plan);
        }
        SatSolver solver(*cnf);
        cnf.reset();
        solver.setRestartPolicy(restart.unit, restart.factor);
        satisfiable = solver.run();
        solver.printStats();
        stopped = solver.stopped;
        if (satisfiable) {
            values.resize(solver.varCount + 1);
            for (unsigned v = 0; v <= solver.varCount; ++v) values[v] = solver.vars[v].value;
        }
        returned = true;
    });

    if (!read) return 0;  // rejected input: the reader target checks those
    const std::string& out = outcome.out;
    const std::string& err = outcome.err;

    if (outcome.exited) {
        if (outcome.exitCode == 20) {
            // Contradictory unit clauses, while building.
            int a = 0, b = 0;
            std::string last = lastLines(out, 2);
            if (std::sscanf(last.c_str(), "c contradictory unit clauses %d, %d\ns UNSATISFIABLE\n",
                            &a, &b) != 2 ||
                a != -b || !endsWith(out, "s UNSATISFIABLE\n")) {
                failWith("exit code 20 without the contradiction lines: " + last);
            }
            bool hasA = false, hasB = false;
            for (const Clause& c : kept) {
                if (c.size() == 1 && c[0] == a) hasA = true;
                if (c.size() == 1 && c[0] == b) hasB = true;
            }
            if (!hasA || !hasB) failWith("the contradictory units are not both in the input");
            return 0;
        }
        if (outcome.exitCode != 0) failWith("exit code " + std::to_string(outcome.exitCode));
        if (!endsWith(out, "s UNKOWN\n"))
            failWith("exit code 0 without \"s UNKOWN\": " + out + err);
        if (outcome.refusals == 0) {
            failWith("no answer without an allocation failure: " + lastLines(out, 3) + err);
        }
        unsigned long bytes = 0;
        std::string firstBlock = "Unable to allocate " +
                                 std::to_string(8 * (literals + clauseTotal)) +
                                 " bytes of memory\n";
        if (err == firstBlock || err == "Out of memory\n") return 0;
        if (err.empty() &&
            std::sscanf(lastLines(out, 2).c_str(), "c unable to allocate %lu bytes of memory\n",
                        &bytes) == 1 &&
            bytes % 4 == 0 && endsWith(out, " bytes of memory\ns UNKOWN\n")) {
            return 0;
        }
        failWith("unexpected report of an allocation failure: " + lastLines(out, 2) + err);
    }

    if (!returned) failWith("the run neither returned nor exited");
    if (!err.empty()) failWith("standard error: " + err);
    if (outcome.leakedBlocks != 0) {
        failWith("the destroyed solver left " + std::to_string(outcome.leakedBlocks) +
                 " allocations behind");
    }
    if (stopped) failWith("the run stopped without a stop request");
    if (satisfiable) {
        for (std::size_t i = 0; i < kept.size(); ++i) {
            bool some = false;
            for (int lit : kept[i]) {
                unsigned v = unsigned(std::abs(long(lit)));
                if (v < values.size() && values[v] == (lit > 0 ? 1 : 0)) some = true;
            }
            if (!some) failWith("satisfiable, but clause " + std::to_string(i) + " is false");
        }
    } else if (Dpll(kept, 1000).solve() == 1) {
        failWith("unsatisfiable, but the formula has a model");
    }
    return 0;
}
