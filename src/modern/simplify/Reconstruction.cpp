#include "modern/simplify/Reconstruction.h"

#include <utility>

namespace brelmox {
namespace modern {
namespace simplify {

void Reconstruction::push(Lit witness, const Lit* lits, std::size_t size) {
    entries_.push_back(Entry{witness, std::uint32_t(size)});
    lits_.insert(lits_.end(), lits, lits + size);
}

void Reconstruction::append(Reconstruction&& later) {
    // The first simplification's stack is taken whole, without a copy.
    if (entries_.empty()) {
        entries_ = std::move(later.entries_);
        lits_ = std::move(later.lits_);
        return;
    }
    // Taken from the front, so that the two stacks never hold the later
    // entries twice.
    for (; !later.entries_.empty(); later.entries_.pop_front()) {
        entries_.push_back(later.entries_.front());
    }
    for (; !later.lits_.empty(); later.lits_.pop_front()) lits_.push_back(later.lits_.front());
}

void Reconstruction::extend(std::vector<std::uint8_t>& model) const {
    auto isTrue = [&](Lit lit) { return (model[lit >> 1] != 0) != ((lit & 1) != 0); };
    std::size_t start = lits_.size();
    for (std::size_t i = entries_.size(); i > 0; --i) {
        const Entry& entry = entries_[i - 1];
        start -= entry.size;
        bool satisfied = false;
        for (std::size_t k = 0; k < entry.size && !satisfied; ++k) {
            satisfied = isTrue(lits_[start + k]);
        }
        if (!satisfied) model[entry.witness >> 1] = (entry.witness & 1) ? 0 : 1;
    }
}

}  // namespace simplify
}  // namespace modern
}  // namespace brelmox
