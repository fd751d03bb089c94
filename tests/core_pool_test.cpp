// Storing learned clauses in the literal pool: the layout of a stored clause,
// its watches, opening new blocks when the current one is full, the halving
// retries under memory pressure and the failure that ends the run.

#include <brelmox/Errors.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/CoreFixture.h"
#include "support/Run.h"

namespace {

using Lits = std::vector<int>;
using Watchers = std::vector<int*>;

// A pool-block allocator for the managers given to install().  Requests up
// to `limitBytes` are served by malloc, larger ones fail; every request is
// recorded.
class BlockAllocatorScope {
  public:
    explicit BlockAllocatorScope(std::size_t limitBytes = ~std::size_t(0)) {
        limit_ = limitBytes;
        requests_.clear();
    }
    static void install(CnfManager& m) { m.blockAllocator = &allocate; }
    static void setLimit(std::size_t limitBytes) { limit_ = limitBytes; }
    static const std::vector<std::size_t>& requests() { return requests_; }

  private:
    static void* allocate(std::size_t bytes) {
        requests_.push_back(bytes);
        return bytes <= limit_ ? std::malloc(bytes) : nullptr;
    }
    static inline std::size_t limit_;
    static inline std::vector<std::size_t> requests_;
};

void store(CnfManager& m, const Lits& clauseLits) {
    m.clauseLits = clauseLits;
    m.addClause();
}

// Watch lists of the literals of variables 1..varCount.
std::vector<Watchers> allWatches(const CnfManager& m) {
    std::vector<Watchers> result;
    for (unsigned v = 1; v <= m.varCount; ++v)
        for (int k = 0; k < 2; ++k) result.push_back(m.litWatches[2 * v + k]);
    return result;
}

std::size_t watchIndex(int lit) {
    return 2 * (variableOf(lit) - 1) + polarity(lit);
}

// 35 clauses of three literals (140 ints in the pool) and 20 of two:
// a first block of 2 * (105 + 40 + 55) = 400 ints.
std::string formulaWithBlockOf400(int varCount) {
    std::vector<std::vector<int>> clauses(35, {1, 2, 3});
    clauses.insert(clauses.end(), 20, {4, 5});
    return dimacs(varCount, clauses);
}

TEST(LearnedClauseStorage, ClausesAreStoredAssertingLiteralFirstBehindTheInputClauses) {
    // First block: 2 * (9 + 4) = 26 ints, 4 of them taken by (1 2 3).
    auto m = buildManager(9, {{1, 2, 3}, {4, 5}, {6, 7}, {8, 9}});
    ASSERT_EQ(m->litPoolCapacity, 26u);
    ASSERT_EQ(m->inputPoolSize, 4u);
    int* block = m->litPool;

    struct Case {
        Lits clauseLits;
        Lits stored;
        int watchedFirst, watchedSecond;  // 0: not watched
    };
    const std::vector<Case> table = {
        {{-4}, {-4, 0}, 0, 0},
        {{5, -6}, {-6, 5, 0}, -6, 5},
        {{-1, 2, -3, 7, -8, 9}, {9, -1, 2, -3, 7, -8, 0}, 9, -1},
    };
    unsigned used = 4;
    std::vector<int*> learned;
    for (const Case& c : table) {
        SCOPED_TRACE(testing::PrintToString(c.clauseLits));
        std::vector<Watchers> watches = allWatches(*m);
        store(*m, c.clauseLits);
        EXPECT_EQ(m->lastLearned, block + used);
        EXPECT_EQ(Lits(m->lastLearned, m->lastLearned + c.stored.size()), c.stored);
        used += c.stored.size();
        EXPECT_EQ(m->litPoolUsed, used);
        EXPECT_EQ(m->clauseLits, c.clauseLits);
        if (c.watchedFirst != 0) {
            learned.push_back(m->lastLearned);
            watches[watchIndex(c.watchedFirst)].push_back(m->lastLearned);
            watches[watchIndex(c.watchedSecond)].push_back(m->lastLearned);
        }
        EXPECT_EQ(m->learnedClauses, learned);
        EXPECT_EQ(allWatches(*m), watches);
    }
    EXPECT_EQ(m->poolBlocks.size(), 1u);
    EXPECT_EQ(m->litPool, block);
    EXPECT_EQ(Lits(block, block + 4), (Lits{1, 2, 3, 0}));
}

TEST(LearnedClauseStorage, ClauseThatDoesNotFitOpensABlockOfTwiceTheCapacity) {
    // First block: 2 * (3 + 1) = 8 ints, 4 of them free.
    struct Case {
        Lits clauseLits;
        bool newBlock;
    };
    const std::vector<Case> table = {
        {{-1, 2, 3}, false},    // 4 ints: fills the block exactly
        {{-1, 2, 3, 4}, true},  // 5 ints: one more than is left
    };
    for (const Case& c : table) {
        SCOPED_TRACE(testing::PrintToString(c.clauseLits));
        BlockAllocatorScope allocator;
        auto m = buildManager(12, {{1, 2, 3}});
        allocator.install(*m);
        ASSERT_EQ(m->litPoolCapacity, 8u);
        int* first = m->litPool;

        store(*m, c.clauseLits);
        unsigned size = c.clauseLits.size() + 1;
        if (c.newBlock) {
            EXPECT_EQ(allocator.requests(), std::vector<std::size_t>{16 * sizeof(int)});
            ASSERT_EQ(m->poolBlocks.size(), 2u);
            EXPECT_EQ(m->poolBlocks[0], first);
            EXPECT_EQ(m->litPool, m->poolBlocks[1]);
            EXPECT_EQ(m->litPoolCapacity, 16u);
            EXPECT_EQ(m->lastLearned, m->litPool);
            EXPECT_EQ(m->litPoolUsed, size);
        } else {
            EXPECT_TRUE(allocator.requests().empty());
            EXPECT_EQ(m->poolBlocks.size(), 1u);
            EXPECT_EQ(m->lastLearned, first + 4);
            EXPECT_EQ(m->litPoolUsed, m->litPoolCapacity);
        }
        int* stored = m->lastLearned;
        Lits content(stored, stored + size);

        // The next clause that does not fit opens another block; what was
        // stored before keeps its place and content.
        Lits big(std::max(m->litPoolCapacity - m->litPoolUsed, 1u));
        for (unsigned i = 0; i < big.size(); ++i) big[i] = int(i) + 1;
        store(*m, big);
        EXPECT_EQ(m->poolBlocks.size(), c.newBlock ? 3u : 2u);
        EXPECT_EQ(m->litPool, m->poolBlocks.back());
        EXPECT_EQ(m->lastLearned, m->litPool);
        EXPECT_EQ(m->litPoolCapacity, c.newBlock ? 32u : 16u);
        EXPECT_EQ(Lits(stored, stored + size), content);
        EXPECT_EQ(m->learnedClauses.front(), stored);
        EXPECT_EQ(Lits(first, first + 4), (Lits{1, 2, 3, 0}));
    }
}

TEST(LearnedClauseStorage, FailedGrowthIsRetriedWithHalvedCapacities) {
    struct Case {
        unsigned largestBlock;  // ints the allocator still serves
        std::vector<std::size_t> requestsInInts;
    };
    const std::vector<Case> table = {
        {800, {800}},
        {200, {800, 400, 200}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.largestBlock);
        BlockAllocatorScope allocator(c.largestBlock * sizeof(int));
        auto m = buildManager(formulaWithBlockOf400(5));
        allocator.install(*m);
        ASSERT_EQ(m->litPoolCapacity, 400u);
        ASSERT_EQ(m->inputPoolSize, 140u);
        m->litPoolUsed = m->litPoolCapacity;  // the first block is full

        store(*m, {-1, 2, 3});
        std::vector<std::size_t> bytes;
        for (std::size_t ints : c.requestsInInts) bytes.push_back(ints * sizeof(int));
        EXPECT_EQ(allocator.requests(), bytes);
        ASSERT_EQ(m->poolBlocks.size(), 2u);
        EXPECT_EQ(m->litPoolCapacity, c.largestBlock);
        EXPECT_EQ(m->lastLearned, m->litPool);
        EXPECT_EQ(Lits(m->litPool, m->litPool + 4), (Lits{3, -1, 2, 0}));
        EXPECT_EQ(m->litPoolUsed, 4u);

        // The next growth doubles the capacity that succeeded.
        allocator.setLimit(~std::size_t(0));
        m->litPoolUsed = m->litPoolCapacity;
        store(*m, {-1, 2, 3});
        EXPECT_EQ(allocator.requests().back(), 2 * c.largestBlock * sizeof(int));
        EXPECT_EQ(m->litPoolCapacity, 2 * c.largestBlock);
    }
}

TEST(LearnedClauseStorage, GrowthBeyondFourGigabytesIsNotWrappedToASmallRequest) {
    BlockAllocatorScope allocator(std::size_t(1) << 20);
    auto m = buildManager(formulaWithBlockOf400(5));
    allocator.install(*m);
    // A full block of 2^31 ints: doubling it gives 2^32 ints, which no 32-bit
    // count holds.  Whether that attempt reaches the allocator or counts as
    // failed at once, the requests that do reach it halve from 8 GiB down to
    // the 1 MiB that succeeds.
    m->litPoolCapacity = 1u << 31;
    m->litPoolUsed = 1u << 31;

    store(*m, {-1, 2, 3});
    const std::vector<std::size_t>& requests = allocator.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_GE(requests.front(), std::size_t(1) << 33);
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i], requests[i - 1] / 2) << "request " << i;
    EXPECT_EQ(requests.back(), std::size_t(1) << 20);
    EXPECT_EQ(m->litPoolCapacity, 1u << 18);
    EXPECT_EQ(m->litPool, m->poolBlocks.back());
    EXPECT_EQ(m->lastLearned, m->litPool);
    EXPECT_EQ(Lits(m->litPool, m->litPool + 4), (Lits{3, -1, 2, 0}));
}

TEST(LearnedClauseStorage, TwoLiteralLearnedClauseIsPropagatedThroughItsWatches) {
    const std::vector<std::vector<int>> clauses = {{1, 2, 3}};
    auto m = buildManager(3, clauses);
    store(*m, {-2, 1});
    int* learned = m->lastLearned;
    ASSERT_EQ(Lits(learned, learned + 3), (Lits{1, -2, 0}));

    ASSERT_TRUE(decide(*m, -1));
    EXPECT_EQ(stackLiterals(*m), (Lits{-1, -2, 3}));
    EXPECT_EQ(m->vars[2].reason, learned + 1);
    EXPECT_EQ(literals(learned), (Lits{-2, 1}));
    EXPECT_TRUE(satisfiesAll(*m, clauses));
    EXPECT_TRUE(m->isFalse(2));  // the learned clause (1 -2) holds too
}

// Stores `clauseLits` into a full first block with blocks above
// `largestBlockBytes` refused; returns the failure reported, which the
// manager survives: it is destroyed with every block it holds (the sanitizer
// build checks for leaks).
std::optional<OutOfMemory> failureOfStoreWithBlocksRefused(const std::string& text,
                                                           std::size_t largestBlockBytes,
                                                           const Lits& clauseLits) {
    BlockAllocatorScope allocator(largestBlockBytes);
    auto m = buildManager(text);
    allocator.install(*m);
    m->litPoolUsed = m->litPoolCapacity;
    try {
        store(*m, clauseLits);
    } catch (const OutOfMemory& failure) {
        EXPECT_EQ(m->poolBlocks.size(), 1u) << "a refused block is kept";
        return failure;
    }
    return std::nullopt;
}

TEST(LearnedClauseStorage, EveryAttemptFailingReportsTheLastAttemptAsOutOfMemory) {
    // Attempts of 800, 400, 200 and 100 ints; 100 is the first at or below
    // the 140 ints of the input clauses.  The driver prints "c unable to
    // allocate 400 bytes of memory" and "s UNKOWN" for it.
    auto failure = failureOfStoreWithBlocksRefused(formulaWithBlockOf400(5), 0, {-1, 2, 3});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), OutOfMemory::Kind::LearnedPool);
    EXPECT_EQ(failure->bytes(), 400u);
}

TEST(LearnedClauseStorage, BlockTooSmallForTheClauseCountsAsAFailedAllocation) {
    // Only the last attempt, 100 ints, succeeds; the clause needs 102.
    Lits clauseLits;
    for (int v = 1; v <= 101; ++v) clauseLits.push_back(v % 2 ? v : -v);
    auto failure =
        failureOfStoreWithBlocksRefused(formulaWithBlockOf400(120), 100 * sizeof(int), clauseLits);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), OutOfMemory::Kind::LearnedPool);
    EXPECT_EQ(failure->bytes(), 400u);
}

}  // namespace
