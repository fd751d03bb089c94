#pragma once

// The clauses that simplification took out of the formula together with a
// variable (by elimination or substitution), each with the literal that
// repairs it.  A model of the simplified formula becomes a model of the
// original one by replaying the entries from the last to the first: where
// an entry's clause is false, its witness literal is made true.
//
// Why this is enough: an eliminated variable occurs in no later clause and
// in no clause pushed after its own, so flipping it can only break clauses
// pushed before, which are replayed after.  A substituted variable x with
// representative r pushes (x, {x, -r}) and then (-x, {-x, r}); the replay
// sets x to the value of r whatever x held.
//
// Restoring.  A removed variable that comes back takes its entries out,
// and their clauses go back into the formula.  A taken clause names only
// variables that were in the formula when it was pushed: variables still
// there, or variables removed later, whose entries come later on the stack
// and must come back with it.  One pass from the first entry to the last
// therefore takes the whole closure, and what stays keeps the invariant
// above: no variable still removed is in a restored clause.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace brelmox {
namespace modern {
namespace simplify {

// Literals as the modern search has them: 2v for +v, 2v+1 for -v.
using Lit = std::uint32_t;

class Reconstruction {
  public:
    void push(Lit witness, const Lit* lits, std::size_t size);
    // The entries of a later simplification of the formula this one left:
    // they are replayed first.  `later` may be left empty.
    void append(Reconstruction&& later);
    // `model` by variable, 1 true and 0 false, covering every variable of
    // the entries.
    void extend(std::vector<std::uint8_t>& model) const;
    // Takes out the entries of the variables marked in `marked` (by
    // variable, 1 for marked, covering every variable of the entries),
    // marking on the way every variable the taken clauses name.  Each taken
    // clause goes to take(lits, size), its witness literal first, in the
    // order pushed.
    template <class Take>
    void restore(std::vector<std::uint8_t>& marked, Take take);
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

  private:
    // An entry's literals follow those of the entries before it in lits_,
    // so its start is the sum of their sizes.
    struct Entry {
        Lit witness;
        std::uint32_t size;
    };
    // Deques: the stack grows while simplification holds the formula, and
    // a vector's growth would hold two copies of it at once.
    std::deque<Entry> entries_;
    std::deque<Lit> lits_;
    std::vector<Lit> scratch_;
};

template <class Take>
void Reconstruction::restore(std::vector<std::uint8_t>& marked, Take take) {
    std::size_t keptEntries = 0, keptLits = 0, start = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry entry = entries_[i];
        const auto lits = lits_.begin() + std::ptrdiff_t(start);
        start += entry.size;
        if (!marked[entry.witness >> 1]) {
            // Down the same array, never ahead of the reading.
            for (std::size_t k = 0; k < entry.size; ++k) lits_[keptLits + k] = lits[k];
            entries_[keptEntries++] = entry;
            keptLits += entry.size;
            continue;
        }
        scratch_.assign(1, entry.witness);
        for (std::size_t k = 0; k < entry.size; ++k) {
            marked[lits[k] >> 1] = 1;
            if (lits[k] != entry.witness) scratch_.push_back(lits[k]);
        }
        take(scratch_.data(), scratch_.size());
    }
    entries_.resize(keptEntries);
    lits_.resize(keptLits);
}

}  // namespace simplify
}  // namespace modern
}  // namespace brelmox
