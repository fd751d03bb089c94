// Unit propagation: the order in which implication arrays and watch lists are
// scanned, how watches move, the reasons recorded, what a conflict leaves
// behind, and the propagation of the unit clauses at the root.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "support/CoreFixture.h"

namespace {

using Lits = std::vector<int>;
using Watchers = std::vector<int*>;

TEST(Propagation, LiteralWithNothingToPropagateIsTheOnlyNewStackEntry) {
    auto m = buildManager(3, {{1, 2, 3}, {1, -2}});
    ASSERT_EQ(stackTopSlot(*m), 1);

    EXPECT_TRUE(decide(*m, 1));
    EXPECT_EQ(stackLiterals(*m), Lits{1});
    EXPECT_EQ(stackTopSlot(*m), 2);
    EXPECT_EQ(m->vars[1].value, kTrue);
    EXPECT_EQ(m->vars[1].level, 2u);
    EXPECT_EQ(m->vars[1].reason, nullptr);

    // The reason is stored as given; a negative literal makes the value false.
    int reason[] = {1, 0};
    EXPECT_TRUE(m->assertLiteral(-3, reason));
    EXPECT_EQ(stackLiterals(*m), (Lits{1, -3}));
    EXPECT_EQ(m->vars[3].value, kFalse);
    EXPECT_EQ(m->vars[3].level, 2u);
    EXPECT_EQ(m->vars[3].reason, reason);
    EXPECT_EQ(m->vars[2].value, kUnassigned);
    EXPECT_EQ(m->conflictCount, 0);
}

TEST(Propagation, ImplicationArraysAreScannedBeforeWatchListsAndLiteralsInQueueOrder) {
    // K = (-1 5 -2) is watched by -1 and 5.  Because the partners 2 and 3 of
    // -1 are assigned before K is looked at, K is already unit when 1 is taken.
    auto m = buildManager(6, {{-1, 2}, {-1, 3}, {-1, 5, -2}, {-2, 6}});
    int* k = inputClause(*m, 0);

    ASSERT_TRUE(decide(*m, 1));
    EXPECT_EQ(stackLiterals(*m), (Lits{1, 2, 3, 5, 6}));
    for (unsigned v : {1, 2, 3, 5, 6}) EXPECT_EQ(m->vars[v].level, 2u) << "variable " << v;
    EXPECT_EQ(m->vars[4].value, kUnassigned);

    EXPECT_EQ(m->vars[2].reason, implicationArray(*m, -1) + 1);
    EXPECT_EQ(m->vars[3].reason, implicationArray(*m, -1) + 1);
    EXPECT_EQ(literals(m->vars[2].reason), Lits{-1});
    EXPECT_EQ(m->vars[6].reason, implicationArray(*m, -2) + 1);
    EXPECT_EQ(m->vars[5].reason, k + 1);
    EXPECT_EQ(literals(k), (Lits{5, -1, -2}));
    EXPECT_EQ(watchList(*m, -1), Watchers{k});
    EXPECT_EQ(watchList(*m, 5), Watchers{k});
    EXPECT_TRUE(watchList(*m, -2).empty());
}

TEST(Propagation, UnitPoolClauseStaysWatchedWithTheImpliedLiteralInFront) {
    // -1 is watched at position 0 of A, at position 1 of B; the other watch of
    // C is already true.
    auto m = buildManager(9, {{-1, 2, 9}, {3, -1, 9}, {-1, 4, 5}});
    int* a = inputClause(*m, 0);
    int* b = inputClause(*m, 1);
    int* c = inputClause(*m, 2);
    ASSERT_TRUE(m->assertLiteral(-9, nullptr));
    ASSERT_TRUE(m->assertLiteral(4, nullptr));

    ASSERT_TRUE(decide(*m, 1));
    EXPECT_EQ(stackLiterals(*m), (Lits{-9, 4, 1, 2, 3}));
    EXPECT_EQ(literals(a), (Lits{2, -1, 9}));
    EXPECT_EQ(literals(b), (Lits{3, -1, 9}));
    EXPECT_EQ(literals(c), (Lits{-1, 4, 5}));
    EXPECT_EQ(m->vars[2].reason, a + 1);
    EXPECT_EQ(m->vars[3].reason, b + 1);
    EXPECT_EQ(watchList(*m, -1), (Watchers{a, b, c}));
    EXPECT_EQ(watchList(*m, 2), Watchers{a});
    EXPECT_EQ(watchList(*m, 3), Watchers{b});
    EXPECT_EQ(watchList(*m, 4), Watchers{c});
    EXPECT_TRUE(watchList(*m, 5).empty());
    EXPECT_EQ(m->vars[5].value, kUnassigned);
}

TEST(Propagation, WatcherThatMovesAwayIsReplacedByTheLastEntryWhichIsExaminedNext) {
    // Watch list of -1: A, B, C.  A moves to 3, C takes its place and becomes
    // unit before B does.
    auto m = buildManager(11, {{-1, 2, 3}, {-1, 4, 9}, {-1, 5, 9}, {-6, 7, 8}, {-6, 10, 11}});
    int* a = inputClause(*m, 0);
    int* b = inputClause(*m, 1);
    int* c = inputClause(*m, 2);
    int* d = inputClause(*m, 3);
    int* e = inputClause(*m, 4);
    ASSERT_TRUE(m->assertLiteral(-9, nullptr));

    ASSERT_TRUE(decide(*m, 1));
    EXPECT_EQ(stackLiterals(*m), (Lits{-9, 1, 5, 4}));
    EXPECT_EQ(watchList(*m, -1), (Watchers{c, b}));
    EXPECT_EQ(literals(a), (Lits{3, 2, -1}));
    EXPECT_EQ(watchList(*m, 3), Watchers{a});
    EXPECT_EQ(watchList(*m, 2), Watchers{a});
    EXPECT_EQ(literals(b), (Lits{4, -1, 9}));
    EXPECT_EQ(literals(c), (Lits{5, -1, 9}));

    // Every watcher of -6 moves away: the list ends empty, none is skipped.
    ASSERT_TRUE(decide(*m, 6));
    EXPECT_EQ(stackLiterals(*m), (Lits{-9, 1, 5, 4, 6}));
    EXPECT_TRUE(watchList(*m, -6).empty());
    EXPECT_EQ(literals(d), (Lits{8, 7, -6}));
    EXPECT_EQ(literals(e), (Lits{11, 10, -6}));
    EXPECT_EQ(watchList(*m, 8), Watchers{d});
    EXPECT_EQ(watchList(*m, 11), Watchers{e});
    EXPECT_EQ(watchList(*m, 7), Watchers{d});
    EXPECT_EQ(watchList(*m, 10), Watchers{e});
}

TEST(Propagation, ClauseWatchedAfterConstructionIsPropagatedLikeAnInputClause) {
    // Clauses added after the formula is loaded (by a caller that stores them
    // in the pool's spare room) become watched through watchClause alone.
    auto m = buildManager(6, {{1, 2, 3}});
    int* k = m->litPool + m->litPoolUsed;
    const int stored[] = {-1, 4, 5, 0};
    std::copy(std::begin(stored), std::end(stored), k);
    m->litPoolUsed += 4;
    m->watchClause(k);
    EXPECT_EQ(watchList(*m, -1).back(), k);
    EXPECT_EQ(watchList(*m, 4).back(), k);

    // -4 moves the watch from 4 to 5; deciding 1 then makes the clause unit.
    ASSERT_TRUE(m->assertLiteral(-4, nullptr));
    EXPECT_EQ(literals(k), (Lits{-1, 5, 4}));
    EXPECT_TRUE(watchList(*m, 4).empty());
    EXPECT_EQ(watchList(*m, 5), Watchers{k});
    ASSERT_TRUE(decide(*m, 1));
    EXPECT_EQ(stackLiterals(*m), (Lits{-4, 1, 5}));
    EXPECT_EQ(literals(k), (Lits{5, -1, 4}));
    EXPECT_EQ(m->vars[5].reason, k + 1);
}

TEST(Propagation, FalsePartnerEndsPropagationAndIsWrittenIntoTheScratchSlot) {
    // Taking 3 queues 2 and 1; taking 2 passes the true partner 5, queues 8
    // and meets the false partner -1 of the clause (-2 -1).
    auto m = buildManager(8, {{-3, 2}, {-3, 1}, {-2, 5}, {-2, 8}, {-2, -1}, {-2, 6}, {-8, 7}});
    ASSERT_TRUE(m->assertLiteral(5, nullptr));
    int* array = implicationArray(*m, -2);
    array[0] = 99;
    m->assertionLevel = 7;

    EXPECT_FALSE(m->assertLiteral(3, nullptr));
    EXPECT_EQ(m->conflictCount, 1);
    EXPECT_EQ(array[0], -1);
    EXPECT_EQ(literals(array), (Lits{-1, -2}));
    // The queued literals 1 and 8 stay assigned below stackTop, unpropagated.
    EXPECT_EQ(stackLiterals(*m), (Lits{5, 3, 2, 1, 8}));
    EXPECT_EQ(m->vars[7].value, kUnassigned);
    EXPECT_EQ(m->vars[6].value, kUnassigned);
    // At the root, analysis only reports unsatisfiability.
    EXPECT_EQ(m->assertionLevel, 0u);
}

TEST(Propagation, FalsifiedPoolClauseEndsPropagationWithQueuedLiteralsStillAssigned) {
    auto m = buildManager(6, {{-1, -4}, {-1, -5}, {-1, 4, 5}, {4, 6}});
    int* k = inputClause(*m, 0);

    EXPECT_FALSE(m->assertLiteral(1, nullptr));
    EXPECT_EQ(m->conflictCount, 1);
    EXPECT_EQ(stackLiterals(*m), (Lits{1, -4, -5}));
    EXPECT_EQ(m->vars[6].value, kUnassigned);
    EXPECT_EQ(literals(k), (Lits{-1, 4, 5}));
    EXPECT_EQ(watchList(*m, -1), Watchers{k});
    EXPECT_EQ(watchList(*m, 4), Watchers{k});
    EXPECT_TRUE(watchList(*m, 5).empty());
    EXPECT_EQ(m->assertionLevel, 0u);
}

TEST(Propagation, UnitClausesArePropagatedLastFirstEachSwappedToTheTopOfTheStack) {
    const std::vector<std::vector<int>> clauses = {{1}, {2}, {3}, {-3, 4}, {-1, 5}, {-2, -4, 6}};
    auto m = buildManager(6, clauses);
    int* k = inputClause(*m, 0);

    ASSERT_EQ(m->decisionLevel, 1u);
    EXPECT_EQ(stackLiterals(*m), (Lits{6, 4, 3, 2, 1, 5}));
    for (unsigned v = 1; v <= 6; ++v) {
        EXPECT_EQ(m->vars[v].value, kTrue) << "variable " << v;
        EXPECT_EQ(m->vars[v].level, 1u) << "variable " << v;
    }
    for (unsigned unit : {1, 2, 3}) {
        ASSERT_NE(m->vars[unit].reason, nullptr) << "unit " << unit;
        EXPECT_EQ(*m->vars[unit].reason, 0) << "unit " << unit;
    }
    EXPECT_EQ(m->vars[4].reason, implicationArray(*m, -3) + 1);
    EXPECT_EQ(m->vars[5].reason, implicationArray(*m, -1) + 1);
    EXPECT_EQ(m->vars[6].reason, k + 1);
    EXPECT_EQ(literals(k), (Lits{6, -2, -4}));
    EXPECT_EQ(m->conflictCount, 0);
    EXPECT_TRUE(satisfiesAll(*m, clauses));
}

TEST(Propagation, AssertingUnitClausesWithoutUnitClausesChangesNothing) {
    auto m = buildManager(3, {{1, 2, 3}, {-1, 2}});
    int* k = inputClause(*m, 0);
    EXPECT_TRUE(m->assertUnitClauses());
    EXPECT_EQ(stackTopSlot(*m), 1);
    EXPECT_EQ(m->decisionLevel, 1u);
    EXPECT_EQ(literals(k), (Lits{1, 2, 3}));
    EXPECT_EQ(watchList(*m, 1), Watchers{k});
    EXPECT_EQ(watchList(*m, 2), Watchers{k});
    for (unsigned v = 1; v <= 3; ++v) EXPECT_EQ(m->vars[v].value, kUnassigned);
}

void expectEverythingUndone(const CnfManager& m) {
    EXPECT_EQ(m.decisionLevel, 0u);
    EXPECT_EQ(m.conflictCount, 1);
    EXPECT_EQ(m.assertionLevel, 0u);
    EXPECT_EQ(stackTopSlot(m), 1);
    EXPECT_EQ(m.vars[1].value, kUnassigned);
    EXPECT_EQ(m.vars[2].value, kUnassigned);
    // Propagating -2 found (-1 2) false through the array of 2.
    EXPECT_EQ(implicationArray(m, 2)[0], -1);
}

TEST(Propagation, UnitClausesConflictingThroughAClauseUndoEveryAssignment) {
    // x and -y with (-x y): unsatisfiable.
    auto m = buildManager(2, {{1}, {-2}, {-1, 2}});
    expectEverythingUndone(*m);
}

TEST(Propagation, AssertUnitClausesReportsTheConflictOfUnitsPlacedOnTheStack) {
    auto m = buildManager(2, {{-1, 2}});
    // Place the units 1 and -2 as loading does: assigned at the root with an
    // empty reason, not yet propagated.
    int* bottom = stackBottom(*m);
    for (int unit : {1, -2}) {
        *m->stackTop++ = unit;
        m->assign(unit, bottom);  // at decisionLevel 1
    }
    EXPECT_FALSE(m->assertUnitClauses());
    expectEverythingUndone(*m);
}

}  // namespace
