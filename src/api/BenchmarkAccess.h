#pragma once

// What a benchmark build sets below the facade of brelmox::Solver.

#include <brelmox/Solver.h>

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
};

}  // namespace brelmox
