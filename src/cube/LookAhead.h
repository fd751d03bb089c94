#pragma once

// The engine of the cuber: a clause database with two watched literals per
// clause, an assignment trail that can be cut back to any earlier length,
// and the look-ahead tree search over it.

#include <brelmox/Cuber.h>

#include <cstdint>
#include <vector>

namespace brelmox {
namespace cube {

class LookAhead {
  public:
    LookAhead(int varCount, const std::vector<std::vector<int>>& clauses,
              const CubeSettings& settings);

    // Builds the tree and adds its cubes and refuted cubes to `out`.
    void run(Cubes& out);

  private:
    // Literal codes: 2v for +v, 2v+1 for -v.
    static unsigned code(int lit) { return lit > 0 ? 2u * unsigned(lit) : 2u * unsigned(-lit) + 1; }
    static int literal(unsigned code) { return (code & 1) ? -int(code >> 1) : int(code >> 1); }

    // 1 true, -1 false, 0 unassigned.
    int value(unsigned lit) const {
        const int v = values_[lit >> 1];
        return (lit & 1) ? -v : v;
    }
    void assign(unsigned lit);
    // Propagates the trail from the queue head; false on a conflict (the
    // queue is then left as it is: the caller cuts the trail back).
    bool propagate();
    void backtrack(size_t length);
    // assign() and propagate() together; false on a conflict.
    bool assume(unsigned lit);

    // The node's look-ahead.  Asserts failed literals and literals implied by
    // both polarities at the node.  Returns false when the node is refuted;
    // otherwise `best` is the splitting literal, or 0 when the node is easy
    // (nothing, or too little, left to split on).
    bool lookAhead(unsigned& best);
    // Candidates: the preferred variables still free, if any; else free
    // variables of unsatisfied clauses, best first by weighted occurrences.
    // The count of the latter is in `freeVariables` either way.
    std::vector<unsigned> preselect(size_t& freeVariables);
    // How much propagating `lit` alone shrinks the formula, or -1 for a
    // conflict.  Leaves the literals it implies marked with `stamp`; those
    // that were marked `earlierStamp` go to `common` too.
    double reduction(unsigned lit, uint32_t stamp, uint32_t earlierStamp,
                     std::vector<unsigned>* common);
    void split(std::vector<int>& path, int depth, Cubes& out);

    CubeSettings settings_;
    int varCount_;
    std::vector<int> literals_;                       // all clauses, each ended by 0 (codes + 1)
    std::vector<uint32_t> starts_;                    // first literal of each clause
    std::vector<std::vector<uint32_t>> watches_;      // clauses watching a literal
    std::vector<std::vector<uint32_t>> occurrences_;  // clauses holding a literal
    std::vector<signed char> values_;
    std::vector<unsigned> trail_;
    size_t queueHead_ = 0;
    bool rootConflict_ = false;
    std::vector<uint32_t> marks_;  // look-ahead stamp per literal
    uint32_t stamp_ = 0;
    long long lookAheads_ = 0;
};

}  // namespace cube
}  // namespace brelmox
