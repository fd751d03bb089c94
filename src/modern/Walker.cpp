/*
 * Runs a probSAT-style random walk over a clause set and keeps the assignment with the fewest
 * unsatisfied clauses it met. Clauses are all added first; run then builds the occurrence lists
 * and weights and counts true literals from the starting phases. Each step draws an unsatisfied
 * clause, picks one of its variables by break weight and flips it. The flip updates the
 * true-literal counts, which in turn maintain the list of unsatisfied clauses that the next step
 * draws from.
 */
#include "modern/Walker.h"

#include <algorithm>

namespace brelmox {
namespace modern {

namespace {

// Weights of break counts 0..kWeightCount-1; larger counts take the last.
constexpr std::size_t kWeightCount = 64;
constexpr std::uint64_t kZeroBreakWeight = std::uint64_t(1) << 40;

// The base cb of the weights cb^-break, in hundredths, from the average
// clause size in tenths: 2.0 for binary clauses, 2.5 for three literals,
// then 0.6 more per literal, up to 5.4 (probSAT's values for 3-, 5- and
// 7-SAT are about 2.5, 3.7 and 5.4).
unsigned breakBaseHundredths(std::size_t literals, std::size_t clauses) {
    // Without clauses the average is taken as 3.0, which avoids dividing by zero. For example, 7
    // literals in 2 clauses give 35 tenths and a base of 250 + 5 * 6 = 280.
    const std::size_t tenths = clauses == 0 ? 30 : literals * 10 / clauses;
    std::size_t base;
    if (tenths <= 20) {
        base = 200;
    } else if (tenths <= 30) {
        base = 200 + (tenths - 20) * 5;
    } else {
        base = 250 + (tenths - 30) * 6;
    }
    return unsigned(std::min<std::size_t>(base, 540));
}

// xorshift64: the state is never 0.
std::uint64_t nextRandom(std::uint64_t& state) {
    // Each shift-and-xor is invertible and maps 0 to 0, so a nonzero state stays nonzero, while a
    // zero seed would yield 0 forever.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

}  // namespace

Walker::Walker(unsigned maxVar) : maxVar_(maxVar) {
    // The leading 0 lets clause c end at entry c + 1 without a special case, and makes
    // clauseCount() 0 at the start.
    clauseStarts_.push_back(0);
}

void Walker::addClause(const Lit* lits, std::size_t size) {
    literals_.insert(literals_.end(), lits, lits + size);
    clauseStarts_.push_back(std::uint32_t(literals_.size()));
}

void Walker::buildOccurrences() {
    const std::size_t slots = 2 * (std::size_t(maxVar_) + 1);
    occurrenceStarts_.assign(slots + 1, 0);
    // Counting one slot further on makes the prefix sums below come out as the start of each
    // literal's list.
    for (Lit lit : literals_) ++occurrenceStarts_[lit + 1];
    for (std::size_t i = 1; i <= slots; ++i) occurrenceStarts_[i] += occurrenceStarts_[i - 1];
    occurrences_.resize(literals_.size());
    // Write positions advance in a copy, because the starts themselves must survive for
    // breakWeight and flip.
    std::vector<std::uint32_t> fill(occurrenceStarts_.begin(), occurrenceStarts_.end() - 1);
    for (std::uint32_t c = 0; c + 1 < clauseStarts_.size(); ++c) {
        for (std::uint32_t k = clauseStarts_[c]; k < clauseStarts_[c + 1]; ++k) {
            occurrences_[fill[literals_[k]]++] = c;
        }
    }
}

// Integer weights, each the last times 100/cb rounded down (at least 1, so
// that every literal of a clause can be drawn).
void Walker::buildWeights() {
    const unsigned base = breakBaseHundredths(literals_.size(), clauseCount());
    weights_.resize(kWeightCount);
    weights_[0] = kZeroBreakWeight;
    for (std::size_t b = 1; b < kWeightCount; ++b) {
        // With base 250, the weight after 1099511627776 is 439804651110. With base 200 it halves
        // each time, reaching 1 at break count 40 and staying there.
        weights_[b] = std::max<std::uint64_t>(weights_[b - 1] * 100 / base, 1);
    }
}

void Walker::initialiseCounts(long long& visits) {
    const std::size_t clauses = clauseCount();
    trueCounts_.assign(clauses, 0);
    unsatisfiedAt_.assign(clauses, kNotListed);
    unsatisfied_.clear();
    for (std::uint32_t c = 0; c < clauses; ++c) {
        for (std::uint32_t k = clauseStarts_[c]; k < clauseStarts_[c + 1]; ++k) {
            if (isTrue(literals_[k])) ++trueCounts_[c];
        }
        if (trueCounts_[c] == 0) markUnsatisfied(c);
    }
    visits += (long long)literals_.size();
}

void Walker::markUnsatisfied(std::uint32_t clause) {
    unsatisfiedAt_[clause] = std::uint32_t(unsatisfied_.size());
    unsatisfied_.push_back(clause);
}

void Walker::markSatisfied(std::uint32_t clause) {
    // Removal in constant time: the last listed clause moves into the gap. If the clause is itself
    // the last, the move changes nothing, and kNotListed must be written after it to stand.
    const std::uint32_t at = unsatisfiedAt_[clause];
    const std::uint32_t last = unsatisfied_.back();
    unsatisfied_[at] = last;
    unsatisfiedAt_[last] = at;
    unsatisfied_.pop_back();
    unsatisfiedAt_[clause] = kNotListed;
}

// The weight of flipping the variable of `falseLit`: its negation is true,
// and every clause where it is the only true literal would break.
std::uint64_t Walker::breakWeight(Lit falseLit, long long& visits) const {
    const Lit trueLit = falseLit ^ 1;
    const std::uint32_t begin = occurrenceStarts_[trueLit], end = occurrenceStarts_[trueLit + 1];
    std::size_t breaks = 0;
    for (std::uint32_t i = begin; i < end; ++i) {
        // trueLit is true now, so a count of 1 means that it alone satisfies the clause.
        if (trueCounts_[occurrences_[i]] == 1) ++breaks;
    }
    visits += (long long)(end - begin);
    return weights_[std::min(breaks, kWeightCount - 1)];
}

unsigned Walker::pickVariable(std::uint32_t clause, std::uint64_t& random, long long& visits) {
    const std::uint32_t begin = clauseStarts_[clause], end = clauseStarts_[clause + 1];
    candidateWeights_.clear();
    std::uint64_t sum = 0;
    for (std::uint32_t k = begin; k < end; ++k) {
        const std::uint64_t weight = breakWeight(literals_[k], visits);
        candidateWeights_.push_back(weight);
        sum += weight;
    }
    // The sum is positive because weights are at least 1, and draw stays below it, so the loop
    // ends inside the clause. With weights 10, 4 and 1, a draw of 12 leaves 2 after the first and
    // selects the second.
    std::uint64_t draw = nextRandom(random) % sum;
    std::uint32_t k = 0;
    while (draw >= candidateWeights_[k]) {
        draw -= candidateWeights_[k];
        ++k;
    }
    return literals_[begin + k] >> 1;
}

void Walker::flip(unsigned v, long long& visits) {
    // Must be read before the value is toggled: for v = 3 with value 1, literal 7 is true and
    // becomes false, and 6 becomes true.
    const Lit nowFalse = 2 * v + values_[v];
    const Lit nowTrue = nowFalse ^ 1;
    values_[v] ^= 1;
    for (std::uint32_t i = occurrenceStarts_[nowTrue]; i < occurrenceStarts_[nowTrue + 1]; ++i) {
        const std::uint32_t c = occurrences_[i];
        if (trueCounts_[c]++ == 0) markSatisfied(c);
    }
    for (std::uint32_t i = occurrenceStarts_[nowFalse]; i < occurrenceStarts_[nowFalse + 1]; ++i) {
        const std::uint32_t c = occurrences_[i];
        if (--trueCounts_[c] == 0) markUnsatisfied(c);
    }
    visits += (long long)(occurrenceStarts_[nowTrue + 1] - occurrenceStarts_[nowTrue]);
    visits += (long long)(occurrenceStarts_[nowFalse + 1] - occurrenceStarts_[nowFalse]);
    // After an overflow nothing is recorded until noteBest copies the whole assignment and clears
    // the flag.
    if (flippedOverflow_) return;
    if (flippedSinceBest_.size() < maxVar_) {
        flippedSinceBest_.push_back(v);
    } else {
        flippedOverflow_ = true;
        flippedSinceBest_.clear();
    }
}

// Brings best_ up to the current assignment: replays the flips since the
// last best, or copies everything when there were too many to keep.
void Walker::noteBest() {
    bestCount_ = unsatisfied_.size();
    if (flippedOverflow_) {
        best_ = values_;
    } else {
        // A variable flipped several times appears repeatedly, which is harmless since its current
        // value is copied, not toggled.
        for (unsigned v : flippedSinceBest_) best_[v] = values_[v];
    }
    flippedSinceBest_.clear();
    flippedOverflow_ = false;
}

Walker::Result Walker::run(const std::vector<std::uint8_t>& phases, long long effort,
                           std::uint64_t& random) {
    Result result;
    values_.assign(std::size_t(maxVar_) + 1, 0);
    for (std::size_t v = 1; v < values_.size() && v < phases.size(); ++v) values_[v] = phases[v];
    // noteBest may update only the flipped variables, so best_ must start equal to values_.
    best_ = values_;
    flippedSinceBest_.clear();
    flippedOverflow_ = false;
    buildOccurrences();
    buildWeights();
    initialiseCounts(result.visits);
    bestCount_ = unsatisfied_.size();
    result.initialUnsatisfied = (long long)bestCount_;

    // Setup visits are already in the total, so they don't use up the effort. The limit is tested
    // only between flips, so the last one may exceed it.
    const long long limit = result.visits + effort;
    while (!unsatisfied_.empty() && result.visits < limit) {
        const std::uint32_t clause = unsatisfied_[nextRandom(random) % unsatisfied_.size()];
        flip(pickVariable(clause, random, result.visits), result.visits);
        ++result.flips;
        if (unsatisfied_.size() < bestCount_) noteBest();
    }
    result.bestUnsatisfied = (long long)bestCount_;
    return result;
}

}  // namespace modern
}  // namespace brelmox
