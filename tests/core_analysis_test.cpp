// Conflict analysis: the walk down the stack to the first unique implication
// point, the one-step minimisation, the order of the learned clause, the
// assertion level, score raises and the decision cursor.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "support/CoreFixture.h"

namespace {

using Lits = std::vector<int>;

// Both scores of every variable.
std::vector<std::pair<unsigned, unsigned>> scores(const CnfManager& m) {
    std::vector<std::pair<unsigned, unsigned>> result;
    for (unsigned v = 0; v <= m.varCount; ++v)
        result.emplace_back(m.vars[v].score[0], m.vars[v].score[1]);
    return result;
}

// Expects every score to equal `before` plus the raises listed by literal.
void expectRaised(const CnfManager& m, const std::vector<std::pair<unsigned, unsigned>>& before,
                  const std::map<int, unsigned>& raises) {
    for (unsigned v = 1; v <= m.varCount; ++v) {
        unsigned negative = before[v].first, positive = before[v].second;
        auto n = raises.find(-int(v));
        auto p = raises.find(int(v));
        if (n != raises.end()) negative += n->second;
        if (p != raises.end()) positive += p->second;
        EXPECT_EQ(m.vars[v].score[0], negative) << "score of -" << v;
        EXPECT_EQ(m.vars[v].score[1], positive) << "score of " << v;
    }
}

TEST(ConflictAnalysis, RootLevelConflictOnlyReportsUnsatisfiability) {
    auto m = buildManager(4, {{1, 2, 3, 4}});
    ASSERT_TRUE(m->assertLiteral(-1, nullptr));
    ASSERT_TRUE(m->assertLiteral(-2, nullptr));
    auto before = scores(*m);
    Lits stack = stackLiterals(*m);
    int* top = m->stackTop;
    m->clauseLits = {42};
    m->lowLevelLits = {43};
    m->assertionLevel = 9;
    unsigned used = m->litPoolUsed;

    int conflict[] = {1, 2, 0};
    m->learnClause(conflict);
    EXPECT_EQ(m->assertionLevel, 0u);
    EXPECT_EQ(scores(*m), before);
    EXPECT_EQ(m->stackTop, top);
    EXPECT_EQ(stackLiterals(*m), stack);
    EXPECT_TRUE(m->isFalse(1));
    EXPECT_TRUE(m->isFalse(2));
    EXPECT_EQ(m->clauseLits, Lits{42});
    EXPECT_EQ(m->lowLevelLits, Lits{43});
    EXPECT_EQ(m->litPoolUsed, used);
    EXPECT_EQ(m->lastLearned, nullptr);
    EXPECT_TRUE(noMarks(*m));
}

TEST(ConflictAnalysis, SingleCurrentLevelLiteralAmongRootLiteralsIsLearnedAsAUnit) {
    // Root: 5.  Level 2: decision 1, implied 2, then 3 and 4.
    auto m = buildManager(5, {{5}, {-1, 2}, {-2, 3}, {-2, 4}});
    ASSERT_TRUE(decide(*m, 1));
    ASSERT_EQ(stackLiterals(*m), (Lits{5, 1, 2, 3, 4}));
    auto before = scores(*m);

    int conflict[] = {-2, -5, 0};
    m->learnClause(conflict);
    EXPECT_EQ(m->clauseLits, Lits{-2});
    EXPECT_TRUE(m->lowLevelLits.empty());
    EXPECT_EQ(m->assertionLevel, 1u);
    ASSERT_NE(m->lastLearned, nullptr);
    EXPECT_EQ(m->lastLearned, m->litPool);
    EXPECT_EQ(Lits(m->lastLearned, m->lastLearned + 2), (Lits{-2, 0}));
    EXPECT_TRUE(m->learnedClauses.empty());
    // The walk stopped at the slot of 2, the first unique implication point.
    EXPECT_EQ(stackTopSlot(*m), 3);
    for (unsigned v : {2, 3, 4}) EXPECT_EQ(m->vars[v].value, kUnassigned) << "variable " << v;
    EXPECT_TRUE(m->isTrue(1));
    EXPECT_TRUE(m->isTrue(5));
    // The conflict, then the implying clause (2 -1) of the point itself.
    expectRaised(*m, before, {{-2, 1}, {-5, 1}, {2, 1}, {-1, 1}});
    EXPECT_TRUE(noMarks(*m));
}

TEST(ConflictAnalysis, DecisionAsTheImplicationPointIsLearnedNegatedWithoutARaiseForIt) {
    auto m = buildManager(3, {{-1, 2}, {-1, 3}});
    ASSERT_TRUE(decide(*m, 1));
    auto before = scores(*m);

    int conflict[] = {-2, -3, 0};
    m->learnClause(conflict);
    EXPECT_EQ(m->clauseLits, Lits{-1});
    EXPECT_EQ(m->assertionLevel, 1u);
    EXPECT_EQ(Lits(m->lastLearned, m->lastLearned + 2), (Lits{-1, 0}));
    EXPECT_EQ(stackTopSlot(*m), 1);
    for (unsigned v : {1, 2, 3}) EXPECT_EQ(m->vars[v].value, kUnassigned) << "variable " << v;
    // (3 -1) and (2 -1) are raised; the decision 1 is not.
    expectRaised(*m, before, {{-2, 1}, {-3, 1}, {3, 1}, {2, 1}, {-1, 2}});
    EXPECT_TRUE(noMarks(*m));
}

TEST(ConflictAnalysis, HighestLevelLiteralGoesToTheFrontAndTheAssertingLiteralLast) {
    // Decisions 2, 3, 4, 5, 7 at levels 2 to 6; 5 implies 6 through
    // (-5 -9 6), whose reason holds the root literal -9.
    auto m = buildManager(9, {{9}, {-5, -9, 6}});
    for (int decision : {2, 3, 4, 5, 7}) ASSERT_TRUE(decide(*m, decision));
    ASSERT_EQ(stackLiterals(*m), (Lits{9, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(m->vars[6].level, 5u);
    auto before = scores(*m);

    // Met in the order p, q, r, s, t with levels 3, 2, 5, 5, 4, then 7.
    int conflict[] = {-3, -2, -5, -6, -4, -7, 0};
    m->learnClause(conflict);
    EXPECT_EQ(m->lowLevelLits, (Lits{-3, -2, -5, -6, -4}));
    EXPECT_EQ(m->clauseLits, (Lits{-5, -3, -2, -6, -4, -7}));
    EXPECT_EQ(m->assertionLevel, 5u);
    int* learned = m->lastLearned;
    EXPECT_EQ(Lits(learned, learned + 7), (Lits{-7, -5, -3, -2, -6, -4, 0}));
    ASSERT_FALSE(m->learnedClauses.empty());
    EXPECT_EQ(m->learnedClauses.back(), learned);
    EXPECT_EQ(watchList(*m, -7).back(), learned);
    EXPECT_EQ(watchList(*m, -5).back(), learned);
    EXPECT_EQ(stackTopSlot(*m), 7);
    EXPECT_EQ(m->vars[7].value, kUnassigned);
    EXPECT_TRUE(m->isTrue(6));
    expectRaised(*m, before, {{-3, 1}, {-2, 1}, {-5, 1}, {-6, 1}, {-4, 1}, {-7, 1}});
    EXPECT_TRUE(noMarks(*m));
}

TEST(ConflictAnalysis, MinimisationDropsLiteralsWhoseReasonLiesWithinTheConflict) {
    // Root: 9.  Level 2: decision 1, 2 by (-1 2).  Level 3: decision 3,
    // 4 by (-3 -9 4), 10 by (-3 -1 10), 11 by (-3 -2 11).  Level 4:
    // decision 5, 6 by (-5 -4 6).
    auto m = buildManager(11, {{9}, {-1, 2}, {-3, -9, 4}, {-3, -1, 10}, {-3, -2, 11}, {-5, -4, 6}});
    for (int decision : {1, 3, 5}) ASSERT_TRUE(decide(*m, decision));
    ASSERT_EQ(stackLiterals(*m), (Lits{9, 1, 2, 3, 4, 10, 11, 5, 6}));
    auto before = scores(*m);

    int conflict[] = {-2, -1, -6, -3, -10, -11, -5, 0};
    m->learnClause(conflict);
    // -4 is met in the reason of 6 during the walk.
    EXPECT_EQ(m->lowLevelLits, (Lits{-2, -1, -3, -10, -11, -4}));
    // Dropped: -2 (reason -1), -10 (reason -3 -1), -11 (reason -3 -2, with
    // -2 itself dropped).  Kept: the decisions -1 and -3, and -4, whose
    // reason holds the root literal -9.
    EXPECT_EQ(m->clauseLits, (Lits{-3, -1, -4, -5}));
    EXPECT_EQ(m->assertionLevel, 3u);
    int* learned = m->lastLearned;
    EXPECT_EQ(Lits(learned, learned + 5), (Lits{-5, -3, -1, -4, 0}));
    EXPECT_EQ(m->learnedClauses.back(), learned);
    EXPECT_EQ(watchList(*m, -5).back(), learned);
    EXPECT_EQ(watchList(*m, -3).back(), learned);
    EXPECT_EQ(stackTopSlot(*m), 8);
    EXPECT_EQ(m->vars[5].value, kUnassigned);
    EXPECT_EQ(m->vars[6].value, kUnassigned);
    for (unsigned v : {1, 2, 3, 4, 9, 10, 11}) EXPECT_NE(m->vars[v].value, kUnassigned) << v;
    expectRaised(
        *m, before,
        {{-2, 1}, {-1, 1}, {-6, 1}, {-3, 1}, {-10, 1}, {-11, 1}, {-5, 2}, {6, 1}, {-4, 1}});
    EXPECT_TRUE(noMarks(*m));
}

TEST(ConflictAnalysis, CursorIsLoweredToThePositionsOfTheUnassignedVariables) {
    // Root: 5.  Level 2: decision 1, implied 2, then 3 and 4.  The conflict
    // (-2 -5) unassigns 4, 3 and 2; 2 is raised by the conflict and by its
    // implying clause (2 -1), the implied literal first.
    struct Case {
        const char* name;
        std::vector<unsigned> order;
        std::map<unsigned, unsigned> totals;
        std::vector<unsigned> orderAfter;
        unsigned cursorAfter;
    };
    const std::vector<Case> table = {
        // 2 jumps to the front after it is unassigned: the cursor follows it
        // there.  1, raised next, lands behind 2 and swaps with 3.
        {"raised to the front", {1, 3, 4, 2}, {{1, 5}, {3, 5}, {4, 5}, {2, 4}}, {2, 1, 4, 3}, 0},
        // Nothing moves: the cursor stops at the position of 3.
        {"no move", {1, 3, 4, 2}, {{1, 9}, {3, 8}, {4, 7}, {2, 1}}, {1, 3, 4, 2}, 1},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        auto m = buildManager(5, {{5}, {-1, 2}, {-2, 3}, {-2, 4}});
        ASSERT_TRUE(decide(*m, 1));
        setOrder(*m, c.order);
        for (const auto& [var, total] : c.totals) setTotal(*m, var, total);
        m->varOrderCursor = 4;

        int conflict[] = {-2, -5, 0};
        m->learnClause(conflict);
        EXPECT_EQ(orderPrefix(*m, 4), c.orderAfter);
        EXPECT_TRUE(positionsConsistent(*m, 4));
        EXPECT_EQ(m->varOrderCursor, c.cursorAfter);
        EXPECT_EQ(m->clauseLits, Lits{-2});
    }
}

TEST(ConflictAnalysis, ConflictMetByPropagationIsLearnedAtTheFirstImplicationPoint) {
    // Level 2: decision 7.  Level 3: decision 1, 2 by (-1 2), 3 and 4 by
    // (-2 3) and (-2 4); taking 3 finds (-3 -4 -7) false.
    const std::vector<std::vector<int>> clauses = {{-1, 2}, {-2, 3}, {-2, 4}, {-3, -4, -7}};
    auto m = buildManager(7, clauses);
    ASSERT_TRUE(decide(*m, 7));
    auto before = scores(*m);

    EXPECT_FALSE(decide(*m, 1));
    EXPECT_EQ(m->conflictCount, 1);
    EXPECT_EQ(m->lowLevelLits, Lits{-7});
    EXPECT_EQ(m->clauseLits, (Lits{-7, -2}));
    EXPECT_EQ(m->assertionLevel, 2u);
    int* learned = m->lastLearned;
    EXPECT_EQ(Lits(learned, learned + 3), (Lits{-2, -7, 0}));
    EXPECT_EQ(m->learnedClauses, std::vector<int*>{learned});
    EXPECT_EQ(watchList(*m, -2).back(), learned);
    EXPECT_EQ(watchList(*m, -7).back(), learned);
    EXPECT_EQ(stackLiterals(*m), (Lits{7, 1}));
    for (unsigned v : {2, 3, 4}) EXPECT_EQ(m->vars[v].value, kUnassigned) << "variable " << v;
    // The conflict (-3 -4 -7), then (4 -2), (3 -2) and (2 -1) as the walk
    // resolves 4, 3 and 2.
    expectRaised(*m, before, {{-3, 1}, {-4, 1}, {-7, 1}, {4, 1}, {3, 1}, {-2, 2}, {2, 1}, {-1, 1}});
    EXPECT_TRUE(noMarks(*m));

    // Backjump and assert the learned clause, then finish by deciding -3.
    m->undoToLevel(m->assertionLevel);
    ASSERT_TRUE(m->assertLiteral(learned[0], learned + 1));
    EXPECT_EQ(m->vars[2].reason, learned + 1);
    EXPECT_EQ(m->vars[2].level, 2u);
    EXPECT_EQ(stackLiterals(*m), (Lits{7, -2, -1}));
    ASSERT_TRUE(decide(*m, -3));
    EXPECT_TRUE(satisfiesAll(*m, clauses));
}

}  // namespace
