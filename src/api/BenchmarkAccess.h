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

}  // namespace brelmox
