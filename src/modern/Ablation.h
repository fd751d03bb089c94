#pragma once

// Parts of the modern search that a benchmark build can switch off one by
// one, to measure what each brings.  Everything is on by default.
//
// Only a build configured with BRELMOX_ABLATION lets them change: there the
// solver holds an Ablation as a setting.  In every other build it holds a
// constant with everything on, so that each test of a switch is decided by
// the compiler and the search is exactly the one without this file.
//
// A new part is one member here and one row in the table of Ablation.cpp.

#include <string>

#include "modern/simplify/Simplifier.h"

namespace brelmox {
namespace modern {

struct Ablation {
    // Forgetting
    bool reduce = true;      // off: every learned clause is kept
    bool tiers = true;       // off: no clause is kept for its glue, all compete
    bool glueUpdate = true;  // off: a clause keeps the glue it was learned with
    // Decisions
    bool activity = true;     // off: no bumping, so the order is by variable
    bool savedPhase = true;   // off: every decision is negative (or the target)
    bool targetPhase = true;  // off: the stable mode decides by saved phase
    bool walk = true;         // off: no local search for the stable mode's phases
    bool reasonBump = true;   // off: only the variables the analysis meets are bumped
    // Restarts
    bool focused = true;     // off: stable mode only, Luby restarts
    bool stable = true;      // off: focused mode only, glue-average restarts
    bool trailReuse = true;  // off: every restart goes back to the root
    // Learning
    bool recursiveMinimise = true;  // off: one-step minimisation only
    bool shrink = true;             // off: no level's literals are replaced by its block UIP
    // Propagation
    bool blocker = true;      // off: every visit of a long clause reads it
    bool binaryWatch = true;  // off: binary clauses are read in the arena
    bool sharedWatch = true;  // off: binary clauses have lists of their own
    // Simplification before the first solve, and in the rounds during the
    // search
    simplify::Steps steps;
    bool inprocess = true;  // off: no rounds during the search
    bool vivify = true;     // off: the rounds do not vivify
    bool ternary = true;    // off: the rounds do not resolve clauses of three
};

// The parts in use, as a solver holds them: a setting in a benchmark build,
// a constant with every part on in any other.
#ifdef BRELMOX_ABLATION
struct AblationSetting {
    Ablation ablation;
};
#else
struct AblationSetting {
    static constexpr Ablation ablation{};
};
#endif

#ifdef BRELMOX_ABLATION
// Switches off each part named in `list` ("PART[,PART...]").  Returns "" or
// a message naming the unknown part.
std::string switchOff(Ablation& ablation, const std::string& list);
// The names of the parts, comma-separated, for help texts.
std::string partNames();
#endif

}  // namespace modern
}  // namespace brelmox
