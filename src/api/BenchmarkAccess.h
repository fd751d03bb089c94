#pragma once

// What a benchmark build sets below the facade of brelmox::Solver.

#include <brelmox/Solver.h>

#include <functional>
#include <vector>

#include "modern/Ablation.h"

namespace brelmox {

struct BenchmarkAccess {
#ifdef BRELMOX_ABLATION
    // The parts of the modern search in use; before the first solve.
    static void setAblation(Solver& solver, const modern::Ablation& ablation);
#endif
};

// What the library's own entries (the cuber's C entries) set below the
// facade.
struct LibraryAccess {
    // The modern search simplifies at once, without first trying the
    // formula as given: a cube's formula is one a trial seldom answers, and
    // a cluster solves many.  Before the first solve.
    static void skipTrial(Solver& solver);
    // The modern search takes in, at its restarts, the clauses `importer`
    // appends to the vector it is given (each ended by 0): clauses learned
    // by other solves that the formula given implies (see
    // modern::ModernSolver::onImport).  Ignored by the classic search and
    // while a proof is attached.  Before solve(); called from the solve's
    // thread.
    static void setImport(Solver& solver, std::function<void(std::vector<int>&)> importer);
    // Every clause the modern search learns, as the learn callback gets it
    // (see Solver::setLearnCallback), with its glue: the decision levels of
    // its literals when it was learned.  Ignored by the classic search.
    // Before solve(); called from the solve's thread.
    static void setLearnedGlue(Solver& solver, std::function<void(const int*, unsigned)> learned);
    // How many clauses the modern search took in so far.
    static long long importedClauses(const Solver& solver);
};

}  // namespace brelmox
