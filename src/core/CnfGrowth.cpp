// Growth of the clause database after loading, for incremental use: more
// variables, and clauses that arrive between solves.  Loading sizes every
// per-variable array once; here they are re-allocated, and the reasons that
// point into the moved stack are re-pointed.

#include <brelmox/Errors.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "core/CnfManager.h"

namespace brelmox {

namespace {

// Smallest block opened for incremental clauses, in ints.
constexpr std::uint64_t kMinimumBlock = 4096;

bool pointsInto(const int* p, const int* begin, const int* end) {
    return std::greater_equal<const int*>()(p, begin) && std::less<const int*>()(p, end);
}

}  // namespace

void CnfManager::growVariables(unsigned count) {
    if (count <= varCount) return;
    const std::size_t oldSlots = std::size_t(varCount) + 1;
    const std::size_t slots = std::size_t(count) + 1;

    // Allocate everything first, so that a failure leaves the state intact
    // (more empty watch lists change nothing).
    litWatches.resize(2 * slots);
    Variable* grownVars = new Variable[slots];
    auto* grownOrder = static_cast<unsigned*>(std::calloc(slots, sizeof(unsigned)));
    auto* grownPosition = static_cast<unsigned*>(std::calloc(slots, sizeof(unsigned)));
    auto* grownStack = static_cast<int*>(std::calloc(slots, sizeof(int)));
    auto* grownValues = static_cast<std::uint8_t*>(std::malloc(2 * slots - 1));
    if (!grownOrder || !grownPosition || !grownStack || !grownValues) {
        delete[] grownVars;
        std::free(grownOrder);
        std::free(grownPosition);
        std::free(grownStack);
        std::free(grownValues);
        throw OutOfMemory();
    }

    for (std::size_t v = 0; v < oldSlots; ++v) grownVars[v] = std::move(vars[v]);
    for (std::size_t v = oldSlots; v < slots; ++v) {
        grownVars[v].implications[0] = grownVars[v].implications[1] = emptyImplications;
    }
    // Root units loaded with the constructor have the old stack's bottom
    // slot as their empty reason.
    const int* oldStackEnd = stack + oldSlots;
    for (std::size_t v = 1; v < oldSlots; ++v) {
        int*& reason = grownVars[v].reason;
        if (reason != nullptr && pointsInto(reason, stack, oldStackEnd)) reason = emptyReason;
    }
    delete[] vars;
    vars = grownVars;

    std::memcpy(grownOrder, varOrder, oldSlots * sizeof(unsigned));
    std::memcpy(grownPosition, varPosition, oldSlots * sizeof(unsigned));
    std::free(varOrder);
    std::free(varPosition);
    varOrder = grownOrder;
    varPosition = grownPosition;

    const std::size_t used = std::size_t(stackTop - stack);
    std::memcpy(grownStack, stack, used * sizeof(int));
    std::free(stack);
    stack = grownStack;
    stackTop = stack + used;

    std::uint8_t* values = grownValues + count;
    std::memset(grownValues, kUnassigned, 2 * slots - 1);
    for (int v = 1; v <= int(varCount); ++v) {
        values[v] = litValue[v];
        values[-v] = litValue[-v];
    }
    std::free(litValue - varCount);
    litValue = values;
    varCount = count;
}

int* CnfManager::storeClause(const int* lits, std::size_t size) {
    reservePool(size + 1);
    int* clause = litPool + litPoolUsed;
    std::copy(lits, lits + size, clause);
    clause[size] = 0;
    litPoolUsed += unsigned(size + 1);
    return clause;
}

void CnfManager::reservePool(std::size_t ints) {
    // Learning doubles the current block when it is full and needs the new
    // block to hold the clause; a learned clause has at most one literal per
    // variable.
    const std::uint64_t learnedMax = std::uint64_t(varCount) + 1;
    const bool roomNow = std::uint64_t(litPoolUsed) + ints <= litPoolCapacity;
    if (roomNow && 2 * std::uint64_t(litPoolCapacity) >= learnedMax) return;

    std::uint64_t capacity = std::max({2 * std::uint64_t(litPoolCapacity), 2 * std::uint64_t(ints),
                                       2 * learnedMax, kMinimumBlock});
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    const unsigned long bytes = (unsigned long)(capacity * sizeof(int));
    if (capacity < ints || capacity < learnedMax)
        throw OutOfMemory(OutOfMemory::Kind::LearnedPool, bytes);
    void* block = blockAllocator(std::size_t(capacity) * sizeof(int));
    if (block == nullptr) throw OutOfMemory(OutOfMemory::Kind::LearnedPool, bytes);
    usePoolBlock(static_cast<int*>(block), capacity);
}

}  // namespace brelmox
