// Hyper-ternary resolution, a step of the Simplifier (see Simplifier.h).
//
// Two clauses of three literals that clash on one variable have a resolvent
// of two to four literals.  The short ones are kept: a binary resolvent is
// a strong constraint the search would otherwise have to learn, and a
// ternary one adds to the propagations of the clauses of three that
// structured encodings are full of.  Each is implied by its antecedents,
// so it is a redundant clause and a reverse-unit-propagation step of the
// proof; resolvents take part as antecedents once added.

#include <algorithm>

#include "modern/simplify/Simplifier.h"

namespace brelmox {
namespace modern {
namespace simplify {

namespace {

// A pivot with more clauses of three than this in either sign is skipped:
// its pairs would be many and their resolvents rarely short.
constexpr std::size_t kMaxTernaryOccurrences = 100;

}  // namespace

// Occurrence lists of the clauses of two and three literals only: the
// others neither resolve here nor subsume a resolvent.  The resolvents
// join them as they are stored.
void Simplifier::buildShortOccurrences(long long& ternaries) {
    occurrences_.assign(values_.size(), {});
    for (ClauseIndex i = 0; i < clauseCount(); ++i) {
        const Clause c = clause(i);
        if (c.garbage() || c.size() > 3) continue;
        ternaries += c.size() == 3;
        for (Lit lit : c) occurrences_[lit].push_back(i);
    }
}

// The live clauses of three that hold `lit`.
std::vector<Simplifier::ClauseIndex> Simplifier::ternariesWith(Lit lit) {
    std::vector<ClauseIndex> ternaries;
    for (ClauseIndex index : occurrences_[lit]) {
        ++stepEffort_;
        if (!clause(index).garbage() && clause(index).size() == 3) ternaries.push_back(index);
    }
    return ternaries;
}

// Whether a clause present holds only literals of `lits` (it is the same
// clause or a shorter one that subsumes it).  Such a clause has two or
// more of the two or three literals, so it is in the occurrences of all
// but one of them: those of the rarest are read.
bool Simplifier::subsumedByPresent(const std::vector<Lit>& lits) {
    Lit rarest[2] = {lits[0], lits[1]};
    if (occurrences_[rarest[1]].size() < occurrences_[rarest[0]].size()) {
        std::swap(rarest[0], rarest[1]);
    }
    if (lits.size() == 3 && occurrences_[lits[2]].size() < occurrences_[rarest[1]].size()) {
        rarest[1] = lits[2];
    }
    for (Lit lit : lits) marks_[lit] = 1;
    bool subsumed = false;
    for (std::size_t r = 0; r + 1 < lits.size() && !subsumed; ++r) {
        for (ClauseIndex index : occurrences_[rarest[r]]) {
            const Clause c = clause(index);
            ++stepEffort_;
            if (c.garbage() || c.size() > lits.size()) continue;
            stepEffort_ += (long long)c.size();
            subsumed = std::all_of(c.begin(), c.end(), [&](Lit lit) { return marks_[lit] != 0; });
            if (subsumed) break;
        }
    }
    for (Lit lit : lits) marks_[lit] = 0;
    return subsumed;
}

// A binary resolvent subsumes both its antecedents (they hold its two
// literals and the pivot) and any other clause of three with its literals.
// It takes the place of an irredundant one, so it becomes irredundant.
void Simplifier::subsumeTernariesBy(ClauseIndex binary) {
    const Clause b = clause(binary);
    const Lit first = b[0], second = b[1];
    const Lit rarest = occurrences_[first].size() <= occurrences_[second].size() ? first : second;
    const Lit other = rarest == first ? second : first;
    for (ClauseIndex index : occurrences_[rarest]) {
        const Clause c = clause(index);
        ++stepEffort_;
        if (index == binary || c.garbage() || c.size() != 3) continue;
        if (std::find(c.begin(), c.end(), rarest) == c.end()) continue;
        if (std::find(c.begin(), c.end(), other) == c.end()) continue;
        if (!c.redundant() && b.redundant()) {
            b.makeIrredundant();
            ++counts_.promoted;
        }
        deleteClause(index);
        ++counts_.ternarySubsumed;
    }
}

void Simplifier::addTernaryResolvent() {
    writeAdded(resolvent_.data(), resolvent_.size());
    const ClauseIndex index = storeClause(resolvent_.data(), resolvent_.size(), true,
                                          ternaryTags_[resolvent_.size() - 2]);
    ++counts_.ternaryResolvents;
    if (resolvent_.size() == 2) subsumeTernariesBy(index);
}

// The pivots in the order of their variables; the resolvents added are
// bounded by the clauses of three present at the start, so that a round
// never more than doubles them.
void Simplifier::resolveTernaries() {
    if (refuted_) return;
    long long ternaries = 0;
    buildShortOccurrences(ternaries);
    const long long limit = counts_.ternaryResolvents + ternaries;
    for (unsigned v = 1; v <= variables_; ++v) {
        if (!withinBudget() || counts_.ternaryResolvents >= limit) break;
        if (removed_[v] || valueOf(2 * v) != 0) continue;
        const Lit pivot = 2 * v;
        const std::vector<ClauseIndex> positive = ternariesWith(pivot);
        if (positive.empty() || positive.size() > kMaxTernaryOccurrences) continue;
        const std::vector<ClauseIndex> negative = ternariesWith(pivot ^ 1);
        if (negative.empty() || negative.size() > kMaxTernaryOccurrences) continue;
        for (ClauseIndex p : positive) {
            for (ClauseIndex n : negative) {
                // A binary resolvent may have deleted either meanwhile.
                if (clause(p).garbage() || clause(n).garbage()) continue;
                if (!resolve(clause(p), clause(n), pivot) || resolvent_.size() > 3) continue;
                if (subsumedByPresent(resolvent_)) continue;
                addTernaryResolvent();
            }
        }
    }
    std::vector<std::vector<ClauseIndex>>().swap(occurrences_);
}

}  // namespace simplify
}  // namespace modern
}  // namespace brelmox
