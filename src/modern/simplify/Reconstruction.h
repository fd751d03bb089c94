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

#include <cstddef>
#include <cstdint>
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
    // they are replayed first.
    void append(const Reconstruction& later);
    // `model` by variable, 1 true and 0 false, covering every variable of
    // the entries.
    void extend(std::vector<std::uint8_t>& model) const;
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        Lit witness;
        std::size_t start;  // in lits_
        std::size_t size;
    };
    std::vector<Entry> entries_;
    std::vector<Lit> lits_;
};

}  // namespace simplify
}  // namespace modern
}  // namespace brelmox
