// The contract of brelmox::Solver beyond the error paths: limits, the
// terminate and interrupt requests, the callbacks, the lines the driver
// prints, and the calls a state does not allow.

#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/Formula.h"
#include "support/Run.h"

namespace {

// Drives brelmox::Solver in process through formulas built in memory or read from a temporary
// file, checking statuses, reasons, counters and printed lines. Limits, callbacks and the restart
// policy are set on a fresh solver before its formula is loaded, then solve() runs and the
// counters are read back. The pigeonhole formulas keep the search busy long enough to be stopped
// or to learn clauses, while a small satisfiable formula serves the model and call-order checks.
// No solver is shared between tests or cases, so counts start from zero each time.
brelmox::Status solveFormula(brelmox::Solver& solver, const Formula& formula) {
    solver.addClauses(formula.varCount, formula.clauses);
    return solver.solve();
}

TEST(Api, LimitsEndTheSearchWithTheirReason) {
    const Formula formula = pigeonhole(8, 7);  // thousands of conflicts
    struct Case {
        long long conflicts, decisions;
        brelmox::UnknownReason reason;
    };
    // Each case bounds one count and passes -1 for the other; the >= 0 guards below skip the
    // unbounded one, whose final value is not fixed.
    for (const Case& c : {Case{10, -1, brelmox::UnknownReason::ConflictLimit},
                          Case{-1, 25, brelmox::UnknownReason::DecisionLimit}}) {
        brelmox::Solver solver;
        solver.limitConflicts(c.conflicts);
        solver.limitDecisions(c.decisions);
        EXPECT_EQ(solveFormula(solver, formula), brelmox::Status::Unknown);
        EXPECT_EQ(solver.unknownReason(), c.reason);
        const brelmox::Statistics counts = solver.statistics();
        if (c.conflicts >= 0) {
            // Equality, not an upper bound: the search must stop at exactly the tenth conflict,
            // neither earlier nor later.
            EXPECT_EQ(counts.conflicts, c.conflicts);
        }
        if (c.decisions >= 0) {
            EXPECT_EQ(counts.decisions, c.decisions);
        }
        EXPECT_EQ(solver.statisticsLine(), "c " + std::to_string(counts.decisions) +
                                               " decisions, " + std::to_string(counts.conflicts) +
                                               " conflicts, " + std::to_string(counts.restarts) +
                                               " restarts");
        // The limit holds for each solve: the next one stops as far again on.
        EXPECT_EQ(solver.solve(), brelmox::Status::Unknown);
        EXPECT_EQ(solver.unknownReason(), c.reason);
        if (c.conflicts >= 0) {
            // Counters run on across solves while the limit counts afresh, so a limit of 10 gives
            // 10 conflicts and then 20.
            EXPECT_EQ(solver.statistics().conflicts, 2 * c.conflicts);
        }
        if (c.decisions >= 0) {
            EXPECT_EQ(solver.statistics().decisions, 2 * c.decisions);
        }
    }
}

TEST(Api, TerminateAndInterruptAreInterruptions) {
    const Formula formula = pigeonhole(8, 7);
    {
        brelmox::Solver solver;
        int polls = 0;
        // True is returned on the 50th poll only, so a solver that kept asking afterwards would
        // push polls past 50 and fail the check below.
        solver.setTerminate([&] { return ++polls == 50; });
        EXPECT_EQ(solveFormula(solver, formula), brelmox::Status::Unknown);
        EXPECT_EQ(solver.unknownReason(), brelmox::UnknownReason::Interrupted);
        EXPECT_EQ(polls, 50);
    }
    {
        // Before reading: the read is cut short, as the driver's first
        // signal cuts it ("c 0 decisions, 0 conflicts, 0 restarts").
        TempFile file(toDimacs(formula));
        brelmox::Solver solver;
        // The request is made before there is anything to stop, so it has to stay pending through
        // both read() and solve().
        solver.interrupt();
        EXPECT_FALSE(solver.read(file.path()));
        EXPECT_EQ(solver.solve(), brelmox::Status::Unknown);
        EXPECT_EQ(solver.unknownReason(), brelmox::UnknownReason::Interrupted);
        EXPECT_EQ(solver.statisticsLine(), "c 0 decisions, 0 conflicts, 0 restarts");
    }
}

TEST(Api, LearnedClausesAndEventsReachTheCallbacks) {
    const Formula formula = pigeonhole(6, 5);
    brelmox::Solver solver;
    std::vector<std::vector<int>> learned;
    int unsatisfiable = 0, progress = 0, restartsReported = 0;
    // The literals arrive as an array ended by 0. The entry is added before the loop so that an
    // empty clause would still be recorded and caught below.
    solver.setLearnCallback([&](const int* lits) {
        learned.emplace_back();
        for (; *lits != 0; ++lits) learned.back().push_back(*lits);
    });
    solver.setUnsatisfiableCallback([&] { ++unsatisfiable; });
    solver.setProgressCallback([&](const brelmox::Progress& p) {
        ++progress;
        // Reports may also come without a restart, which is why the total number of reports is
        // only bounded from below at the end.
        restartsReported += p.restart;
    });
    ASSERT_EQ(solveFormula(solver, formula), brelmox::Status::Unsatisfiable);
    const brelmox::Statistics counts = solver.statistics();
    // Every conflict but the last, at the root, learns a clause.
    EXPECT_EQ(learned.size(), std::size_t(counts.conflicts - 1));
    for (const std::vector<int>& clause : learned) {
        ASSERT_FALSE(clause.empty());
        for (int lit : clause) ASSERT_TRUE(lit != 0 && std::abs(lit) <= formula.varCount);
    }
    EXPECT_EQ(unsatisfiable, 1);
    EXPECT_EQ(restartsReported, counts.restarts);
    EXPECT_GE(progress, restartsReported);
}

TEST(Api, ModelRestartLineAndStatesThatRefuseCalls) {
    brelmox::Solver solver;
    EXPECT_EQ(solver.restartPolicyLine(), "c restart policy: Luby's, unit=32");
    solver.setRestartPolicy(100, 1.5f);
    EXPECT_EQ(solver.restartPolicyLine(), "c restart policy: 100, 1.500000");
    solver.setRestartPolicy(0, 1.5f);  // an interval of 0 falls back to Luby's
    EXPECT_EQ(solver.restartPolicyLine(), "c restart policy: Luby's, unit=32");
    EXPECT_THROW(solver.value(1), std::logic_error);

    // Variable 4 occurs in no clause: free in the model, reported false.
    const std::vector<std::vector<int>> clauses = {{1, -2}, {2, 3}, {-1, -3}, {-3}};
    // {-3} makes 3 false, {2, 3} then needs 2 and {1, -2} needs 1, so the only model over the
    // first three variables is 1, 2, -3.
    solver.addClauses(4, clauses);
    // The clause itself is well formed; the call is refused because a formula is already loaded.
    EXPECT_THROW(solver.addClauses(1, {{1}}), std::logic_error);
    ASSERT_EQ(solver.solve(), brelmox::Status::Satisfiable);
    std::vector<int> model;
    for (int v = 1; v <= 4; ++v) {
        model.push_back(solver.value(v));
        // The sign of the argument does not matter: value(3) and value(-3) both give -3 here.
        EXPECT_EQ(solver.value(-v), solver.value(v)) << "the true literal of the variable";
    }
    EXPECT_EQ(checkModelLiterals(clauses, model), "");
    EXPECT_EQ(solver.value(4), -4);
    // The valid range follows the declared count of 4, not the highest variable used in a clause,
    // which is 3.
    EXPECT_THROW(solver.value(5), std::invalid_argument);
    EXPECT_THROW(solver.value(0), std::invalid_argument);
    EXPECT_THROW(solver.setRestartPolicy(32, -1.0f), std::logic_error);
    // The refused calls above must leave the solver usable, and solving again repeats the answer.
    EXPECT_EQ(solver.solve(), brelmox::Status::Satisfiable);
}

}  // namespace
