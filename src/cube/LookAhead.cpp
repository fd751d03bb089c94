/*
 * Splits a CNF formula into cubes by a depth-limited binary tree search. The constructor stores
 * the clauses and propagates the units; run() then starts split(), which at each node asks
 * lookAhead() for a literal, tries it and its complement, and files the path under cubes or
 * refuted. lookAhead() narrows the variables with preselect() and measures both polarities with
 * reduction(), which undoes its own assignments. They share one trail: a length taken before an
 * assumption is where the trail is cut afterwards, so literals asserted at a node hold for its
 * whole subtree.
 */
#include "cube/LookAhead.h"

#include <algorithm>
#include <utility>

namespace brelmox {
namespace cube {

namespace {

// How much a clause shortened to `free` free literals counts in a
// polarity's reduction: a new binary clause counts most, since it is the
// one that propagates next; longer remains count less and less.
double shortenedClauseWeight(size_t free) {
    switch (free) {
        case 0:
        case 1:
            return 0.0;  // propagation took care of these
        case 2:
            return 1.0;
        case 3:
            return 0.2;
        case 4:
            return 0.05;
        default:
            return 0.01;
    }
}

// Weight of one occurrence of a literal in an unsatisfied clause with `free`
// free literals, for the preselection of candidates.
double occurrenceWeight(size_t free) {
    if (free <= 2) return 5.0;
    if (free == 3) return 1.0;
    return 0.2;
}

// Clauses longer than this are not looked at when a look-ahead measures the
// formula's reduction: their weight is negligible and their scan costly.
constexpr size_t kLongestMeasuredClause = 12;

}  // namespace

LookAhead::LookAhead(int varCount, const std::vector<std::vector<int>>& clauses,
                     const CubeSettings& settings)
    : settings_(settings), varCount_(varCount) {
    // A depth of 0 still runs the look-ahead at the root, but does not split it.
    settings_.depth = std::max(settings_.depth, 0);
    settings_.candidates = std::max(settings_.candidates, 1);
    // The highest code is 2 * varCount + 1: three variables need 8 slots, of which 0 and 1 stay
    // unused.
    const size_t codes = 2 * size_t(varCount) + 2;
    watches_.resize(codes);
    occurrences_.resize(codes);
    marks_.assign(codes, 0);
    values_.assign(size_t(varCount) + 1, 0);
    trail_.reserve(size_t(varCount));
    for (const std::vector<int>& clause : clauses) {
        if (clause.empty()) {
            rootConflict_ = true;
            continue;
        }
        if (clause.size() == 1) {
            const unsigned unit = code(clause[0]);
            // A repeated unit is skipped; one that contradicts an earlier unit refutes the formula
            // at the root.
            if (value(unit) == -1) rootConflict_ = true;
            if (value(unit) == 0) assign(unit);
            continue;
        }
        const uint32_t index = uint32_t(starts_.size());
        starts_.push_back(uint32_t(literals_.size()));
        for (int lit : clause) {
            literals_.push_back(int(code(lit)));
            occurrences_[code(lit)].push_back(index);
        }
        // Codes start at 2, so a negative entry can end the clause and the scans need no stored
        // length.
        literals_.push_back(-1);
        watches_[code(clause[0])].push_back(index);
        watches_[code(clause[1])].push_back(index);
    }
    // Units wait on the trail until here, because propagating them earlier would miss clauses
    // whose watches were not yet registered.
    if (!rootConflict_ && !propagate()) rootConflict_ = true;
}

// The literal must be unassigned: a second entry on the trail would be undone twice, and an
// opposite value would be overwritten unnoticed.
void LookAhead::assign(unsigned lit) {
    values_[lit >> 1] = (lit & 1) ? -1 : 1;
    trail_.push_back(lit);
}

bool LookAhead::propagate() {
    while (queueHead_ < trail_.size()) {
        const unsigned falsified = trail_[queueHead_++] ^ 1u;
        std::vector<uint32_t>& watching = watches_[falsified];
        // The list is compacted in place: entries below `kept` still watch this literal, and
        // clauses that found another watch are dropped.
        size_t kept = 0;
        for (size_t i = 0; i < watching.size(); ++i) {
            const uint32_t clause = watching[i];
            int* lits = &literals_[starts_[clause]];
            // The falsified watch goes to position 1, the other to 0.
            if (unsigned(lits[0]) == falsified) std::swap(lits[0], lits[1]);
            if (value(unsigned(lits[0])) == 1) {
                watching[kept++] = clause;
                continue;
            }
            bool moved = false;
            for (int* other = lits + 2; *other >= 0; ++other) {
                if (value(unsigned(*other)) != -1) {
                    std::swap(lits[1], *other);
                    // The new watch is not false, so this list is a different one from `watching`,
                    // and the loop's reference and indices stay valid.
                    watches_[unsigned(lits[1])].push_back(clause);
                    moved = true;
                    break;
                }
            }
            if (moved) continue;
            watching[kept++] = clause;
            if (value(unsigned(lits[0])) == -1) {
                // The watchers not yet visited must be kept on a conflict too, or their clauses
                // would go unwatched after backtracking.
                for (++i; i < watching.size(); ++i) watching[kept++] = watching[i];
                watching.resize(kept);
                return false;
            }
            // All literals but this one are false, so the clause forces it; it joins the queue
            // that the outer loop is working through.
            assign(unsigned(lits[0]));
        }
        watching.resize(kept);
    }
    return true;
}

// Only values are undone. The watches need no repair, as callers cut back to lengths at which the
// trail was fully propagated without conflict. The queue head moves along, so that the next
// assumption is the first literal propagated.
void LookAhead::backtrack(size_t length) {
    while (trail_.size() > length) {
        values_[trail_.back() >> 1] = 0;
        trail_.pop_back();
    }
    queueHead_ = length;
}

bool LookAhead::assume(unsigned lit) {
    if (value(lit) == 1) return true;
    if (value(lit) == -1) return false;
    assign(lit);
    return propagate();
}

// Sums a weight for each free literal over the unsatisfied clauses, then ranks the variables by
// both polarities together. Assigned variables and those found only in satisfied clauses keep
// weight 0 and drop out.
std::vector<unsigned> LookAhead::preselect(size_t& freeVariables) {
    std::vector<double> weight(2 * size_t(varCount_) + 2, 0.0);
    for (uint32_t clause = 0; clause < starts_.size(); ++clause) {
        const int* lits = &literals_[starts_[clause]];
        size_t free = 0;
        bool satisfied = false;
        for (const int* lit = lits; *lit >= 0; ++lit) {
            const int v = value(unsigned(*lit));
            if (v == 1) {
                satisfied = true;
                break;
            }
            if (v == 0) ++free;
        }
        if (satisfied) continue;
        const double w = occurrenceWeight(free);
        for (const int* lit = lits; *lit >= 0; ++lit) {
            if (value(unsigned(*lit)) == 0) weight[unsigned(*lit)] += w;
        }
    }
    std::vector<std::pair<double, unsigned>> ranked;
    for (int v = 1; v <= varCount_; ++v) {
        // With weights 5 and 1 a variable ranks at 5 * 1024 + 6 = 5126; with 6 and 0 it ranks at
        // just 6.
        const double positive = weight[2 * unsigned(v)], negative = weight[2 * unsigned(v) + 1];
        if (positive + negative == 0.0) continue;
        // Both polarities should shrink the formula: their product leads.
        ranked.emplace_back(positive * negative * 1024.0 + positive + negative, unsigned(v));
    }
    // Counted before the candidate limit or the preferred variables apply, so the caller's test
    // for an easy node sees the whole remaining formula.
    freeVariables = ranked.size();
    std::vector<unsigned> preferred;
    for (int v : settings_.preferredVariables) {
        if (v >= 1 && v <= varCount_ && values_[size_t(v)] == 0 &&
            preferred.size() < size_t(settings_.candidates))
            preferred.push_back(unsigned(v));
    }
    if (!preferred.empty()) return preferred;
    const size_t keep = std::min(ranked.size(), size_t(settings_.candidates));
    std::partial_sort(ranked.begin(), ranked.begin() + long(keep), ranked.end(),
                      [](const auto& a, const auto& b) {
                          // Equal weights go to the lower variable number, which keeps the order,
                          // and with it the tree, reproducible.
                          return a.first > b.first || (a.first == b.first && a.second < b.second);
                      });
    std::vector<unsigned> candidates;
    for (size_t i = 0; i < keep; ++i) candidates.push_back(ranked[i].second);
    return candidates;
}

// Assumes the literal, scores what followed and cuts the trail back, so the node is unchanged
// whether or not a conflict came up. A result without conflict is at least 1, since the literal
// itself is counted, and so cannot be mistaken for -1.
double LookAhead::reduction(unsigned lit, uint32_t stamp, uint32_t earlierStamp,
                            std::vector<unsigned>* common) {
    const size_t start = trail_.size();
    ++lookAheads_;
    if (!assume(lit)) {
        backtrack(start);
        return -1.0;
    }
    const size_t implied = trail_.size() - start;
    double shortened = 0.0;
    for (size_t i = start; i < trail_.size(); ++i) {
        const unsigned t = trail_[i];
        // Only clauses holding a falsified literal got shorter. One that lost two literals is met
        // twice: a clause of four left with two free adds 1.0 each time.
        for (uint32_t clause : occurrences_[t ^ 1u]) {
            const int* lits = &literals_[starts_[clause]];
            size_t free = 0, length = 0;
            bool satisfied = false;
            // A thirteenth literal takes `length` to 13, which ends the scan and leaves the clause
            // out of the measure.
            for (const int* l = lits; *l >= 0 && length <= kLongestMeasuredClause; ++l, ++length) {
                const int v = value(unsigned(*l));
                if (v == 1) {
                    satisfied = true;
                    break;
                }
                if (v == 0) ++free;
            }
            if (!satisfied && length <= kLongestMeasuredClause)
                shortened += shortenedClauseWeight(free);
        }
    }
    // Mark what this polarity implies; what the other polarity marked before
    // is implied by both.
    for (size_t i = start + 1; i < trail_.size(); ++i) {
        const unsigned t = trail_[i];
        if (common != nullptr && marks_[t] == earlierStamp) common->push_back(t);
        marks_[t] = stamp;
    }
    backtrack(start);
    return double(implied) + shortened;
}

bool LookAhead::lookAhead(unsigned& best) {
    best = 0;
    // A pass that asserted something changes the other candidates'
    // reductions; one more pass measures them afresh.
    for (int pass = 0; pass < 2; ++pass) {
        size_t freeVariables = 0;
        const std::vector<unsigned> candidates = preselect(freeVariables);
        if (freeVariables <= size_t(std::max(settings_.easyVariables, 0))) return true;
        bool asserted = false;
        double bestScore = -1.0;
        best = 0;
        for (unsigned v : candidates) {
            const unsigned positive = 2 * v, negative = 2 * v + 1;
            if (value(positive) != 0) continue;
            // A fresh stamp for each measurement outdates all older marks, so marks_ is not
            // cleared between candidates.
            const uint32_t positiveStamp = ++stamp_;
            const double up = reduction(positive, positiveStamp, 0, nullptr);
            if (up < 0) {
                // The positive literal fails, so its complement must hold here; if that conflicts
                // too, the node has no solution.
                if (!assume(negative)) return false;
                asserted = true;
                continue;
            }
            std::vector<unsigned> common;
            const double down = reduction(negative, ++stamp_, positiveStamp, &common);
            if (down < 0) {
                if (!assume(positive)) return false;
                asserted = true;
                continue;
            }
            // Literals both polarities imply hold at the node.
            for (unsigned t : common) {
                if (!assume(t)) return false;
                asserted = true;
            }
            // The product favours balanced splits: 4 and 4 score 16 * 1024 + 8 = 16392, while 1
            // and 9 score 9 * 1024 + 10 = 9226.
            const double score = up * down * 1024.0 + up + down;
            if (score > bestScore) {
                bestScore = score;
                // The polarity that shrinks the formula less becomes the first branch; a tie goes
                // to the positive one.
                best = up <= down ? positive : negative;
            }
        }
        if (!asserted) break;
    }
    // A candidate examined after the best one may have asserted something that assigned it; there
    // is then nothing to branch on, and split() makes the node a leaf.
    if (best != 0 && value(best) != 0) best = 0;
    return true;
}

// `path` holds the branching literals only, not those asserted or implied on the way. With depth 3
// the tree has at most 8 leaves.
void LookAhead::split(std::vector<int>& path, int depth, Cubes& out) {
    unsigned best = 0;
    if (!lookAhead(best)) {
        out.refuted.push_back(path);
        return;
    }
    if (best == 0 || depth >= settings_.depth) {
        out.cubes.push_back(path);
        return;
    }
    for (unsigned branch : {best, best ^ 1u}) {
        // Taken after lookAhead(), so the literals it asserted lie below the cut and hold in both
        // branches.
        const size_t start = trail_.size();
        path.push_back(literal(branch));
        if (assume(branch)) {
            split(path, depth + 1, out);
        } else {
            // The branch fails by propagation alone and is recorded without a look-ahead of its
            // own.
            out.refuted.push_back(path);
        }
        path.pop_back();
        backtrack(start);
    }
}

void LookAhead::run(Cubes& out) {
    std::vector<int> path;
    if (rootConflict_) {
        // The empty path stands for the whole formula: no assignment satisfies it.
        out.refuted.push_back(path);
        return;
    }
    split(path, 0, out);
    out.lookAheads += lookAheads_;
}

}  // namespace cube
}  // namespace brelmox
