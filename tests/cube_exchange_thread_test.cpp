// The cuber's C entries as a cluster worker uses them: one thread solves
// while another takes the clauses the solve learns, gives it clauses other
// solves learned, asks for its most active variables and stops it.  Built with
// -DBRELMOX_THREAD_SANITIZE=ON, ThreadSanitizer checks that the threads share only what the
// exchange's lock and flags guard.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "api/CuberC.h"
#include "support/Formula.h"

namespace {

constexpr int kMaxLength = 6;

// The clauses one after another, each ended by 0.
std::vector<int> flatten(const Formula& formula) {
    std::vector<int> flat;
    for (const Clause& clause : formula.clauses) {
        flat.insert(flat.end(), clause.begin(), clause.end());
        flat.push_back(0);
    }
    return flat;
}

// A solve in a thread of its own, watched from the test's thread; given
// the zero-ended clauses `before` (implied by the formula) ahead of its
// start.
class WatchedSolve {
  public:
    explicit WatchedSolve(const Formula& formula, const std::vector<int>& before = {})
        : formula_(formula), flat_(flatten(formula)), model_(std::size_t(formula.varCount)) {
        exchange_ = brelmox_cube_exchange_new(kMaxLength);
        give(before);
        thread_ = std::thread([this] { run(); });
    }
    ~WatchedSolve() { brelmox_cube_exchange_free(exchange_); }

    // Takes what the exchange holds in pieces that end inside a second
    // clause, and asks for a report; true once the solve has ended.
    bool poll() {
        int buffer[kMaxLength + 4];
        for (std::size_t n;
             (n = brelmox_cube_exchange_take(exchange_, buffer, kMaxLength + 4)) > 0;)
            taken.insert(taken.end(), buffer, buffer + n);
        int active[16];
        long long conflicts = -1;
        const int count = brelmox_cube_exchange_active(exchange_, active, 16, &conflicts);
        if (conflicts >= 0 && count > 0) ++reports;
        return done_.load();
    }
    void stop() { __atomic_store_n(&stop_, 1, __ATOMIC_RELAXED); }
    void give(const std::vector<int>& clauses) {
        ASSERT_EQ(brelmox_cube_exchange_give(exchange_, clauses.data(), clauses.size()), 0);
    }
    // After join(): the clauses given that the solve took in.
    long long imported() { return brelmox_cube_exchange_imported(exchange_); }
    // After join() answered 10: the value of each variable.
    const std::vector<int>& model() const { return model_; }
    int join() {
        thread_.join();
        poll();
        return answer_;
    }

    std::vector<int> taken;
    int reports = 0;

  private:
    void run() {
        long long conflicts = 0;
        int active[16];
        int found = 0;
        char error[256] = "";
        answer_ = brelmox_cube_solve(formula_.varCount, flat_.data(), flat_.size(), nullptr, 0,
                                     nullptr, 0, exchange_, "modern", -1, &stop_, model_.data(),
                                     &conflicts, active, 16, &found, error, sizeof error);
        done_.store(true);
    }

    const Formula formula_;
    const std::vector<int> flat_;
    std::vector<int> model_;
    brelmox_cube_exchange* exchange_ = nullptr;
    int stop_ = 0;
    int answer_ = -2;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Every clause whole: 1 to kMaxLength literals over the formula's
// variables, ended by 0.
void expectWholeClauses(const std::vector<int>& taken, int varCount) {
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), 0);
    int length = 0;
    for (int lit : taken) {
        if (lit == 0) {
            EXPECT_GE(length, 1);
            length = 0;
            continue;
        }
        EXPECT_LE(std::abs(lit), varCount);
        EXPECT_LE(++length, kMaxLength);
    }
}

TEST(CubeExchange, ClausesAndReportsReachAnotherThreadWhileTheSolveRuns) {
    const Formula formula = pigeonhole(8, 7);
    WatchedSolve solve(formula);
    while (!solve.poll()) std::this_thread::yield();
    EXPECT_EQ(solve.join(), 20) << "more pigeons than holes";
    expectWholeClauses(solve.taken, formula.varCount);
}

TEST(CubeExchange, AStopFromAnotherThreadEndsTheSolveUnanswered) {
    // Far more than the test lets it run.
    const Formula formula = pigeonhole(13, 12);
    WatchedSolve solve(formula);
    while (solve.reports == 0 || solve.taken.empty()) {
        ASSERT_FALSE(solve.poll()) << "answered before a report";
        std::this_thread::yield();
    }
    solve.stop();
    EXPECT_EQ(solve.join(), 0);
    expectWholeClauses(solve.taken, formula.varCount);
}

// The clauses a first solve of `formula` learned: implied by it.
std::vector<int> learnedBy(const Formula& formula) {
    WatchedSolve first(formula);
    while (!first.poll()) std::this_thread::yield();
    first.join();
    return first.taken;
}

TEST(CubeExchange, ClausesGivenFromAnotherThreadJoinTheRunningSolve) {
    const Formula formula = pigeonhole(8, 7);
    const std::vector<int> lemmas = learnedBy(formula);
    WatchedSolve solve(formula);
    // In pieces of whole clauses, while the solve runs.
    std::size_t next = 0;
    while (!solve.poll()) {
        std::size_t end = next;
        for (int clauses = 0; end < lemmas.size() && clauses < 64; ++end)
            clauses += lemmas[end] == 0;
        solve.give(std::vector<int>(lemmas.begin() + long(next), lemmas.begin() + long(end)));
        next = end;
        std::this_thread::yield();
    }
    EXPECT_EQ(solve.join(), 20) << "more pigeons than holes";
    EXPECT_GT(solve.imported(), 0) << "the clauses given were never taken in";
}

TEST(CubeExchange, ASolveGivenImpliedClausesAnswersAsWithout) {
    // Clauses another solve of the same formula learned, given before the
    // solve starts, taken in at its first restart to the root.
    Rng rng(7);
    const struct {
        const char* name;
        Formula formula;
        int answer;
    } cases[] = {{"pigeonhole 7/6", pigeonhole(7, 6), 20},
                 {"parity chains, satisfiable", parityChains(rng, 16, 2, true, true), 10},
                 {"parity chains, unsatisfiable", parityChains(rng, 16, 2, false, true), 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> lemmas = learnedBy(c.formula);
        WatchedSolve solve(c.formula, lemmas);
        while (!solve.poll()) std::this_thread::yield();
        ASSERT_EQ(solve.join(), c.answer);
        if (!lemmas.empty()) {
            EXPECT_GT(solve.imported(), 0);
        }
        if (c.answer != 10) continue;
        for (const Clause& clause : c.formula.clauses) {
            bool satisfied = false;
            for (int lit : clause) satisfied = satisfied || solve.model()[std::abs(lit) - 1] == lit;
            EXPECT_TRUE(satisfied) << "the model falsifies a clause";
        }
    }
}

}  // namespace
