// Raising literal scores and moving variables forward in the score order:
// where a raised variable lands, the single swap, ties, the coarse and fine
// search on long orders, and the consistency of varOrder and varPosition.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "support/CoreFixture.h"

namespace {

using Order = std::vector<unsigned>;

// Variables 1..totals.size() at indices 0.. with the given totals.
void orderByIndex(CnfManager& m, const std::vector<unsigned>& totals) {
    Order order;
    // The totals need not fall along the order, and several cases below depend on that.
    for (unsigned j = 0; j < totals.size(); ++j) {
        order.push_back(j + 1);
        setTotal(m, j + 1, totals[j]);
    }
    setOrder(m, order);
}

// Each list is applied to a small order and compared with the exact order expected. In the first
// case variable 5 rises from 5 to 6, the last total ahead of it that is at least 6 is the 7 at
// index 1, so it lands at index 2 and trades places with variable 3, while variable 4 stays put.
TEST(VariableOrder, RaisedVariableMovesBehindTheLastAtLeastAsHighWithOneSwap) {
    struct Case {
        const char* name;
        std::vector<unsigned> totals;  // of variables 1, 2, ... at indices 0, 1, ...
        std::vector<int> lits;
        Order orderAfter;
    };
    const std::vector<Case> table = {
        {"raised to 6 over 5 5", {9, 7, 5, 5, 5}, {5}, {1, 2, 5, 4, 3}},
        {"tie with the predecessor", {9, 7, 5, 5, 4}, {5}, {1, 2, 3, 4, 5}},
        {"tie with the predecessor, smaller total ahead", {9, 3, 5, 4}, {4}, {1, 2, 3, 4}},
        {"raised twice, moved by the second", {9, 7, 5, 5, 4}, {-5, -5}, {1, 2, 5, 4, 3}},
        {"front variable only gains", {9, 7, 5}, {1, -1}, {1, 2, 3}},
        {"variable outside the order only gains", {9, 7, 5}, {8, -8}, {1, 2, 3}},
        {"empty list", {9, 7, 5}, {}, {1, 2, 3}},
        {"probes below index 0 skipped", {3, 3, 3, 3}, {4}, {4, 2, 3, 1}},
        {"two moves in one list", {9, 7, 5, 5, 5, 5}, {6, 5}, {1, 2, 6, 5, 4, 3}},
        {"totals compared unsigned", {0x7fffffffu, 0x7fffffffu}, {2}, {2, 1}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        auto m = buildManager("p cnf 8 0\n");
        orderByIndex(*m, c.totals);
        m->varOrderCursor = 2;
        std::map<int, unsigned> expectedScores;
        // Starting scores are read in a loop of their own because a literal may occur twice: for
        // {-5, -5} the second loop then adds 2, where a merged loop would reset the entry and
        // expect only 1.
        for (int lit : c.lits) expectedScores[lit] = scoreOf(*m, lit);
        for (int lit : c.lits) ++expectedScores[lit];

        std::vector<int> list = c.lits;
        // updateScores reads up to a 0, so the empty case passes a list holding just that
        // terminator.
        list.push_back(0);
        m->updateScores(list.data());
        EXPECT_EQ(orderPrefix(*m, c.totals.size()), c.orderAfter);
        EXPECT_TRUE(positionsConsistent(*m, c.totals.size()));
        // Variable 8 is in none of these orders, so its position must stay 0 even when its score
        // rises.
        EXPECT_EQ(m->varPosition[8], 0u);
        for (const auto& [lit, score] : expectedScores)
            EXPECT_EQ(scoreOf(*m, lit), score) << "literal " << lit;
        EXPECT_EQ(m->varOrderCursor, 2u);
    }
}

// From index 3000 the strides reach 1976 and 952, and the next would fall below 0. Probes of 512,
// 256, 128 and so on follow: 440, 184, 56, 24, 8, 0. With 440 blocked, the smaller probes go on
// from 952 through 696 down to 441; with 952 blocked, they start from 1976 and end at 953.
TEST(VariableOrder, LongOrderIsSearchedInStridesOf1024ThenByHalvingProbes) {
    // 3001 variables of total 10; variable 3001 at index 3000 is raised to 11.
    // A total of 100 at an index blocks the search there, as far as the
    // strides and probes look at that index at all.
    struct Case {
        const char* name;
        std::vector<unsigned> blockers;  // indices holding a total of 100
        unsigned landing;
    };
    const std::vector<Case> table = {
        {"nothing ahead is as high", {}, 0},
        {"a high total between the strides is not looked at", {2000}, 0},
        {"a probe that fails narrows the window", {2000, 440}, 441},
        {"a stride that fails ends the coarse search", {952}, 953},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        auto m = buildManager("p cnf 3001 0\n");
        std::vector<unsigned> totals(3001, 10);
        for (unsigned index : c.blockers) totals[index] = 100;
        orderByIndex(*m, totals);

        int list[] = {3001, 0};
        m->updateScores(list);
        Order expected(3001);
        for (unsigned j = 0; j < 3001; ++j) expected[j] = j + 1;
        // Variable j + 1 started at index j, so the displaced variable, landing + 1, must now be
        // at index 3000.
        std::swap(expected[c.landing], expected[3000]);
        EXPECT_EQ(m->varOrder[c.landing], 3001u);
        EXPECT_EQ(m->varOrder[3000], c.landing + 1);
        EXPECT_EQ(orderPrefix(*m, 3001), expected);
        EXPECT_TRUE(positionsConsistent(*m, 3001));
    }
}

TEST(VariableOrder, EveryMoveIsOneSwapWithASmallerTotalAndPositionsStayConsistent) {
    const unsigned size = 1500;
    auto m = buildManager("p cnf 1500 0\n");
    std::vector<unsigned> totals;
    // Neighbours differ by 2, so a variable's first raise leaves it below its predecessor, the
    // second ties and only a third can move it, if nothing else changes.
    for (unsigned j = 0; j < size; ++j) totals.push_back(2 * (size - j));
    orderByIndex(*m, totals);

    std::uint32_t seed = 12345;
    for (int step = 0; step < 4000; ++step) {
        // Unsigned arithmetic wraps modulo 2^32, so every run repeats the same sequence.
        // Multiplier and increment are both odd, so the lowest bit, which picks the sign below,
        // flips at each step.
        seed = seed * 1664525u + 1013904223u;
        // Favour variables deep in the order so that the strides are used.
        unsigned var = (seed >> 8) % size + 1;
        // This picks from variables 1301 to 1500, which start at index 1300 or later, leaving room
        // for a stride of 1024.
        if ((seed >> 4) % 3 != 0) var = size - (seed >> 12) % 200;
        int lit = (seed & 1) ? int(var) : -int(var);

        Order before = orderPrefix(*m, size);
        unsigned pos = m->varPosition[var];
        // Read before the update; the 0 used at the front is a placeholder that the pos == 0 test
        // below keeps from deciding anything.
        unsigned predecessorTotal = pos > 0 ? m->totalScore(before[pos - 1]) : 0;
        unsigned score = scoreOf(*m, lit);
        int list[] = {lit, 0};
        m->updateScores(list);

        ASSERT_EQ(scoreOf(*m, lit), score + 1) << "step " << step;
        unsigned total = m->totalScore(var);
        Order after = orderPrefix(*m, size);
        if (pos == 0 || total <= predecessorTotal) {
            ASSERT_EQ(after, before) << "step " << step;
        } else {
            unsigned landing = m->varPosition[var];
            ASSERT_LT(landing, pos) << "step " << step;
            unsigned displaced = before[landing];
            // Strictly smaller: changing places with an equal total would be an error. The
            // displaced variable was not raised, so its total is the same before and after.
            ASSERT_LT(m->totalScore(displaced), total) << "step " << step;
            // Applying the one expected swap to the old order and comparing all of it also catches
            // any other entry that moved.
            std::swap(before[landing], before[pos]);
            ASSERT_EQ(after, before) << "step " << step;
        }
        ASSERT_TRUE(positionsConsistent(*m, size)) << "step " << step;
    }
}

}  // namespace
