#include "core/CnfManager.h"

#include <brelmox/Errors.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cnf/Cnf.h"
#include "support/HugePages.h"
#include "support/Memory.h"

namespace brelmox {
namespace {

// Ints of an implication array besides its partners: the scratch slot, the
// owning literal and a 0 in front of them, the terminating 0 behind.
constexpr std::size_t kImplicationOverhead = 4;

}  // namespace

CnfManager::CnfManager(Cnf& cnf)
    : varCount(unsigned(cnf.varCount)),
      vars(nullptr),
      varOrder(nullptr),
      varPosition(nullptr),
      varOrderCursor(0),
      litPool(nullptr),
      litPoolUsed(0),
      inputPoolSize(0),
      litPoolCapacity(0),
      learnedCursor(-1),
      stack(nullptr),
      stackTop(nullptr),
      assertionLevel(0),
      decisionLevel(1),
      decisionCount(0),
      conflictCount(0),
      lastLearned(nullptr),
      implicationStore(nullptr),
      litValue(nullptr),
      contradictoryUnit(0),
      blockAllocator(std::malloc) {
    // The destructor does not run for a constructor that throws.
    try {
        build(cnf);
    } catch (...) {
        releaseMemory();
        throw;
    }
}

void CnfManager::build(Cnf& cnf) {
    const std::size_t slots = std::size_t(varCount) + 1;
    vars = new Variable[slots];
    litWatches.resize(2 * slots);
    adviseHugePages(vars, slots * sizeof(Variable));
    varOrder = static_cast<unsigned*>(checkedCalloc(slots, sizeof(unsigned)));
    varPosition = static_cast<unsigned*>(checkedCalloc(slots, sizeof(unsigned)));
    stack = static_cast<int*>(checkedCalloc(slots, sizeof(int)));
    litValue = static_cast<std::uint8_t*>(checkedMalloc(2 * slots - 1)) + varCount;
    std::memset(litValue - varCount, kUnassigned, 2 * slots - 1);

    // The bottom slot holds 0: the sentinel variable 0, unassigned at level 0.
    stack[0] = 0;
    stackTop = stack + 1;
    vars[0].level = 0;
    vars[0].value = kUnassigned;

    openFirstBlock(cnf);

    // Partner counts per literal, indexed [polarity][variable], so that every
    // implication array can be sized exactly before it is filled; and the
    // number of long input clauses each literal watches, so that the watch
    // lists are reserved once instead of growing clause by clause.
    std::vector<unsigned> partnerCount[2];
    partnerCount[0].assign(slots, 0);
    partnerCount[1].assign(slots, 0);
    countOccurrences(cnf, partnerCount);

    bool emptyClause = false;
    int* write = litPool;
    for (unsigned i = 0; i < cnf.clauseCount; ++i) {
        int* clause = cnf.clauses[i];
        if (clause[0] == 0) {
            emptyClause = true;
        } else if (clause[1] == 0) {
            if (!loadUnitClause(clause[0])) break;
        } else if (clause[2] == 0) {
            ++vars[variableOf(clause[0])].score[polarity(clause[0])];
            ++vars[variableOf(clause[1])].score[polarity(clause[1])];
        } else {
            int* stored = write;
            for (int* p = clause; *p != 0; ++p) {
                *write++ = *p;
                ++vars[variableOf(*p)].score[polarity(*p)];
            }
            *write++ = 0;
            watchClause(stored);
        }
    }
    litPoolUsed = inputPoolSize = unsigned(write - litPool);
    if (contradictoryUnit != 0) {
        undoToLevel(0);
        return;
    }

    buildImplicationArrays(cnf, partnerCount);

    if (emptyClause) {
        // An empty clause cannot be satisfied: the formula is refuted at
        // the root, as when the unit clauses propagate to a conflict.
        undoToLevel(0);
    } else {
        assertUnitClauses();
    }
}

// The first pool block: room for the input's long clauses and as many ints
// again for the learned clauses that follow them.
void CnfManager::openFirstBlock(const Cnf& cnf) {
    const std::uint64_t capacity =
        2 * (std::uint64_t(unsigned(cnf.literalCount)) + cnf.clauseCount);
    int* block = nullptr;
    if (capacity <= UINT32_MAX) {
        block = static_cast<int*>(std::calloc(std::size_t(capacity), sizeof(int)));
    }
    if (block == nullptr && capacity != 0) {
        throw OutOfMemory(OutOfMemory::Kind::InputPool, (unsigned long)(capacity * sizeof(int)));
    }
    usePoolBlock(block, capacity);
}

// Makes `block`, of `capacity` ints, the current pool block; it is freed
// when it cannot be listed for teardown.
void CnfManager::usePoolBlock(int* block, std::uint64_t capacity) {
    try {
        poolBlocks.push_back(block);
    } catch (...) {
        std::free(block);
        throw;
    }
    adviseHugePages(block, std::size_t(capacity) * sizeof(int));
    litPool = block;
    litPoolUsed = 0;
    litPoolCapacity = unsigned(capacity);
}

void CnfManager::countOccurrences(Cnf& cnf, std::vector<unsigned>* partnerCount) {
    std::vector<unsigned> watchCount[2];
    watchCount[0].assign(std::size_t(varCount) + 1, 0);
    watchCount[1].assign(std::size_t(varCount) + 1, 0);
    for (unsigned i = 0; i < cnf.clauseCount; ++i) {
        const int* clause = cnf.clauses[i];
        if (clause[0] == 0 || clause[1] == 0) continue;
        std::vector<unsigned>* count = clause[2] == 0 ? partnerCount : watchCount;
        ++count[polarity(clause[0])][variableOf(clause[0])];
        ++count[polarity(clause[1])][variableOf(clause[1])];
    }
    for (unsigned v = 1; v <= varCount; ++v) {
        for (int k = 0; k < 2; ++k) litWatches[2 * v + k].reserve(watchCount[k][v]);
    }
}

void CnfManager::watchClause(int* clause) {
    watchList(clause[0]).push_back(clause);
    watchList(clause[1]).push_back(clause);
}

// Returns false when `lit` contradicts an earlier unit clause.
bool CnfManager::loadUnitClause(int lit) {
    Variable& var = vars[variableOf(lit)];
    if (var.value == kUnassigned) {
        *stackTop++ = lit;
        assign(lit, stack);  // stack slot 0 holds 0: an empty reason list
    } else if (!isTrue(lit)) {
        contradictoryUnit = lit;
        return false;
    }
    return true;
}

void CnfManager::buildImplicationArrays(Cnf& cnf, std::vector<unsigned>* partnerCount) {
    std::size_t total = 0;
    for (unsigned v = 1; v <= varCount; ++v)
        total += partnerCount[0][v] + partnerCount[1][v] + 2 * kImplicationOverhead;
    if (total == 0) return;
    implicationStore = static_cast<int*>(checkedCalloc(total, sizeof(int)));
    adviseHugePages(implicationStore, total * sizeof(int));

    // Lay the arrays out one after the other; partnerCount becomes the fill
    // position of each array.
    int* next = implicationStore;
    for (unsigned v = 1; v <= varCount; ++v) {
        for (int k = 0; k < 2; ++k) {
            int* array = next;
            array[1] = k ? int(v) : -int(v);
            vars[v].implications[k] = array;
            next += partnerCount[k][v] + kImplicationOverhead;
            partnerCount[k][v] = 3;
        }
    }
    for (unsigned i = 0; i < cnf.clauseCount; ++i) {
        int* clause = cnf.clauses[i];
        if (clause[0] == 0 || clause[1] == 0 || clause[2] != 0) continue;
        int a = clause[0], b = clause[1];
        vars[variableOf(a)].implications[polarity(a)][partnerCount[polarity(a)][variableOf(a)]++] =
            b;
        vars[variableOf(b)].implications[polarity(b)][partnerCount[polarity(b)][variableOf(b)]++] =
            a;
    }
}

CnfManager::~CnfManager() {
    releaseMemory();
}

void CnfManager::releaseMemory() {
    for (int* block : poolBlocks) std::free(block);
    std::free(stack);
    std::free(implicationStore);
    std::free(varOrder);
    std::free(varPosition);
    if (litValue != nullptr) std::free(litValue - varCount);
    delete[] vars;
}

// ---------------------------------------------------------------------------
// Undoing assignments

void CnfManager::undoTopAssignment() {
    unsigned v = variableOf(*--stackTop);
    unassign(v);
    keepCursorBefore(v);
}

void CnfManager::undoToLevel(unsigned level) {
    // The bottom slot (variable 0, level 0) ends the walk.
    while (vars[variableOf(stackTop[-1])].level > level) undoTopAssignment();
    decisionLevel = level;
}

// ---------------------------------------------------------------------------
// Unit propagation

bool CnfManager::assertUnitClauses() {
    int* slot = stackTop - 1;
    if (*slot == 0) return true;
    for (;;) {
        // Swap the unit literal in `slot` to the top of the stack, where
        // assertLiteral writes it again and starts a fresh queue with it.
        int unit = *slot;
        --stackTop;
        *slot = *stackTop;
        if (!assertLiteral(unit, stack)) break;
        --slot;
        if (*slot == 0) return true;
    }
    undoToLevel(decisionLevel - 1);
    return false;
}

// The assignment stack doubles as the propagation queue: the literals from
// stackTop up to queueEnd are assigned but not yet propagated.
bool CnfManager::assertLiteral(int lit, int* reason) {
    int* queueEnd = stackTop;
    *queueEnd++ = lit;
    assign(lit, reason);

    while (stackTop < queueEnd) {
        const int falseLit = -*stackTop++;
#ifdef BRELMOX_COUNT_WORK
        ++propagationCount;
#endif
        // Two-literal clauses (falseLit or p): every partner p must be true.
        int* implications = vars[variableOf(falseLit)].implications[polarity(falseLit)];
        for (int* p = implications + 3;; ++p) {
            const int partner = *p;
            const std::uint8_t value = litValue[partner];
            if (value == kUnassigned) {
                if (partner == 0) break;  // the terminator reads as unassigned
                *queueEnd++ = partner;
                assign(partner, implications + 1);
            } else if (value == kFalse) {
                ++conflictCount;
                stackTop = queueEnd;
                implications[0] = partner;  // conflict list {partner, falseLit}
                learnClause(implications);
                return false;
            }
        }

        if (!propagateWatches(watchList(falseLit), falseLit, queueEnd)) return false;
    }
    return true;
}

// How far ahead of the walk the clauses are loaded: one cache miss costs as
// much as several dismissed entries.  8 measured best (4, 12 and 16 were up
// to 7% slower on uf250/uuf250/hole9, min of 3 runs each).
constexpr std::size_t kPrefetchDistance = 8;

// Pool clauses watching falseLit, walked by index; nothing is added to this
// list while it is walked, so its storage stays put, and its size is set
// back from n when the walk stops.  Returns false on a conflict.
//
// The plain walk plus two tricks: the clauses of later entries are loaded
// ahead, and the other watch is found by XOR instead of a branch.  Together
// with huge pages for the pool, bench/run_bench.py --ab against the plain
// walk on perf/ and the 20 slowest quick/ instances: CPU 0.60 in total,
// geometric mean 0.65.  Keeping a copy of the other watch in each entry was
// slower (1.5-1.9x: the copies are kept in step by up to three random
// stores per move), and so was a dense XOR table by clause index (1.2-1.5x).
// So was a blocker literal in each entry, proven current without copies by
// per-literal times of the last walk and of the last move off the list:
// 61% of the visits then skip the clause, yet it was 1.19x slower on 12
// quick/perf instances, the 16-byte entries alone 1.11x (the clauses are
// already loaded ahead, so only the extra work and branches remain).
bool CnfManager::propagateWatches(std::vector<int*>& watches, int falseLit, int*& queueEnd) {
    int** clauses = watches.data();
    std::size_t n = watches.size();
    std::size_t i = 0;
    // A local copy: the calls in the loop would make the compiler reload it.
    const std::uint8_t* value = litValue;
    while (i < n) {
        // Nearly every visit is a cache miss on the clause: start it early.
        if (i + kPrefetchDistance < n) __builtin_prefetch(clauses[i + kPrefetchDistance]);
#ifdef BRELMOX_COUNT_WORK
        ++watchVisitCount;
#endif
        int* clause = clauses[i];
        // One of positions 0 and 1 holds falseLit: XOR leaves the other.
        const int other = clause[0] ^ clause[1] ^ falseLit;
        if (value[other] == kTrue) {
            ++i;
            continue;
        }
        const int falseWatch = clause[0] == falseLit ? 0 : 1;
        int* candidate = clause + 2;
        while (value[*candidate] == kFalse) ++candidate;  // stops at the 0 at the latest
        if (*candidate != 0) {
            // Watch the candidate instead; the last entry moves into this
            // slot and is examined next.
            const int replacement = *candidate;
            --n;
            clauses[i] = clauses[n];
            // The entry that the next move brings here: its clause is not
            // covered by the look-ahead (without this line: 3-29% slower on
            // uf225/uf250/uuf200).
            if (n > 0) __builtin_prefetch(clauses[n - 1]);
            watchList(replacement).push_back(clause);
            clause[falseWatch] = replacement;
            *candidate = falseLit;
            continue;
        }
        if (value[other] == kFalse) {
            watches.resize(n);
            ++conflictCount;
            stackTop = queueEnd;
            learnClause(clause);
            return false;
        }
        // Unit: the implied literal goes to position 0, in front of its reason.
        *queueEnd++ = other;
        assign(other, clause + 1);
        if (falseWatch == 0) {
            clause[0] = other;
            clause[1] = falseLit;
        }
        ++i;
    }
    watches.resize(n);
    return true;
}

// ---------------------------------------------------------------------------
// Conflict analysis

void CnfManager::learnClause(int* conflict) {
    if (decisionLevel == 1) {
        assertionLevel = 0;
        return;
    }
    updateScores(conflict);
    clauseLits.clear();
    lowLevelLits.clear();

    unsigned open = 0;  // marked current-level variables still on the stack
    for (int* p = conflict; *p != 0; ++p) noteConflictLiteral(*p, open);

    // Walk down to the first unique implication point, unassigning as we go.
    int uip;
    for (;;) {
        uip = *--stackTop;
        const unsigned v = variableOf(uip);
        Variable& var = vars[v];
        unassign(v);
        if (!var.seen) {
            keepCursorBefore(v);
            continue;
        }
        var.seen = 0;
        if (var.reason != nullptr) {
            bumpScore(uip);
            updateScores(var.reason);
        }
        // The bump may have moved v forward; it is unassigned now, so the
        // cursor must not stay behind its new position.
        keepCursorBefore(v);
        if (--open == 0) break;
        for (int* p = var.reason; *p != 0; ++p) {
            if (!vars[variableOf(*p)].seen) noteConflictLiteral(*p, open);
        }
    }

    // Keep the lower-level literals whose reason is not made of lower-level
    // literals of this conflict.  Each literal that raises the highest level
    // goes to the front, ahead of those that raised it before.
    assertionLevel = 1;
    raisingLits.clear();
    for (int lit : lowLevelLits) {
        const Variable& var = vars[variableOf(lit)];
        if (var.reason != nullptr && allMarked(var.reason)) continue;
        if (var.level > assertionLevel) {
            assertionLevel = var.level;
            raisingLits.push_back(lit);
        } else {
            clauseLits.push_back(lit);
        }
    }
    clauseLits.insert(clauseLits.begin(), raisingLits.rbegin(), raisingLits.rend());
    for (int lit : lowLevelLits) vars[variableOf(lit)].seen = 0;

    clauseLits.push_back(-uip);
    addClause();
}

void CnfManager::noteConflictLiteral(int lit, unsigned& open) {
    Variable& var = vars[variableOf(lit)];
    if (var.level == 1) return;  // root-level literals never enter a learned clause
    if (var.level >= decisionLevel) {
        ++open;
    } else {
        lowLevelLits.push_back(lit);
    }
    var.seen = 1;
}

bool CnfManager::allMarked(const int* lits) const {
    for (; *lits != 0; ++lits) {
        if (!vars[variableOf(*lits)].seen) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Learned clause storage

void CnfManager::addClause() {
    const std::size_t n = clauseLits.size();
    if (std::uint64_t(litPoolUsed) + n + 1 > litPoolCapacity) openPoolBlock(n + 1);

    lastLearned = litPool + litPoolUsed;
    lastLearned[0] = clauseLits.back();
    if (n == 1) {
        lastLearned[1] = 0;
        litPoolUsed += 2;
        return;
    }
    learnedClauses.push_back(lastLearned);
    lastLearned[1] = clauseLits.front();
    watchClause(lastLearned);
    int* write = lastLearned + 2;
    for (std::size_t i = 1; i + 1 < n; ++i) *write++ = clauseLits[i];
    *write = 0;
    litPoolUsed += unsigned(n + 1);
}

static int* tryAllocateBlock(void* (*allocator)(std::size_t), std::uint64_t capacity) {
    if (capacity == 0 || capacity > UINT32_MAX) return nullptr;
    return static_cast<int*>(allocator(std::size_t(capacity) * sizeof(int)));
}

void CnfManager::openPoolBlock(std::size_t needed) {
    // Double the capacity; under memory pressure halve the request again
    // until an allocation succeeds or it drops to the input's size.
    std::uint64_t capacity = std::uint64_t(litPoolCapacity) * 2;
    int* block = tryAllocateBlock(blockAllocator, capacity);
    while (block == nullptr && capacity > inputPoolSize) {
        capacity >>= 1;
        block = tryAllocateBlock(blockAllocator, capacity);
    }
    if (block == nullptr || capacity < needed) {
        // A block too small for the clause is as useless as none: clauses
        // never span blocks.
        std::free(block);
        throw OutOfMemory(OutOfMemory::Kind::LearnedPool, (unsigned long)(capacity * sizeof(int)));
    }
    usePoolBlock(block, capacity);
}

// ---------------------------------------------------------------------------
// Variable scores and order

void CnfManager::updateScores(int* lits) {
    for (; *lits != 0; ++lits) bumpScore(*lits);
}

void CnfManager::bumpScore(int lit) {
    const unsigned v = variableOf(lit);
    ++vars[v].score[polarity(lit)];
    const unsigned pos = varPosition[v];
    if (pos == 0) return;  // at the front, or not ordered at all
    const unsigned total = totalScore(v);
    if (total <= totalScore(varOrder[pos - 1])) return;

    // Coarse search in strides of 1024, then ten probes within the stride
    // for the lowest index whose total is smaller.
    long i = long(pos) - 1024;
    while (i >= 0 && totalScore(varOrder[i]) < total) i -= 1024;
    i += 1024;
    for (long d = 512; d >= 1; d >>= 1) {
        if (i - d >= 0 && totalScore(varOrder[i - d]) < total) i -= d;
    }

    // One swap instead of shifting the entries in between.
    const unsigned displaced = varOrder[i];
    varOrder[pos] = displaced;
    varPosition[displaced] = pos;
    varOrder[i] = v;
    varPosition[v] = unsigned(i);
}

}  // namespace brelmox
