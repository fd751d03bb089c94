// Allocation failures at every point of a run through the public API: the
// n-th operator new of a read and solve throws, for every n until the run
// completes.  Each failure must come out of the API as OutOfMemory, the
// object must then refuse further work, and destroying it must release every
// block (counted here for operator new; the sanitizer build's LeakSanitizer
// also covers malloc).  This program replaces the global operator new, so it
// holds no other tests.

#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/Formula.h"
#include "support/ReplacedNew.h"
#include "support/Run.h"

namespace {

// Armed: the allocation that brings `countdown` to 0 fails.  Live blocks are
// counted while armed or not, so a run can be checked for what it leaves.
std::atomic<long> countdown{-1};
std::atomic<long> liveBlocks{0};

}  // namespace

void* replacednew::allocate(std::size_t size) {
    if (countdown.load() >= 0 && countdown.fetch_sub(1) == 0) throw std::bad_alloc();
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    ++liveBlocks;
    return block;
}

void replacednew::release(void* block) {
    if (block == nullptr) return;
    --liveBlocks;
    std::free(block);
}

#if defined(__SANITIZE_ADDRESS__)
// Blocks the sanitizer's own operator new handed out before this one took
// over (in the runtime's start-up) may come back through this delete.
extern "C" const char* __asan_default_options() {
    return "alloc_dealloc_mismatch=0";
}
#endif

namespace {

// How a run with one failing allocation ended, compared with the clean run.
enum class Outcome { FailedAndRefusedAfter, FailedButUsableAfter, LikeTheCleanRun, Different };

struct CleanRun {
    brelmox::Status status = brelmox::Status::Unknown;
    std::string statistics;
    std::vector<int> model;  // on Satisfiable
};

CleanRun solveCleanly(const std::string& path, brelmox::Search search) {
    CleanRun clean;
    brelmox::Solver solver;
    solver.setSearch(search);
    if (solver.read(path)) clean.status = solver.solve();
    clean.statistics = solver.statisticsLine();
    if (clean.status == brelmox::Status::Satisfiable) {
        for (int v = 1; v <= solver.variables(); ++v) clean.model.push_back(solver.value(v));
    }
    return clean;
}

// Reads and solves `path` with the `n`-th allocation failing.  Allocates
// nothing that outlives it.
Outcome solveWithFailure(const std::string& path, long n, const CleanRun& clean,
                         brelmox::Search search) {
    brelmox::Solver solver;
    solver.setSearch(search);
    countdown = n;
    bool failed = false;
    brelmox::Status status = brelmox::Status::Unknown;
    try {
        if (solver.read(path)) status = solver.solve();
    } catch (const brelmox::OutOfMemory&) {
        failed = true;
    }
    countdown = -1;
    if (failed) {
        try {
            solver.solve();
        } catch (const std::logic_error&) {
            return Outcome::FailedAndRefusedAfter;
        }
        return Outcome::FailedButUsableAfter;
    }
    bool same = status == clean.status && solver.statisticsLine() == clean.statistics;
    return same ? Outcome::LikeTheCleanRun : Outcome::Different;
}

class FaultInjection : public ::testing::TestWithParam<brelmox::Search> {};

TEST_P(FaultInjection, EveryFailedAllocationIsOutOfMemoryAndLeavesNothing) {
    struct Case {
        Formula formula;
        brelmox::Status answer;
    };
    Rng rng(11);
    const std::vector<Case> cases = {
        {randomKSat(rng, 30, 120, 3), brelmox::Status::Satisfiable},
        {pigeonhole(5, 4), brelmox::Status::Unsatisfiable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula.name);
        TempFile file(toDimacs(c.formula));
        const CleanRun clean = solveCleanly(file.path(), GetParam());
        ASSERT_EQ(clean.status, c.answer);
        if (c.answer == brelmox::Status::Satisfiable) {
            ASSERT_EQ(checkModelLiterals(c.formula.clauses, clean.model), "");
        }

        long n = 0;
        for (;; ++n) {
            const long before = liveBlocks;
            const Outcome outcome = solveWithFailure(file.path(), n, clean, GetParam());
            const long left = liveBlocks - before;
            ASSERT_EQ(left, 0) << "blocks left behind when allocation " << n << " fails";
            if (outcome == Outcome::LikeTheCleanRun) break;  // past the last allocation
            ASSERT_EQ(outcome, Outcome::FailedAndRefusedAfter) << "allocation " << n;
            ASSERT_LT(n, 100000) << "the run never completes";
        }
        EXPECT_GT(n, 5) << "too few allocations to have tested anything";
    }
}

INSTANTIATE_TEST_SUITE_P(Searches, FaultInjection,
                         ::testing::Values(brelmox::Search::Classic, brelmox::Search::Modern),
                         [](const ::testing::TestParamInfo<brelmox::Search>& info) {
                             return std::string(info.param == brelmox::Search::Modern ? "Modern"
                                                                                      : "Classic");
                         });

}  // namespace
