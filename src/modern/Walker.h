#pragma once

// A stochastic local search over a set of clauses, used by the modern search
// to find phases: from a starting assignment it flips, again and again, one
// variable of a clause picked at random among the unsatisfied ones, and
// keeps the assignment with the fewest unsatisfied clauses it met.
//
// The variable to flip is drawn with a weight that falls exponentially
// with its break count (the clauses that the flip would leave without a
// true literal), as in probSAT (Balint and Schoening 2012), without the
// make count.  Each clause keeps its count of true literals; a break count
// is the number of clauses in the occurrence list of the literal that would
// become false whose count is 1.
//
// Reproducible: the random numbers come from a generator of its own with a
// seed given by the caller, the weights are integers, and every choice is a
// function of the clauses in the order given and of the numbers drawn.
//
// Effort is counted in clause visits: each clause met in an occurrence list
// while counting breaks or flipping.  Setting up reads each literal once,
// counted beside.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brelmox {
namespace modern {

class Walker {
  public:
    using Lit = std::uint32_t;  // 2v for +v, 2v+1 for -v

    // Variables 1..maxVar.
    explicit Walker(unsigned maxVar);

    // A clause of one or more distinct literals whose variables are all
    // free: the caller leaves out the clauses satisfied by its fixed
    // assignment and the literals false under it.
    void addClause(const Lit* lits, std::size_t size);
    std::size_t clauseCount() const { return clauseStarts_.size() - 1; }

    struct Result {
        long long flips = 0;
        long long visits = 0;
        long long initialUnsatisfied = 0;
        long long bestUnsatisfied = 0;
    };
    // Walks from `phases` (by variable: 0 positive, 1 negative) within about
    // `effort` clause visits after setting up, or until no clause is
    // unsatisfied, drawing from
    // the generator whose state is `random` (never 0; it is advanced).
    // Afterwards best() is the best assignment met.
    Result run(const std::vector<std::uint8_t>& phases, long long effort, std::uint64_t& random);
    // By variable, 0 positive and 1 negative: the assignment of fewest
    // unsatisfied clauses, the first one met among equals.
    const std::vector<std::uint8_t>& best() const { return best_; }

  private:
    static constexpr std::uint32_t kNotListed = UINT32_MAX;

    bool isTrue(Lit lit) const { return (lit & 1) == values_[lit >> 1]; }
    void buildOccurrences();
    void buildWeights();
    void initialiseCounts(long long& visits);
    std::uint64_t breakWeight(Lit falseLit, long long& visits) const;
    unsigned pickVariable(std::uint32_t clause, std::uint64_t& random, long long& visits);
    void flip(unsigned v, long long& visits);
    void markUnsatisfied(std::uint32_t clause);
    void markSatisfied(std::uint32_t clause);
    void noteBest();

    unsigned maxVar_;
    std::vector<Lit> literals_;                    // every clause's literals, in order
    std::vector<std::uint32_t> clauseStarts_;      // clause i is [starts[i], starts[i+1])
    std::vector<std::uint32_t> occurrenceStarts_;  // by literal, into occurrences_
    std::vector<std::uint32_t> occurrences_;       // clause indices, by literal
    std::vector<std::uint32_t> trueCounts_;        // by clause
    std::vector<std::uint32_t> unsatisfied_;       // the clauses without a true literal
    std::vector<std::uint32_t> unsatisfiedAt_;     // by clause: index in unsatisfied_
    std::vector<std::uint8_t> values_;             // by variable, as phases
    std::vector<std::uint8_t> best_;
    std::size_t bestCount_ = 0;
    // The variables flipped since best_ was last brought up to date; when
    // there are more than maxVar_ of them, best_ is copied whole instead.
    std::vector<unsigned> flippedSinceBest_;
    bool flippedOverflow_ = false;
    std::vector<std::uint64_t> weights_;  // by break count, falling off exponentially
    std::vector<std::uint64_t> candidateWeights_;
};

}  // namespace modern
}  // namespace brelmox
