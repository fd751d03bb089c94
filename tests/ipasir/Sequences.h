#pragma once

// Random sequences of IPASIR calls, their replay through brelmox's C
// interface side by side with cadical's, the checks of every answer, and the
// shrinking of a failing sequence to a small replay.

#include <cstdint>
#include <string>
#include <vector>

struct Step {
    enum Kind { kAdd, kAssume, kSolve, kVal, kFailed, kFreeze, kMelt };
    Kind kind;
    // kAdd: the clause; kFreeze, kMelt: the variable; otherwise one literal
    // (none for kSolve).
    std::vector<int> lits;
};
using Sequence = std::vector<Step>;

struct SequenceShape {
    int minVars = 3, maxVars = 25;
    int minRounds = 2, maxRounds = 8;  // add-assume-solve rounds
    int maxClausesPerRound = 40;
    int maxAssumptions = 6;
    // The chance in percent, per round, of freezing a variable and of
    // melting one (frozen or not: melting a variable that is not frozen is
    // refused).
    int freezePercent = 0;
};

Sequence randomSequence(std::uint64_t seed, const SequenceShape& shape);

// "add 1 -2 0 | assume 3 | solve | val 2 | failed 3 | freeze 4 | melt 4";
// parseSequence reads it back.
std::string sequenceText(const Sequence& sequence);
Sequence parseSequence(const std::string& text);

// What brelmox answered, solve by solve (the extra solves of the checks
// included), for comparison with other front ends.
struct Replay {
    std::string failure;       // "" when every check passed
    std::vector<int> answers;  // 10 or 20 per solve step
    // What the modern search's simplification did: the variables it removed,
    // and the solves that brought some back, by what named them (clauses
    // added since the last solve; else assumptions; else freezing alone).
    long long removed = 0;
    int restoringSolves[3] = {0, 0, 0};
};
enum RestoredBy { kByClauses, kByAssumptions, kByFreezing };

// How brelmox runs: its search by name (brelmox_ipasir_set_search) and
// whether that simplifies (brelmox_ipasir_set_simplify).
struct Engine {
    std::string search = "classic";
    bool simplify = true;
};

// Runs the sequence through brelmox and cadical.  Checked after each solve:
// the same answer as cadical; a model satisfies every clause added so far
// and every assumption (read with ipasir_val); the failed assumptions are a
// subset of the assumptions, unsatisfiable with the clauses when re-solved
// alone (20 from brelmox and from cadical); val and failed give 0 where the
// state does not allow them; freezing and melting take what they should
// (cadical freezes alike).
Replay replay(const Sequence& sequence, const Engine& engine = Engine());

// Removes steps and literals while the sequence still fails.
Sequence shrink(Sequence sequence, const Engine& engine = Engine());
