// Incremental use side by side: one formula, then a sequence of solves under
// changing assumptions, through brelmox's IPASIR interface and through
// cadical's C interface in the same process.  Prints the time per solve of
// each, their ratio, and the answers (which must agree).
//
//   incremental_bench [FILE.cnf [SOLVES [SEED]]]
//
// brelmox builds its clause database at the first solve, cadical while the
// clauses are added, so the first solve of brelmox holds its loading.
//
// Default: ../shared/bench/quick/bmc/bmc-ibm-5.cnf beside the repository,
// 1000 solves, seed 1.  Each solve assumes 1 to 6 random literals, most of
// them true in a model of the formula; every tenth step first adds a binary
// clause that model satisfies, as a model checker adds constraints between
// queries.  The instance must be satisfiable.

#include <ccadical.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

bool readDimacs(const char* path, Formula& formula) {
    std::FILE* in = std::fopen(path, "r");
    if (in == nullptr) return false;
    int c;
    while ((c = std::getc(in)) == 'c' || c == 'p' || c == '\n') {
        while (c != '\n' && c != EOF) c = std::getc(in);
    }
    std::ungetc(c, in);
    for (int lit; std::fscanf(in, "%d", &lit) == 1;) {
        formula.lits.push_back(lit);
        formula.vars = std::max(formula.vars, std::abs(lit));
    }
    std::fclose(in);
    return true;
}

struct Step {
    std::vector<int> clause;  // added before the solve when not empty
    std::vector<int> assumptions;
};

// Literals agree with `model` four times in five, so that both answers come.
std::vector<Step> makeSteps(const std::vector<int>& model, int solves, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto literal = [&](unsigned agreePercent) {
        int lit = model[std::size_t(rng() % model.size())];
        return rng() % 100 < agreePercent ? lit : -lit;
    };
    std::vector<Step> steps{std::size_t(solves)};
    for (int i = 0; i < solves; ++i) {
        Step& step = steps[std::size_t(i)];
        const int count = int(rng() % 6) + 1;
        for (int j = 0; j < count; ++j) step.assumptions.push_back(literal(80));
        // A constraint the model keeps satisfied.
        if (i % 10 == 9) step.clause = {literal(100), literal(50)};
    }
    return steps;
}

// A model of the formula (from cadical, before any timing), as literals.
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

}  // namespace

int main(int argc, char** argv) {
    const std::string path =
        argc > 1 ? argv[1] : std::string(BRELMOX_BENCH_DIR) + "/quick/bmc/bmc-ibm-5.cnf";
    const int solves = argc > 2 ? std::atoi(argv[2]) : 1000;
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    Formula formula;
    if (!readDimacs(path.c_str(), formula) || formula.vars == 0) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
    }
    const std::vector<int> model = someModel(formula);
    if (model.empty()) {
        std::fprintf(stderr, "%s is not satisfiable: take a satisfiable instance\n", path.c_str());
        return 2;
    }
    const std::vector<Step> steps = makeSteps(model, solves, seed);

    std::vector<int> ours, theirs;
    double ourLoad, theirLoad;
    void* b = ipasir_init();
    const double ourTime = runSteps(
        formula, steps, [&](int lit) { ipasir_add(b, lit); },
        [&](int lit) { ipasir_assume(b, lit); }, [&] { return ipasir_solve(b); }, ours, ourLoad);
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
    std::printf("instance       %s (%d variables)\n", path.c_str(), formula.vars);
    std::printf("solves         %d (%d satisfiable, %d unsatisfiable), seed %llu\n", solves, sat,
                solves - sat, (unsigned long long)seed);
    std::printf("brelmox        %.3f ms per solve (%.3f s in all; adding the formula %.3f s)\n",
                1e3 * ourTime / solves, ourTime, ourLoad);
    std::printf("cadical        %.3f ms per solve (%.3f s in all; adding the formula %.3f s)\n",
                1e3 * theirTime / solves, theirTime, theirLoad);
    std::printf("ratio          %.2f (brelmox / cadical, time per solve)\n", ourTime / theirTime);
    if (disagree != 0) {
        std::printf("DISAGREEMENT   %d answers differ\n", disagree);
        return 1;
    }
    return 0;
}
