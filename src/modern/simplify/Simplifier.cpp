#include "modern/simplify/Simplifier.h"

#include <algorithm>
#include <new>
#include <utility>

namespace brelmox {
namespace modern {
namespace simplify {

namespace {

constexpr Lit kNoLit = UINT32_MAX;
// Clauses longer than this are not tried as subsuming ones: they rarely
// subsume, and each try costs the occurrences of their rarest literal.
constexpr std::size_t kMaxSubsumingSize = 32;
// Nor are clauses whose rarest literal has more occurrences (both signs)
// than this: a literal that common is in clauses of every kind.
constexpr std::size_t kMaxCandidates = 1000;
// A variable with more occurrences than this in both signs is kept, as is
// one with a resolvent longer than kMaxResolventSize.
constexpr std::size_t kMaxOccurrences = 32;
constexpr std::size_t kMaxResolventSize = 20;
// Nor one whose resolvents hold more than this many times the literals of
// the clauses they replace.  Counting clauses alone, a variable in one long
// clause and in many binary ones goes (one clause fewer), and each binary
// clause comes back as a copy of the long one: the search then visits long
// clauses where it had binary ones, and on pigeonhole and adder formulas
// needs markedly more conflicts for it.  Eliminations of gate and
// definition variables in structured formulas stay well within the bound.
constexpr std::size_t kMaxLiteralGrowth = 2;
// Elimination may spend this many times the effort of another step: it
// tries variables again as their clauses change, and subsumes with each
// resolvent, where the other steps pass over the formula once.
constexpr long long kEliminationEffortFactor = 2;
// XOR gates are looked for up to this many variables (2^(k-1) clauses).
constexpr std::size_t kMaxXorSize = 5;

unsigned variableOf(Lit lit) {
    return lit >> 1;
}

// One bit per variable modulo 64: a clause whose bits are not all among
// another's cannot subsume or strengthen it.
template <class Lits>
std::uint64_t signatureOf(const Lits& lits) {
    std::uint64_t bits = 0;
    for (Lit lit : lits) bits |= std::uint64_t(1) << (variableOf(lit) & 63);
    return bits;
}
int toDimacs(Lit lit) {
    return (lit & 1) ? -int(lit >> 1) : int(lit >> 1);
}

}  // namespace

Simplifier::Simplifier(unsigned variables, ProofWriter* proof, long long effortPerStep, Steps steps)
    : proof_(proof), effortPerStep_(effortPerStep), steps_(steps), variables_(variables) {
    const std::size_t literals = 2 * (std::size_t(variables) + 1);
    values_.assign(literals, 0);
    marks_.assign(literals, 0);
    removed_.assign(std::size_t(variables) + 1, 0);
    frozen_.assign(std::size_t(variables) + 1, 0);
}

// ---------------------------------------------------------------------------
// Proof and clause store

void Simplifier::writeAdded(const Lit* lits, std::size_t size) {
    if (proof_ == nullptr) return;
    dimacs_.clear();
    for (std::size_t i = 0; i < size; ++i) dimacs_.push_back(toDimacs(lits[i]));
    proof_->addLemma(dimacs_.data(), dimacs_.size());
}

void Simplifier::writeDeleted(const Lit* lits, std::size_t size) {
    if (proof_ == nullptr) return;
    dimacs_.clear();
    for (std::size_t i = 0; i < size; ++i) dimacs_.push_back(toDimacs(lits[i]));
    dimacs_.push_back(0);
    proof_->deleteClause(dimacs_.data());
}

void Simplifier::addClause(const Lit* lits, std::size_t size) {
    ++counts_.clausesBefore;
    if (refuted_) return;
    if (size == 0) {
        refuted_ = true;
        return;
    }
    if (size == 1) {
        if (valueOf(lits[0]) < 0) refuted_ = true;
        if (valueOf(lits[0]) == 0) assign(lits[0]);
        return;
    }
    storeClause(lits, size);
}

void Simplifier::addRedundantClause(const Lit* lits, std::size_t size, std::uint64_t tag) {
    if (size < 2) {
        addClause(lits, size);
        return;
    }
    ++counts_.clausesBefore;
    if (!refuted_) storeClause(lits, size, true, tag);
}

std::uint32_t* Simplifier::allocateWords(std::size_t words) {
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < words) {
        Block block;
        block.capacity = std::max(kBlockWords, words);
        block.words.reset(new std::uint32_t[block.capacity]);
        block.first = clauseCount();
        blocks_.push_back(std::move(block));
    }
    Block& block = blocks_.back();
    std::uint32_t* start = block.words.get() + block.used;
    block.used += words;
    return start;
}

void Simplifier::countClauses(std::size_t& clauses, std::size_t& literals) const {
    clauses = literals = 0;
    for (ClauseIndex i = 0; i < clauseCount(); ++i) {
        if (clause(i).garbage()) continue;
        ++clauses;
        literals += clause(i).size();
    }
}

void Simplifier::releaseBlocks() {
    std::vector<Block>().swap(blocks_);
    std::deque<Lit*>().swap(starts_);
}

Simplifier::ClauseIndex Simplifier::storeClause(const Lit* lits, std::size_t size, bool redundant,
                                                std::uint64_t tag) {
    // The size shares its word with the flags; a clause that long could
    // not be stored by the search either.
    if (size >= (std::size_t(1) << (32 - kSizeShift))) throw std::bad_alloc();
    const ClauseIndex index = clauseCount();
    if (!occurrences_.empty()) {
        for (std::size_t i = 0; i < size; ++i) addOccurrence(lits[i], index);
    }
    const bool tagged = tag != 0;
    std::uint32_t* words = allocateWords((tagged ? 3 : 1) + size);
    if (tagged) {
        *words++ = std::uint32_t(tag >> 32);
        *words++ = std::uint32_t(tag);
    }
    *words++ = (std::uint32_t(size) << kSizeShift) | (redundant ? kRedundantBit : 0) |
               (tagged ? kTaggedBit : 0);
    std::copy(lits, lits + size, words);
    starts_.push_back(words);
    return index;
}

void Simplifier::deleteClause(ClauseIndex index) {
    const Clause c = clause(index);
    writeDeleted(c.begin(), c.size());
    c.markGarbage();
}

void Simplifier::dropWithVariable(ClauseIndex index) {
    const Clause c = clause(index);
    if (!keepRemovedInProof_) writeDeleted(c.begin(), c.size());
    c.markGarbage();
}

// The new clause implies the old one, so it is added first.
void Simplifier::replaceClause(ClauseIndex index, const Lit* lits, std::size_t size) {
    const Clause c = clause(index);
    writeAdded(lits, size);
    writeDeleted(c.begin(), c.size());
    std::copy(lits, lits + size, c.begin());
    c.shrink(size);
}

void Simplifier::addUnit(Lit lit) {
    if (valueOf(lit) > 0) return;
    writeAdded(&lit, 1);
    if (valueOf(lit) < 0) {
        refuted_ = true;
        return;
    }
    assign(lit);
}

// ---------------------------------------------------------------------------
// Root propagation

void Simplifier::assign(Lit lit) {
    values_[lit] = 1;
    values_[lit ^ 1] = -1;
    trail_.push_back(lit);
}

// Fresh watches on the first two literals; propagating the whole trail
// again from its start then restores the watch invariant, whatever was
// assigned when the clause was watched.
void Simplifier::buildWatches() {
    watches_.assign(values_.size(), {});
    for (ClauseIndex i = 0; i < clauseCount(); ++i) {
        const Clause c = clause(i);
        if (c.garbage()) continue;
        watches_[c[0]].push_back(i);
        watches_[c[1]].push_back(i);
    }
    propagated_ = 0;
}

bool Simplifier::propagate() {
    while (propagated_ < trail_.size()) {
        const Lit falseLit = trail_[propagated_++] ^ 1;
        std::vector<ClauseIndex>& list = watches_[falseLit];
        std::size_t kept = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const ClauseIndex index = list[i];
            const Clause lits = clause(index);
            ++stepEffort_;
            if (lits.garbage()) continue;
            if (lits[0] == falseLit) std::swap(lits[0], lits[1]);
            if (valueOf(lits[0]) > 0) {
                list[kept++] = index;
                continue;
            }
            bool moved = false;
            for (std::size_t k = 2; k < lits.size() && !moved; ++k) {
                if (valueOf(lits[k]) >= 0) {
                    std::swap(lits[1], lits[k]);
                    watches_[lits[1]].push_back(index);
                    moved = true;
                }
            }
            if (moved) continue;
            list[kept++] = index;
            if (valueOf(lits[0]) < 0) {
                for (++i; i < list.size(); ++i) list[kept++] = list[i];
                list.resize(kept);
                return false;
            }
            assign(lits[0]);
        }
        list.resize(kept);
    }
    return true;
}

void Simplifier::settle() {
    if (refuted_) return;
    buildWatches();
    if (!propagate()) {
        refuted_ = true;
        return;
    }
    std::vector<std::vector<ClauseIndex>>().swap(watches_);
    std::vector<Lit> open;
    for (ClauseIndex i = 0; i < clauseCount(); ++i) {
        const Clause c = clause(i);
        if (c.garbage()) continue;
        // Most clauses hold no assigned literal: they are not copied.
        if (std::none_of(c.begin(), c.end(), [&](Lit lit) { return valueOf(lit) != 0; })) {
            continue;
        }
        bool satisfied = false;
        open.clear();
        for (Lit lit : c) {
            if (valueOf(lit) > 0) satisfied = true;
            if (valueOf(lit) == 0) open.push_back(lit);
        }
        // After propagation an unsatisfied clause keeps two open literals.
        if (satisfied) {
            deleteClause(i);
        } else if (open.size() < c.size()) {
            replaceClause(i, open.data(), open.size());
        }
    }
}

// ---------------------------------------------------------------------------
// Failed literals

// A root of the binary implication graph is a literal in no binary clause
// whose negation is in one: it implies others and nothing implies it, so
// its propagation covers what probing the literals it implies would.
void Simplifier::probeFailedLiterals() {
    if (refuted_) return;
    buildWatches();
    if (!propagate()) {
        refuted_ = true;
        return;
    }
    std::vector<std::uint32_t> inBinary(values_.size(), 0);
    for (ClauseIndex i = 0; i < clauseCount(); ++i) {
        const Clause c = clause(i);
        if (c.garbage() || c.size() != 2) continue;
        ++inBinary[c[0]];
        ++inBinary[c[1]];
    }
    for (Lit lit = 2; lit < values_.size() && withinBudget() && !refuted_; ++lit) {
        if (valueOf(lit) != 0 || inBinary[lit] != 0 || inBinary[lit ^ 1] == 0) continue;
        const std::size_t mark = trail_.size();
        assign(lit);
        const bool consistent = propagate();
        for (std::size_t i = mark; i < trail_.size(); ++i) {
            values_[trail_[i]] = values_[trail_[i] ^ 1] = 0;
        }
        trail_.resize(mark);
        propagated_ = mark;
        if (consistent) continue;
        ++counts_.failedLiterals;
        addUnit(lit ^ 1);
        if (!propagate()) refuted_ = true;
    }
    std::vector<std::vector<ClauseIndex>>().swap(watches_);
}

// ---------------------------------------------------------------------------
// Equivalent literals

// Tarjan's algorithm on the implications of the binary clauses (a, b):
// -a -> b and -b -> a.  Each component's literals get the literal of its
// lowest variable as representative; the component of the negations gets
// the negation, so the map is consistent.  A component holding a literal
// and its negation makes that literal false, as a unit.
std::vector<Lit> Simplifier::findRepresentatives() {
    const std::size_t nodes = values_.size();
    std::vector<std::uint32_t> starts(nodes + 1, 0);
    for (ClauseIndex i = 0; i < clauseCount(); ++i) {
        const Clause c = clause(i);
        if (c.garbage() || c.size() != 2) continue;
        ++starts[(c[0] ^ 1) + 1];
        ++starts[(c[1] ^ 1) + 1];
    }
    for (std::size_t i = 1; i <= nodes; ++i) starts[i] += starts[i - 1];
    std::vector<Lit> edges(starts[nodes]);
    std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
    for (ClauseIndex i = 0; i < clauseCount(); ++i) {
        const Clause c = clause(i);
        if (c.garbage() || c.size() != 2) continue;
        edges[fill[c[0] ^ 1]++] = c[1];
        edges[fill[c[1] ^ 1]++] = c[0];
    }

    std::vector<Lit> representative(nodes);
    for (Lit lit = 0; lit < nodes; ++lit) representative[lit] = lit;
    std::vector<std::uint32_t> index(nodes, 0), low(nodes, 0);
    std::vector<std::uint8_t> onStack(nodes, 0);
    std::vector<Lit> stack;
    std::vector<std::pair<Lit, std::uint32_t>> calls;  // node, next edge
    std::uint32_t counter = 1;
    for (Lit start = 2; start < nodes; ++start) {
        if (index[start] != 0 || starts[start] == starts[start + 1]) continue;
        index[start] = low[start] = counter++;
        stack.push_back(start);
        onStack[start] = 1;
        calls.push_back({start, starts[start]});
        while (!calls.empty()) {
            const Lit node = calls.back().first;
            if (calls.back().second < starts[node + 1]) {
                const Lit next = edges[calls.back().second++];
                ++stepEffort_;
                if (index[next] == 0) {
                    index[next] = low[next] = counter++;
                    stack.push_back(next);
                    onStack[next] = 1;
                    calls.push_back({next, starts[next]});
                } else if (onStack[next]) {
                    low[node] = std::min(low[node], index[next]);
                }
                continue;
            }
            calls.pop_back();
            if (!calls.empty()) {
                const Lit parent = calls.back().first;
                low[parent] = std::min(low[parent], low[node]);
            }
            if (low[node] != index[node]) continue;
            const std::size_t top = std::size_t(
                std::find(stack.rbegin(), stack.rend(), node).base() - stack.begin() - 1);
            // The lowest frozen variable if there is one, else the lowest:
            // the rule looks at variables only, so the component of the
            // negations chooses the negation.  Other frozen members stand
            // for themselves.
            const auto before = [&](Lit a, Lit b) {
                if (frozen_[variableOf(a)] != frozen_[variableOf(b)])
                    return frozen_[variableOf(a)] != 0;
                return variableOf(a) < variableOf(b);
            };
            Lit lowest = node;
            for (std::size_t i = top; i < stack.size(); ++i) {
                if (before(stack[i], lowest)) lowest = stack[i];
            }
            for (std::size_t i = top; i < stack.size(); ++i) {
                const Lit member = stack[i];
                onStack[member] = 0;
                if (member == (lowest ^ 1)) addUnit(lowest ^ 1);
                representative[member] = frozen_[variableOf(member)] ? member : lowest;
            }
            stack.resize(top);
        }
    }
    return representative;
}

void Simplifier::substituteEquivalences() {
    if (refuted_) return;
    const std::size_t unitsBefore = trail_.size();
    const std::vector<Lit> representative = findRepresentatives();
    if (refuted_ || trail_.size() != unitsBefore) {
        settle();
        return;
    }
    std::vector<unsigned> replaced;
    for (unsigned v = 1; v <= variables_; ++v) {
        if (representative[2 * v] != 2 * v) replaced.push_back(v);
    }
    if (replaced.empty()) return;

    // The two directions of each equivalence first: every rewritten clause
    // follows from its old form and them by propagation.
    for (unsigned v : replaced) {
        const Lit r = representative[2 * v];
        const Lit implies[2] = {2 * v + 1, r};
        const Lit implied[2] = {2 * v, r ^ 1};
        writeAdded(implies, 2);
        writeAdded(implied, 2);
    }
    struct Rewrite {
        ClauseIndex index;
        std::vector<Lit> lits;
        bool tautology;
    };
    std::vector<Rewrite> rewrites;
    for (ClauseIndex i = 0; i < clauseCount(); ++i) {
        const Clause c = clause(i);
        if (c.garbage()) continue;
        bool touched = false;
        for (Lit lit : c) touched = touched || representative[lit] != lit;
        if (!touched) continue;
        Rewrite rewrite{i, {}, false};
        for (Lit lit : c) {
            const Lit mapped = representative[lit];
            if (marks_[mapped ^ 1]) rewrite.tautology = true;
            if (marks_[mapped]) continue;
            marks_[mapped] = 1;
            rewrite.lits.push_back(mapped);
        }
        for (Lit lit : rewrite.lits) marks_[lit] = 0;
        stepEffort_ += (long long)c.size();
        if (!rewrite.tautology) {
            if (rewrite.lits.size() == 1) {
                addUnit(rewrite.lits[0]);
            } else {
                writeAdded(rewrite.lits.data(), rewrite.lits.size());
            }
        }
        rewrites.push_back(std::move(rewrite));
    }
    for (Rewrite& rewrite : rewrites) {
        const Clause c = clause(rewrite.index);
        writeDeleted(c.begin(), c.size());
        if (rewrite.tautology || rewrite.lits.size() < 2) {
            c.markGarbage();
        } else {
            // Mapping never lengthens a clause: it can only merge literals.
            std::copy(rewrite.lits.begin(), rewrite.lits.end(), c.begin());
            c.shrink(rewrite.lits.size());
        }
    }
    for (unsigned v : replaced) {
        const Lit r = representative[2 * v];
        const Lit positive[2] = {2 * v, r ^ 1};
        const Lit negative[2] = {2 * v + 1, r};
        reconstruction_.push(2 * v, positive, 2);
        reconstruction_.push(2 * v + 1, negative, 2);
        if (!keepRemovedInProof_) {
            writeDeleted(negative, 2);
            writeDeleted(positive, 2);
        }
        removed_[v] = 1;
        ++counts_.substituted;
    }
    settle();
}

// ---------------------------------------------------------------------------
// Subsumption and strengthening

void Simplifier::buildOccurrences() {
    // Counted first, so that each list is allocated once at its size: grown
    // push by push, the lists would hold a third more than they need on
    // average, at the moment memory is fullest.
    std::vector<std::uint32_t> counts(values_.size(), 0);
    for (ClauseIndex i = 0; i < clauseCount(); ++i) {
        const Clause c = clause(i);
        if (c.garbage()) continue;
        for (Lit lit : c) ++counts[lit];
    }
    occurrences_.assign(values_.size(), {});
    for (std::size_t lit = 0; lit < counts.size(); ++lit) occurrences_[lit].reserve(counts[lit]);
    for (ClauseIndex i = 0; i < clauseCount(); ++i) {
        const Clause c = clause(i);
        if (c.garbage()) continue;
        for (Lit lit : c) occurrences_[lit].push_back(i);
    }
}

// A full list first loses the entries of deleted clauses, which would only be
// skipped, so that it grows only when its live entries need the room.
void Simplifier::addOccurrence(Lit lit, ClauseIndex index) {
    std::vector<ClauseIndex>& list = occurrences_[lit];
    if (list.size() == list.capacity()) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](ClauseIndex i) { return clause(i).garbage(); }),
                   list.end());
    }
    list.push_back(index);
}

// Occurrence lists are cleaned lazily: a deleted clause, or one that lost
// the literal by strengthening, leaves its entry behind until here.
std::vector<Simplifier::ClauseIndex>& Simplifier::cleanOccurrences(Lit lit) {
    std::vector<ClauseIndex>& list = occurrences_[lit];
    std::size_t kept = 0;
    for (ClauseIndex index : list) {
        const Clause c = clause(index);
        if (c.garbage()) continue;
        stepEffort_ += (long long)c.size();
        if (std::find(c.begin(), c.end(), lit) == c.end()) continue;
        list[kept++] = index;
    }
    list.resize(kept);
    return list;
}

// Every literal of `subsuming` in `candidate`: the candidate is deleted.
// All but one, whose negation is there instead: that negation goes.
bool Simplifier::trySubsume(ClauseIndex subsuming, ClauseIndex candidate) {
    const std::size_t size = clause(subsuming).size();
    const Clause d = clause(candidate);
    std::size_t matched = 0;
    Lit negated = kNoLit;
    stepEffort_ += (long long)d.size();
    for (Lit lit : d) {
        if (marks_[lit]) {
            ++matched;
        } else if (marks_[lit ^ 1]) {
            if (negated != kNoLit) return false;
            negated = lit;
        }
    }
    if (negated == kNoLit) {
        if (matched != size) return false;
        const Clause c = clause(subsuming);
        if (c.redundant() && !d.redundant()) {
            c.makeIrredundant();
            ++counts_.promoted;
        }
        deleteClause(candidate);
        ++counts_.subsumed;
        return true;
    }
    if (matched + 1 != size) return false;
    std::vector<Lit> shorter;
    for (Lit lit : d) {
        if (lit != negated) shorter.push_back(lit);
    }
    ++counts_.strengthened;
    if (shorter.size() == 1) {
        addUnit(shorter[0]);
        deleteClause(candidate);
    } else {
        replaceClause(candidate, shorter.data(), shorter.size());
    }
    return true;
}

Lit Simplifier::rarestLiteral(const Clause& lits) const {
    Lit rarest = lits[0];
    for (Lit lit : lits) {
        if (occurrencesOfVariable(lit) < occurrencesOfVariable(rarest)) rarest = lit;
    }
    return rarest;
}

// Each clause, shortest first, is tried against the clauses that contain
// its rarest literal or its negation: any clause it subsumes or strengthens
// holds every one of its variables.  A strengthened clause is tried again.
void Simplifier::subsume() {
    if (refuted_) return;
    buildOccurrences();
    signatures_.assign(clauseCount(), 0);
    for (ClauseIndex i = 0; i < clauseCount(); ++i) {
        if (!clause(i).garbage()) signatures_[i] = signatureOf(clause(i));
    }
    std::vector<ClauseIndex> queue;
    for (ClauseIndex i = 0; i < clauseCount(); ++i) {
        if (!clause(i).garbage() && clause(i).size() <= kMaxSubsumingSize) queue.push_back(i);
    }
    std::stable_sort(queue.begin(), queue.end(), [&](ClauseIndex a, ClauseIndex b) {
        return clause(a).size() < clause(b).size();
    });
    for (std::size_t q = 0; q < queue.size() && withinBudget() && !refuted_; ++q) {
        const ClauseIndex index = queue[q];
        if (clause(index).garbage()) continue;
        // Only other clauses change while this one is tried.
        const Clause lits = clause(index);
        if (std::any_of(lits.begin(), lits.end(), [&](Lit lit) { return valueOf(lit) != 0; })) {
            continue;
        }
        const Lit rarest = rarestLiteral(lits);
        if (occurrencesOfVariable(rarest) > kMaxCandidates) continue;
        const std::uint64_t signature = signatures_[index];
        for (Lit lit : lits) marks_[lit] = 1;
        // Stale entries cost a visit but no error: trySubsume looks at the
        // candidate's literals as they are now.
        for (Lit sign : {rarest, Lit(rarest ^ 1)}) {
            const std::vector<ClauseIndex>& candidates = occurrences_[sign];
            for (std::size_t k = 0; k < candidates.size(); ++k) {
                const ClauseIndex candidate = candidates[k];
                ++stepEffort_;
                if (candidate == index || clause(candidate).garbage()) continue;
                if (clause(candidate).size() < lits.size()) continue;
                if ((signature & ~signatures_[candidate]) != 0) continue;
                if (!trySubsume(index, candidate)) continue;
                const Clause d = clause(candidate);
                if (!d.garbage()) signatures_[candidate] = signatureOf(d);
                if (!d.garbage() && d.size() <= kMaxSubsumingSize) queue.push_back(candidate);
            }
        }
        for (Lit lit : lits) marks_[lit] = 0;
    }
    std::vector<std::vector<ClauseIndex>>().swap(occurrences_);
    std::vector<std::uint64_t>().swap(signatures_);
}

// ---------------------------------------------------------------------------
// Variable elimination

bool Simplifier::resolve(Clause positive, Clause negative, Lit pivot) {
    resolvent_.clear();
    for (Lit lit : positive) {
        if (lit == pivot) continue;
        marks_[lit] = 1;
        resolvent_.push_back(lit);
    }
    bool tautology = false;
    for (Lit lit : negative) {
        if (lit == (pivot ^ 1)) continue;
        if (marks_[lit ^ 1]) {
            tautology = true;
            break;
        }
        if (!marks_[lit]) resolvent_.push_back(lit);
    }
    for (Lit lit : positive) marks_[lit] = 0;
    stepEffort_ += (long long)(positive.size() + negative.size());
    return !tautology;
}

// A variable whose clause set changed is tried again: it may now go within
// the bound where it did not before.
void Simplifier::touch(const Clause& c) {
    for (Lit lit : c) {
        const unsigned v = variableOf(lit);
        if (touched_[v]) continue;
        touched_[v] = 1;
        touchedList_.push_back(v);
    }
}

// An AND gate and its dual, the OR gate: with s the pivot's literal of one
// sign, a clause (s m1 .. mk) of s's clauses and the binary clauses
// (-s -mi) of the other sign define s as the OR of the mi (for k = 1, an
// equivalence).  The first such clause in occurrence order is taken.
bool Simplifier::findAndGate(Lit sign, const std::vector<ClauseIndex>& own,
                             const std::vector<ClauseIndex>& other,
                             std::vector<std::uint8_t>& ownGate,
                             std::vector<std::uint8_t>& otherGate) {
    // marks_[l] for each binary (-s l), binaryAt_[l] its position in other.
    std::vector<Lit> marked;
    for (std::size_t k = 0; k < other.size(); ++k) {
        const Clause c = clause(other[k]);
        ++stepEffort_;
        if (c.size() != 2) continue;
        const Lit l = c[0] == (sign ^ 1) ? c[1] : c[0];
        if (marks_[l]) continue;
        marks_[l] = 1;
        binaryAt_[l] = std::uint32_t(k);
        marked.push_back(l);
    }
    bool found = false;
    for (std::size_t k = 0; k < own.size() && !found && !marked.empty(); ++k) {
        const Clause c = clause(own[k]);
        stepEffort_ += (long long)c.size();
        found = std::all_of(c.begin(), c.end(),
                            [&](Lit lit) { return lit == sign || marks_[lit ^ 1]; });
        if (!found) continue;
        ownGate[k] = 1;
        for (Lit lit : c) {
            if (lit != sign) otherGate[binaryAt_[lit ^ 1]] = 1;
        }
    }
    for (Lit l : marked) marks_[l] = 0;
    return found;
}

// An XOR of k variables (the pivot's among them) is the 2^(k-1) clauses
// over those variables with the same parity of negations.  Tried from each
// clause of the pivot's positive sign up to kMaxXorSize literals.
bool Simplifier::findXorGate(const std::vector<ClauseIndex>& positive,
                             const std::vector<ClauseIndex>& negative,
                             std::vector<std::uint8_t>& positiveGate,
                             std::vector<std::uint8_t>& negativeGate) {
    constexpr std::size_t kNone = SIZE_MAX;
    for (ClauseIndex base : positive) {
        const Clause b = clause(base);
        if (b.size() < 3 || b.size() > kMaxXorSize) continue;
        // marks_ of both literals of a variable: its position plus one.
        unsigned parity = 0;
        for (std::size_t i = 0; i < b.size(); ++i) {
            marks_[b[i]] = marks_[b[i] ^ 1] = std::uint8_t(i + 1);
            parity ^= b[i] & 1;
        }
        std::size_t at[1 << kMaxXorSize];
        std::fill(at, at + (1 << b.size()), kNone);
        std::size_t distinct = 0;
        const auto scan = [&](const std::vector<ClauseIndex>& list, bool positiveSide) {
            for (std::size_t k = 0; k < list.size(); ++k) {
                const Clause c = clause(list[k]);
                ++stepEffort_;
                if (c.size() != b.size()) continue;
                unsigned pattern = 0, negations = 0;
                bool over = true;
                for (Lit lit : c) {
                    if (!marks_[lit]) {
                        over = false;
                        break;
                    }
                    pattern |= (lit & 1) << (marks_[lit] - 1);
                    negations ^= lit & 1;
                }
                if (!over || negations != parity || at[pattern] != kNone) continue;
                // Negative clauses are numbered after the positive ones.
                at[pattern] = positiveSide ? k : positive.size() + k;
                ++distinct;
            }
        };
        scan(positive, true);
        scan(negative, false);
        for (Lit lit : b) marks_[lit] = marks_[lit ^ 1] = 0;
        if (distinct != (std::size_t(1) << (b.size() - 1))) continue;
        for (std::size_t pattern = 0; pattern < (std::size_t(1) << b.size()); ++pattern) {
            if (at[pattern] == kNone) continue;
            if (at[pattern] < positive.size()) {
                positiveGate[at[pattern]] = 1;
            } else {
                negativeGate[at[pattern] - positive.size()] = 1;
            }
        }
        return true;
    }
    return false;
}

// An if-then-else x = c ? t : e: (-x -c t) (-x c e) (x -c -t) (x c -e).
// Tried from each ternary clause (x -c -t) of the positive sign, with each
// of its other literals as the condition's.
bool Simplifier::findIteGate(Lit pivot, const std::vector<ClauseIndex>& positive,
                             const std::vector<ClauseIndex>& negative,
                             std::vector<std::uint8_t>& positiveGate,
                             std::vector<std::uint8_t>& negativeGate) {
    const auto locate = [&](const std::vector<ClauseIndex>& list, Lit a, Lit b, Lit c) {
        for (std::size_t k = 0; k < list.size(); ++k) {
            const Clause d = clause(list[k]);
            ++stepEffort_;
            if (d.size() != 3) continue;
            if (std::find(d.begin(), d.end(), a) == d.end()) continue;
            if (std::find(d.begin(), d.end(), b) == d.end()) continue;
            if (std::find(d.begin(), d.end(), c) != d.end()) return k;
        }
        return SIZE_MAX;
    };
    for (std::size_t first = 0; first < positive.size(); ++first) {
        const Clause f = clause(positive[first]);
        if (f.size() != 3) continue;
        for (int choice = 0; choice < 2; ++choice) {
            Lit others[2];
            std::size_t n = 0;
            for (Lit lit : f) {
                if (lit != pivot) others[n++] = lit;
            }
            // f = (x -c -t): the condition c and the then-literal t.
            const Lit c = others[choice] ^ 1, t = others[1 - choice] ^ 1;
            const std::size_t thenClause = locate(negative, pivot ^ 1, c ^ 1, t);
            if (thenClause == SIZE_MAX) continue;
            for (std::size_t second = 0; second < positive.size(); ++second) {
                const Clause g = clause(positive[second]);
                if (second == first || g.size() != 3) continue;
                if (std::find(g.begin(), g.end(), c) == g.end()) continue;
                Lit e = kNoLit;
                for (Lit lit : g) {
                    if (lit != pivot && lit != c) e = lit ^ 1;
                }
                if (e == kNoLit || variableOf(e) == variableOf(c)) continue;
                const std::size_t elseClause = locate(negative, pivot ^ 1, c, e);
                if (elseClause == SIZE_MAX) continue;
                positiveGate[first] = positiveGate[second] = 1;
                negativeGate[thenClause] = negativeGate[elseClause] = 1;
                return true;
            }
        }
    }
    return false;
}

// The gate clauses of the pivot, if a gate defines it: then only the
// resolvents of a gate clause with a clause outside the gate are needed.
// Those of two gate clauses are tautologies for each of these gates, and
// those of two clauses outside follow from the others (Een and Biere).
Simplifier::Gate Simplifier::findGate(Lit pivot, const std::vector<ClauseIndex>& positive,
                                      const std::vector<ClauseIndex>& negative,
                                      std::vector<std::uint8_t>& positiveGate,
                                      std::vector<std::uint8_t>& negativeGate) {
    if (!steps_.gates) return Gate::None;
    positiveGate.assign(positive.size(), 0);
    negativeGate.assign(negative.size(), 0);
    if (findAndGate(pivot, positive, negative, positiveGate, negativeGate)) return Gate::And;
    positiveGate.assign(positive.size(), 0);
    negativeGate.assign(negative.size(), 0);
    if (findAndGate(pivot ^ 1, negative, positive, negativeGate, positiveGate)) return Gate::And;
    positiveGate.assign(positive.size(), 0);
    negativeGate.assign(negative.size(), 0);
    if (findXorGate(positive, negative, positiveGate, negativeGate)) return Gate::Xor;
    positiveGate.assign(positive.size(), 0);
    negativeGate.assign(negative.size(), 0);
    if (findIteGate(pivot, positive, negative, positiveGate, negativeGate)) return Gate::Ite;
    return Gate::None;
}

// A first look at a visit per entry, before reading the clauses: a variable
// in too many clauses of both signs is tried again and again as its
// neighbours go, and would cost every literal of its clauses each time.
// Entries left by a strengthening still count here, so the test may keep a
// variable that has just come within the limit; a later try finds it.
bool Simplifier::withinOccurrenceLimit(Lit pivot) {
    std::size_t live[2] = {0, 0};
    for (int sign = 0; sign < 2; ++sign) {
        for (ClauseIndex index : occurrences_[pivot ^ Lit(sign)]) {
            ++stepEffort_;
            const Clause c = clause(index);
            live[sign] += !c.garbage() && !c.redundant();
        }
    }
    return live[0] == 0 || live[1] == 0 || live[0] + live[1] <= kMaxOccurrences;
}

std::size_t Simplifier::literalsOf(const std::vector<ClauseIndex>& clauses) const {
    std::size_t literals = 0;
    for (ClauseIndex index : clauses) literals += clause(index).size();
    return literals;
}

// Only the irredundant clauses count and resolve; the redundant ones over
// the variable are dropped with it.
bool Simplifier::tryEliminate(unsigned variable) {
    const Lit pivot = 2 * variable;
    if (!withinOccurrenceLimit(pivot)) return false;
    std::vector<ClauseIndex> positive, negative, redundant;
    for (Lit sign : {pivot, Lit(pivot ^ 1)}) {
        for (ClauseIndex index : cleanOccurrences(sign)) {
            std::vector<ClauseIndex>& into = clause(index).redundant() ? redundant
                                             : sign == pivot           ? positive
                                                                       : negative;
            into.push_back(index);
        }
    }
    if (positive.empty() && negative.empty()) return false;
    const std::size_t replaced = positive.size() + negative.size();
    if (!positive.empty() && !negative.empty() && replaced > kMaxOccurrences) return false;

    // A gate is looked for only where it could matter: with at most as
    // many pairs as the bound, every resolvent fits anyway.
    std::vector<std::uint8_t> positiveGate, negativeGate;
    const Gate found = positive.size() * negative.size() > replaced + eliminationGrowth_
                           ? findGate(pivot, positive, negative, positiveGate, negativeGate)
                           : Gate::None;
    const bool gate = found != Gate::None;
    // With a gate, a pair on the same side of it resolves to nothing new.
    const auto needed = [&](std::size_t p, std::size_t n) {
        return !gate || positiveGate[p] != negativeGate[n];
    };
    const std::size_t replacedLiterals = literalsOf(positive) + literalsOf(negative);
    std::size_t resolvents = 0, resolventLiterals = 0;
    for (std::size_t p = 0; p < positive.size(); ++p) {
        for (std::size_t n = 0; n < negative.size(); ++n) {
            if (!needed(p, n) || !resolve(clause(positive[p]), clause(negative[n]), pivot)) {
                continue;
            }
            if (resolvent_.size() > kMaxResolventSize) return false;
            if (++resolvents > replaced + eliminationGrowth_) return false;
            resolventLiterals += resolvent_.size();
            if (resolventLiterals > kMaxLiteralGrowth * replacedLiterals) return false;
        }
    }
    // Two XORs of three merged on their shared variable make an XOR of four:
    // as many clauses, each longer.  On a system of parity constraints such
    // merges pay only where a later one meets a second shared variable, which
    // cancels; which merges lead there depends on the order they are tried
    // in, and where none does the merged system is harder for the search
    // (several times the conflicts on two-colouring parity formulas).  So
    // where the formula may not grow, an XOR goes only when its resolvents
    // hold no more literals than its clauses (a cancellation); the later
    // rounds, which let the formula grow, merge the rest.
    if (found == Gate::Xor && eliminationGrowth_ == 0 && resolventLiterals > replacedLiterals) {
        return false;
    }

    // Written before the clauses they replace are deleted: each is the
    // resolvent of two clauses still there.
    std::vector<ClauseIndex> added;
    for (std::size_t p = 0; p < positive.size(); ++p) {
        for (std::size_t n = 0; n < negative.size(); ++n) {
            if (!needed(p, n) || !resolve(clause(positive[p]), clause(negative[n]), pivot)) {
                continue;
            }
            if (resolvent_.empty()) {
                refuted_ = true;
            } else if (resolvent_.size() == 1) {
                addUnit(resolvent_[0]);
            } else {
                writeAdded(resolvent_.data(), resolvent_.size());
                added.push_back(storeClause(resolvent_.data(), resolvent_.size()));
            }
        }
    }
    if (gate) ++counts_.gates;
    for (ClauseIndex p : positive) {
        reconstruction_.push(pivot, clause(p).begin(), clause(p).size());
        touch(clause(p));
        dropWithVariable(p);
    }
    for (ClauseIndex n : negative) {
        reconstruction_.push(pivot ^ 1, clause(n).begin(), clause(n).size());
        touch(clause(n));
        dropWithVariable(n);
    }
    for (ClauseIndex r : redundant) {
        deleteClause(r);
        ++counts_.redundantDropped;
    }
    removed_[variable] = 1;
    ++counts_.eliminated;
    for (ClauseIndex r : added) {
        if (!clause(r).garbage()) subsumeBackward(r);
    }
    return true;
}

// The clauses a new resolvent subsumes are deleted, those it strengthens
// lose a literal; both change the occurrences of their variables.
void Simplifier::subsumeBackward(ClauseIndex index) {
    const Clause lits = clause(index);
    if (lits.size() > kMaxSubsumingSize) return;
    const Lit rarest = rarestLiteral(lits);
    if (occurrencesOfVariable(rarest) > kMaxCandidates) return;
    for (Lit lit : lits) marks_[lit] = 1;
    for (Lit sign : {rarest, Lit(rarest ^ 1)}) {
        const std::vector<ClauseIndex>& candidates = occurrences_[sign];
        for (std::size_t k = 0; k < candidates.size() && !refuted_; ++k) {
            const ClauseIndex candidate = candidates[k];
            ++stepEffort_;
            if (candidate == index || clause(candidate).garbage()) continue;
            if (clause(candidate).size() < lits.size()) continue;
            if (!trySubsume(index, candidate)) continue;
            touch(clause(candidate));
        }
    }
    for (Lit lit : lits) marks_[lit] = 0;
}

// The units found while eliminating, applied through the occurrence lists:
// the clauses they satisfy are deleted, those holding their negation
// strengthened, so that every later resolvent is over open literals only.
void Simplifier::applyUnits() {
    std::vector<Lit> shorter;
    while (unitsApplied_ < trail_.size() && !refuted_) {
        const Lit lit = trail_[unitsApplied_++];
        const std::vector<ClauseIndex> satisfied = cleanOccurrences(lit);
        for (ClauseIndex index : satisfied) {
            if (clause(index).garbage()) continue;
            touch(clause(index));
            deleteClause(index);
        }
        const std::vector<ClauseIndex> falsified = cleanOccurrences(lit ^ 1);
        for (ClauseIndex index : falsified) {
            const Clause c = clause(index);
            if (c.garbage()) continue;
            touch(c);
            shorter.clear();
            bool done = false;
            for (Lit other : c) {
                if (valueOf(other) > 0) done = true;
                if (valueOf(other) == 0) shorter.push_back(other);
            }
            if (done) {
                deleteClause(index);
            } else if (shorter.size() >= 2) {
                replaceClause(index, shorter.data(), shorter.size());
            } else {
                // A unit, or no open literal: addUnit refutes on a false one.
                addUnit(shorter.empty() ? lit ^ 1 : shorter[0]);
                deleteClause(index);
            }
        }
    }
}

// The cheapest variables first (fewest occurrences, ties by variable), and
// again, in rounds, every variable whose clauses changed, until no round
// changes anything or the effort is spent.
void Simplifier::eliminateVariables() {
    if (refuted_) return;
    buildOccurrences();
    touched_.assign(std::size_t(variables_) + 1, 0);
    touchedList_.clear();
    binaryAt_.assign(values_.size(), 0);
    unitsApplied_ = trail_.size();
    std::vector<std::pair<std::uint32_t, unsigned>> order;
    const auto candidate = [&](unsigned v) {
        return !removed_[v] && !frozen_[v] && valueOf(2 * v) == 0 &&
               (!occurrences_[2 * v].empty() || !occurrences_[2 * v + 1].empty());
    };
    for (unsigned v = 1; v <= variables_; ++v) {
        if (candidate(v)) touchedList_.push_back(v);
    }
    const auto withinEliminationBudget = [&] {
        return stepEffort_ < kEliminationEffortFactor * effortPerStep_;
    };
    while (!touchedList_.empty() && withinEliminationBudget() && !refuted_) {
        order.clear();
        for (unsigned v : touchedList_) {
            touched_[v] = 0;
            if (!candidate(v)) continue;
            order.push_back(
                {std::uint32_t(occurrences_[2 * v].size() + occurrences_[2 * v + 1].size()), v});
        }
        touchedList_.clear();
        std::sort(order.begin(), order.end());
        for (const auto& entry : order) {
            if (!withinEliminationBudget() || refuted_) break;
            const unsigned v = entry.second;
            if (removed_[v] || valueOf(2 * v) != 0) continue;
            if (tryEliminate(v)) applyUnits();
        }
    }
    std::vector<std::vector<ClauseIndex>>().swap(occurrences_);
    std::vector<std::uint8_t>().swap(touched_);
    std::vector<unsigned>().swap(touchedList_);
    std::vector<std::uint32_t>().swap(binaryAt_);
}

// ---------------------------------------------------------------------------

void Simplifier::run() {
    settle();
    const auto step = [&](bool wanted, void (Simplifier::*body)()) {
        if (refuted_ || !wanted) return;
        stepEffort_ = 0;
        (this->*body)();
        settle();
        counts_.effort += stepEffort_;
    };
    step(steps_.probing, &Simplifier::probeFailedLiterals);
    step(steps_.equivalences, &Simplifier::substituteEquivalences);
    step(steps_.ternary, &Simplifier::resolveTernaries);
    step(steps_.subsumption, &Simplifier::subsume);
    step(steps_.elimination, &Simplifier::eliminateVariables);
    counts_.units = (long long)trail_.size();
    counts_.clausesAfter = counts_.units;
    for (ClauseIndex i = 0; i < clauseCount(); ++i) counts_.clausesAfter += !clause(i).garbage();
}

}  // namespace simplify
}  // namespace modern
}  // namespace brelmox
