// The extensions of the C interface: why a solve gave no answer (a stop, a
// limit, a failed model check or the error state, each told apart), calls
// made from a callback during a solve, whole formulas and models in one
// call, DIMACS from a path or from memory, the counters, and the
// simplification setting with freezing and melting.

#include <ccadical.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "brelmox/ipasir.h"
#include "support/Compress.h"
#include "support/Formula.h"

namespace {

// Drives the C interface from outside, mostly one fresh solver per test, and checks return codes,
// counters, messages and models. Clauses go in one by one, as arrays or as DIMACS; a solve
// follows, and the queries after it depend on the state it left, because a later add, assume or
// freeze drops the model. Where an answer is not known in advance, cadicalAnswer solves the same
// clauses from scratch and checkModelLiterals tests the model. Callback tests hand the solver a
// small record that lives on the test's stack and is read once the solve returns.
struct Solver {
    void* s = ipasir_init();
    // Runs on the early return of a failed ASSERT_ as well, so the handle is released on every way
    // out of a test.
    ~Solver() { ipasir_release(s); }
};

// The closing 0 ends the clause, so an empty list would add the empty clause.
void addClause(void* solver, const Clause& lits) {
    for (int lit : lits) ipasir_add(solver, lit);
    ipasir_add(solver, 0);
}

void addFormula(void* solver, const Formula& formula) {
    for (const Clause& clause : formula.clauses) addClause(solver, clause);
}

// The answer of cadical's library for the clauses under the assumptions.
int cadicalAnswer(const std::vector<Clause>& clauses, const std::vector<int>& assumptions = {}) {
    // A new instance for each call, with no memory of earlier ones: callers pass all clauses added
    // so far, not only the latest.
    CCaDiCaL* cadical = ccadical_init();
    for (const Clause& clause : clauses) {
        for (int lit : clause) ccadical_add(cadical, lit);
        ccadical_add(cadical, 0);
    }
    for (int lit : assumptions) ccadical_assume(cadical, lit);
    // 10 is satisfiable, 20 unsatisfiable, as in IPASIR.
    const int answer = ccadical_solve(cadical);
    ccadical_release(cadical);
    return answer;
}

// Entry v - 1 holds v or -v. Call it only while the solver has a model, that is after a 10 with no
// add or assume since; otherwise the expectation fails and the entries are no assignment.
std::vector<int> modelOf(void* solver, int vars) {
    std::vector<int> model(std::size_t(vars), 0);
    EXPECT_EQ(brelmox_ipasir_model(solver, model.data(), vars), 1);
    return model;
}

// Pigeon hole formulas are unsatisfiable: a known answer, and slow enough
// with eleven pigeons to be stopped.
const Formula kHardPigeons = pigeonhole(11, 10);

}  // namespace

// ---- Why ipasir_solve returned 0

TEST(IpasirCause, LimitsStopAfterTheirCountAndTheNextSolveCountsAgain) {
    // Pairs a limit with the counter it holds down and the cause a solve must report when it is
    // reached.
    struct Case {
        const char* name;
        void (*limit)(void*, int64_t);
        const char* counter;
        int cause;
    };
    for (const Case& c : {Case{"conflicts", brelmox_ipasir_limit_conflicts, "conflicts",
                               BRELMOX_IPASIR_CONFLICT_LIMIT},
                          Case{"decisions", brelmox_ipasir_limit_decisions, "decisions",
                               BRELMOX_IPASIR_DECISION_LIMIT}}) {
        SCOPED_TRACE(c.name);
        Solver solver;
        addFormula(solver.s, kHardPigeons);
        // Set once, before both rounds: the limit has to stay in force for the second solve
        // without being given again.
        c.limit(solver.s, 300);
        for (int round = 1; round <= 2; ++round) {
            // The counter runs on across solves, so each round measures its own share: 0 to 300,
            // then 300 to 600. A limit on the total would leave the second round a difference of
            // 0.
            const int64_t before = brelmox_ipasir_statistic(solver.s, c.counter);
            EXPECT_EQ(ipasir_solve(solver.s), 0);
            EXPECT_EQ(brelmox_ipasir_unknown_cause(solver.s), c.cause);
            EXPECT_EQ(brelmox_ipasir_broken(solver.s), 0);
            EXPECT_EQ(brelmox_ipasir_statistic(solver.s, c.counter) - before, 300) << round;
        }
        // Without the limit a small formula gets its answer.
        c.limit(solver.s, -1);
        Solver small;
        addFormula(small.s, pigeonhole(6, 5));
        // -1 means no limit; it must not be taken for a limit that is already used up.
        c.limit(small.s, -1);
        EXPECT_EQ(ipasir_solve(small.s), 20);
        EXPECT_EQ(brelmox_ipasir_unknown_cause(small.s), BRELMOX_IPASIR_ANSWERED);
    }
}

TEST(IpasirCause, StopsAndTheErrorStateAreToldApart) {
    // A stop from the terminate callback: usable afterwards.
    Solver stopped;
    addFormula(stopped.s, kHardPigeons);
    // A nonzero return asks the solve to stop, here at the first poll.
    ipasir_set_terminate(stopped.s, nullptr, [](void*) { return 1; });
    EXPECT_EQ(ipasir_solve(stopped.s), 0);
    EXPECT_EQ(brelmox_ipasir_unknown_cause(stopped.s), BRELMOX_IPASIR_STOPPED);
    EXPECT_EQ(brelmox_ipasir_broken(stopped.s), 0);
    // A stop is no error, so it leaves no message behind.
    EXPECT_STREQ(brelmox_ipasir_last_error(stopped.s), "");

    // Invalid literals: the error state, with its reason.
    struct Bad {
        const char* name;
        std::function<void(void*)> call;
    };
    // INT_MIN has no negation, and 0 ends a clause but is no literal that could be assumed.
    for (const Bad& bad : {Bad{"add INT_MIN", [](void* s) { ipasir_add(s, INT_MIN); }},
                           Bad{"assume 0", [](void* s) { ipasir_assume(s, 0); }},
                           Bad{"assume INT_MIN", [](void* s) { ipasir_assume(s, INT_MIN); }}}) {
        SCOPED_TRACE(bad.name);
        Solver solver;
        addClause(solver.s, {1, 2});
        // The solver holds a model before the bad call, so the error state has to override a state
        // in which everything worked.
        ASSERT_EQ(ipasir_solve(solver.s), 10);
        bad.call(solver.s);
        // After the two bad assumptions no clause is open, so this 0 on its own would be the empty
        // clause and the solve would give 20. The 0 expected from the solve shows that the error
        // state comes first.
        ipasir_add(solver.s, 0);
        EXPECT_EQ(brelmox_ipasir_broken(solver.s), 1);
        EXPECT_EQ(ipasir_solve(solver.s), 0);
        EXPECT_EQ(brelmox_ipasir_unknown_cause(solver.s), BRELMOX_IPASIR_BROKEN);
        EXPECT_STRNE(brelmox_ipasir_last_error(solver.s), "");
        // Even an array of length zero gets the error state's code: the state is looked at before
        // the input.
        EXPECT_EQ(brelmox_ipasir_add_clauses(solver.s, nullptr, 0), BRELMOX_IPASIR_BROKEN);
        EXPECT_EQ(brelmox_ipasir_read_dimacs(solver.s, "x.cnf"), BRELMOX_IPASIR_BROKEN);
    }
    // A null handle reports itself as broken, so callers need no separate test for it.
    EXPECT_EQ(brelmox_ipasir_broken(nullptr), 1);
    EXPECT_EQ(brelmox_ipasir_unknown_cause(nullptr), BRELMOX_IPASIR_BROKEN);
}

TEST(IpasirCause, AnInterruptBetweenSolvesHitsTheNextAStopDoesNot) {
    Solver solver;
    addClause(solver.s, {1, 2});
    // No solve is running here, so the stop has nothing to act on and is not remembered. The
    // interrupt below is kept for the next solve and ends exactly that one.
    brelmox_ipasir_stop(solver.s);
    EXPECT_EQ(ipasir_solve(solver.s), 10) << "a stop between solves is dropped";
    brelmox_ipasir_interrupt(solver.s);
    EXPECT_EQ(ipasir_solve(solver.s), 0);
    EXPECT_EQ(brelmox_ipasir_unknown_cause(solver.s), BRELMOX_IPASIR_STOPPED);
    EXPECT_EQ(ipasir_solve(solver.s), 10) << "the interrupt was spent";
}

// ---- Calls from a callback during a solve

namespace {

// Runs `call` on the solver from its terminate callback, at the first poll.
struct ReentryRun {
    // Has to be the solver whose solve polls the callback, or the call would not be a reentry.
    void* solver;
    std::function<void(void*)> call;
    int calls = 0;
};

// Counts every poll but makes the call only at the first. It returns 0 each time and so never asks
// for a stop itself: a solve that ends early was ended by the call it made.
int reenterOnce(void* data) {
    auto& run = *static_cast<ReentryRun*>(data);
    if (run.calls++ == 0) run.call(run.solver);
    return 0;
}

}  // namespace

TEST(IpasirReentry, ChangingCallsFromTheTerminateCallbackEnterTheErrorState) {
    // Static, so the lambdas can name it without a capture.
    static const int32_t kClause[] = {1, 2, 0};
    struct Case {
        const char* name;
        std::function<void(void*)> call;
    };
    // Calls that return a code check it on the spot; the void ones show their refusal only in the
    // error state read after the solve. The release must be refused too, since the handle is still
    // used below and released by the destructor.
    const std::vector<Case> cases = {
        {"add", [](void* s) { ipasir_add(s, 1); }},
        {"add 0", [](void* s) { ipasir_add(s, 0); }},
        {"assume", [](void* s) { ipasir_assume(s, 1); }},
        {"solve", [](void* s) { EXPECT_EQ(ipasir_solve(s), 0); }},
        {"set_terminate", [](void* s) { ipasir_set_terminate(s, nullptr, nullptr); }},
        {"set_learn", [](void* s) { ipasir_set_learn(s, nullptr, 0, nullptr); }},
        {"limit_conflicts", [](void* s) { brelmox_ipasir_limit_conflicts(s, 5); }},
        {"limit_decisions", [](void* s) { brelmox_ipasir_limit_decisions(s, 5); }},
        {"add_clauses", [](void* s) { EXPECT_EQ(brelmox_ipasir_add_clauses(s, kClause, 3), 3); }},
        {"read_dimacs", [](void* s) { EXPECT_EQ(brelmox_ipasir_read_dimacs(s, "x.cnf"), 3); }},
        {"read_string",
         [](void* s) { EXPECT_EQ(brelmox_ipasir_read_string(s, "p cnf 0 0", 9, "x"), 3); }},
        {"release", [](void* s) { ipasir_release(s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Solver solver;
        addFormula(solver.s, kHardPigeons);
        // The solver keeps the address of this record, so it has to outlive the solves below.
        ReentryRun run{solver.s, c.call};
        ipasir_set_terminate(solver.s, &run, reenterOnce);
        // The solve stops at once instead of running to its end.
        EXPECT_EQ(ipasir_solve(solver.s), 0);
        // The formula needs far more conflicts than this, so a low count shows that the solve
        // ended soon after the first poll.
        EXPECT_LT(brelmox_ipasir_statistic(solver.s, "conflicts"), 100);
        EXPECT_EQ(brelmox_ipasir_broken(solver.s), 1);
        EXPECT_EQ(brelmox_ipasir_unknown_cause(solver.s), BRELMOX_IPASIR_BROKEN);
        EXPECT_NE(std::strstr(brelmox_ipasir_last_error(solver.s), "callback"), nullptr)
            << brelmox_ipasir_last_error(solver.s);
        // The error state outlasts the solve in which it arose.
        EXPECT_EQ(ipasir_solve(solver.s), 0);
    }
}

TEST(IpasirReentry, AddFromTheLearnCallbackEntersTheErrorState) {
    Solver solver;
    addFormula(solver.s, kHardPigeons);
    // The solver is its own callback data; 100 is the length up to which learned clauses are
    // passed on.
    ipasir_set_learn(solver.s, solver.s, 100, [](void* s, int32_t*) { ipasir_add(s, 1); });
    EXPECT_EQ(ipasir_solve(solver.s), 0);
    EXPECT_EQ(brelmox_ipasir_unknown_cause(solver.s), BRELMOX_IPASIR_BROKEN);
}

// Reading calls change nothing: the solve goes on to its answer.
TEST(IpasirReentry, ReadingCallsFromACallbackAreAllowed) {
    Solver solver;
    addFormula(solver.s, pigeonhole(7, 6));
    // Each starting value is one that the expectations below reject, so a callback that never ran,
    // or a field it left alone, fails the test.
    struct Seen {
        void* solver;
        int64_t conflicts = -1;
        int32_t val = 1, model = 1, broken = 1, variables = 0;
    } seen{solver.s};
    ipasir_set_terminate(solver.s, &seen, [](void* data) {
        auto& seen = *static_cast<Seen*>(data);
        // Every poll overwrites the record, so the expectations see the last one, by which time
        // there must have been a conflict.
        seen.conflicts = brelmox_ipasir_statistic(seen.solver, "conflicts");
        seen.val = ipasir_val(seen.solver, 1);
        int32_t out = 0;
        seen.model = brelmox_ipasir_model(seen.solver, &out, 1);
        seen.broken = brelmox_ipasir_broken(seen.solver);
        seen.variables = brelmox_ipasir_variables(seen.solver);
        return 0;
    });
    EXPECT_EQ(ipasir_solve(solver.s), 20);
    EXPECT_GT(seen.conflicts, 0);
    EXPECT_EQ(seen.val, 0) << "no model during a solve";
    EXPECT_EQ(seen.model, 0);
    EXPECT_EQ(seen.broken, 0);
    // One variable for each pigeon and hole: 7 * 6 = 42.
    EXPECT_EQ(seen.variables, 42);
}

// ---- Whole formulas and models

// The clauses cut into arrays at arbitrary places, a clause open across
// two calls included, give the same solver as literal by literal.
TEST(IpasirBulk, ClausesInArraysAreTheClausesOfSingleAdds) {
    Rng rng(23);
    for (int round = 0; round < 40; ++round) {
        // From 200 clauses on 50 variables upwards the ratio is 4 or more, near the point (about
        // 4.27) where random 3-SAT turns from mostly satisfiable to mostly unsatisfiable, so both
        // answers can come up.
        const Formula formula = randomKSat(rng, 50, 200 + int(rng.below(40)), 3);
        std::vector<int32_t> flat;
        for (const Clause& clause : formula.clauses) {
            flat.insert(flat.end(), clause.begin(), clause.end());
            flat.push_back(0);
        }
        Solver bulk;
        for (std::size_t at = 0; at < flat.size();) {
            // The minimum keeps the last piece inside the array. A count of 0 is a valid call that
            // adds nothing, and the loop then draws again. A clause takes four numbers with its 0,
            // so a first piece of 10 ends after two literals of the third clause, which the next
            // call must continue.
            const std::size_t count = std::min(flat.size() - at, std::size_t(rng.between(0, 50)));
            ASSERT_EQ(brelmox_ipasir_add_clauses(bulk.s, flat.data() + at, count), 0);
            at += count;
        }
        const int answer = ipasir_solve(bulk.s);
        ASSERT_EQ(answer, cadicalAnswer(formula.clauses)) << formula.name;
        if (answer == 10) {
            const std::vector<int> model = modelOf(bulk.s, 50);
            EXPECT_EQ(checkModelLiterals(formula.clauses, model), "");
            // The model in one call and the single reads must agree in sign for each variable.
            for (int v = 1; v <= 50; ++v)
                EXPECT_EQ(model[std::size_t(v - 1)], ipasir_val(bulk.s, v));
        }
    }
}

TEST(IpasirBulk, AnArrayWithIntMinAddsNothing) {
    Solver solver;
    // A complete clause [1], then one that turns invalid after its first literal.
    const int32_t lits[] = {1, 0, -1, INT_MIN, 0};
    // The array is refused as a whole with code 1. Unlike INT_MIN given to ipasir_add, this leaves
    // the solver usable, and not even the variable 1 counts as seen.
    EXPECT_EQ(brelmox_ipasir_add_clauses(solver.s, lits, 5), 1);
    EXPECT_EQ(brelmox_ipasir_broken(solver.s), 0);
    EXPECT_EQ(brelmox_ipasir_variables(solver.s), 0);
    // The clause [1] before INT_MIN was not added either.
    ipasir_assume(solver.s, -1);
    // With [1] in the solver the assumption -1 would give 20.
    EXPECT_EQ(ipasir_solve(solver.s), 10);
}

TEST(IpasirBulk, ModelCoversUnseenVariablesAndOnlyAfterSat) {
    Solver solver;
    // 7 can be no entry of a model of four variables, so it shows whether a refused call wrote to
    // the array.
    int32_t out[4] = {7, 7, 7, 7};
    EXPECT_EQ(brelmox_ipasir_model(solver.s, out, 4), 0) << "before a solve";
    EXPECT_EQ(out[0], 7);
    addClause(solver.s, {1});
    addClause(solver.s, {-2});
    EXPECT_EQ(brelmox_ipasir_variables(solver.s), 2);
    ipasir_add(solver.s, 3);  // an open clause names variable 3
    EXPECT_EQ(brelmox_ipasir_variables(solver.s), 3);
    ASSERT_EQ(ipasir_solve(solver.s), 10);
    // A negative count is refused although there is a model.
    EXPECT_EQ(brelmox_ipasir_model(solver.s, out, -1), 0);
    ASSERT_EQ(brelmox_ipasir_model(solver.s, out, 4), 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], -2);
    // Had the open clause counted as [3], variable 3 would be true here.
    EXPECT_EQ(out[2], -3) << "the open clause is not part of the solve";
    EXPECT_EQ(out[3], -4) << "never seen: false";
    ipasir_assume(solver.s, 1);
    EXPECT_EQ(brelmox_ipasir_model(solver.s, out, 4), 0) << "after an assumption";
}

// ---- DIMACS from a path

TEST(IpasirRead, AFileIsTheFormulaAndClausesMayFollow) {
    Rng rng(31);
    const Formula formula = randomKSat(rng, 40, 150, 3);
    TempFile file(toDimacs(formula));
    Solver solver;
    ASSERT_EQ(brelmox_ipasir_read_dimacs(solver.s, file.path().c_str()), 0)
        << brelmox_ipasir_last_error(solver.s);
    EXPECT_EQ(brelmox_ipasir_variables(solver.s), 40);
    // A copy that grows along with the solver, because cadicalAnswer starts from nothing each
    // time.
    std::vector<Clause> clauses = formula.clauses;
    const int answer = ipasir_solve(solver.s);
    ASSERT_EQ(answer, cadicalAnswer(clauses));
    if (answer == 10) {
        EXPECT_EQ(checkModelLiterals(clauses, modelOf(solver.s, 40)), "");
    }
    // Clauses and assumptions after the file.
    for (int v = 1; v <= 5; ++v) {
        // Variable 41 lies beyond the 40 of the file. Under the assumption -41 the clause shrinks
        // to its first two literals: for v = 1, {1, -6, 41} asks for 1 or not 6.
        const Clause clause = {v, -(v + 5), 41};
        clauses.push_back(clause);
        addClause(solver.s, clause);
        // Assumptions hold for one solve, so this one is repeated in each round.
        ipasir_assume(solver.s, -41);
        const int next = ipasir_solve(solver.s);
        ASSERT_EQ(next, cadicalAnswer(clauses, {-41})) << v;
        if (next == 10) {
            const std::vector<int> model = modelOf(solver.s, 41);
            EXPECT_EQ(checkModelLiterals(clauses, model), "") << v;
            EXPECT_EQ(model[40], -41);
        }
    }
}

TEST(IpasirRead, FailuresLeaveTheSolverAsItWas) {
    Solver solver;
    // Code 1 means that the input could not be read, 2 that the call itself was refused, as below.
    EXPECT_EQ(brelmox_ipasir_read_dimacs(solver.s, "/nonexistent/x.cnf"), 1);
    EXPECT_STREQ(brelmox_ipasir_last_error(solver.s), "Cannot open file: /nonexistent/x.cnf");
    TempFile invalid("p cnf 2 1\n1 x 0\n");
    EXPECT_EQ(brelmox_ipasir_read_dimacs(solver.s, invalid.path().c_str()), 1);
    EXPECT_NE(std::strstr(brelmox_ipasir_last_error(solver.s), "line 2"), nullptr)
        << brelmox_ipasir_last_error(solver.s);
    EXPECT_EQ(brelmox_ipasir_broken(solver.s), 0);

    // A read after input is refused: it would replace the clauses.
    TempFile valid("p cnf 2 1\n-1 0\n");
    addClause(solver.s, {1});
    EXPECT_EQ(brelmox_ipasir_read_dimacs(solver.s, valid.path().c_str()), 2);
    // Had the file's clause -1 replaced [1], variable 1 would be false; had it been added to it,
    // the answer would be 20.
    EXPECT_EQ(ipasir_solve(solver.s), 10);
    EXPECT_EQ(ipasir_val(solver.s, 1), 1);
    EXPECT_EQ(brelmox_ipasir_read_dimacs(solver.s, nullptr), 2);

    // A solve alone, without any clause, is enough to close the door to a read.
    Solver afterSolve;
    EXPECT_EQ(ipasir_solve(afterSolve.s), 10);
    EXPECT_EQ(brelmox_ipasir_read_dimacs(afterSolve.s, valid.path().c_str()), 2);
}

// The same formula from memory, as text and compressed as a file may be.
TEST(IpasirRead, AStringIsTheFormulaAsAFileWouldBe) {
    Rng rng(37);
    const Formula formula = randomKSat(rng, 40, 170, 3);
    const std::string text = toDimacs(formula);
    std::vector<std::pair<std::string, std::string>> inputs = {{"text", text}};
    for (const CompressionTool& tool : compressionTools()) {
        // A compression tool that is not installed is left out; the plain text is tested in any
        // case.
        if (missingTool(tool).empty()) inputs.push_back({tool.name, compressWith(tool, text)});
    }
    const int expected = cadicalAnswer(formula.clauses);
    for (const auto& [kind, data] : inputs) {
        SCOPED_TRACE(kind);
        Solver solver;
        // The size is passed along because compressed data may contain zero bytes.
        ASSERT_EQ(brelmox_ipasir_read_string(solver.s, data.data(), data.size(), kind.c_str()), 0)
            << brelmox_ipasir_last_error(solver.s);
        EXPECT_EQ(brelmox_ipasir_variables(solver.s), 40);
        const int answer = ipasir_solve(solver.s);
        ASSERT_EQ(answer, expected);
        if (answer == 10) {
            EXPECT_EQ(checkModelLiterals(formula.clauses, modelOf(solver.s, 40)), "");
        }
    }
}

TEST(IpasirRead, StringFailuresLeaveTheSolverAsItWas) {
    Solver solver;
    const std::string bad = "p cnf 2 1\n1 x 0\n";
    EXPECT_EQ(brelmox_ipasir_read_string(solver.s, bad.data(), bad.size(), nullptr), 1);
    EXPECT_NE(std::strstr(brelmox_ipasir_last_error(solver.s), "line 2"), nullptr)
        << brelmox_ipasir_last_error(solver.s);
    // A null pointer is accepted only with size 0, as the next read shows; with a size it is a
    // refused call, not a parse error.
    EXPECT_EQ(brelmox_ipasir_read_string(solver.s, nullptr, 3, "x"), 2);
    EXPECT_EQ(brelmox_ipasir_broken(solver.s), 0);
    // The empty string is the empty formula.
    EXPECT_EQ(brelmox_ipasir_read_string(solver.s, nullptr, 0, "empty"), 0);
    // Also shows that nothing of the failed read stayed behind.
    EXPECT_EQ(ipasir_solve(solver.s), 10);
    const std::string later = "p cnf 1 1\n-1 0\n";
    EXPECT_EQ(brelmox_ipasir_read_string(solver.s, later.data(), later.size(), "x"), 2);
}

// ---- Counters

TEST(IpasirCounters, GrowWithTheSearchAndUnknownNamesGiveMinusOne) {
    Solver solver;
    // A known counter starts at 0, which sets it apart from the -1 of an unknown name.
    EXPECT_EQ(brelmox_ipasir_statistic(solver.s, "conflicts"), 0);
    addFormula(solver.s, pigeonhole(8, 7));
    ASSERT_EQ(ipasir_solve(solver.s), 20);
    const int64_t conflicts = brelmox_ipasir_statistic(solver.s, "conflicts");
    EXPECT_GT(conflicts, 0);
    EXPECT_GT(brelmox_ipasir_statistic(solver.s, "decisions"), 0);
    // A short search may never restart, so this only checks that the name is known.
    EXPECT_GE(brelmox_ipasir_statistic(solver.s, "restarts"), 0);
    // Names must match exactly: neither a missing letter nor another case is forgiven.
    for (const char* name : {"", "conflict", "Conflicts"}) {
        EXPECT_EQ(brelmox_ipasir_statistic(solver.s, name), -1) << name;
    }
    EXPECT_EQ(brelmox_ipasir_statistic(solver.s, nullptr), -1);
    EXPECT_EQ(brelmox_ipasir_statistic(nullptr, "conflicts"), -1);
}

// ---- Simplification, freezing and melting

// (1 2 3) and (-1 4 5) with 2 to 5 frozen: the modern search removes 1 at
// the first solve unless it is frozen or the setting is off; a later clause
// on 1 brings it back.  Every model is checked against the clauses, every
// refutation against cadical.
TEST(IpasirSimplify, FreezingAndTheSettingDecideWhatIsRemoved) {
    struct Case {
        const char* name;
        const char* search;
        int simplify;  // -1: not set
        // How often variable 1 is frozen and melted before the first solve.
        int freezes1, melts1;
        // The counters expected after the first solve and after the clauses that name 1 again.
        long long eliminated, restored;
    };
    // Freezes are counted: frozen twice and melted once, 1 is still held, and only as many melts
    // as freezes let it go. The classic search removes nothing even with the setting on.
    const Case cases[] = {
        {"default", "modern", -1, 0, 0, 1, 1},
        {"off", "modern", 0, 0, 0, 0, 0},
        {"on", "modern", 1, 0, 0, 1, 1},
        {"1 frozen", "modern", -1, 1, 0, 0, 0},
        {"1 frozen twice, melted once", "modern", -1, 2, 1, 0, 0},
        {"1 frozen and melted", "modern", -1, 1, 1, 1, 1},
        {"classic", "classic", 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Solver solver;
        ASSERT_EQ(brelmox_ipasir_set_search(solver.s, c.search), 0);
        if (c.simplify >= 0) {
            EXPECT_EQ(brelmox_ipasir_set_simplify(solver.s, c.simplify), 0);
        }
        // Removing 1 leaves just the resolvent of the two clauses, (2 3 4 5).
        std::vector<Clause> clauses = {{1, 2, 3}, {-1, 4, 5}};
        for (const Clause& clause : clauses) addClause(solver.s, clause);
        // With these held, 1 is the only variable left to remove, so the expected count is exactly
        // 0 or 1.
        for (int v = 2; v <= 5; ++v) EXPECT_EQ(brelmox_ipasir_freeze(solver.s, v), 0);
        for (int k = 0; k < c.freezes1; ++k) EXPECT_EQ(brelmox_ipasir_freeze(solver.s, 1), 0);
        for (int k = 0; k < c.melts1; ++k) EXPECT_EQ(brelmox_ipasir_melt(solver.s, 1), 0);
        // Where a freeze is still open this melt succeeds and takes it away, so the block below
        // freezes 1 again. Without that, the case frozen twice and melted once would go into the
        // solve with 1 free.
        EXPECT_EQ(brelmox_ipasir_melt(solver.s, 1), c.freezes1 > c.melts1 ? 0 : 1)
            << "one melt more than freezes: refused";
        if (c.freezes1 > c.melts1) {
            EXPECT_EQ(brelmox_ipasir_freeze(solver.s, 1), 0);
        }
        ASSERT_EQ(ipasir_solve(solver.s), 10);
        EXPECT_EQ(checkModelLiterals(clauses, modelOf(solver.s, 5)), "");
        EXPECT_EQ(brelmox_ipasir_statistic(solver.s, "eliminated"), c.eliminated);
        // Code 1 is a refusal: the setting is fixed once a solve has run.
        EXPECT_EQ(brelmox_ipasir_set_simplify(solver.s, 1), 1) << "after the first solve";

        // 1 forced true, then (-1 4 5) refutes.
        for (const Clause& clause : std::vector<Clause>{{1}, {-4}}) {
            addClause(solver.s, clause);
            clauses.push_back(clause);
        }
        // Still satisfiable: with 1 true and 4 false, (-1 4 5) forces 5, which is why the
        // assumption -5 below gives 20.
        ASSERT_EQ(ipasir_solve(solver.s), 10);
        EXPECT_EQ(checkModelLiterals(clauses, modelOf(solver.s, 5)), "");
        EXPECT_EQ(brelmox_ipasir_statistic(solver.s, "restored"), c.restored);
        ipasir_assume(solver.s, -5);
        ASSERT_EQ(ipasir_solve(solver.s), 20);
        EXPECT_EQ(cadicalAnswer(clauses, {-5}), 20);
        // The only assumption, and the clauses alone are satisfiable, so it must be the failed
        // one.
        EXPECT_EQ(ipasir_failed(solver.s, -5), 1);
        EXPECT_EQ(brelmox_ipasir_statistic(solver.s, "substituted"), 0);
    }
}

TEST(IpasirSimplify, WhatIsNoVariableOrNoSolverIsRefused) {
    Solver solver;
    // Freezing takes a variable, not a literal, so -1 is refused as well as 0.
    for (int var : {0, -1, INT_MIN}) {
        EXPECT_EQ(brelmox_ipasir_freeze(solver.s, var), 1) << var;
        EXPECT_EQ(brelmox_ipasir_melt(solver.s, var), 1) << var;
    }
    EXPECT_EQ(brelmox_ipasir_melt(solver.s, 3), 1) << "not frozen";
    EXPECT_EQ(brelmox_ipasir_broken(solver.s), 0) << "refusals leave the solver usable";
    EXPECT_EQ(brelmox_ipasir_freeze(solver.s, 3), 0);
    EXPECT_EQ(brelmox_ipasir_variables(solver.s), 3) << "freezing names the variable";
    // The freeze above counts as input, although no clause was added.
    EXPECT_EQ(brelmox_ipasir_read_string(solver.s, "p cnf 1 0\n", 10, "x"), 2)
        << "input came: a formula is read before any";
    addClause(solver.s, {1, 2});
    ASSERT_EQ(ipasir_solve(solver.s), 10);
    EXPECT_EQ(brelmox_ipasir_freeze(solver.s, 1), 0);
    EXPECT_EQ(ipasir_val(solver.s, 1), 0) << "freezing moves the solver to INPUT";
    ASSERT_EQ(ipasir_solve(solver.s), 10);
    EXPECT_EQ(brelmox_ipasir_melt(solver.s, 1), 0);
    EXPECT_NE(ipasir_val(solver.s, 1), 0) << "melting leaves the state";

    // 3 stands for no usable solver, be it a null handle or the error state, while 1 refuses only
    // the variable.
    EXPECT_EQ(brelmox_ipasir_freeze(nullptr, 1), 3);
    EXPECT_EQ(brelmox_ipasir_melt(nullptr, 1), 3);
    EXPECT_NE(brelmox_ipasir_set_simplify(nullptr, 1), 0);
    addClause(solver.s, {INT_MIN});  // the error state
    ASSERT_EQ(brelmox_ipasir_broken(solver.s), 1);
    EXPECT_EQ(brelmox_ipasir_freeze(solver.s, 1), 3);
    // 3 was frozen above and never melted, so this melt would succeed in a usable solver; the code
    // comes from the error state alone.
    EXPECT_EQ(brelmox_ipasir_melt(solver.s, 3), 3);
    EXPECT_NE(brelmox_ipasir_set_simplify(solver.s, 0), 0);
}

// Freezing from a callback enters the error state, as every changing call.
TEST(IpasirSimplify, FreezingFromACallbackEntersTheErrorState) {
    Solver solver;
    addFormula(solver.s, kHardPigeons);
    // Returns 0 when the freeze is refused as expected, so the solve can end only through the
    // error state. Any other code returns 1, which stops the long solve and lets the check for the
    // error state fail.
    ipasir_set_terminate(solver.s, solver.s,
                         [](void* s) { return brelmox_ipasir_freeze(s, 1) == 3 ? 0 : 1; });
    EXPECT_EQ(ipasir_solve(solver.s), 0);
    EXPECT_EQ(brelmox_ipasir_broken(solver.s), 1);
    // The message names the call that was made, so a user can find it in the callback.
    EXPECT_NE(std::string(brelmox_ipasir_last_error(solver.s)).find("brelmox_ipasir_freeze"),
              std::string::npos);
}
