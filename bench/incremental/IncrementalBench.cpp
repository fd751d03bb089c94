// Incremental use side by side: the same calls through brelmox's IPASIR
// interface and through cadical's C interface, in the same process.  Prints
// the CPU time per solve of each and their ratio, and checks that the
// answers agree.
//
//   incremental_bench [--search=NAME] [--simplify=on|off] [MODE [FILE [SOLVES [SEED]]]]
//
// Modes:
//   assume  (default FILE quick/bmc/bmc-ibm-5.cnf, 1000 solves) one formula,
//           each solve under 3 assumptions, most of them true in a model;
//   grow    (the same defaults) each solve first adds a clause that a model
//           of the formula satisfies, without assumptions;
//   mixed   (the same defaults) 1 to 6 assumptions a solve, and every tenth
//           step a clause first;
//   hard    (default perf/uuf250/uuf250-0100.cnf, 100 solves) a hard formula
//           under 3 random assumptions a solve;
//   memory  (default: a random 3-SAT formula of 1,000,000 clauses written to
//           a temporary file) the peak resident memory of loading FILE with
//           read() and clause by clause with addClause(), and of cadical's
//           ccadical_add, each in a fresh process that loads and stops
//           before its first decision.
// Without a mode, assume and grow run one after the other.
//
// brelmox builds its clause database at the first solve, cadical while the
// clauses are added, so the first solve of brelmox holds its loading.

#include <brelmox/Solver.h>
#include <ccadical.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "brelmox/ipasir.h"

#ifndef BRELMOX_BENCH_DIR
#define BRELMOX_BENCH_DIR "../shared/bench"
#endif

namespace {

struct Formula {
    int vars = 0;
    std::vector<int> lits;  // clauses, each ended by 0
};

// Calls `clauseEnd`/`literal` for the clauses of a DIMACS file as they are
// read, so that a loader need not hold the file.
template <typename Literal>
bool streamDimacs(const char* path, Literal literal) {
    std::FILE* in = std::fopen(path, "r");
    if (in == nullptr) return false;
    int c = std::getc(in);
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = std::getc(in);
        if (c == EOF) break;
        if (c == 'c' || c == 'p' || c == '%') {
            while (c != '\n' && c != EOF) c = std::getc(in);
            continue;
        }
        const bool negative = c == '-';
        if (negative) c = std::getc(in);
        int value = 0;
        while (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            c = std::getc(in);
        }
        literal(negative ? -value : value);
    }
    std::fclose(in);
    return true;
}

bool readDimacs(const char* path, Formula& formula) {
    return streamDimacs(path, [&](int lit) {
        formula.lits.push_back(lit);
        formula.vars = std::max(formula.vars, std::abs(lit));
    });
}

struct Step {
    std::vector<int> clause;  // added before the solve when not empty
    std::vector<int> assumptions;
};

// A model of the formula (from cadical, before any timing), as literals;
// empty when there is none.
std::vector<int> someModel(const Formula& formula) {
    CCaDiCaL* c = ccadical_init();
    for (int lit : formula.lits) ccadical_add(c, lit);
    std::vector<int> model;
    if (ccadical_solve(c) == 10) {
        for (int v = 1; v <= formula.vars; ++v) model.push_back(ccadical_val(c, v) > 0 ? v : -v);
    }
    ccadical_release(c);
    return model;
}

std::vector<Step> makeSteps(const std::string& mode, const Formula& formula, int solves,
                            std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<int> model;
    if (mode != "hard") model = someModel(formula);
    if (mode != "hard" && model.empty()) return {};
    // A literal of the model, negated but in `agree` percent of the draws;
    // any literal when there is no model.
    auto literal = [&](unsigned agree) {
        if (model.empty()) {
            const int v = int(rng() % unsigned(formula.vars)) + 1;
            return rng() % 2 ? v : -v;
        }
        const int lit = model[std::size_t(rng() % model.size())];
        return rng() % 100 < agree ? lit : -lit;
    };
    std::vector<Step> steps{std::size_t(solves)};
    for (int i = 0; i < solves; ++i) {
        Step& step = steps[std::size_t(i)];
        if (mode == "assume" || mode == "hard") {
            for (int j = 0; j < 3; ++j) step.assumptions.push_back(literal(80));
        } else if (mode == "grow") {
            step.clause = {literal(100), literal(50), literal(50)};
        } else {  // mixed
            const int count = int(rng() % 6) + 1;
            for (int j = 0; j < count; ++j) step.assumptions.push_back(literal(80));
            if (i % 10 == 9) step.clause = {literal(100), literal(50)};
        }
    }
    return steps;
}

double cpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The same calls for both interfaces.
template <typename Add, typename Assume, typename Solve>
double runSteps(const Formula& formula, const std::vector<Step>& steps, Add add, Assume assume,
                Solve solve, std::vector<int>& answers, double& loadSeconds) {
    double start = cpuSeconds();
    for (int lit : formula.lits) add(lit);
    loadSeconds = cpuSeconds() - start;
    start = cpuSeconds();
    for (const Step& step : steps) {
        for (int lit : step.clause) add(lit);
        if (!step.clause.empty()) add(0);
        for (int lit : step.assumptions) assume(lit);
        answers.push_back(solve());
    }
    return cpuSeconds() - start;
}

// `search` names the brelmox search ("classic" or "modern"); `simplify`
// is the modern search's simplification setting.
int timeSolves(const std::string& mode, const std::string& path, int solves, std::uint64_t seed,
               const std::string& search, bool simplify) {
    Formula formula;
    if (!readDimacs(path.c_str(), formula) || formula.vars == 0) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
    }
    const std::vector<Step> steps = makeSteps(mode, formula, solves, seed);
    if (steps.empty()) {
        std::fprintf(stderr, "%s is not satisfiable: take a satisfiable instance for %s\n",
                     path.c_str(), mode.c_str());
        return 2;
    }

    std::vector<int> ours, theirs;
    double ourLoad, theirLoad;
    void* b = ipasir_init();
    if (brelmox_ipasir_set_search(b, search.c_str()) != 0) {
        std::fprintf(stderr, "unknown search %s\n", search.c_str());
        ipasir_release(b);
        return 2;
    }
    brelmox_ipasir_set_simplify(b, simplify ? 1 : 0);
    const double ourTime = runSteps(
        formula, steps, [&](int lit) { ipasir_add(b, lit); },
        [&](int lit) { ipasir_assume(b, lit); }, [&] { return ipasir_solve(b); }, ours, ourLoad);
    const long long removed =
        brelmox_ipasir_statistic(b, "eliminated") + brelmox_ipasir_statistic(b, "substituted");
    const long long restored = brelmox_ipasir_statistic(b, "restored");
    ipasir_release(b);
    CCaDiCaL* c = ccadical_init();
    const double theirTime = runSteps(
        formula, steps, [&](int lit) { ccadical_add(c, lit); },
        [&](int lit) { ccadical_assume(c, lit); }, [&] { return ccadical_solve(c); }, theirs,
        theirLoad);
    ccadical_release(c);

    int sat = 0, disagree = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        sat += ours[i] == 10;
        disagree += ours[i] != theirs[i];
    }
    std::printf("mode           %s\n", mode.c_str());
    std::printf("instance       %s (%d variables)\n", path.c_str(), formula.vars);
    std::printf("solves         %d (%d satisfiable, %d unsatisfiable), seed %llu\n", solves, sat,
                solves - sat, (unsigned long long)seed);
    std::printf("brelmox        %.3f ms per solve (%.3f s in all; adding the formula %.3f s)\n",
                1e3 * ourTime / solves, ourTime, ourLoad);
    std::printf("simplification %s: %lld variables removed, %lld of them brought back\n",
                search == "modern" && simplify ? "on" : "off", removed, restored);
    std::printf("cadical        %.3f ms per solve (%.3f s in all; adding the formula %.3f s)\n",
                1e3 * theirTime / solves, theirTime, theirLoad);
    std::printf("ratio          %.2f (brelmox / cadical, time per solve)\n", ourTime / theirTime);
    std::fflush(stdout);
    if (disagree != 0) {
        std::printf("DISAGREEMENT   %d answers differ\n", disagree);
        return 1;
    }
    return 0;
}

// ---- Memory

// The peak resident size of this process in kB (VmHWM, which a fresh
// process image starts anew, unlike the rusage figure).
long peakResidentKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
    }
    std::fclose(status);
    return kb;
}

// One loading, in the process the parent started for it: prints the peak.
int loadAndReport(const std::string& how, const char* path) {
    if (how == "cadical") {
        CCaDiCaL* c = ccadical_init();
        if (!streamDimacs(path, [&](int lit) { ccadical_add(c, lit); })) return 2;
        ccadical_limit(c, "decisions", 0);
        ccadical_solve(c);
        std::printf("%ld\n", peakResidentKb());
        return 0;
    }
    brelmox::Solver solver;
    if (how == "read") {
        solver.read(path);
    } else {
        std::vector<int> clause;
        solver.startIncremental();
        const bool read = streamDimacs(path, [&](int lit) {
            if (lit != 0) {
                clause.push_back(lit);
                return;
            }
            solver.addClause(clause);
            clause.clear();
        });
        if (!read) return 2;
    }
    solver.limitDecisions(0);
    solver.solve();
    std::printf("%ld\n", peakResidentKb());
    return 0;
}

long peakOfChild(const char* self, const std::string& how, const std::string& path) {
    const std::string command = std::string("'") + self + "' --load " + how + " '" + path + "'";
    std::FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return -1;
    long kb = -1;
    if (std::fscanf(child, "%ld", &kb) != 1) kb = -1;
    pclose(child);
    return kb;
}

// 250,000 variables, 1,000,000 random clauses of 3 distinct variables.
std::string writeRandomFormula() {
    char path[] = "/tmp/incremental_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    std::FILE* out = fdopen(fd, "w");
    const int vars = 250000, clauses = 1000000;
    std::mt19937_64 rng(7);
    std::fprintf(out, "p cnf %d %d\n", vars, clauses);
    for (int i = 0; i < clauses; ++i) {
        int v[3];
        for (int k = 0; k < 3; ++k) {
            bool fresh;
            do {
                v[k] = int(rng() % vars) + 1;
                fresh = true;
                for (int j = 0; j < k; ++j) fresh = fresh && v[j] != v[k];
            } while (!fresh);
            std::fprintf(out, "%d ", rng() % 2 ? v[k] : -v[k]);
        }
        std::fputs("0\n", out);
    }
    std::fclose(out);
    return path;
}

int compareMemory(const char* self, std::string path) {
    const bool generated = path.empty();
    if (generated) path = writeRandomFormula();
    if (path.empty()) return 2;
    const long read = peakOfChild(self, "read", path);
    const long added = peakOfChild(self, "add", path);
    const long cadical = peakOfChild(self, "cadical", path);
    std::printf("mode           memory\n");
    std::printf("instance       %s\n",
                generated ? "random 3-SAT, 1,000,000 clauses" : path.c_str());
    std::printf("read()         %.1f MB peak resident\n", read / 1024.0);
    std::printf("addClause()    %.1f MB peak resident\n", added / 1024.0);
    std::printf("cadical        %.1f MB peak resident (ccadical_add)\n", cadical / 1024.0);
    std::printf("ratio          %.2f (addClause / read), %.2f (addClause / cadical)\n",
                double(added) / double(read), double(added) / double(cadical));
    if (generated) std::remove(path.c_str());
    return read > 0 && added > 0 && cadical > 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Optional first words: --search=NAME chooses brelmox's search, then
    // --simplify=on|off the modern search's simplification (on by default).
    std::string search = "classic";
    bool simplify = true;
    if (argc > 1 && std::strncmp(argv[1], "--search=", 9) == 0) {
        search = argv[1] + 9;
        --argc;
        ++argv;
    }
    if (argc > 1 && std::strncmp(argv[1], "--simplify=", 11) == 0) {
        const std::string when = argv[1] + 11;
        if (when != "on" && when != "off") {
            std::fprintf(stderr, "--simplify takes on or off\n");
            return 2;
        }
        simplify = when == "on";
        --argc;
        ++argv;
    }
    if (argc == 4 && std::strcmp(argv[1], "--load") == 0) return loadAndReport(argv[2], argv[3]);
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string bench = BRELMOX_BENCH_DIR;
    if (mode == "memory") return compareMemory(argv[0], argc > 2 ? argv[2] : "");
    const bool hard = mode == "hard";
    const std::string path =
        argc > 2 ? argv[2]
                 : bench + (hard ? "/perf/uuf250/uuf250-0100.cnf" : "/quick/bmc/bmc-ibm-5.cnf");
    const int solves = argc > 3 ? std::atoi(argv[3]) : hard ? 100 : 1000;
    const std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
    if (mode.empty()) {
        const int assumeResult = timeSolves("assume", path, solves, seed, search, simplify);
        std::puts("");
        const int growResult = timeSolves("grow", path, solves, seed, search, simplify);
        return assumeResult != 0 ? assumeResult : growResult;
    }
    if (mode != "assume" && mode != "grow" && mode != "mixed" && mode != "hard") {
        std::fprintf(
            stderr,
            "usage: %s [--search=NAME] [--simplify=on|off] [assume|grow|mixed|hard|memory [FILE "
            "[SOLVES [SEED]]]]\n",
            argv[0]);
        return 2;
    }
    return timeSolves(mode, path, solves, seed, search, simplify);
}
