// The IPASIR interface: random call sequences replayed against cadical's C
// interface (answers, models, failed assumptions), shrunk to a small replay
// when they fail; and the documented corners of the interface.

#include <ccadical.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "brelmox/ipasir.h"
#include "ipasir/Sequences.h"
#include "support/Formula.h"

namespace {

std::string engineText(const Engine& engine) {
    return engine.search + " search" + (engine.simplify ? "" : ", simplify off");
}

// What the simplifying modern search did over many sequences.
struct Coverage {
    long long removed = 0;
    int restoringSolves[3] = {0, 0, 0};
};

// Replays `count` random sequences; the first failure is shrunk and printed
// with the command that replays it.
Coverage checkRandomSequences(std::uint64_t seed, int count, const SequenceShape& shape,
                              const Engine& engine = Engine()) {
    int satisfiable = 0, unsatisfiable = 0;
    Coverage coverage;
    for (int i = 0; i < count; ++i) {
        const Sequence sequence = randomSequence(formulaSeed(seed, std::uint64_t(i)), shape);
        const Replay result = replay(sequence, engine);
        if (!result.failure.empty()) {
            const Sequence small = shrink(sequence, engine);
            ADD_FAILURE() << "sequence " << i << " of seed " << seed << " (" << engineText(engine)
                          << "): " << result.failure
                          << "\nshrunk to: " << replay(small, engine).failure << "\nreplay with\n"
                          << "  BRELMOX_IPASIR_SEARCH=" << engine.search
                          << (engine.simplify ? "" : " BRELMOX_IPASIR_SIMPLIFY=off")
                          << " BRELMOX_IPASIR_REPLAY='" << sequenceText(small)
                          << "' ipasir_model_test --gtest_filter=IpasirReplay.*";
            return coverage;
        }
        for (int answer : result.answers) ++(answer == 10 ? satisfiable : unsatisfiable);
        coverage.removed += result.removed;
        for (int k = 0; k < 3; ++k) coverage.restoringSolves[k] += result.restoringSolves[k];
    }
    // Both answers must be common, or the sequences test little.
    EXPECT_GT(satisfiable, count / 2);
    EXPECT_GT(unsatisfiable, count / 2);
    return coverage;
}

// Simplification removed variables, and clauses, assumptions and freezing
// each brought some back often enough to be tested.
void expectRestorations(const Coverage& coverage, int count) {
    EXPECT_GT(coverage.removed, count);
    EXPECT_GT(coverage.restoringSolves[kByClauses], count / 4);
    EXPECT_GT(coverage.restoringSolves[kByAssumptions], count / 50);
    EXPECT_GT(coverage.restoringSolves[kByFreezing], 0);
}

SequenceShape withFreezing(SequenceShape shape) {
    shape.freezePercent = 30;
    return shape;
}

}  // namespace

TEST(IpasirModel, RandomSequencesAgreeWithCadical) {
    checkRandomSequences(1, 5000, SequenceShape());
}

// The modern search simplifies at the first solve by default: later
// clauses and assumptions name the variables it removed, which must come
// back; freezing keeps some from going.
TEST(IpasirModel, RandomSequencesAgreeWithCadicalUnderTheModernSearch) {
    const Coverage coverage =
        checkRandomSequences(3, 5000, withFreezing(SequenceShape()), Engine{"modern", true});
    expectRestorations(coverage, 5000);
}

TEST(IpasirModel, RandomSequencesAgreeWithCadicalUnderTheModernSearchWithoutSimplifying) {
    const Coverage coverage =
        checkRandomSequences(5, 2000, withFreezing(SequenceShape()), Engine{"modern", false});
    EXPECT_EQ(coverage.removed, 0);
}

TEST(LongIpasirModel, ManyLargerSequencesAgreeWithCadical) {
    SequenceShape shape;
    shape.minVars = 10;
    shape.maxVars = 80;
    shape.maxRounds = 16;
    shape.maxClausesPerRound = 120;
    shape.maxAssumptions = 12;
    checkRandomSequences(2, 40000, shape);
    expectRestorations(checkRandomSequences(4, 40000, withFreezing(shape), Engine{"modern", true}),
                       40000);
    checkRandomSequences(6, 10000, withFreezing(shape), Engine{"modern", false});
}

TEST(IpasirReplay, SequenceFromTheEnvironment) {
    const char* text = std::getenv("BRELMOX_IPASIR_REPLAY");
    if (text == nullptr)
        GTEST_SKIP() << "replays a sequence only when BRELMOX_IPASIR_REPLAY holds one";
    const char* search = std::getenv("BRELMOX_IPASIR_SEARCH");
    const char* simplify = std::getenv("BRELMOX_IPASIR_SIMPLIFY");
    const Engine engine{search != nullptr ? search : "classic",
                        simplify == nullptr || std::string(simplify) != "off"};
    const Replay result = replay(parseSequence(text), engine);
    EXPECT_EQ(result.failure, "");
}

// ---- The corners of the interface.

namespace {

void addClause(void* solver, const std::vector<int>& lits) {
    for (int lit : lits) ipasir_add(solver, lit);
    ipasir_add(solver, 0);
}

struct Solver {
    explicit Solver(const char* search) { brelmox_ipasir_set_search(s, search); }
    void* s = ipasir_init();
    ~Solver() { ipasir_release(s); }
};

// The corners hold for both searches.
class Ipasir : public ::testing::TestWithParam<const char*> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Searches, Ipasir, ::testing::Values("classic", "modern"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST(IpasirSearch, IsChosenByNameBeforeTheFirstSolveOnly) {
    void* s = ipasir_init();
    EXPECT_NE(brelmox_ipasir_set_search(s, "fast"), 0);
    EXPECT_NE(brelmox_ipasir_set_search(s, nullptr), 0);
    EXPECT_NE(brelmox_ipasir_set_search(nullptr, "modern"), 0);
    addClause(s, {1, 2});
    addClause(s, {-1});
    EXPECT_EQ(brelmox_ipasir_set_search(s, "modern"), 0) << "the clauses go with it";
    EXPECT_EQ(brelmox_ipasir_set_search(s, "classic"), 0);
    EXPECT_EQ(brelmox_ipasir_set_search(s, "modern"), 0);
    ipasir_assume(s, -2);
    EXPECT_EQ(ipasir_solve(s), 20);
    EXPECT_EQ(ipasir_failed(s, -2), 1);
    EXPECT_NE(brelmox_ipasir_set_search(s, "classic"), 0) << "after the first solve";
    EXPECT_EQ(ipasir_solve(s), 10) << "the solver goes on as it was";
    EXPECT_EQ(ipasir_val(s, 2), 2);
    ipasir_release(s);
}

TEST(IpasirSignature, NamesTheProjectVersion) {
    EXPECT_STREQ(ipasir_signature(), "brelmox-0.1");
}

// Only 1 and 2 conflict; 3 and 4 play no part.
TEST_P(Ipasir, FailedAssumptionsCanBeAProperSubset) {
    Solver solver(GetParam());
    addClause(solver.s, {-1, -2});
    addClause(solver.s, {3, 4, 5});
    for (int lit : {3, 1, 4, 2}) ipasir_assume(solver.s, lit);
    ASSERT_EQ(ipasir_solve(solver.s), 20);
    EXPECT_EQ(ipasir_failed(solver.s, 3), 0);
    EXPECT_EQ(ipasir_failed(solver.s, 4), 0);
    EXPECT_NE(ipasir_failed(solver.s, 1), 0);
    EXPECT_NE(ipasir_failed(solver.s, 2), 0);
    // The assumptions held for one solve only.
    EXPECT_EQ(ipasir_solve(solver.s), 10);
}

// A literal pure in the first clauses is not fixed: a later clause may need
// the other sign.
TEST_P(Ipasir, PureLiteralsStayFreeForLaterClauses) {
    Solver solver(GetParam());
    addClause(solver.s, {1, 2, 3});
    addClause(solver.s, {1, -2});
    ASSERT_EQ(ipasir_solve(solver.s), 10);
    addClause(solver.s, {-1});
    ASSERT_EQ(ipasir_solve(solver.s), 10);
    EXPECT_EQ(ipasir_val(solver.s, 1), -1);
    EXPECT_EQ(ipasir_val(solver.s, 2), -2);
    EXPECT_EQ(ipasir_val(solver.s, 3), 3);
}

TEST_P(Ipasir, CallsOutsideTheirStateGiveZero) {
    Solver solver(GetParam());
    EXPECT_EQ(ipasir_val(solver.s, 1), 0) << "before any solve";
    EXPECT_EQ(ipasir_failed(solver.s, 1), 0);
    addClause(solver.s, {1, 2});
    ASSERT_EQ(ipasir_solve(solver.s), 10);
    EXPECT_EQ(ipasir_failed(solver.s, 1), 0) << "after 10";
    EXPECT_EQ(ipasir_val(solver.s, 0), 0);
    EXPECT_EQ(ipasir_val(solver.s, 7), -7) << "a variable never seen is false";
    EXPECT_EQ(ipasir_val(solver.s, -7), -7);
    ipasir_assume(solver.s, -1);
    EXPECT_EQ(ipasir_val(solver.s, 1), 0) << "after assume";
    ipasir_assume(solver.s, -2);
    ASSERT_EQ(ipasir_solve(solver.s), 20);
    EXPECT_EQ(ipasir_val(solver.s, 1), 0) << "after 20";
    EXPECT_EQ(ipasir_failed(solver.s, 5), 0) << "no assumption";
    addClause(solver.s, {3});
    EXPECT_EQ(ipasir_failed(solver.s, -1), 0) << "after add";

    // A null solver is accepted everywhere.
    ipasir_add(nullptr, 1);
    ipasir_assume(nullptr, 1);
    EXPECT_EQ(ipasir_solve(nullptr), 0);
    EXPECT_EQ(ipasir_val(nullptr, 1), 0);
    EXPECT_EQ(ipasir_failed(nullptr, 1), 0);
    ipasir_release(nullptr);
}

TEST_P(Ipasir, EmptyClauseMakesEveryLaterSolveUnsatisfiable) {
    for (bool beforeFirstSolve : {true, false}) {
        SCOPED_TRACE(beforeFirstSolve ? "before the first solve" : "after a solve");
        Solver solver(GetParam());
        addClause(solver.s, {1, 2});
        if (!beforeFirstSolve) {
            ASSERT_EQ(ipasir_solve(solver.s), 10);
        }
        addClause(solver.s, {});
        addClause(solver.s, {3});
        ipasir_assume(solver.s, 1);
        EXPECT_EQ(ipasir_solve(solver.s), 20);
        EXPECT_EQ(ipasir_failed(solver.s, 1), 0) << "the clauses alone are unsatisfiable";
        EXPECT_EQ(ipasir_solve(solver.s), 20);
    }
}

// INT_MIN has no negation: the solver goes into its error state for good.
TEST_P(Ipasir, InvalidLiteralLeavesAnErrorStateThatOnlyReleases) {
    Solver solver(GetParam());
    addClause(solver.s, {1});
    ASSERT_EQ(ipasir_solve(solver.s), 10);
    ipasir_add(solver.s, INT_MIN);
    ipasir_add(solver.s, 0);
    EXPECT_EQ(ipasir_solve(solver.s), 0);
    EXPECT_EQ(ipasir_val(solver.s, 1), 0);
    EXPECT_EQ(ipasir_failed(solver.s, 1), 0);
    ipasir_assume(solver.s, 1);
    EXPECT_EQ(ipasir_solve(solver.s), 0);
}

// Contradictory units given before the first solve are an unsatisfiable
// formula, not the end of the program (the command reports them and exits).
TEST_P(Ipasir, ContradictoryUnitsAreUnsatisfiable) {
    Solver solver(GetParam());
    addClause(solver.s, {4});
    addClause(solver.s, {-4});
    EXPECT_EQ(ipasir_solve(solver.s), 20);
}

// Variables from 3 to 200000 between solves, with units at the root that
// then stand on a re-allocated stack.
TEST_P(Ipasir, VariablesGrowBetweenSolves) {
    Solver solver(GetParam());
    addClause(solver.s, {1});
    addClause(solver.s, {-1, 2});
    addClause(solver.s, {-2, 3, -3});
    ASSERT_EQ(ipasir_solve(solver.s), 10);
    Rng rng(7);
    std::vector<Clause> clauses = {{1}, {-1, 2}};
    for (int vars : {50, 5000, 200000}) {
        for (int i = 0; i < vars / 10; ++i) {
            Clause clause = {rng.chance(50) ? 2 : -1, rng.between(1, vars),
                             -rng.between(vars / 2, vars - 1)};
            clauses.push_back(clause);
            addClause(solver.s, clause);
        }
        addClause(solver.s, {vars});
        clauses.push_back({vars});
        ASSERT_EQ(ipasir_solve(solver.s), 10) << vars;
        std::vector<int> model;
        for (int v = 1; v <= vars; ++v) model.push_back(ipasir_val(solver.s, v));
        EXPECT_EQ(checkModelLiterals(clauses, model), "") << vars;
    }
}

namespace {

// Formula with too many pigeons: unsatisfiable and slow enough to stop.
void addPigeonhole(void* solver, int pigeons) {
    for (const Clause& clause : pigeonhole(pigeons, pigeons - 1).clauses) addClause(solver, clause);
}

}  // namespace

TEST_P(Ipasir, TerminateCallbackStopsTheSolveAndTheSolverGoesOn) {
    Solver solver(GetParam());
    addPigeonhole(solver.s, 11);
    int polls = 0;
    ipasir_set_terminate(solver.s, &polls, [](void* data) {
        int& n = *static_cast<int*>(data);
        return ++n > 1000 ? 1 : 0;
    });
    EXPECT_EQ(ipasir_solve(solver.s), 0);
    EXPECT_EQ(polls, 1001);
    EXPECT_EQ(ipasir_val(solver.s, 1), 0);
    ipasir_set_terminate(solver.s, nullptr, nullptr);
    // The stopped solve leaves a usable solver: assumptions that refute
    // quickly (pigeon 1 in no hole) get their answer.
    for (int hole = 1; hole <= 10; ++hole) ipasir_assume(solver.s, -hole);
    EXPECT_EQ(ipasir_solve(solver.s), 20);
}

// Every learned clause passed to the callback is short enough and follows
// from the clauses (cadical refutes the formula with its negation).
TEST_P(Ipasir, LearnCallbackSeesShortImpliedClauses) {
    Rng rng(11);
    Formula formula = randomKSat(rng, 60, 255, 3);
    Solver solver(GetParam());
    for (const Clause& clause : formula.clauses) addClause(solver.s, clause);
    std::vector<Clause> learned;
    ipasir_set_learn(solver.s, &learned, 4, [](void* data, int32_t* clause) {
        Clause copy;
        for (; *clause != 0; ++clause) copy.push_back(*clause);
        static_cast<std::vector<Clause>*>(data)->push_back(copy);
    });
    const int answer = ipasir_solve(solver.s);
    ASSERT_TRUE(answer == 10 || answer == 20);
    ASSERT_FALSE(learned.empty());
    CCaDiCaL* cadical = ccadical_init();
    for (const Clause& clause : formula.clauses) {
        for (int lit : clause) ccadical_add(cadical, lit);
        ccadical_add(cadical, 0);
    }
    for (const Clause& clause : learned) {
        SCOPED_TRACE(clauseText(clause));
        EXPECT_LE(clause.size(), 4u);
        EXPECT_GE(clause.size(), 1u);
        for (int lit : clause) ccadical_assume(cadical, -lit);
        EXPECT_EQ(ccadical_solve(cadical), 20);
    }
    ccadical_release(cadical);
}
