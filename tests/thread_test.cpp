// Solver objects side by side in threads: eight different formulas solved at
// once by the classic search, and four of them by the modern search beside
// them, give each the answer and the statistics line of its own sequential
// run, also while each refuses calls from its own callbacks; interrupt()
// from another thread ends a search of either, and every other call from
// there is refused while the search runs.  Built with
// -DBRELMOX_THREAD_SANITIZE=ON, ThreadSanitizer checks that the objects share
// no state.

#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/Formula.h"
#include "support/SolverCalls.h"

namespace {

struct Job {
    Formula formula;
    brelmox::Status answer;  // known by construction
    brelmox::Search search = brelmox::Search::Classic;
};

std::vector<Job> jobs() {
    Rng rng(2026);
    std::vector<Job> list;
    for (int i = 0; i < 4; ++i) {
        // Below the threshold ratio, and satisfiable for this seed (answers
        // checked by their model).
        const int vars = 200 + 20 * i;
        list.push_back({randomKSat(rng, vars, vars * 4, 3), brelmox::Status::Satisfiable});
    }
    list.push_back({pigeonhole(8, 7), brelmox::Status::Unsatisfiable});
    list.push_back({pigeonhole(7, 6), brelmox::Status::Unsatisfiable});
    list.push_back({parityChains(rng, 26, 2, false, true), brelmox::Status::Unsatisfiable});
    list.push_back({parityChains(rng, 40, 2, true, true), brelmox::Status::Satisfiable});
    // The modern search on a few of them (it is slow on the parity refutation).
    for (std::size_t i : {0, 2, 4, 5}) {
        Job modern = list[i];
        modern.search = brelmox::Search::Modern;
        list.push_back(modern);
    }
    return list;
}

struct Result {
    brelmox::Status status = brelmox::Status::Unknown;
    std::string statistics;
    std::vector<int> model;
};

// With `refusals`, the terminate callback makes every call that the solver
// must refuse during its solve, at its first poll, and notes the calls that
// were not refused.
Result solve(const Job& job, std::vector<std::string>* refusals = nullptr) {
    const Formula& formula = job.formula;
    Result result;
    brelmox::Solver solver;
    solver.setSearch(job.search);
    solver.addClauses(formula.varCount, formula.clauses);
    if (refusals != nullptr) {
        solver.setTerminate([&solver, refusals, first = true]() mutable {
            if (first) *refusals = callsNotRefused(solver, "solve()");
            first = false;
            return false;
        });
    }
    result.status = solver.solve();
    result.statistics = solver.statisticsLine();
    if (result.status == brelmox::Status::Satisfiable) {
        for (int v = 1; v <= solver.variables(); ++v) result.model.push_back(solver.value(v));
    }
    return result;
}

// The twelve jobs solved in twelve threads at once; with `refusing`, each
// solver's terminate callback tries the calls it must refuse.
void expectParallelRunsMatchSequentialOnes(bool refusing) {
    const std::vector<Job> list = jobs();
    ASSERT_EQ(list.size(), 12u);
    std::vector<Result> sequential;
    for (const Job& job : list) sequential.push_back(solve(job));

    std::vector<Result> parallel(list.size());
    std::vector<std::vector<std::string>> refusals(list.size(), {"no poll"});
    std::atomic<int> waiting{int(list.size())};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < list.size(); ++i) {
        threads.emplace_back([&, i] {
            // Start together, so that the searches overlap.
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            parallel[i] = solve(list[i], refusing ? &refusals[i] : nullptr);
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].formula.name +
                     (list[i].search == brelmox::Search::Modern ? " (modern)" : ""));
        EXPECT_EQ(sequential[i].status, list[i].answer);
        EXPECT_EQ(parallel[i].status, sequential[i].status);
        EXPECT_EQ(parallel[i].statistics, sequential[i].statistics);
        if (parallel[i].status == brelmox::Status::Satisfiable) {
            EXPECT_EQ(checkModelLiterals(list[i].formula.clauses, parallel[i].model), "");
        }
        if (refusing) {
            EXPECT_EQ(refusals[i], std::vector<std::string>());
        }
    }
}

TEST(Threads, TwelveSolversAtOnceEachMatchTheirSequentialRun) {
    expectParallelRunsMatchSequentialOnes(false);
}

TEST(Threads, TwelveSolversRefusingCallsFromTheirCallbacksMatchTheirSequentialRun) {
    expectParallelRunsMatchSequentialOnes(true);
}

// Starts `solver.solve()` on a thread of its own, its answer going to
// `status`, and returns that thread once the search has made a progress
// report (so it is surely under way).  The progress callback stays set.
std::thread startSearching(brelmox::Solver& solver, brelmox::Status& status) {
    // Shared with the callback, which may outlive this call.
    auto searching = std::make_shared<std::atomic<bool>>(false);
    solver.setProgressCallback([searching](const brelmox::Progress&) { *searching = true; });
    std::thread search([&solver, &status] { status = solver.solve(); });
    while (!searching->load()) std::this_thread::yield();
    return search;
}

class ThreadsBySearch : public ::testing::TestWithParam<brelmox::Search> {};

// While one thread searches, every call from another one but interrupt()
// is refused, on the single and the incremental path; the solver then takes
// them again.
TEST_P(ThreadsBySearch, CallsFromAnotherThreadDuringASolveAreRefused) {
    const Formula formula = pigeonhole(12, 11);  // far beyond this test's time
    for (bool incremental : {false, true}) {
        SCOPED_TRACE(incremental ? "incremental" : "single");
        brelmox::Solver solver;
        solver.setSearch(GetParam());
        if (incremental) {
            for (const Clause& clause : formula.clauses) solver.addClause(clause);
        } else {
            solver.addClauses(formula.varCount, formula.clauses);
        }
        brelmox::Status status = brelmox::Status::Satisfiable;
        std::thread search = startSearching(solver, status);
        EXPECT_TRUE(solver.running());
        const std::vector<std::string> notRefused = callsNotRefused(solver, "solve()");
        solver.interrupt();
        search.join();
        EXPECT_EQ(notRefused, std::vector<std::string>());
        EXPECT_FALSE(solver.running());
        EXPECT_EQ(status, brelmox::Status::Unknown);
        EXPECT_EQ(solver.unknownReason(), brelmox::UnknownReason::Interrupted);
        solver.setProgressCallback(nullptr);
        solver.limitConflicts(10);
    }
}

TEST_P(ThreadsBySearch, InterruptFromAnotherThreadEndsTheSearch) {
    // Far beyond what the search refutes in the time of this test.
    const Formula formula = pigeonhole(12, 11);
    brelmox::Solver solver;
    solver.setSearch(GetParam());
    solver.addClauses(formula.varCount, formula.clauses);
    brelmox::Status status = brelmox::Status::Satisfiable;
    std::thread search = startSearching(solver, status);
    solver.interrupt();
    search.join();
    EXPECT_EQ(status, brelmox::Status::Unknown);
    EXPECT_EQ(solver.unknownReason(), brelmox::UnknownReason::Interrupted);
    EXPECT_GT(solver.statistics().conflicts, 0);
}

INSTANTIATE_TEST_SUITE_P(Searches, ThreadsBySearch,
                         ::testing::Values(brelmox::Search::Classic, brelmox::Search::Modern),
                         [](const ::testing::TestParamInfo<brelmox::Search>& info) {
                             return std::string(info.param == brelmox::Search::Modern ? "Modern"
                                                                                      : "Classic");
                         });

}  // namespace
