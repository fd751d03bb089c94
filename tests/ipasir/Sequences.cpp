/*
 * Tests brelmox, an incremental SAT solver with the IPASIR interface, against CaDiCaL on random
 * sequences of calls. A sequence is drawn from a seed, then replayed step by step on a fresh pair
 * of solvers that receive the same clauses, assumptions and freezes. The replay keeps its own
 * record of the solver state, the clauses and the assumptions, and stops at the first answer,
 * model or set of failed assumptions that does not hold up against it. A failing sequence can be
 * shrunk by replaying smaller variants, and written as text and read back.
 */
#include "ipasir/Sequences.h"

#include <ccadical.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "brelmox/ipasir.h"
#include "support/Formula.h"

namespace {

int randomLiteral(Rng& rng, int vars) {
    int v = rng.between(1, vars);
    return rng.chance(50) ? v : -v;
}

// Mostly three literals, units and binaries well represented, now and then
// a duplicate literal or a tautology as a program may send them.
Clause randomClause(Rng& rng, int vars) {
    // A length is as likely as its share of the table: 3 fills four of the nine entries, 2 fills
    // two, and 1, 4 and 5 fill one each.
    static const int kLengths[] = {1, 2, 2, 3, 3, 3, 3, 4, 5};
    const int length = kLengths[rng.below(sizeof kLengths / sizeof kLengths[0])];
    Clause clause;
    for (int i = 0; i < length; ++i) clause.push_back(randomLiteral(rng, vars));
    if (rng.chance(5)) clause.push_back(clause[0]);
    if (rng.chance(2)) clause.push_back(-clause[0]);
    return clause;
}

}  // namespace

Sequence randomSequence(std::uint64_t seed, const SequenceShape& shape) {
    Rng rng(seed);
    Sequence sequence;
    int vars = rng.between(shape.minVars, shape.maxVars);
    // Clause density near the threshold of 3-SAT, so that both answers come.
    const int rounds = rng.between(shape.minRounds, shape.maxRounds);
    // The limit is worked out once from the first variable count, so variables that arrive later
    // do not raise it. With 30 variables and 6 rounds it is 120 / 6 = 20 clauses, unless the shape
    // allows fewer. The outer max keeps it at 1 or more when there are many rounds and few
    // variables. The shape must give at least one round, as rounds is the divisor.
    const int perRound = std::min(shape.maxClausesPerRound, std::max(1, vars * 4 / rounds));
    for (int round = 0; round < rounds; ++round) {
        if (round > 0 && rng.chance(30)) vars += rng.between(1, 5);  // new variables arrive
        const int clauses = rng.between(0, perRound);
        for (int i = 0; i < clauses; ++i) sequence.push_back({Step::kAdd, randomClause(rng, vars)});
        // An empty clause makes the formula unsatisfiable for the rest of the sequence, since
        // clauses are never taken back. Later solves must then answer 20 even without assumptions.
        if (rng.chance(1)) sequence.push_back({Step::kAdd, {}});
        if (rng.chance(10)) sequence.push_back({Step::kVal, {randomLiteral(rng, vars)}});
        const int assumptions = rng.between(0, shape.maxAssumptions);
        for (int i = 0; i < assumptions; ++i) {
            int lit = randomLiteral(rng, vars + 2);  // sometimes a variable no clause names
            sequence.push_back({Step::kAssume, {lit}});
            // Now and then the same literal is assumed twice, or its negation too, which makes the
            // solve unsatisfiable by its assumptions alone.
            if (rng.chance(5)) sequence.push_back({Step::kAssume, {rng.chance(50) ? lit : -lit}});
        }
        // Drawn only where asked for, so that other shapes keep their sequences.
        if (shape.freezePercent > 0) {
            if (rng.chance(unsigned(shape.freezePercent))) {
                sequence.push_back({Step::kFreeze, {rng.between(1, vars)}});
            }
            if (rng.chance(unsigned(shape.freezePercent))) {
                sequence.push_back({Step::kMelt, {rng.between(1, vars)}});
            }
        }
        sequence.push_back({Step::kSolve, {}});
        // Queries follow the solve whatever its answer was, so values are also asked for after
        // UNSAT and failed assumptions after SAT.
        for (int i = rng.between(0, 3); i > 0; --i) {
            sequence.push_back(
                {rng.chance(50) ? Step::kVal : Step::kFailed, {randomLiteral(rng, vars + 2)}});
        }
    }
    return sequence;
}

std::string sequenceText(const Sequence& sequence) {
    std::ostringstream out;
    // Indexed by Step::Kind, so the names must stay in the order of the enumerators.
    static const char* const kNames[] = {"add",    "assume", "solve", "val",
                                         "failed", "freeze", "melt"};
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        if (i > 0) out << " | ";
        out << kNames[sequence[i].kind];
        for (int lit : sequence[i].lits) out << ' ' << lit;
        // Clauses are written with their closing zero, as in "add 1 -2 0 | solve". parseSequence
        // drops zeros, so the text reads back as the same step.
        if (sequence[i].kind == Step::kAdd) out << " 0";
    }
    return out.str();
}

Sequence parseSequence(const std::string& text) {
    Sequence sequence;
    std::istringstream steps(text);
    std::string part;
    while (std::getline(steps, part, '|')) {
        std::istringstream words(part);
        std::string name;
        if (!(words >> name)) continue;
        // The kind starts as kSolve, and "solve" has no test of its own below. A name that matches
        // none of the tests therefore stays a solve step.
        Step step{Step::kSolve, {}};
        if (name == "add") step.kind = Step::kAdd;
        if (name == "assume") step.kind = Step::kAssume;
        if (name == "val") step.kind = Step::kVal;
        if (name == "failed") step.kind = Step::kFailed;
        if (name == "freeze") step.kind = Step::kFreeze;
        if (name == "melt") step.kind = Step::kMelt;
        for (int lit; words >> lit;) {
            if (lit != 0) step.lits.push_back(lit);
        }
        sequence.push_back(step);
    }
    return sequence;
}

namespace {

struct Solvers {
    explicit Solvers(const Engine& engine) {
        if (brelmox_ipasir_set_search(brelmox, engine.search.c_str()) != 0) {
            throw std::invalid_argument("unknown search " + engine.search);
        }
        if (brelmox_ipasir_set_simplify(brelmox, engine.simplify ? 1 : 0) != 0) {
            throw std::logic_error("the simplification setting was refused");
        }
    }
    // Member initializers run before the constructor body, so the handle exists when the settings
    // are applied, and these reach brelmox before any clause does.
    void* brelmox = ipasir_init();
    CCaDiCaL* cadical = ccadical_init();
    ~Solvers() {
        ipasir_release(brelmox);
        ccadical_release(cadical);
    }
};

class Runner {
  public:
    Runner(Replay& out, const Engine& engine) : out_(out), s_(engine) {}

    bool step(const Step& step) {
        switch (step.kind) {
            case Step::kAdd:
                // Every other clause goes to brelmox as one array.
                if (clauses_.size() % 2 == 0) {
                    for (int lit : step.lits) add(lit);
                    add(0);
                } else {
                    // The parity of the clauses added so far picks the path: the first and third
                    // go literal by literal, the second and fourth as an array. Removing an add
                    // step while shrinking thus switches the path of the clauses after it.
                    addArray(step.lits);
                }
                clauses_.push_back(step.lits);
                state_ = kInput;
                clauseSinceSolve_ = true;
                return true;
            case Step::kAssume:
                ipasir_assume(s_.brelmox, step.lits[0]);
                ccadical_assume(s_.cadical, step.lits[0]);
                // An assumed variable may occur in no clause, yet the model has to cover it, so it
                // counts towards vars_ as well.
                noteVariable(step.lits[0]);
                assumptions_.push_back(step.lits[0]);
                state_ = kInput;
                return true;
            case Step::kSolve:
                return solve();
            case Step::kVal:
                return val(step.lits[0]);
            case Step::kFailed:
                return failed(step.lits[0]);
            case Step::kFreeze:
                return freeze(step.lits[0]);
            case Step::kMelt:
                return melt(step.lits[0]);
        }
        return true;
    }

    void noteSimplification() { out_.removed = statistic("eliminated") + statistic("substituted"); }

  private:
    enum State { kInput, kSat, kUnsat };

    void add(int lit) {
        ipasir_add(s_.brelmox, lit);
        ccadical_add(s_.cadical, lit);
        noteVariable(lit);
    }
    void addArray(const std::vector<int>& lits) {
        std::vector<int32_t> clause(lits.begin(), lits.end());
        // The array holds closing zeros as part of its length: {1, -2} is sent as 1 -2 0 with
        // length 3. CaDiCaL gets the same numbers one at a time.
        clause.push_back(0);
        brelmox_ipasir_add_clauses(s_.brelmox, clause.data(), clause.size());
        for (int lit : clause) ccadical_add(s_.cadical, lit);
        for (int lit : lits) noteVariable(lit);
    }
    void noteVariable(int lit) { vars_ = std::max(vars_, std::abs(lit)); }

    bool fail(const std::string& what) {
        out_.failure = what;
        return false;
    }

    // One solve on both solvers under `assumptions`, answers compared.
    bool solveBoth(const std::vector<int>& assumptions, int& answer) {
        // When called from solve(), the kAssume steps have already passed these literals on, and
        // repeating them leaves the set unchanged. The second solve in checkFailed depends on this
        // loop, because assumptions hold for one solve only.
        for (int lit : assumptions) {
            ipasir_assume(s_.brelmox, lit);
            ccadical_assume(s_.cadical, lit);
        }
        answer = ipasir_solve(s_.brelmox);
        const int expected = ccadical_solve(s_.cadical);
        // After an UNSAT answer checkFailed comes through here again with the failed assumptions
        // only. Later kFailed steps are then judged against that smaller set, which matches the
        // last solve the solvers really made.
        lastAssumptions_ = assumptions;
        state_ = answer == 10 ? kSat : answer == 20 ? kUnsat : kInput;
        if (answer != expected) {
            return fail("brelmox answered " + std::to_string(answer) + ", cadical " +
                        std::to_string(expected) + " under assumptions " + clauseText(assumptions));
        }
        return true;
    }

    long long statistic(const char* name) const {
        return brelmox_ipasir_statistic(s_.brelmox, name);
    }

    bool solve() {
        std::vector<int> assumptions;
        // The swap also empties assumptions_, so the next solve starts with none, as in the
        // solvers.
        assumptions.swap(assumptions_);
        const long long restoredBefore = statistic("restored");
        int answer;
        if (!solveBoth(assumptions, answer)) return false;
        // The counter is compared before checkFailed solves again, so restores made by that extra
        // solve are not counted. A solve that follows both a new clause and an assumption is put
        // down to the clause.
        if (statistic("restored") > restoredBefore) {
            ++out_.restoringSolves[clauseSinceSolve_      ? kByClauses
                                   : !assumptions.empty() ? kByAssumptions
                                                          : kByFreezing];
        }
        clauseSinceSolve_ = false;
        out_.answers.push_back(answer);
        return answer == 10 ? checkModel(assumptions) : checkFailed(assumptions);
    }

    bool checkModel(const std::vector<int>& assumptions) {
        std::vector<std::uint8_t> values(std::size_t(vars_) + 1, 2);
        for (int v = 1; v <= vars_; ++v) {
            const int value = ipasir_val(s_.brelmox, v);
            // IPASIR lets a solver return 0 for a variable whose value does not matter. This check
            // is stricter and wants a definite value for each variable seen so far.
            if (value != v && value != -v) {
                return fail("ipasir_val(" + std::to_string(v) + ") = " + std::to_string(value));
            }
            values[std::size_t(v)] = value > 0 ? 1 : 0;
        }
        std::vector<int32_t> model(std::size_t(vars_) + 1, 0);
        // One variable more than any step has named is asked for, and it must come back negative.
        // With vars_ = 3 and variable 2 false, the expected array is 1 -2 3 -4, with variable v at
        // index v - 1.
        if (brelmox_ipasir_model(s_.brelmox, model.data(), vars_ + 1) != 1) {
            return fail("brelmox_ipasir_model gives no model");
        }
        for (int v = 1; v <= vars_ + 1; ++v) {
            const int32_t expected = v <= vars_ ? (values[std::size_t(v)] == 1 ? v : -v) : -v;
            if (model[std::size_t(v - 1)] != expected) {
                return fail("brelmox_ipasir_model gives " +
                            std::to_string(model[std::size_t(v - 1)]) + " for variable " +
                            std::to_string(v));
            }
        }
        // The leading :: is needed to reach the free function, which the member of the same name
        // hides.
        std::string problem = ::checkModel(clauses_, values);
        if (!problem.empty()) return fail("model: " + problem);
        // Assumptions are not among clauses_, so the check above says nothing about them.
        for (int lit : assumptions) {
            if (ipasir_val(s_.brelmox, lit) != lit) {
                return fail("model: assumption " + std::to_string(lit) + " is false");
            }
        }
        return true;
    }

    bool checkFailed(const std::vector<int>& assumptions) {
        std::vector<int> failedSet;
        for (int lit : assumptions) {
            // An assumption may be given twice, but is kept once. For assumptions 1, 2, 1 with
            // only 1 failed, the second solve runs under 1 alone and must answer 20 on both
            // solvers.
            if (ipasir_failed(s_.brelmox, lit) && !contains(failedSet, lit))
                failedSet.push_back(lit);
        }
        // The failed assumptions alone are unsatisfiable with the clauses;
        // none failed means the clauses alone are.
        int answer;
        if (!solveBoth(failedSet, answer)) return false;
        if (answer != 20) {
            return fail("the failed assumptions " + clauseText(failedSet) + " of " +
                        clauseText(assumptions) + " are satisfiable");
        }
        return true;
    }

    static bool contains(const std::vector<int>& lits, int lit) {
        return std::find(lits.begin(), lits.end(), lit) != lits.end();
    }

    bool val(int lit) {
        const int value = ipasir_val(s_.brelmox, lit);
        if (state_ != kSat && value != 0) {
            return fail("ipasir_val(" + std::to_string(lit) + ") = " + std::to_string(value) +
                        " outside the state SAT");
        }
        if (state_ == kSat && value != lit && value != -lit) {
            return fail("ipasir_val(" + std::to_string(lit) + ") = " + std::to_string(value));
        }
        return true;
    }

    bool failed(int lit) {
        const int value = ipasir_failed(s_.brelmox, lit);
        // Only a wrong "yes" is an error here. A "no" for an assumption that was needed shows up
        // in checkFailed, where the remaining set would be satisfiable.
        if (value != 0 && (state_ != kUnsat || !contains(lastAssumptions_, lit))) {
            return fail("ipasir_failed(" + std::to_string(lit) + ") = " + std::to_string(value) +
                        (state_ != kUnsat ? " outside the state UNSAT" : " for no assumption"));
        }
        return true;
    }

    // Freezing changes no answer; melting a variable that is not frozen is
    // refused (cadical would not take it).
    bool freeze(int var) {
        if (brelmox_ipasir_freeze(s_.brelmox, var) != 0) {
            return fail("brelmox_ipasir_freeze(" + std::to_string(var) + ") refused");
        }
        ccadical_freeze(s_.cadical, var);
        noteVariable(var);
        // Freezes are counted, so a variable frozen twice takes two melts before a further one is
        // expected to be refused.
        ++frozen_[var];
        state_ = kInput;
        return true;
    }

    bool melt(int var) {
        const int result = brelmox_ipasir_melt(s_.brelmox, var);
        // brelmox is asked even when the count is zero, and must then return 1. CaDiCaL is left
        // out of that case, and the recorded state stays as it was.
        if (frozen_[var] == 0) {
            if (result == 1) return true;
            return fail("brelmox_ipasir_melt(" + std::to_string(var) +
                        ") of a variable not frozen gives " + std::to_string(result));
        }
        if (result != 0) {
            return fail("brelmox_ipasir_melt(" + std::to_string(var) + ") refused");
        }
        ccadical_melt(s_.cadical, var);
        --frozen_[var];
        return true;
    }

    Replay& out_;
    Solvers s_;
    std::map<int, int> frozen_;  // freeze minus melt steps, by variable
    bool clauseSinceSolve_ = false;
    std::vector<Clause> clauses_;
    std::vector<int> assumptions_, lastAssumptions_;
    // Largest variable in any clause, assumption or freeze so far. It never goes down, and val and
    // failed queries do not raise it.
    int vars_ = 0;
    State state_ = kInput;
};

}  // namespace

Replay replay(const Sequence& sequence, const Engine& engine) {
    Replay result;
    Runner runner(result, engine);
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        if (!runner.step(sequence[i])) {
            // Steps are numbered from 1 in the message, so a failure at index 2 reads "step 3:
            // ...".
            result.failure = "step " + std::to_string(i + 1) + ": " + result.failure;
            break;
        }
    }
    // The statistics are read from the live solver, so this must come before runner is destroyed.
    // It also happens after a failure.
    runner.noteSimplification();
    return result;
}

Sequence shrink(Sequence sequence, const Engine& engine) {
    // Any failure counts, so the shrunk sequence may fail in another way than the one it came
    // from.
    auto failing = [&engine](const Sequence& s) { return !replay(s, engine).failure.empty(); };
    // Passes repeat until one removes nothing, since a removal can make an earlier refused one
    // possible. In the end no single step, and no single literal of a clause, can go without
    // losing the failure. The loop ends because every accepted candidate is shorter.
    for (bool smaller = true; smaller;) {
        smaller = false;
        // Going from the end keeps the lower indexes valid after an erase.
        for (std::size_t i = sequence.size(); i-- > 0;) {
            Sequence candidate = sequence;
            candidate.erase(candidate.begin() + long(i));
            if (failing(candidate)) {
                sequence.swap(candidate);
                smaller = true;
                continue;
            }
            // Only clauses may lose literals. Assume, val, failed, freeze and melt steps read
            // lits[0] and would have nothing to read.
            if (sequence[i].kind != Step::kAdd) continue;
            for (std::size_t j = sequence[i].lits.size(); j-- > 0;) {
                candidate = sequence;
                candidate[i].lits.erase(candidate[i].lits.begin() + long(j));
                if (failing(candidate)) {
                    sequence.swap(candidate);
                    smaller = true;
                }
            }
        }
    }
    return sequence;
}
