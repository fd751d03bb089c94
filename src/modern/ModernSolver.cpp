#include "modern/ModernSolver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "cnf/Cnf.h"
#include "modern/Walker.h"

namespace brelmox {
namespace modern {

namespace {

constexpr Lit kNoLit = UINT32_MAX;

// Learned clauses of glue up to kTier1Glue are kept for good; up to
// kTier2Glue while used in the last kTier2Window conflicts.
constexpr unsigned kTier1Glue = 2;
constexpr unsigned kTier2Glue = 6;
constexpr std::uint32_t kTier2Window = 10000;
// The first reduction, and the step by which the interval grows.
constexpr long long kFirstReduce = 2000;
constexpr long long kReduceStep = 300;
// Focused restarts: the fast glue average must exceed the slow one by
// kMarginPercent percent, at least kMinRestartGap conflicts after the last.
constexpr std::int64_t kMarginPercent = 110;
constexpr long long kMinRestartGap = 2;
// Stable restarts: Luby's sequence times this many conflicts.
constexpr long long kLubyUnit = 1024;
// Conflicts of the first focused phase.  The propagation ticks it took are
// the length of the first stable phase; each later pair of phases is twice
// as long in ticks.
constexpr long long kFirstModeLength = 1000;
// Learned clauses up to this size have the literals of their reasons bumped.
constexpr std::size_t kReasonBumpLimit = 100;
constexpr double kActivityGrowth = 1.0 / 0.95;
constexpr double kActivityLimit = 1e100;
constexpr double kActivityRescale = 1e-100;
constexpr long long kProgressInterval = 4096;
// Literal visits allowed to each step of the simplification.
constexpr long long kSimplifyEffort = 10000000;
// A round's effort: vivification may spend 1/kVivifyShare of the ticks the
// search spent since the last round (in ticks, as its propagations reach
// further than the search's and cost more each), each step of the
// simplifier visit 1/kResimplifyShare of the literals the search propagated
// as literals; each at least the minimum.
constexpr long long kVivifyShare = 20;
constexpr long long kResimplifyShare = 10;
constexpr long long kMinRoundEffort = 100000;
// Walks: one on each entry to the stable mode, and in it after kFirstWalk
// conflicts, then at intervals longer by kWalkStep each time.  A walk may
// visit clauses 1/kWalkShare times the search's propagation ticks since the
// last one, at least kMinWalkEffort, beside reading the clauses once.  (A
// share of 1/10 and of 1 measured alike on the benchmark sets; the smaller
// one costs less where there is no model.)
constexpr long long kFirstWalk = 2000;
constexpr long long kWalkStep = 2000;
constexpr long long kWalkShare = 10;
constexpr long long kMinWalkEffort = 100000;
// Vivification shortened few clauses when under 1 in kVivifyFewPerTries of
// its tries, many when at least 1 in kVivifyManyPerTries; its budget is
// halved at most kMaxVivifyHalvings times.
constexpr long long kVivifyFewPerTries = 20;
constexpr long long kVivifyManyPerTries = 5;
constexpr unsigned kMaxVivifyHalvings = 4;
// The most resolvents elimination may add beyond those it replaces.
constexpr std::size_t kMaxEliminationGrowth = 16;

Lit toLit(int dimacs) {
    return dimacs > 0 ? 2u * unsigned(dimacs) : 2u * (0u - unsigned(dimacs)) + 1u;
}
int toDimacs(Lit lit) {
    return (lit & 1) ? -int(lit >> 1) : int(lit >> 1);
}
unsigned variableOf(Lit lit) {
    return lit >> 1;
}

unsigned tierOf(unsigned glue) {
    return glue <= kTier1Glue ? 0 : glue <= kTier2Glue ? 1 : 2;
}

// Luby's sequence 1, 1, 2, 1, 1, 2, 4, ... at index i (from 0).
unsigned luby(unsigned long long i) {
    unsigned long long size = 1;
    unsigned power = 0;
    while (size < i + 1) {
        ++power;
        size = 2 * size + 1;
    }
    while (size - 1 != i) {
        size = (size - 1) >> 1;
        --power;
        i %= size;
    }
    return 1u << power;
}

void* reallocate(void* block, std::size_t bytes) {
    return std::realloc(block, bytes);
}

}  // namespace

void ModernSolver::GlueAverage::update(unsigned glue) {
    // Division rounds toward zero on every platform, unlike a right shift
    // of a negative number before C++20.
    const std::int64_t target = std::int64_t(glue) << 16;
    value += (target - value) / (std::int64_t(1) << shift);
    if (shift < targetShift && ++updates == nextHalving) {
        ++shift;
        nextHalving *= 2;
    }
}

ModernSolver::ModernSolver(const std::atomic<bool>* interrupt)
    : arenaReallocator(reallocate), interrupt_(interrupt != nullptr ? interrupt : &ownInterrupt_) {
    reduceInterval_ = kFirstReduce;
    nextReduce_ = kFirstReduce;
    growVariables(0);
}

ModernSolver::~ModernSolver() {
    std::free(arena_);
}

// ---------------------------------------------------------------------------
// Clauses in

void ModernSolver::growVariables(unsigned count) {
    const std::size_t slots = std::size_t(count) + 1;
    values_.resize(2 * slots, 0);
    watches_.resize(2 * slots);
    if (!ablation.sharedWatch) binaryWatches_.resize(2 * slots);
    levels_.resize(slots, 0);
    reasons_.resize(slots, kNoReason);
    activity_.resize(slots, 0.0);
    heapIndex_.resize(slots, -1);
    phases_.resize(slots, 1);
    targets_.resize(slots, 2);
    seen_.resize(slots, 0);
    trailIndex_.resize(slots, 0);
    shrinkStamp_.resize(slots, 0);
    poisonStamp_.resize(slots, 0);
    marks_.resize(slots, 0);
    removed_.resize(slots, 0);
    frozen_.resize(slots, 0);
    restoring_.resize(slots, 0);
    for (unsigned v = maxVar_ + 1; v <= count; ++v) heapInsert(v);
    if (count > maxVar_) maxVar_ = count;
}

void ModernSolver::declareVariables(unsigned count) {
    if (count > maxVar_) growVariables(count);
}

void ModernSolver::reserveArena(std::size_t words, bool learning) {
    if (arenaCapacity_ - arenaUsed_ >= words) return;
    // Offsets have 31 bits in a watch entry.
    const std::size_t limit = std::size_t(1) << 31;
    std::size_t capacity = std::max<std::size_t>(arenaCapacity_ + arenaCapacity_ / 2, 1024);
    capacity = std::max(capacity, arenaUsed_ + words);
    if (capacity > limit) capacity = limit;
    const std::size_t bytes = capacity * sizeof(std::uint32_t);
    void* grown = arenaUsed_ + words > limit ? nullptr : arenaReallocator(arena_, bytes);
    if (grown == nullptr) {
        throw OutOfMemory(learning ? OutOfMemory::Kind::LearnedPool : OutOfMemory::Kind::InputPool,
                          (unsigned long)bytes);
    }
    arena_ = static_cast<std::uint32_t*>(grown);
    arenaCapacity_ = capacity;
}

void ModernSolver::setGlue(ClauseRef ref, unsigned glue) {
    std::uint32_t& flags = flagsOf(ref);
    if (flags & kLearnedFlag) {
        --tierCounts_[tierOf(flags >> kGlueShift)];
        ++tierCounts_[tierOf(glue)];
    }
    flags = (flags & ((1u << kGlueShift) - 1)) | (std::uint32_t(glue) << kGlueShift);
}

ClauseRef ModernSolver::storeClause(const Lit* lits, std::size_t size, bool learned,
                                    unsigned glue) {
    reserveArena(kHeaderWords + size, learned || started_);
    const ClauseRef ref = ClauseRef(arenaUsed_);
    arena_[ref] = std::uint32_t(size);
    arena_[ref + 1] = (learned ? kLearnedFlag : 0) | (std::uint32_t(glue) << kGlueShift);
    arena_[ref + 2] = std::uint32_t(conflicts);
    std::memcpy(arena_ + ref + kHeaderWords, lits, size * sizeof(Lit));
    arenaUsed_ += kHeaderWords + size;
    if (learned) {
        ++tierCounts_[tierOf(glue)];
        learnedLiterals_ += (long long)size;
    }
    watchClause(ref);
    return ref;
}

void ModernSolver::watchClause(ClauseRef ref) {
    const Lit* c = literalsOf(ref);
    const ClauseRef binary = ablation.binaryWatch && sizeOf(ref) == 2;
    const bool ownList = binary && !ablation.sharedWatch;
    if (ownList && binaryWatches_.size() < watches_.size()) binaryWatches_.resize(watches_.size());
    std::vector<std::vector<Watch>>& lists = ownList ? binaryWatches_ : watches_;
    lists[c[0]].push_back(Watch{c[1], ref, binary});
    lists[c[1]].push_back(Watch{c[0], ref, binary});
}

void ModernSolver::load(const Cnf& cnf) {
    declareVariables(unsigned(cnf.varCount));
    // The arena for the input is taken in one piece, so that a formula too
    // large for memory fails here, with the input's own report.
    std::size_t words = 0;
    for (unsigned i = 0; i < cnf.clauseCount; ++i) {
        if (cnf.clauseLengths[i] >= 2) words += kHeaderWords + cnf.clauseLengths[i];
    }
    reserveArena(words, false);
    given_.reserve(std::size_t(cnf.literalCount) + cnf.clauseCount);

    // The unit clauses first, as given: a unit false under an earlier one
    // is the contradiction that ends loading.
    for (unsigned i = 0; i < cnf.clauseCount; ++i) {
        if (cnf.clauseLengths[i] != 1) continue;
        const Lit lit = toLit(cnf.clauses[i][0]);
        if (valueOf(lit) < 0) {
            contradictoryUnit_ = cnf.clauses[i][0];
            refute();
            return;
        }
        if (valueOf(lit) == 0) assign(lit, kNoReason);
    }
    for (unsigned i = 0; i < cnf.clauseCount; ++i) {
        const int* clause = cnf.clauses[i];
        const std::size_t size = cnf.clauseLengths[i];
        given_.insert(given_.end(), clause, clause + size);
        given_.push_back(0);
        if (size != 1) insertGivenClause(clause, size);
    }
}

bool ModernSolver::addClause(const int* lits, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (lits[i] == 0 || lits[i] == INT_MIN) {
            throw std::invalid_argument("invalid literal " + std::to_string(lits[i]));
        }
    }
    answer_ = kUnknown;
    unknown_ = UnknownReason::None;
    unsigned highest = 0;
    for (std::size_t i = 0; i < size; ++i) highest = std::max(highest, variableOf(toLit(lits[i])));
    declareVariables(highest);

    // marks_: bit 1 for the positive literal seen, bit 2 for the negative.
    const std::size_t start = given_.size();
    bool tautology = false;
    for (std::size_t i = 0; i < size && !tautology; ++i) {
        const Lit lit = toLit(lits[i]);
        std::uint8_t& mark = marks_[variableOf(lit)];
        const std::uint8_t own = (lit & 1) ? 2 : 1;
        if (mark & own) continue;
        if (mark & (3 - own)) tautology = true;
        mark |= own;
        given_.push_back(lits[i]);
    }
    for (std::size_t i = 0; i < size; ++i) marks_[variableOf(toLit(lits[i]))] = 0;
    if (tautology) {
        given_.resize(start);
        return false;
    }
    given_.push_back(0);
    insertGivenClause(given_.data() + start, given_.size() - start - 1);
    return true;
}

void ModernSolver::insertGivenClause(const int* lits, std::size_t size) {
    std::vector<Lit> converted(size);
    for (std::size_t i = 0; i < size; ++i) converted[i] = toLit(lits[i]);
    insertAtRoot(converted.data(), size);
}

// The root assignment is never undone: a true literal satisfies the clause
// for good, the free ones come first so that they are watched.
void ModernSolver::insertAtRoot(const Lit* lits, std::size_t size) {
    if (refuted_) return;
    std::vector<Lit> ordered;
    ordered.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        if (valueOf(lits[i]) > 0) return;
        if (valueOf(lits[i]) == 0) ordered.push_back(lits[i]);
    }
    const std::size_t free = ordered.size();
    if (free == 0) {
        refute();
        return;
    }
    if (free == 1) {
        assign(ordered[0], kNoReason);
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (valueOf(lits[i]) < 0) ordered.push_back(lits[i]);
    }
    storeClause(ordered.data(), ordered.size(), false, 0);
}

void ModernSolver::assume(int lit) {
    if (lit == 0 || lit == INT_MIN) {
        throw std::invalid_argument("invalid literal " + std::to_string(lit));
    }
    answer_ = kUnknown;
    unknown_ = UnknownReason::None;
    declareVariables(variableOf(toLit(lit)));
    if (std::find(assumptions_.begin(), assumptions_.end(), lit) == assumptions_.end()) {
        assumptions_.push_back(lit);
    }
}

void ModernSolver::freeze(unsigned variable) {
    declareVariables(variable);
    ++frozen_[variable];
    if (removed_[variable]) named_.push_back(variable);
}

void ModernSolver::melt(unsigned variable) {
    if (frozen(variable)) --frozen_[variable];
}

// Called at the root before a solve.  The clauses given meanwhile stand in
// the store already; one that names a removed variable was never looked at
// by the search, which the variable joins only now.
void ModernSolver::restoreNamedVariables() {
    bool any = false;
    const auto note = [&](unsigned v) {
        if (!removed_[v] || restoring_[v]) return;
        restoring_[v] = 1;
        any = true;
    };
    for (; givenChecked_ < given_.size(); ++givenChecked_) {
        if (given_[givenChecked_] != 0) note(variableOf(toLit(given_[givenChecked_])));
    }
    for (Lit lit : assumed_) note(variableOf(lit));
    for (unsigned v : named_) note(v);
    named_.clear();
    if (!any) return;

    std::vector<Lit> clauses;  // each preceded by its size
    reconstruction_.restore(restoring_, [&](const Lit* lits, std::size_t size) {
        clauses.push_back(Lit(size));
        clauses.insert(clauses.end(), lits, lits + size);
    });
    for (unsigned v = 1; v <= maxVar_; ++v) {
        if (!restoring_[v]) continue;
        restoring_[v] = 0;
        if (!removed_[v]) continue;
        removed_[v] = 0;
        ++restoredVariables;
        if (heapIndex_[v] < 0) heapInsert(v);
    }
    for (std::size_t i = 0; i < clauses.size(); i += 1 + clauses[i]) {
        const Lit* lits = clauses.data() + i + 1;
        const std::size_t size = clauses[i];
        if (proof != nullptr) {
            dimacsScratch_.clear();
            for (std::size_t k = 0; k < size; ++k) dimacsScratch_.push_back(toDimacs(lits[k]));
            proof->addLemma(dimacsScratch_.data(), size);
        }
        insertAtRoot(lits, size);
    }
}

// ---------------------------------------------------------------------------
// Assignment and propagation

void ModernSolver::assign(Lit lit, ClauseRef reason) {
    const unsigned v = variableOf(lit);
    values_[lit] = 1;
    values_[lit ^ 1] = -1;
    levels_[v] = decisionLevel();
    reasons_[v] = reason;
    trailIndex_[v] = std::uint32_t(trail_.size());
    trail_.push_back(lit);
}

void ModernSolver::backtrack(unsigned level) {
    if (decisionLevel() <= level) return;
    const std::size_t keep = levelStarts_[level];
    for (std::size_t i = trail_.size(); i > keep; --i) {
        const Lit lit = trail_[i - 1];
        const unsigned v = variableOf(lit);
        values_[lit] = values_[lit ^ 1] = 0;
        if (ablation.savedPhase) phases_[v] = std::uint8_t(lit & 1);
        if (heapIndex_[v] < 0) heapInsert(v);
    }
    trail_.resize(keep);
    levelStarts_.resize(level);
    propagated_ = keep;
}

// The binary clauses of `falseLit` kept in lists of their own, all visited
// before its longer clauses.
ClauseRef ModernSolver::propagateBinaries(Lit falseLit) {
    for (const Watch& w : binaryWatches_[falseLit]) {
        const std::int8_t otherValue = values_[w.blocker];
        if (otherValue > 0) continue;
        if (otherValue < 0) return w.ref;
        assign(w.blocker, w.ref);
    }
    return kNoReason;
}

ClauseRef ModernSolver::propagate() {
    return propagateIgnoring<false>(kNoReason);
}

// With kIgnore the clause `ignored` keeps its watches but is never read, as
// if it were not there; without, the test is compiled out.
template <bool kIgnore>
ClauseRef ModernSolver::propagateIgnoring(ClauseRef ignored) {
    ClauseRef conflict = kNoReason;
    while (propagated_ < trail_.size() && conflict == kNoReason) {
        const Lit falseLit = trail_[propagated_++] ^ 1;
        ++propagations;
        // The binary lists of their own (a benchmark build's variant) do not
        // pass over the ignored clause: vivification stays sound, as the
        // clause is in the formula its result is checked against.
        if (!ablation.sharedWatch) {
            conflict = propagateBinaries(falseLit);
            if (conflict != kNoReason) break;
        }
        std::vector<Watch>& list = watches_[falseLit];
        ++ticks_;
        Watch* read = list.data();
        Watch* write = read;
        Watch* const end = read + list.size();
        while (read != end) {
            const Watch w = *read++;
            const std::int8_t blockerValue = values_[w.blocker];
            if (kIgnore && w.ref == ignored) {
                *write++ = w;
                continue;
            }
            if (blockerValue > 0 && (ablation.blocker || w.binary)) {
                *write++ = w;
                continue;
            }
            if (w.binary) {
                *write++ = w;
                if (blockerValue < 0) {
                    conflict = w.ref;
                    break;
                }
                assign(w.blocker, w.ref);
                continue;
            }
            ++ticks_;
            Lit* c = literalsOf(w.ref);
            if (c[0] == falseLit) std::swap(c[0], c[1]);
            const Lit first = c[0];
            const Watch kept{first, w.ref, 0};
            if ((first != w.blocker || !ablation.blocker) && values_[first] > 0) {
                *write++ = kept;
                continue;
            }
            const std::uint32_t size = sizeOf(w.ref);
            bool moved = false;
            for (std::uint32_t k = 2; k < size; ++k) {
                if (values_[c[k]] >= 0) {
                    c[1] = c[k];
                    c[k] = falseLit;
                    watches_[c[1]].push_back(kept);
                    moved = true;
                    break;
                }
            }
            if (moved) continue;
            *write++ = kept;
            if (values_[first] < 0) {
                conflict = w.ref;
                break;
            }
            assign(first, w.ref);
        }
        while (read != end) *write++ = *read++;
        list.resize(std::size_t(write - list.data()));
    }
    return conflict;
}

// ---------------------------------------------------------------------------
// Conflict analysis

unsigned ModernSolver::computeGlue(const Lit* lits, std::size_t size) {
    if (levelStamp_.size() <= decisionLevel()) levelStamp_.resize(decisionLevel() + 1, 0);
    ++stamp_;
    unsigned glue = 0;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint32_t& mark = levelStamp_[levels_[variableOf(lits[i])]];
        if (mark != stamp_) {
            mark = stamp_;
            ++glue;
        }
    }
    return glue;
}

void ModernSolver::noteUse(ClauseRef ref) {
    if (!isLearned(ref)) return;
    lastUsedOf(ref) = std::uint32_t(conflicts);
    const unsigned glue = glueOf(ref);
    if (glue <= kTier1Glue || !ablation.glueUpdate) return;
    const unsigned lowered = computeGlue(literalsOf(ref), sizeOf(ref));
    if (lowered < glue) setGlue(ref, lowered);
}

unsigned ModernSolver::analyze(ClauseRef conflict) {
    learned_.clear();
    learned_.push_back(kNoLit);  // the asserting literal, found last
    int open = 0;
    Lit resolved = kNoLit;  // variableOf(kNoLit) is beyond every variable
    std::size_t index = trail_.size();
    ClauseRef ref = conflict;
    for (;;) {
        noteUse(ref);
        const Lit* c = literalsOf(ref);
        const std::uint32_t size = sizeOf(ref);
        for (std::uint32_t k = 0; k < size; ++k) {
            const Lit q = c[k];
            const unsigned v = variableOf(q);
            if (v == variableOf(resolved) || seen_[v] || levels_[v] == 0) continue;
            seen_[v] = 1;
            toClear_.push_back(v);
            if (ablation.activity) bumpVariable(v);
            if (levels_[v] >= decisionLevel()) {
                ++open;
            } else {
                learned_.push_back(q);
            }
        }
        do {
            resolved = trail_[--index];
        } while (!seen_[variableOf(resolved)]);
        // Leaving the mark on would stop the literal being met again; the
        // variable is in toClear_ already, and minimisation must see it as
        // outside the clause.
        seen_[variableOf(resolved)] = 0;
        if (--open == 0) break;
        ref = reasons_[variableOf(resolved)];
    }
    learned_[0] = resolved ^ 1;

    // Shrinking first, then recursive minimisation of what is left: a
    // literal is dropped when the reasons behind it lead only to literals of
    // the clause (or of the root).  Both accept a literal as implied when it
    // is marked: a literal of the clause, one that shrinking replaced, or
    // one that a walk found redundant.  Each of those is implied by literals
    // earlier on the trail, so the marks never argue in a circle.
    std::uint32_t abstractLevels = 0;
    for (std::size_t i = 1; i < learned_.size(); ++i) {
        abstractLevels |= 1u << (levels_[variableOf(learned_[i])] & 31);
    }
    startPoisonRound();
    if (ablation.shrink && shrinking) shrinkLevels(abstractLevels);
    std::size_t kept = 1;
    for (std::size_t i = 1; i < learned_.size(); ++i) {
        const Lit lit = learned_[i];
        if (reasons_[variableOf(lit)] == kNoReason ||
            !(ablation.recursiveMinimise ? redundant(lit, abstractLevels) : reasonInClause(lit))) {
            learned_[kept++] = lit;
        }
    }
    learned_.resize(kept);
    bumpReasonLiterals();
    for (unsigned v : toClear_) seen_[v] = 0;
    toClear_.clear();

    if (learned_.size() == 1) return 0;
    std::size_t highest = 1;
    for (std::size_t i = 2; i < learned_.size(); ++i) {
        if (levels_[variableOf(learned_[i])] > levels_[variableOf(learned_[highest])]) highest = i;
    }
    std::swap(learned_[1], learned_[highest]);
    return levels_[variableOf(learned_[1])];
}

// Shrinking: the literals of the clause below the conflict level are put in
// groups by level; a group of two or more is replaced by one literal, the
// negation of the group's block UIP, where there is one (see shrinkLevel).
// The glue stays, the clause gets shorter.  Groups go from the highest level
// down, each in trail order from its latest literal: a total order.
void ModernSolver::shrinkLevels(std::uint32_t abstractLevels) {
    if (learned_.size() <= 2) return;
    std::sort(learned_.begin() + 1, learned_.end(), [this](Lit a, Lit b) {
        return trailIndex_[variableOf(a)] > trailIndex_[variableOf(b)];
    });
    std::size_t write = 1;
    std::size_t begin = 1;
    while (begin < learned_.size()) {
        const unsigned level = levels_[variableOf(learned_[begin])];
        std::size_t end = begin + 1;
        while (end < learned_.size() && levels_[variableOf(learned_[end])] == level) ++end;
        Lit replacement = kNoLit;
        if (end - begin >= 2) replacement = shrinkLevel(begin, end, level, abstractLevels);
        if (replacement != kNoLit) {
            shrunkLiterals += (long long)(end - begin) - 1;
            learned_[write++] = replacement;
        } else {
            for (std::size_t i = begin; i < end; ++i) learned_[write++] = learned_[i];
        }
        begin = end;
    }
    learned_.resize(write);
}

// The literals learned_[begin, end) of `level`, in trail order from the
// latest, are followed back through their reasons on the trail, counting
// the literals of `level` still to pass.  When one is left it is the block
// UIP: every literal of the group follows from it and from literals of
// lower levels.  Those must be false under the clause's negation (marked,
// or found redundant), so that the shrunken clause propagates every literal
// of the old one false: it stays a unit-propagation consequence, and the
// proof needs no step of its own.  Returns the negation of the block UIP,
// or kNoLit when a literal of a lower level outside the clause is met.
Lit ModernSolver::shrinkLevel(std::size_t begin, std::size_t end, unsigned level,
                              std::uint32_t abstractLevels) {
    if (++shrinkRound_ == 0) {
        std::fill(shrinkStamp_.begin(), shrinkStamp_.end(), 0);
        shrinkRound_ = 1;
    }
    for (std::size_t i = begin; i < end; ++i) shrinkStamp_[variableOf(learned_[i])] = shrinkRound_;
    std::size_t open = end - begin;
    std::size_t index = trailIndex_[variableOf(learned_[begin])] + 1;
    for (;;) {
        Lit lit;
        do {
            lit = trail_[--index];
        } while (shrinkStamp_[variableOf(lit)] != shrinkRound_);
        if (open == 1) {
            const unsigned v = variableOf(lit);
            if (!seen_[v]) {
                seen_[v] = 1;
                toClear_.push_back(v);
                if (ablation.activity) bumpVariable(v);
            }
            noteMarkAtLevel(level);
            return lit ^ 1;
        }
        const ClauseRef ref = reasons_[variableOf(lit)];
        // The level's decision comes first on its part of the trail, so it
        // is met only as the last open literal; kept as a guard.
        if (ref == kNoReason) return kNoLit;
        const Lit* c = literalsOf(ref);
        const std::uint32_t size = sizeOf(ref);
        for (std::uint32_t k = 0; k < size; ++k) {
            const Lit q = c[k];
            const unsigned v = variableOf(q);
            if (q == lit || levels_[v] == 0) continue;
            if (levels_[v] == level) {
                if (shrinkStamp_[v] != shrinkRound_) {
                    shrinkStamp_[v] = shrinkRound_;
                    ++open;
                }
                continue;
            }
            if (seen_[v]) continue;
            if (reasons_[v] == kNoReason || !redundant(q, abstractLevels)) return kNoLit;
        }
        --open;
    }
}

// The variables that imply the learned clause's literals took part in the
// conflict one step further away: bumping them too steers the decisions to
// where the conflicts are (reason-side bumping).  Only for short clauses,
// where the extra bumps are cheap and most telling.  Marks stay, in toClear_.
void ModernSolver::bumpReasonLiterals() {
    if (!ablation.activity || !ablation.reasonBump || learned_.size() > kReasonBumpLimit) return;
    for (const Lit lit : learned_) {
        const ClauseRef ref = reasons_[variableOf(lit)];
        if (ref == kNoReason) continue;
        const Lit* c = literalsOf(ref);
        const std::uint32_t size = sizeOf(ref);
        for (std::uint32_t k = 0; k < size; ++k) {
            const unsigned v = variableOf(c[k]);
            if (seen_[v] || levels_[v] == 0) continue;
            seen_[v] = 1;
            toClear_.push_back(v);
            bumpVariable(v);
        }
    }
}

// Whether `lit` of the clause being learned follows from the others: a
// depth-first walk through the reasons that fails at a decision or at a
// level none of the clause's literals has.  Marks of the literals found
// redundant stay (in toClear_), those of a failed walk are taken back, so
// the marks after a walk are the same whatever order it went in.  A failed
// walk poisons the literals on its path to the failure: each of them has a
// line of reasons to a literal outside the clause, and a later walk that
// meets one fails at once instead of going down that line again.
bool ModernSolver::redundant(Lit lit, std::uint32_t abstractLevels) {
    if (poisoned(variableOf(lit))) return false;
    const std::size_t marksBefore = toClear_.size();
    minimisePath_.clear();
    minimisePath_.push_back({lit, 0});
    while (!minimisePath_.empty()) {
        const Lit q = minimisePath_.back().lit;
        const unsigned qv = variableOf(q);
        const ClauseRef ref = reasons_[qv];
        const Lit* c = literalsOf(ref);
        const std::uint32_t size = sizeOf(ref);
        std::uint32_t k = minimisePath_.back().next;
        Lit child = kNoLit;
        for (; k < size; ++k) {
            const unsigned v = variableOf(c[k]);
            if (v == qv || seen_[v] || levels_[v] == 0) continue;
            if (reasons_[v] == kNoReason || !(abstractLevels & (1u << (levels_[v] & 31))) ||
                poisoned(v)) {
                for (const MinimiseStep& step : minimisePath_) poison(variableOf(step.lit));
                for (std::size_t j = marksBefore; j < toClear_.size(); ++j) seen_[toClear_[j]] = 0;
                toClear_.resize(marksBefore);
                return false;
            }
            seen_[v] = 1;
            toClear_.push_back(v);
            child = c[k];
            ++k;
            break;
        }
        minimisePath_.back().next = k;
        if (child == kNoLit) {
            minimisePath_.pop_back();
        } else {
            minimisePath_.push_back({child, 0});
        }
    }
    return true;
}

// Poison is kept for one clause being learned.  A literal failed because a
// line of its reasons reached an unmarked literal; the only new marks that
// can end such a line are block UIPs, and a line from a literal never leaves
// its level or goes higher.  Shrinking adds the block UIPs from the highest
// level down, so poison taken before the latest one stays good below its level.
void ModernSolver::startPoisonRound() {
    if (poisonClock_ >= std::numeric_limits<std::uint32_t>::max() - 1) {
        std::fill(poisonStamp_.begin(), poisonStamp_.end(), 0);
        poisonClock_ = 0;
    }
    poisonBase_ = ++poisonClock_;
    lowestNewMarkLevel_ = std::numeric_limits<unsigned>::max();
}

void ModernSolver::noteMarkAtLevel(unsigned level) {
    ++poisonClock_;
    lowestNewMarkLevel_ = level;
}

void ModernSolver::poison(unsigned v) {
    poisonStamp_[v] = poisonClock_;
}

bool ModernSolver::poisoned(unsigned v) const {
    const std::uint32_t stamp = poisonStamp_[v];
    return stamp >= poisonBase_ && (stamp == poisonClock_ || levels_[v] < lowestNewMarkLevel_);
}

// One-step minimisation: every other literal of the reason of `lit` is in
// the clause or at the root.
bool ModernSolver::reasonInClause(Lit lit) const {
    const ClauseRef ref = reasons_[variableOf(lit)];
    const Lit* c = literalsOf(ref);
    for (std::uint32_t k = 0; k < sizeOf(ref); ++k) {
        const unsigned v = variableOf(c[k]);
        if (v != variableOf(lit) && !seen_[v] && levels_[v] > 0) return false;
    }
    return true;
}

void ModernSolver::learnFromConflict(ClauseRef conflict) {
    if (mode_ == Mode::Stable && ablation.targetPhase) updateTargetPhases();
    const unsigned level = analyze(conflict);
    const unsigned glue = computeGlue(learned_.data(), learned_.size());
    learnedLiteralsTotal += (long long)learned_.size();
    backtrack(level);
    if (learned_.size() == 1) {
        assign(learned_[0], kNoReason);
    } else {
        assign(learned_[0], storeClause(learned_.data(), learned_.size(), true, glue));
    }
    fastGlue_.update(glue);
    slowGlue_.update(glue);
    decayActivities();
    if (onLearned || onLearnedGlue || writesProof()) {
        dimacsScratch_.clear();
        for (Lit lit : learned_) dimacsScratch_.push_back(toDimacs(lit));
        dimacsScratch_.push_back(0);
        // The proof sees every clause before the callbacks do.
        if (writesProof()) writeLemma(dimacsScratch_.data(), learned_.size());
        if (onLearned) onLearned(dimacsScratch_.data());
        if (onLearnedGlue) onLearnedGlue(dimacsScratch_.data(), glue);
    }
}

// The assumption `falseAssumption` is false while the earlier ones hold: it
// failed together with the assumptions its negation was derived from.
void ModernSolver::analyzeFinal(Lit falseAssumption) {
    failed_.assign(1, toDimacs(falseAssumption));
    const unsigned first = variableOf(falseAssumption);
    if (levels_[first] == 0) return;
    seen_[first] = 1;
    for (std::size_t i = trail_.size(); i > levelStarts_[0]; --i) {
        const Lit lit = trail_[i - 1];
        const unsigned v = variableOf(lit);
        if (!seen_[v]) continue;
        seen_[v] = 0;
        const ClauseRef ref = reasons_[v];
        if (ref == kNoReason) {
            failed_.push_back(toDimacs(lit));
            continue;
        }
        // The reason holds the literal it implies: its mark must not come
        // back, as nothing above this point of the walk clears it.
        const Lit* c = literalsOf(ref);
        for (std::uint32_t k = 0; k < sizeOf(ref); ++k) {
            const unsigned u = variableOf(c[k]);
            if (u != v && levels_[u] > 0) seen_[u] = 1;
        }
    }
}

// ---------------------------------------------------------------------------
// Reduction of the learned clauses

bool ModernSolver::isLocked(ClauseRef ref) const {
    const Lit* c = literalsOf(ref);
    for (int k = 0; k < 2; ++k) {
        const unsigned v = variableOf(c[k]);
        if (values_[c[k]] > 0 && reasons_[v] == ref && levels_[v] > 0) return true;
    }
    return false;
}

void ModernSolver::markGarbage(ClauseRef ref) {
    flagsOf(ref) |= kGarbageFlag;
    const std::uint32_t size = sizeOf(ref);
    garbageWords_ += kHeaderWords + size;
    if (isLearned(ref)) {
        --tierCounts_[tierOf(glueOf(ref))];
        learnedLiterals_ -= size;
    }
    if (writesProof()) writeDeletion(ref);
}

void ModernSolver::writeDeletion(ClauseRef ref) {
    dimacsScratch_.clear();
    const Lit* c = literalsOf(ref);
    for (std::uint32_t k = 0; k < sizeOf(ref); ++k) dimacsScratch_.push_back(toDimacs(c[k]));
    dimacsScratch_.push_back(0);
    if (heldProof_ != nullptr) {
        holdStep(kHeldDeletion, dimacsScratch_.data(), sizeOf(ref));
    } else {
        proof->deleteClause(dimacsScratch_.data());
    }
}

void ModernSolver::writeLemma(const int* lits, std::size_t size) {
    if (heldProof_ != nullptr) {
        holdStep(kHeldLemma, lits, size);
    } else {
        proof->addLemma(lits, size);
    }
}

void ModernSolver::holdStep(int kind, const int* lits, std::size_t size) {
    heldProof_->push_back(kind);
    heldProof_->insert(heldProof_->end(), lits, lits + size);
    heldProof_->push_back(0);
}

// Clauses with a literal true at the root are satisfied for good.
void ModernSolver::removeRootSatisfied() {
    const std::size_t rootAssigned = levelStarts_.empty() ? trail_.size() : levelStarts_[0];
    if (rootAssigned == rootAssignedAtSimplify_) return;
    rootAssignedAtSimplify_ = rootAssigned;
    for (std::size_t ref = 0; ref < arenaUsed_; ref += kHeaderWords + arena_[ref]) {
        const ClauseRef r = ClauseRef(ref);
        if (isGarbage(r) || isLocked(r)) continue;
        const Lit* c = literalsOf(r);
        for (std::uint32_t k = 0; k < sizeOf(r); ++k) {
            if (values_[c[k]] > 0 && levels_[variableOf(c[k])] == 0) {
                markGarbage(r);
                break;
            }
        }
    }
}

void ModernSolver::reduce() {
    removeRootSatisfied();
    struct Candidate {
        bool used;  // since the last reduction
        unsigned glue;
        std::uint32_t size;
        ClauseRef ref;
    };
    std::vector<Candidate> candidates;
    const std::uint32_t now = std::uint32_t(conflicts);
    const std::uint32_t sinceReduce = std::uint32_t(conflicts - lastReduce_);
    for (std::size_t ref = 0; ablation.reduce && ref < arenaUsed_;
         ref += kHeaderWords + arena_[ref]) {
        const ClauseRef r = ClauseRef(ref);
        if (!isLearned(r) || isGarbage(r)) continue;
        const unsigned glue = glueOf(r);
        if ((glue <= kTier1Glue && ablation.tiers) || isLocked(r)) continue;
        const std::uint32_t age = now - lastUsedOf(r);
        if (glue <= kTier2Glue && age < kTier2Window && ablation.tiers) continue;
        candidates.push_back(Candidate{age <= sinceReduce, glue, sizeOf(r), r});
    }
    // A total order: unused before used, high glue before low, long before
    // short, then by position.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.used != b.used) return !a.used;
        if (a.glue != b.glue) return a.glue > b.glue;
        if (a.size != b.size) return a.size > b.size;
        return a.ref < b.ref;
    });
    const std::size_t deleted = candidates.size() / 2;
    for (std::size_t i = 0; i < deleted; ++i) markGarbage(candidates[i].ref);
    collectGarbage();
    lastReduce_ = conflicts;
    reduceInterval_ += kReduceStep;
    nextReduce_ = conflicts + reduceInterval_;
}

// Compaction in three passes: the new offset of each live clause goes into
// its use stamp's word (the stamps saved aside), watches and reasons are
// re-pointed through it, then the clauses move down and get their stamps
// back.  Reasons at the root are dropped: analysis never follows them.
void ModernSolver::collectGarbage() {
    if (garbageWords_ == 0) return;
    const auto dropGarbage = [&](std::vector<Watch>& list) {
        std::size_t kept = 0;
        for (const Watch& w : list) {
            if (!isGarbage(w.ref)) list[kept++] = w;
        }
        list.resize(kept);
    };
    for (std::vector<Watch>& list : watches_) dropGarbage(list);
    for (std::vector<Watch>& list : binaryWatches_) dropGarbage(list);
    std::vector<std::uint32_t> stamps;
    std::size_t target = 0;
    for (std::size_t ref = 0; ref < arenaUsed_; ref += kHeaderWords + arena_[ref]) {
        if (isGarbage(ClauseRef(ref))) continue;
        stamps.push_back(arena_[ref + 2]);
        arena_[ref + 2] = std::uint32_t(target);
        target += kHeaderWords + arena_[ref];
    }
    for (std::vector<Watch>& list : watches_) {
        for (Watch& w : list) w.ref = arena_[w.ref + 2];
    }
    for (std::vector<Watch>& list : binaryWatches_) {
        for (Watch& w : list) w.ref = arena_[w.ref + 2];
    }
    for (Lit lit : trail_) {
        const unsigned v = variableOf(lit);
        if (reasons_[v] == kNoReason) continue;
        reasons_[v] = levels_[v] == 0 ? kNoReason : arena_[reasons_[v] + 2];
    }
    target = 0;
    std::size_t next = 0;
    for (std::size_t ref = 0; ref < arenaUsed_;) {
        const std::size_t words = kHeaderWords + arena_[ref];
        if (!isGarbage(ClauseRef(ref))) {
            std::memmove(arena_ + target, arena_ + ref, words * sizeof(std::uint32_t));
            arena_[target + 2] = stamps[next++];
            target += words;
        }
        ref += words;
    }
    arenaUsed_ = target;
    garbageWords_ = 0;
}

// ---------------------------------------------------------------------------
// Decisions

bool ModernSolver::heapBefore(unsigned a, unsigned b) const {
    if (activity_[a] != activity_[b]) return activity_[a] > activity_[b];
    return a < b;
}

void ModernSolver::heapUp(std::size_t pos) {
    const unsigned v = heap_[pos];
    while (pos > 0) {
        const std::size_t parent = (pos - 1) / 2;
        if (!heapBefore(v, heap_[parent])) break;
        heap_[pos] = heap_[parent];
        heapIndex_[heap_[pos]] = int(pos);
        pos = parent;
    }
    heap_[pos] = v;
    heapIndex_[v] = int(pos);
}

void ModernSolver::heapDown(std::size_t pos) {
    const unsigned v = heap_[pos];
    const std::size_t size = heap_.size();
    for (;;) {
        std::size_t child = 2 * pos + 1;
        if (child >= size) break;
        if (child + 1 < size && heapBefore(heap_[child + 1], heap_[child])) ++child;
        if (!heapBefore(heap_[child], v)) break;
        heap_[pos] = heap_[child];
        heapIndex_[heap_[pos]] = int(pos);
        pos = child;
    }
    heap_[pos] = v;
    heapIndex_[v] = int(pos);
}

void ModernSolver::heapInsert(unsigned v) {
    heap_.push_back(v);
    heapUp(heap_.size() - 1);
}

unsigned ModernSolver::heapPop() {
    const unsigned top = heap_[0];
    heapIndex_[top] = -1;
    const unsigned last = heap_.back();
    heap_.pop_back();
    if (!heap_.empty()) {
        heap_[0] = last;
        heapIndex_[last] = 0;
        heapDown(0);
    }
    return top;
}

void ModernSolver::bumpVariable(unsigned v) {
    activity_[v] += activityIncrement_;
    if (activity_[v] > kActivityLimit) {
        for (double& a : activity_) a *= kActivityRescale;
        activityIncrement_ *= kActivityRescale;
    }
    if (heapIndex_[v] >= 0) heapUp(std::size_t(heapIndex_[v]));
}

void ModernSolver::decayActivities() {
    activityIncrement_ *= kActivityGrowth;
}

Lit ModernSolver::pickBranch() {
    while (!heap_.empty()) {
        const unsigned v = heapPop();
        if (values_[2 * v] != 0 || removed_[v]) continue;
        if (mode_ == Mode::Stable && ablation.targetPhase && targets_[v] != 2) {
            return 2 * v + targets_[v];
        }
        return 2 * v + phases_[v];
    }
    return kNoLit;
}

// The trail below the conflict's level is free of conflicts; the longest
// one since the last restart gives the target phases.
void ModernSolver::updateTargetPhases() {
    const std::size_t clean = levelStarts_.empty() ? trail_.size() : levelStarts_.back();
    if (clean <= targetTrail_) return;
    targetTrail_ = clean;
    for (std::size_t i = 0; i < clean; ++i) {
        targets_[variableOf(trail_[i])] = std::uint8_t(trail_[i] & 1);
    }
}

// ---------------------------------------------------------------------------
// Restarts and modes

unsigned ModernSolver::nextLuby() {
    return luby(lubyIndex_++);
}

bool ModernSolver::restartDue() const {
    if (decisionLevel() == 0) return false;
    if (mode_ == Mode::Stable) return conflicts >= nextStableRestart_;
    if (conflicts - conflictsAtRestart_ < kMinRestartGap) return false;
    return fastGlue_.value * 100 > slowGlue_.value * kMarginPercent;
}

// Trail reuse: the levels whose decisions are all more active than the
// variable the search would decide next would be decided again in the same
// order after a full restart, with the same implications; they are kept.
// The assumptions' levels are re-made as they were and are kept too.
unsigned ModernSolver::reusedTrailLevel() {
    while (!heap_.empty() && (values_[2 * heap_[0]] != 0 || removed_[heap_[0]])) heapPop();
    const unsigned assumptionLevels =
        std::min<unsigned>(unsigned(assumed_.size()), decisionLevel());
    if (heap_.empty()) return assumptionLevels;
    const unsigned next = heap_[0];
    unsigned level = assumptionLevels;
    while (level < decisionLevel()) {
        const unsigned decided = variableOf(trail_[levelStarts_[level]]);
        if (!heapBefore(decided, next)) break;
        ++level;
    }
    return level;
}

void ModernSolver::restart(bool reuseTrail) {
    ++restarts;
    backtrack(reuseTrail ? reusedTrailLevel() : 0);
    conflictsAtRestart_ = conflicts;
    if (mode_ == Mode::Stable) {
        nextStableRestart_ = conflicts + kLubyUnit * (long long)nextLuby();
        targetTrail_ = 0;
    }
}

// Phases are measured in propagation ticks rather than conflicts: a stable
// phase makes far fewer conflicts per second than a focused one, and counted
// in conflicts it would get most of the time on hard instances.  Only the
// first focused phase is counted in conflicts, to calibrate the tick unit.
bool ModernSolver::modeSwitchDue() const {
    if (modeTicks_ == 0) return conflicts - searchStart_ >= kFirstModeLength;
    return ticks_ >= nextModeSwitchTicks_;
}

void ModernSolver::switchMode() {
    if (modeTicks_ == 0) modeTicks_ = std::max<long long>(ticks_, 1);
    if (mode_ == Mode::Focused) {
        mode_ = Mode::Stable;
        lubyIndex_ = 0;
        nextWalk_ = conflicts;
    } else {
        mode_ = Mode::Focused;
        modeTicks_ *= 2;
    }
    nextModeSwitchTicks_ = ticks_ + modeTicks_;
    restart(false);
    if (onProgress) reportProgress(true);
}

// ---------------------------------------------------------------------------
// Search loop

bool ModernSolver::stopBeforeDecision() {
    if (interrupt_->load(std::memory_order_relaxed)) {
        unknown_ = UnknownReason::Interrupted;
    } else if (decisions >= decisionLimit) {
        unknown_ = UnknownReason::DecisionLimit;
    } else if (terminate && terminate()) {
        unknown_ = UnknownReason::Interrupted;
    } else {
        return false;
    }
    return true;
}

bool ModernSolver::stopAfterConflict() {
    if (interrupt_->load(std::memory_order_relaxed)) {
        unknown_ = UnknownReason::Interrupted;
    } else if (conflicts >= conflictLimit) {
        unknown_ = UnknownReason::ConflictLimit;
    } else if (terminate && terminate()) {
        unknown_ = UnknownReason::Interrupted;
    } else {
        return false;
    }
    return true;
}

void ModernSolver::reportProgress(bool modeSwitch) {
    Progress progress;
    progress.decisions = decisions;
    progress.conflicts = conflicts;
    progress.restarts = restarts;
    progress.learnedClauses = tierCounts_[0] + tierCounts_[1] + tierCounts_[2];
    progress.learnedLiterals = learnedLiterals_;
    progress.restartInterval =
        mode_ == Mode::Stable && lubyIndex_ > 0 ? kLubyUnit * (long long)luby(lubyIndex_ - 1) : 0;
    progress.restart = modeSwitch;
    progress.stable = mode_ == Mode::Stable;
    progress.tier1 = tierCounts_[0];
    progress.tier2 = tierCounts_[1];
    progress.tier3 = tierCounts_[2];
    progress.learnedLiteralsTotal = learnedLiteralsTotal;
    progress.shrunkLiterals = shrunkLiterals;
    reportedStable_ = progress.stable;
    onProgress(progress);
}

void ModernSolver::refute() {
    refuted_ = true;
    backtrack(0);
}

// Checks model_, not the assignment: removed variables have their values
// from the reconstruction only.
bool ModernSolver::modelSatisfiesAll() const {
    auto isTrue = [&](int lit) { return (model_[std::size_t(std::abs(lit))] != 0) == (lit > 0); };
    for (std::size_t i = 0; i < given_.size(); ++i) {
        bool satisfied = false;
        for (; given_[i] != 0; ++i) satisfied = satisfied || isTrue(given_[i]);
        if (!satisfied) return false;
    }
    for (Lit lit : assumed_) {
        if (!isTrue(toDimacs(lit))) return false;
    }
    return true;
}

// The schedules of the first solve count from the conflicts made so far
// (those of the try before simplifying), so that the search after a try
// makes the decisions it would have made without it.
void ModernSolver::startSchedules() {
    searchStart_ = conflicts;
    conflictsAtRestart_ = conflicts;
    lastReduce_ = conflicts;
    nextReduce_ = conflicts + reduceInterval_;
    inprocessInterval_ = inprocessFirst;
    nextInprocess_ = conflicts + inprocessFirst;
    propagationsAtRound_ = propagations;  // a round's effort follows this search's work
    walkInterval_ = kFirstWalk;
    if (!ablation.focused || stableOnly) {
        // Stable from the start, and for good.
        mode_ = Mode::Stable;
        nextWalk_ = conflicts;
        nextStableRestart_ = conflicts + kLubyUnit * (long long)nextLuby();
    }
}

// A solve limited to the length of the try or less, or in decisions, is
// a short look at the formula (to rank its variables, say): it simplifies
// and searches at once, as without the try.
bool ModernSolver::trialDue() const {
    return simplify && trialConflicts > 0 && !tried_ && !started_ && !refuted_ && !incremental &&
           assumed_.empty() && given_.size() <= kTrialLimit &&
           conflictLimit - conflicts > trialConflicts && decisionLimit == LLONG_MAX;
}

// The try runs in a solver of its own, over the clauses as given, so that
// this one is left as it was: after a try that did not answer, the
// simplification and the search see what they would have seen without it.
// So nothing of a try that did not answer is needed in the proof: its
// steps are held back, and written only when it answers.  (Written as they
// came, its units would stay in a checker's root assignment, and the
// checker would check the try's lemmas they rest on for the later search's
// lemmas that happen to use them.)  A try whose held steps outgrow
// trialProofLimit stops, unanswered.
// An interruption or a termination request that stops the try stops this
// solve too; the next one simplifies at once.
ModernSolver::Answer ModernSolver::tryFormula() {
    tried_ = true;
    return tryClauses(given_, Trial::AsGiven);
}

// After the try of the formula as given did not answer, and the formula is
// simplified: a short stable search of the simplified formula.  Some small
// formulas that the focused mode takes several times the conflicts for
// (arithmetic ones, say) answer at once there; the search proper starts in
// the focused mode all the same, which pays on the rest.  Its conflicts
// and propagations move the schedules on, so that the search after it
// makes the decisions it would have made without it.
ModernSolver::Answer ModernSolver::trySimplified() {
    const long long conflictsBefore = conflicts;
    const long long propagationsBefore = propagations;
    const Answer found = tryClauses(storedLiterals(false), Trial::Simplified);
    if (found == kSatisfiable) reconstruction_.extend(model_);
    const long long moved = conflicts - conflictsBefore;
    searchStart_ += moved;
    conflictsAtRestart_ += moved;
    lastReduce_ += moved;
    nextReduce_ += moved;
    nextInprocess_ += moved;
    propagationsAtRound_ += propagations - propagationsBefore;
    return found;
}

bool ModernSolver::simplifiedTrialDue() const {
    return tried_ && simplifiedTrialConflicts > 0 && !refuted_ &&
           conflictLimit - conflicts > simplifiedTrialConflicts;
}

ModernSolver::Answer ModernSolver::tryClauses(const std::vector<int>& clauses, Trial kind) {
    ModernSolver trial(interrupt_);
#ifdef BRELMOX_ABLATION
    trial.ablation = ablation;
#endif
    trial.arenaReallocator = arenaReallocator;
    // It counts on from this solver's counters, so that its progress
    // reports fit in with this solver's, and hands them back.
    trial.takeCounters(*this);
    trial.reportedStable_ = reportedStable_;
    if (kind == Trial::AsGiven) {
        trial.conflictLimit = conflicts + trialConflicts;
        trial.shrinking = false;
    } else {
        trial.conflictLimit = conflicts + simplifiedTrialConflicts;
        trial.stableOnly = true;
    }
    std::vector<int> held;
    bool heldTooLong = false;
    if (proof != nullptr) {
        trial.heldProof_ = &held;
        trial.terminate = [&] {
            heldTooLong = held.size() > trialProofLimit;
            return heldTooLong || (terminate && terminate());
        };
    } else {
        trial.terminate = terminate;
    }
    trial.onLearned = onLearned;
    trial.onLearnedGlue = onLearnedGlue;
    trial.onProgress = onProgress;
    trial.onWalk = onWalk;
    trial.declareVariables(maxVar_);
    // Its store is taken in one piece, as large as this one's: memory it
    // cannot have is refused as a growth of the search, not as the input's.
    trial.reserveArena(arenaUsed_, true);
    trial.given_.reserve(clauses.size());
    for (std::size_t start = 0, i = 0; i < clauses.size(); ++i) {
        if (clauses[i] != 0) continue;
        trial.addClause(clauses.data() + start, i - start);
        start = i + 1;
    }
    const Answer found = trial.solve();
    takeCounters(trial);
    reportedStable_ = trial.reportedStable_;
    if (found != kUnknown) writeHeldSteps(held);
    if (found == kSatisfiable) {
        model_ = std::move(trial.model_);
        return kSatisfiable;
    }
    if (found == kUnsatisfiable) return kUnsatisfiable;
    if (trial.unknown_ == UnknownReason::Interrupted && !heldTooLong) {
        unknown_ = UnknownReason::Interrupted;
    }
    return kUnknown;
}

void ModernSolver::writeHeldSteps(const std::vector<int>& held) {
    for (std::size_t i = 0; i < held.size();) {
        const int* lits = held.data() + i + 1;
        std::size_t size = 0;
        while (lits[size] != 0) ++size;
        if (held[i] == kHeldLemma) {
            proof->addLemma(lits, size);
        } else {
            proof->deleteClause(lits);
        }
        i += size + 2;
    }
}

void ModernSolver::takeCounters(const ModernSolver& other) {
    decisions = other.decisions;
    conflicts = other.conflicts;
    restarts = other.restarts;
    propagations = other.propagations;
    learnedLiteralsTotal = other.learnedLiteralsTotal;
    shrunkLiterals = other.shrunkLiterals;
}

// Before the first solve nothing is learned and nothing is decided: the
// store holds the given clauses under the root units.
void ModernSolver::simplifyFormula() {
    const auto start = std::chrono::steady_clock::now();
    resimplify(kSimplifyEffort, simplification, ablation.steps);
    simplified = true;
    simplificationSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Moves the clauses after the first `words` words down to the arena's start
// and gives the room they leave back.  Offsets change: only for a store
// about to be released.
void ModernSolver::dropArenaPrefix(std::size_t words) {
    std::memmove(arena_, arena_ + words, (arenaUsed_ - words) * sizeof(std::uint32_t));
    arenaUsed_ -= words;
    garbageWords_ = 0;
    // Kept as it is when it cannot shrink (a block never moves for that).
    void* shrunk =
        arenaReallocator(arena_, std::max<std::size_t>(arenaUsed_, 1) * sizeof(std::uint32_t));
    if (shrunk == nullptr) return;
    arena_ = static_cast<std::uint32_t*>(shrunk);
    arenaCapacity_ = std::max<std::size_t>(arenaUsed_, 1);
}

// Frees the arena and the watch lists, the lists of every literal too (they
// are a tenth of the peak on formulas of many variables and short clauses);
// the clauses are gone.
void ModernSolver::releaseStore() {
    std::vector<std::vector<Watch>>().swap(watches_);
    std::vector<std::vector<Watch>>().swap(binaryWatches_);
    std::free(arena_);
    arena_ = nullptr;
    arenaCapacity_ = 0;
    arenaUsed_ = 0;
    garbageWords_ = 0;
}

// At the root every assigned literal is a unit and no reason is followed
// again, so the simplified formula replaces the store whole.  A learned
// clause travels with its flags and use stamp in the tag.
void ModernSolver::resimplify(long long effort, simplify::Counts& counts,
                              const simplify::Steps& steps, std::size_t eliminationGrowth) {
    simplify::Simplifier simplifier(maxVar_, proof, effort, steps);
    simplifier.allowEliminationGrowth(eliminationGrowth);
    simplifier.tagTernaryResolvents(ternaryResolventTag(2), ternaryResolventTag(3));
    for (unsigned v = 1; v <= maxVar_; ++v) {
        if (frozen_[v]) simplifier.freeze(v);
    }
    for (Lit lit : assumed_) simplifier.freeze(variableOf(lit));
    if (incremental) simplifier.keepRemovedInProof();
    for (Lit lit : trail_) simplifier.addClause(&lit, 1);
    // The clauses go over a part at a time, and the arena gives back each
    // part once it is copied, so that the store and the simplifier never
    // hold the formula twice (that would double the peak on large ones).
    const std::size_t part = std::max<std::size_t>(arenaUsed_ / 8, std::size_t(1) << 16);
    while (arenaUsed_ > 0) {
        std::size_t ref = 0;
        for (; ref < arenaUsed_ && ref < part; ref += kHeaderWords + arena_[ref]) {
            const ClauseRef r = ClauseRef(ref);
            if (isGarbage(r)) continue;
            if (isLearned(r)) {
                const std::uint64_t tag = (std::uint64_t(flagsOf(r)) << 32) | lastUsedOf(r);
                simplifier.addRedundantClause(literalsOf(r), sizeOf(r), tag);
            } else {
                simplifier.addClause(literalsOf(r), sizeOf(r));
            }
        }
        dropArenaPrefix(ref);
    }
    releaseStore();
    simplifier.run();
    watches_.resize(values_.size());
    if (!ablation.sharedWatch) binaryWatches_.resize(values_.size());

    for (Lit lit : trail_) values_[lit] = values_[lit ^ 1] = 0;
    trail_.clear();
    propagated_ = 0;
    tierCounts_[0] = tierCounts_[1] = tierCounts_[2] = 0;
    learnedLiterals_ = 0;
    if (simplifier.refuted()) {
        refute();
    } else {
        for (Lit lit : simplifier.units()) assign(lit, kNoReason);
        // Taken in one piece: grown clause by clause, the arena would be
        // copied while the simplifier still holds most of the formula.
        std::size_t clauses = 0, literals = 0;
        simplifier.countClauses(clauses, literals);
        reserveArena(clauses * kHeaderWords + literals, started_);
        simplifier.handOverClauses(
            [&](const Lit* lits, std::size_t size) { storeClause(lits, size, false, 0); },
            [&](const Lit* lits, std::size_t size, std::uint64_t tag) {
                const std::uint32_t flags = std::uint32_t(tag >> 32);
                const unsigned glue = std::min<unsigned>(flags >> kGlueShift, unsigned(size));
                const ClauseRef ref = storeClause(lits, size, true, glue);
                flagsOf(ref) |= flags & kVivifiedFlag;
                lastUsedOf(ref) = std::uint32_t(tag);
            });
        for (unsigned v = 1; v <= maxVar_; ++v) removed_[v] |= simplifier.removed(v);
        reconstruction_.append(std::move(simplifier.reconstruction()));
    }
    rootAssignedAtSimplify_ = trail_.size();
    counts = simplifier.counts();
}

// ---------------------------------------------------------------------------
// Inprocessing

void ModernSolver::addLearnedClause(const int* lits, std::size_t size, unsigned glue) {
    std::vector<Lit> clause;
    for (std::size_t i = 0; i < size; ++i) {
        declareVariables(variableOf(toLit(lits[i])));
        clause.push_back(toLit(lits[i]));
    }
    storeClause(clause.data(), clause.size(), true, glue);
}

std::uint64_t ModernSolver::ternaryResolventTag(unsigned size) const {
    const std::uint32_t flags = kLearnedFlag | (std::uint32_t(size) << kGlueShift);
    return (std::uint64_t(flags) << 32) | std::uint32_t(conflicts);
}

ModernSolver::Round ModernSolver::vivifyNow(long long effort) {
    Round round;
    if (refuted_) return round;
    if (propagate() != kNoReason) {
        refute();
        return round;
    }
    vivifyLearned(effort, round);
    return round;
}

std::vector<int> ModernSolver::storedLiterals(bool learned) const {
    std::vector<int> clauses;
    for (Lit lit : trail_) clauses.insert(clauses.end(), {toDimacs(lit), 0});
    for (std::size_t ref = 0; ref < arenaUsed_; ref += kHeaderWords + arena_[ref]) {
        const ClauseRef r = ClauseRef(ref);
        if (isGarbage(r) || isLearned(r) != learned) continue;
        const Lit* c = literalsOf(r);
        for (std::uint32_t k = 0; k < sizeOf(r); ++k) clauses.push_back(toDimacs(c[k]));
        clauses.push_back(0);
    }
    return clauses;
}

std::vector<std::vector<int>> ModernSolver::storedClauses(bool learned) const {
    std::vector<std::vector<int>> clauses(1);
    for (int lit : storedLiterals(learned)) {
        if (lit != 0) {
            clauses.back().push_back(lit);
        } else {
            clauses.emplace_back();
        }
    }
    clauses.pop_back();
    return clauses;
}

bool ModernSolver::inprocessDue() const {
    // On the incremental path only the first solve simplifies, for now:
    // variables removed during a later search would have to come back with
    // the clauses of the next solve, like those removed before the first.
    return simplify && inprocess && ablation.inprocess && !incremental && assumed_.empty() &&
           decisionLevel() == 0 && conflicts >= nextInprocess_;
}

void ModernSolver::inprocessRound() {
    // The modes share the search's own propagation work: ticks spent here
    // would end a phase without a conflict in it.
    const long long searchTicks = ticks_;
    inprocessRoundSteps();
    ticks_ = searchTicks;
    ticksAtRound_ = ticks_;
}

// On random formulas a try rarely shortens its clause, on structured ones
// often: the budget follows the share of tries that paid.
void ModernSolver::adjustVivifyBudget(const Round& round) {
    if (round.vivifyTried == 0) return;
    if (round.vivified * kVivifyFewPerTries < round.vivifyTried) {
        vivifyHalvings_ = std::min(vivifyHalvings_ + 1, kMaxVivifyHalvings);
    } else if (vivifyHalvings_ > 0 && round.vivified * kVivifyManyPerTries >= round.vivifyTried) {
        --vivifyHalvings_;
    }
}

bool ModernSolver::Backoff::due() {
    if (skip == 0) return true;
    --skip;
    return false;
}

void ModernSolver::Backoff::settle(bool found) {
    if (found) {
        interval = 1;
        return;
    }
    skip = interval;
    interval = std::min<long long>(2 * interval, 64);
}

simplify::Steps ModernSolver::stepsDue() {
    simplify::Steps steps = ablation.steps;
    steps.probing = steps.probing && backoffs_[kProbe].due();
    steps.equivalences = steps.equivalences && backoffs_[kEquiv].due();
    steps.subsumption = steps.subsumption && backoffs_[kSubsume].due();
    steps.elimination = steps.elimination && backoffs_[kEliminate].due();
    steps.ternary = ablation.ternary && backoffs_[kTernary].due();
    return steps;
}

// Strengthening counts as a find of subsumption, as does a promotion: both
// change the formula the search sees.
void ModernSolver::settleBackoffs(const Round& round, const simplify::Steps& ran) {
    const simplify::Counts& c = round.counts;
    if (ran.probing) backoffs_[kProbe].settle(c.failedLiterals > 0);
    if (ran.equivalences) backoffs_[kEquiv].settle(c.substituted > 0);
    if (ran.subsumption) backoffs_[kSubsume].settle(c.subsumed + c.strengthened + c.promoted > 0);
    if (ran.ternary) backoffs_[kTernary].settle(c.ternaryResolvents > 0);
    if (ran.elimination) {
        if (c.eliminated == 0 && eliminationGrowth_ < kMaxEliminationGrowth) {
            eliminationGrowth_ = eliminationGrowth_ == 0 ? 1 : 2 * eliminationGrowth_;
        } else {
            backoffs_[kEliminate].settle(c.eliminated > 0);
        }
    }
}

void ModernSolver::inprocessRoundSteps() {
    const auto start = std::chrono::steady_clock::now();
    Round round;
    round.conflicts = conflicts;
    const long long since = propagations - propagationsAtRound_;
    if (vivify && ablation.vivify && backoffs_[kVivify].due()) {
        const long long share = ((ticks_ - ticksAtRound_) / kVivifyShare) >> vivifyHalvings_;
        round.vivifyRan = true;
        vivifyLearned(std::max(kMinRoundEffort, share), round);
        backoffs_[kVivify].settle(round.vivified > 0);
        adjustVivifyBudget(round);
    }
    round.vivifySeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const simplify::Steps steps = stepsDue();
    // With every step resting, the store is not rebuilt either: that alone
    // costs a pass over every clause and reorders the watch lists.
    const bool anyStep = steps.probing || steps.equivalences || steps.subsumption ||
                         steps.elimination || steps.ternary;
    if (!refuted_ && anyStep) {
        resimplify(std::min(kSimplifyEffort, std::max(kMinRoundEffort, since / kResimplifyShare)),
                   round.counts, steps, eliminationGrowth_);
        round.ran = steps;
        settleBackoffs(round, steps);
    }
    propagationsAtRound_ = propagations;
    inprocessInterval_ += inprocessStep;
    nextInprocess_ = conflicts + inprocessInterval_;
    round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++rounds;
    roundSeconds += round.seconds;
    if (onRound) onRound(round);
}

// The literals that occur most among the candidates are tried first: they
// are the likeliest to be implied by the others.
void ModernSolver::vivifyLearned(long long effort, Round& round) {
    std::vector<ClauseRef> candidates;
    for (std::size_t ref = 0; ref < arenaUsed_; ref += kHeaderWords + arena_[ref]) {
        const ClauseRef r = ClauseRef(ref);
        if (!isLearned(r) || isGarbage(r) || glueOf(r) > kTier2Glue) continue;
        if (flagsOf(r) & kVivifiedFlag) continue;
        candidates.push_back(r);
    }
    if (candidates.empty()) return;
    std::vector<std::uint32_t> occurrences(values_.size(), 0);
    for (ClauseRef r : candidates) {
        const Lit* c = literalsOf(r);
        for (std::uint32_t k = 0; k < sizeOf(r); ++k) ++occurrences[c[k]];
    }
    // A total order: low glue first, then short, then by position.
    std::sort(candidates.begin(), candidates.end(), [&](ClauseRef a, ClauseRef b) {
        if (glueOf(a) != glueOf(b)) return glueOf(a) < glueOf(b);
        if (sizeOf(a) != sizeOf(b)) return sizeOf(a) < sizeOf(b);
        return a < b;
    });
    // Backtracking saves phases; the tries must not leave theirs.
    const std::vector<std::uint8_t> phases = phases_;
    const long long stop = ticks_ + effort;
    for (ClauseRef r : candidates) {
        if (ticks_ >= stop || refuted_) break;
        vivifyClause(r, occurrences, round);
    }
    phases_ = phases;
    collectGarbage();
}

void ModernSolver::vivifyClause(ClauseRef ref, const std::vector<std::uint32_t>& occurrences,
                                Round& round) {
    const std::uint32_t size = sizeOf(ref);
    const Lit* c = literalsOf(ref);
    for (std::uint32_t k = 0; k < size; ++k) {
        if (values_[c[k]] > 0) return;
    }
    ++round.vivifyTried;
    flagsOf(ref) |= kVivifiedFlag;
    vivifyLits_.assign(c, c + size);
    std::sort(vivifyLits_.begin(), vivifyLits_.end(), [&](Lit a, Lit b) {
        if (occurrences[a] != occurrences[b]) return occurrences[a] > occurrences[b];
        return a < b;
    });
    // kept: the decided literals, then the one found true, if any.  A
    // literal found false (at the root or by the decisions) is dropped.
    std::vector<Lit> kept;
    for (Lit lit : vivifyLits_) {
        const std::int8_t value = valueOf(lit);
        if (value < 0) continue;
        kept.push_back(lit);
        if (value > 0) break;
        newDecisionLevel();
        assign(lit ^ 1, kNoReason);
        if (propagateIgnoring<true>(ref) != kNoReason) break;
    }
    backtrack(0);
    if (kept.size() == size) return;
    ++round.vivified;
    round.vivifiedLiterals += (long long)(size - kept.size());
    if (proof != nullptr) {
        dimacsScratch_.clear();
        for (Lit lit : kept) dimacsScratch_.push_back(toDimacs(lit));
        proof->addLemma(dimacsScratch_.data(), dimacsScratch_.size());
    }
    const bool learned = isLearned(ref);
    const unsigned glue = std::min<unsigned>(glueOf(ref), unsigned(kept.size()));
    const std::uint32_t stamp = lastUsedOf(ref);
    markGarbage(ref);
    if (kept.size() == 1) {
        assign(kept[0], kNoReason);
        if (propagate() != kNoReason) refute();
        return;
    }
    // Kept literals were free at the root: any two may be watched.
    const ClauseRef fresh = storeClause(kept.data(), kept.size(), learned, learned ? glue : 0);
    flagsOf(fresh) |= kVivifiedFlag;
    lastUsedOf(fresh) = stamp;
}

// ---------------------------------------------------------------------------
// Clauses learned elsewhere

bool ModernSolver::importDue() const {
    return onImport && !writesProof() && conflicts >= nextImport_;
}

void ModernSolver::importClauses() {
    nextImport_ = conflicts + kImportInterval;
    imports_.clear();
    onImport(imports_);
    for (std::size_t start = 0, i = 0; i < imports_.size() && !refuted_; ++i) {
        if (imports_[i] != 0) continue;
        importClause(imports_.data() + start, i - start);
        start = i + 1;
    }
}

void ModernSolver::importClause(const int* lits, std::size_t size) {
    std::vector<Lit> free;
    bool usable = true;
    for (std::size_t i = 0; i < size && usable; ++i) {
        if (lits[i] == 0 || lits[i] == INT_MIN) return;
        const Lit lit = toLit(lits[i]);
        const unsigned v = variableOf(lit);
        // A variable this solver never heard of holds no clause: a clause
        // over it says nothing the formula needs.
        if (v > maxVar_ || removed_[v] || valueOf(lit) > 0)
            usable = false;
        else if (valueOf(lit) == 0)
            free.push_back(lit);
    }
    if (!usable) return;
    std::sort(free.begin(), free.end());
    for (std::size_t i = 1; i < free.size(); ++i) {
        if (free[i] == free[i - 1] || variableOf(free[i]) == variableOf(free[i - 1])) return;
    }
    ++importedClauses;
    if (free.empty()) {
        refute();
    } else if (free.size() == 1) {
        assign(free[0], kNoReason);
    } else {
        // Its glue is unknown here: counted as its length, it stays among
        // the learned clauses by how it is used from now on.
        storeClause(free.data(), free.size(), true, unsigned(free.size()));
    }
}

// ---------------------------------------------------------------------------
// Walks

bool ModernSolver::walkDue() const {
    return walk && ablation.walk && mode_ == Mode::Stable && assumed_.empty() &&
           conflicts >= nextWalk_;
}

void ModernSolver::walkForPhases() {
    const auto start = std::chrono::steady_clock::now();
    const long long effort = std::max(kMinWalkEffort, (ticks_ - ticksAtWalk_) / kWalkShare);
    ticksAtWalk_ = ticks_;
    nextWalk_ = conflicts + walkInterval_;
    walkInterval_ += kWalkStep;

    // The clauses under the root assignment: those it satisfies left out,
    // its false literals dropped.
    Walker walker(maxVar_);
    std::vector<Lit> free;
    for (std::size_t ref = 0; ref < arenaUsed_; ref += kHeaderWords + arena_[ref]) {
        const ClauseRef r = ClauseRef(ref);
        if (isGarbage(r) || isLearned(r)) continue;
        const Lit* c = literalsOf(r);
        free.clear();
        bool satisfied = false;
        for (std::uint32_t k = 0; k < sizeOf(r) && !satisfied; ++k) {
            satisfied = valueOf(c[k]) > 0;
            if (valueOf(c[k]) == 0) free.push_back(c[k]);
        }
        if (!satisfied && !free.empty()) walker.addClause(free.data(), free.size());
    }
    const Walker::Result result = walker.run(phases_, effort, walkRandom_);
    const std::vector<std::uint8_t>& best = walker.best();
    // A walk that found nothing better leaves the phases, the target ones
    // included, as they are.
    if (result.bestUnsatisfied < result.initialUnsatisfied) {
        for (unsigned v = 1; v <= maxVar_; ++v) {
            if (values_[2 * v] != 0 || removed_[v]) continue;
            phases_[v] = best[v];
            targets_[v] = best[v];
        }
    }

    WalkReport report;
    report.conflicts = conflicts;
    report.clauses = (long long)walker.clauseCount();
    report.flips = result.flips;
    report.initialUnsatisfied = result.initialUnsatisfied;
    report.bestUnsatisfied = result.bestUnsatisfied;
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (onWalk) onWalk(report);
}

ModernSolver::Answer ModernSolver::search() {
    // A search that starts in another mode than the last report names (the
    // search after a try, say) starts with a mode switch.
    if (onProgress && (mode_ == Mode::Stable) != reportedStable_) reportProgress(true);
    for (;;) {
        const ClauseRef conflict = propagate();
        if (conflict != kNoReason) {
            ++conflicts;
            if (decisionLevel() == 0) {
                refute();
                return kUnsatisfiable;
            }
            learnFromConflict(conflict);
            if (onProgress && conflicts % kProgressInterval == 0) reportProgress(false);
            if (stopAfterConflict()) return kUnknown;
            continue;
        }
        // A walk and an import need the root: the restart before them goes
        // all the way.
        if (restartDue()) restart(ablation.trailReuse && !walkDue() && !importDue());
        if (decisionLevel() == 0 && importDue()) {
            importClauses();
            if (refuted_) return kUnsatisfiable;
            continue;  // the units it assigned are propagated first
        }
        if (modeSwitchDue() && ablation.focused && ablation.stable && !stableOnly) switchMode();
        if (decisionLevel() == 0 && walkDue()) walkForPhases();
        if (inprocessDue()) {
            inprocessRound();
            if (refuted_) return kUnsatisfiable;
            continue;
        }
        if (conflicts >= nextReduce_) reduce();
        if (stopBeforeDecision()) return kUnknown;

        Lit next = kNoLit;
        while (decisionLevel() < assumed_.size()) {
            const Lit a = assumed_[decisionLevel()];
            if (valueOf(a) > 0) {
                newDecisionLevel();  // already implied: an empty level
            } else if (valueOf(a) < 0) {
                analyzeFinal(a);
                return kUnsatisfiable;
            } else {
                next = a;
                break;
            }
        }
        if (next == kNoLit) {
            next = pickBranch();
            if (next == kNoLit) return kSatisfiable;
        }
        ++decisions;
        newDecisionLevel();
        assign(next, kNoReason);
    }
}

ModernSolver::Answer ModernSolver::solve() {
    answer_ = kUnknown;
    unknown_ = UnknownReason::None;
    failed_.clear();
    model_.clear();
    assumed_.clear();
    for (int lit : assumptions_) assumed_.push_back(toLit(lit));
    assumptions_.clear();
    Answer found = kUnknown;
    if (trialDue()) {
        found = tryFormula();
        if (found == kUnsatisfiable) refute();
        if (found == kUnknown && unknown_ != UnknownReason::None) return answer_ = kUnknown;
    }
    if (!started_) startSchedules();
    if (found == kUnknown && simplify && !started_ && !refuted_) {
        simplifyFormula();
        givenChecked_ = given_.size();  // the clauses it simplified
        if (simplifiedTrialDue()) {
            found = trySimplified();
            if (found == kUnsatisfiable) refute();
            if (found == kUnknown && unknown_ != UnknownReason::None) {
                // Simplified once: the next solve searches.
                started_ = true;
                return answer_ = kUnknown;
            }
        }
    }
    restoreNamedVariables();
    started_ = true;
    if (refuted_) return answer_ = kUnsatisfiable;

    if (found == kUnknown) {
        found = search();
        if (found == kSatisfiable) {
            model_.assign(std::size_t(maxVar_) + 1, 0);
            for (unsigned v = 1; v <= maxVar_; ++v) model_[v] = valueOf(2 * v) > 0;
            reconstruction_.extend(model_);
        }
    }
    if (found == kSatisfiable) {
        if (!modelSatisfiesAll()) {
            model_.clear();
            found = kUnknown;
            unknown_ = UnknownReason::ModelCheckFailed;
        }
    }
    if (found == kUnsatisfiable) std::sort(failed_.begin(), failed_.end());
    backtrack(0);
    return answer_ = found;
}

int ModernSolver::value(int lit) const {
    if (answer_ != kSatisfiable || lit == 0 || lit == INT_MIN) return 0;
    const unsigned v = variableOf(toLit(lit));
    if (v >= model_.size()) return lit > 0 ? -lit : lit;
    return (model_[v] != 0) == (lit > 0) ? lit : -lit;
}

bool ModernSolver::failed(int lit) const {
    return answer_ == kUnsatisfiable && std::binary_search(failed_.begin(), failed_.end(), lit);
}

std::string ModernSolver::statisticsLine() const {
    char line[128];
    std::snprintf(line, sizeof line, "c %lld decisions, %lld conflicts, %lld restarts", decisions,
                  conflicts, restarts);
    return line;
}

std::vector<int> ModernSolver::activeVariables(std::size_t count) const {
    std::vector<unsigned> free;
    for (unsigned v = 1; v <= maxVar_ && v < activity_.size(); ++v) {
        const bool atRoot = values_[2 * v] != 0 && levels_[v] == 0;
        if (!atRoot && !(v < removed_.size() && removed_[v])) free.push_back(v);
    }
    const std::size_t keep = std::min(count, free.size());
    std::partial_sort(
        free.begin(), free.begin() + long(keep), free.end(), [this](unsigned a, unsigned b) {
            return activity_[a] > activity_[b] || (activity_[a] == activity_[b] && a < b);
        });
    return std::vector<int>(free.begin(), free.begin() + long(keep));
}

}  // namespace modern
}  // namespace brelmox
