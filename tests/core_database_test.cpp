// Building the clause database from a formula: the literal pool, watch lists,
// binary-implication arrays, occurrence scores, unit clauses on the stack,
// and the rule for taking assignments back.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/CoreFixture.h"
#include "support/Run.h"

namespace {

using Lits = std::vector<int>;

TEST(ClauseDatabase, LongClausesAreStoredInInputOrderAndWatchedByTheirFirstTwoLiterals) {
    auto m = buildManager(6, {{1, 2, 3}, {-1, 4}, {5}, {1, -2, 4, 6}, {2, 3, -6}});

    // The block is sized from every literal and clause of the formula, doubled: 2 * 18 = 36 slots
    // here. Only clauses of three or more literals are written to it, so the remaining slots stay
    // zero.
    ASSERT_EQ(m->poolBlocks.size(), 1u);
    int* block = m->poolBlocks[0];
    EXPECT_EQ(m->litPool, block);
    // 13 literals in 5 clauses.
    EXPECT_EQ(m->litPoolCapacity, 2u * (13 + 5));
    // This 13 is not the literal count above. It is the 10 literals of the three long clauses plus
    // a closing zero for each.
    EXPECT_EQ(m->inputPoolSize, 13u);
    EXPECT_EQ(m->litPoolUsed, 13u);
    EXPECT_EQ(Lits(block, block + 13), (Lits{1, 2, 3, 0, 1, -2, 4, 6, 0, 2, 3, -6, 0}));
    for (unsigned i = 13; i < m->litPoolCapacity; ++i) EXPECT_EQ(block[i], 0) << "slot " << i;

    // The names follow the input index. Clauses 1 and 2 take no pool space, so c3 starts right
    // after the four slots of c0, and c4 five slots later.
    int* c0 = block;
    int* c3 = block + 4;
    int* c4 = block + 9;
    struct Expected {
        int lit;
        std::vector<int*> watchers;
    };
    // A literal beyond the second position gets no watcher: 3 is listed for c4 but not for c0,
    // where it stands third. The two-literal clause (-1 4) leaves the lists of -1 and 4 empty, as
    // it lives in the implication arrays.
    const std::vector<Expected> table = {
        {1, {c0, c3}}, {-1, {}}, {2, {c0, c4}}, {-2, {c3}}, {3, {c4}}, {-3, {}},
        {4, {}},       {-4, {}}, {5, {}},       {-5, {}},   {6, {}},   {-6, {}},
    };
    for (const Expected& e : table)
        EXPECT_EQ(watchList(*m, e.lit), e.watchers) << "literal " << e.lit;

    EXPECT_EQ(m->decisionLevel, 1u);
    EXPECT_EQ(m->assertionLevel, 0u);
    EXPECT_EQ(m->conflictCount, 0);
    EXPECT_EQ(m->decisionCount, 0);
    EXPECT_EQ(m->learnedCursor, -1);
    EXPECT_EQ(m->lastLearned, nullptr);
    EXPECT_TRUE(m->learnedClauses.empty());
    EXPECT_TRUE(m->clauseLits.empty());
    EXPECT_TRUE(m->lowLevelLits.empty());
    EXPECT_EQ(m->varOrderCursor, 0u);
    // Building does not set up the decision order. Until something fills it, every position is 0,
    // which matters to undoing because the cursor is lowered to that position.
    for (unsigned v = 0; v <= m->varCount; ++v) {
        EXPECT_EQ(m->varOrder[v], 0u);
        EXPECT_EQ(m->varPosition[v], 0u);
    }
}

TEST(ClauseDatabase, ScoresStartAsOccurrencesInClausesOfTwoOrMoreLiterals) {
    auto m = buildManager(6, {{1, 2, 3}, {-1, 4}, {5}, {1, -2, 4, 6}, {2, 3, -6}, {5}});
    struct Expected {
        unsigned var, negative, positive;
    };
    // Variable 4 scores 2 from one two-literal and one long clause, so both kinds count alike.
    // Variable 5 stays at 0 although its unit clause is given twice.
    const std::vector<Expected> table = {
        {1, 1, 2}, {2, 1, 2}, {3, 0, 2}, {4, 0, 2}, {5, 0, 0}, {6, 1, 1},
    };
    for (const Expected& e : table) {
        EXPECT_EQ(m->vars[e.var].score[0], e.negative) << "variable " << e.var;
        EXPECT_EQ(m->vars[e.var].score[1], e.positive) << "variable " << e.var;
    }
}

TEST(ClauseDatabase, ImplicationArraysHoldScratchSlotOwnerAndPartnersInInputOrder) {
    // (1 2) is given twice; variable 4 occurs in no two-literal clause.
    auto m = buildManager(4, {{1, 2}, {1, -3}, {-1, 2}, {1, 2}, {2, 3, 4}});
    struct Expected {
        int lit;
        Lits array;  // all n + 4 slots
    };
    // The layout is a scratch slot, the owner, a zero, the n partners and a closing zero. Literal
    // 1 is in (1 2), (1 -3) and (1 2), so n is 3 and the array has 7 slots; the duplicate partner
    // is kept. A literal without partners still gets its 4 slots.
    const std::vector<Expected> table = {
        {1, {0, 1, 0, 2, -3, 2, 0}}, {-1, {0, -1, 0, 2, 0}}, {2, {0, 2, 0, 1, -1, 1, 0}},
        {-2, {0, -2, 0, 0}},         {3, {0, 3, 0, 0}},      {-3, {0, -3, 0, 1, 0}},
        {4, {0, 4, 0, 0}},           {-4, {0, -4, 0, 0}},
    };
    for (const Expected& e : table) {
        const int* array = implicationArray(*m, e.lit);
        ASSERT_NE(array, nullptr) << "literal " << e.lit;
        EXPECT_EQ(Lits(array, array + e.array.size()), e.array) << "literal " << e.lit;
    }
    // The duplicate clause counts twice in both scores.
    EXPECT_EQ(m->vars[1].score[1], 3u);
    EXPECT_EQ(m->vars[2].score[1], 4u);
    EXPECT_EQ(m->vars[1].score[0], 1u);
}

TEST(ClauseDatabase, UnitClausesAreFixedAtTheRootWithAnEmptyReason) {
    testing::internal::CaptureStdout();
    // The unit 3 is given twice; it implies 4 through (-3 4).
    auto m = buildManager(5, {{3}, {-2}, {-3, 4}, {3}, {1, 4, 5}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    ASSERT_EQ(m->decisionLevel, 1u);
    Lits stack = stackLiterals(*m);
    // Three entries, not four: the repeated unit 3 is not pushed a second time. The order on the
    // stack is left open, hence the searches below.
    EXPECT_EQ(stack.size(), 3u);
    for (int lit : {3, -2, 4}) {
        EXPECT_NE(std::find(stack.begin(), stack.end(), lit), stack.end()) << "literal " << lit;
        EXPECT_TRUE(m->isTrue(lit)) << "literal " << lit;
        EXPECT_EQ(m->vars[variableOf(lit)].level, 1u) << "literal " << lit;
    }
    for (int unit : {3, -2}) {
        // A reason is a zero-terminated list of the other literals of the implying clause. A unit
        // clause has none, so its reason points to a zero and is not null.
        const int* reason = m->vars[variableOf(unit)].reason;
        ASSERT_NE(reason, nullptr) << "unit " << unit;
        EXPECT_EQ(*reason, 0) << "unit " << unit;
    }
    // Slot 1 of the array of -3 holds -3 and slot 2 holds zero, so a pointer to slot 1 reads as
    // the reason (-3) of 4. The owner slot and the zero behind it must therefore stay intact while
    // such a reason is in use.
    EXPECT_EQ(m->vars[4].reason, implicationArray(*m, -3) + 1);
    EXPECT_EQ(m->vars[1].value, kUnassigned);
    EXPECT_EQ(m->vars[5].value, kUnassigned);
    // Unit clauses change no score.
    EXPECT_EQ(m->vars[2].score[0] + m->vars[2].score[1], 0u);
    EXPECT_EQ(m->vars[3].score[1], 0u);
    // The single occurrence of -3 in (-3 4) is counted; the two unit clauses 3 add nothing to the
    // positive score above.
    EXPECT_EQ(m->vars[3].score[0], 1u);
    EXPECT_EQ(m->conflictCount, 0);
}

TEST(ClauseDatabase, FormulasWithoutLongClausesLeaveThePoolEmpty) {
    struct Case {
        const char* text;
        unsigned capacity;
    };
    const std::vector<Case> table = {
        {"p cnf 3 2\n1 0\n2 -3 0\n", 2 * (3 + 2)},
        {"p cnf 3 0\n", 0},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.text);
        auto m = buildManager(c.text);
        EXPECT_EQ(m->decisionLevel, 1u);
        // One block is registered even when the formula has no clauses and the capacity is 0.
        EXPECT_EQ(m->poolBlocks.size(), 1u);
        EXPECT_EQ(m->litPoolCapacity, c.capacity);
        EXPECT_EQ(m->litPoolUsed, 0u);
        EXPECT_EQ(m->inputPoolSize, 0u);
        for (unsigned v = 1; v <= 3; ++v) {
            EXPECT_TRUE(watchList(*m, -int(v)).empty());
            EXPECT_TRUE(watchList(*m, int(v)).empty());
        }
    }
}

TEST(ClauseDatabase, EmptyClauseRefutesTheFormulaWithoutPropagatingTheUnitClauses) {
    // Wherever the empty clause stands, the other clauses are loaded and the
    // unit 1 is propagated neither into 2 nor into the watches of (-1 3 4).
    const std::vector<const char*> table = {
        "p cnf 4 4\n0\n1 0\n-1 2 0\n-1 3 4 0\n",
        "p cnf 4 4\n1 0\n-1 2 0\n-1 3 4 0\n0\n",
    };
    for (const char* text : table) {
        SCOPED_TRACE(text);
        auto m = buildManager(text);
        // Level 0 marks the formula as refuted, whereas a successful build ends at level 1.
        EXPECT_EQ(m->decisionLevel, 0u);
        EXPECT_EQ(m->vars[2].value, kUnassigned);
        const int* array = implicationArray(*m, -1);
        EXPECT_EQ(Lits(array, array + 5), (Lits{0, -1, 0, 2, 0}));
        // 6 literals in 4 clauses, the empty one included.
        EXPECT_EQ(m->litPoolCapacity, 2u * (6 + 4));
        EXPECT_EQ(m->inputPoolSize, 4u);
        EXPECT_EQ(Lits(m->litPool, m->litPool + 4), (Lits{-1, 3, 4, 0}));
        EXPECT_EQ(watchList(*m, -1), std::vector<int*>{m->litPool});
        EXPECT_EQ(watchList(*m, 3), std::vector<int*>{m->litPool});
        // Literal 4 is the only unwatched literal of (-1 3 4). Had 1 been propagated, -1 would be
        // false and the watch would have moved here.
        EXPECT_TRUE(watchList(*m, 4).empty());
        EXPECT_EQ(m->vars[1].score[0], 2u);
        EXPECT_EQ(m->vars[2].score[1], 1u);
    }
}

TEST(ClauseDatabase, UndoingTakesAssignmentsBackAndLowersTheCursor) {
    auto m = buildManager(5, {{-1, 2}, {-3, 4}, {1, 3, 5}});
    ASSERT_TRUE(decide(*m, 1));  // level 2: 1, 2
    ASSERT_TRUE(decide(*m, 3));  // level 3: 3, 4
    // The variables 1 to 4 get positions 0 to 3, and the cursor is then placed behind all of them,
    // as if every one had been passed over.
    setOrder(*m, {1, 2, 3, 4});
    m->varOrderCursor = 4;
    ASSERT_EQ(stackLiterals(*m), (Lits{1, 2, 3, 4}));
    int* reasonOf4 = m->vars[4].reason;

    m->undoToLevel(2);
    EXPECT_EQ(m->decisionLevel, 2u);
    EXPECT_EQ(stackLiterals(*m), (Lits{1, 2}));
    // Undoing 4 and 3 lowers the cursor to the smaller of their positions, 3 and 2. No unassigned
    // variable of the order may be left in front of the cursor.
    EXPECT_EQ(m->varOrderCursor, 2u);
    EXPECT_EQ(m->vars[3].value, kUnassigned);
    EXPECT_EQ(m->vars[4].value, kUnassigned);
    // Level and reason of an undone variable stay as they were.
    EXPECT_EQ(m->vars[4].level, 3u);
    // Because level and reason go stale, they mean something only while the variable has a value.
    EXPECT_EQ(m->vars[4].reason, reasonOf4);

    // This takes back only 2, at position 1. The level stays at 2 because its decision 1 is still
    // on the stack.
    m->undoTopAssignment();
    EXPECT_EQ(m->decisionLevel, 2u);
    EXPECT_EQ(stackLiterals(*m), (Lits{1}));
    EXPECT_EQ(m->varOrderCursor, 1u);

    // A variable outside the order has position 0: undoing it resets the cursor.
    ASSERT_TRUE(decide(*m, 5));
    m->varOrderCursor = 3;
    m->undoToLevel(2);
    EXPECT_EQ(m->varOrderCursor, 0u);
    EXPECT_EQ(stackLiterals(*m), (Lits{1}));

    // Undoing to level 0 stops at the sentinel.
    m->undoToLevel(0);
    EXPECT_EQ(m->decisionLevel, 0u);
    // Slot 0 holds the sentinel and the top is the next free slot, so 1 means an empty stack.
    EXPECT_EQ(stackTopSlot(*m), 1);
    EXPECT_EQ(m->vars[1].value, kUnassigned);
}

// The driver prints "c contradictory unit clauses -5, 5" and "s
// UNSATISFIABLE" for these, with exit code 20.
TEST(ClauseDatabase, ContradictoryUnitClausesRefuteTheFormula) {
    const std::vector<std::string> texts = {
        dimacs(5, {{5}, {1, 2}, {-5}}),
        "p cnf 5 3\n0\n5 0\n-5 0\n",        // the empty clause does not hide them
        dimacs(5, {{5}, {-5}, {1}, {-1}}),  // the first contradiction is the one named
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        auto m = buildManager(text);
        // The field keeps the literal that clashed with an earlier unit, sign included: -5 comes
        // after 5 in each text. In the last one the later clash of -1 with 1 does not overwrite
        // it.
        EXPECT_EQ(m->contradictoryUnit, -5);
        EXPECT_EQ(m->decisionLevel, 0u);
        // Not even the first unit, 5, is left on the stack after the refutation.
        EXPECT_EQ(stackTopSlot(*m), 1);
    }
}

}  // namespace
