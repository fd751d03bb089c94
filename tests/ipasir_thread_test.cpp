// The C interface in threads: solvers side by side, each stopped from
// another thread at once, and calls from a callback during a solve entering
// the error state while other solvers run on.  Built with
// -DBRELMOX_THREAD_SANITIZE=ON, ThreadSanitizer checks that the stop
// requests and the solvers share no unguarded state.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "brelmox/ipasir.h"
#include "support/Formula.h"

namespace {

void addFormula(void* solver, const Formula& formula) {
    for (const Clause& clause : formula.clauses) {
        for (int lit : clause) ipasir_add(solver, lit);
        ipasir_add(solver, 0);
    }
}

// Ten holes for eleven pigeons: unsatisfiable, and slow enough to be
// stopped; pigeon 1 kept out of every hole is refuted at once.
const Formula kPigeons = pigeonhole(11, 10);

int refuteQuickly(void* solver) {
    for (int hole = 1; hole <= 10; ++hole) ipasir_assume(solver, -hole);
    return ipasir_solve(solver);
}

struct Outcome {
    int first = -1, cause = -1, broken = -1, second = -1;
};

}  // namespace

TEST(IpasirThreads, EachSolverIsStoppedByItsOwnThread) {
    constexpr int kSolvers = 4;
    std::vector<Outcome> outcomes(kSolvers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSolvers; ++i) {
        threads.emplace_back([&outcomes, i] {
            void* solver = ipasir_init();
            addFormula(solver, kPigeons);
            std::atomic<bool> done{false};
            // Requests before the solve starts are dropped: repeat them.
            std::thread stopper([&] {
                while (!done.load()) {
                    brelmox_ipasir_stop(solver);
                    std::this_thread::yield();
                }
            });
            Outcome& out = outcomes[std::size_t(i)];
            out.first = ipasir_solve(solver);
            done = true;
            stopper.join();
            out.cause = brelmox_ipasir_unknown_cause(solver);
            out.broken = brelmox_ipasir_broken(solver);
            out.second = refuteQuickly(solver);
            ipasir_release(solver);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const Outcome& out : outcomes) {
        EXPECT_EQ(out.first, 0);
        EXPECT_EQ(out.cause, BRELMOX_IPASIR_STOPPED);
        EXPECT_EQ(out.broken, 0);
        EXPECT_EQ(out.second, 20);
    }
}

// Half of the solvers call ipasir_solve from their own terminate callback:
// those enter the error state; the others, unaffected, answer.
TEST(IpasirThreads, ReentryBreaksOnlyTheSolverThatDidIt) {
    constexpr int kSolvers = 4;
    std::vector<Outcome> outcomes(kSolvers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSolvers; ++i) {
        threads.emplace_back([&outcomes, i] {
            void* solver = ipasir_init();
            Outcome& out = outcomes[std::size_t(i)];
            if (i % 2 == 0) {
                addFormula(solver, kPigeons);
                ipasir_set_terminate(solver, solver, [](void* self) {
                    ipasir_solve(self);
                    return 0;
                });
            } else {
                addFormula(solver, pigeonhole(7, 6));
            }
            out.first = ipasir_solve(solver);
            out.cause = brelmox_ipasir_unknown_cause(solver);
            out.broken = brelmox_ipasir_broken(solver);
            ipasir_release(solver);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kSolvers; ++i) {
        SCOPED_TRACE(i);
        const Outcome& out = outcomes[std::size_t(i)];
        if (i % 2 == 0) {
            EXPECT_EQ(out.first, 0);
            EXPECT_EQ(out.cause, BRELMOX_IPASIR_BROKEN);
            EXPECT_EQ(out.broken, 1);
        } else {
            EXPECT_EQ(out.first, 20);
            EXPECT_EQ(out.cause, BRELMOX_IPASIR_ANSWERED);
            EXPECT_EQ(out.broken, 0);
        }
    }
}
