// Stopped solves and what follows them, on both paths of brelmox::Solver
// (one formula solved once, and incremental use): a solve stopped by a
// limit, the terminate callback or interrupt() resumes on the next call with
// what it learned; interrupt requests are spent by the call they stop; and
// the progress callback keeps the same schedule and counters on both paths.

#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/DratChecker.h"
#include "support/Formula.h"
#include "support/Run.h"

namespace {

using brelmox::Progress;
using brelmox::ProofFormat;
using brelmox::ProofWriter;
using brelmox::Solver;
using brelmox::Status;
using brelmox::UnknownReason;

enum class Path { Single, Incremental };

std::string pathName(Path path) {
    return path == Path::Single ? "single" : "incremental";
}

// The incremental path takes the clauses one by one.
void load(Solver& solver, const Formula& formula, Path path) {
    if (path == Path::Single) {
        solver.addClauses(formula.varCount, formula.clauses);
    } else {
        for (const Clause& clause : formula.clauses) solver.addClause(clause);
    }
}

// What a solver reported over all its solves.
struct Trace {
    std::vector<Clause> learned;
    std::vector<Progress> reports;
    // The proof, for the learned clauses dropped between incremental solves.
    std::ostringstream proofText;
    ProofWriter proof{proofText, ProofFormat::Binary};
};

// Before the first solve.
void record(Solver& solver, Trace& trace) {
    solver.attachProof(&trace.proof);
    solver.setLearnCallback([&trace](const int* lits) {
        Clause clause;
        for (; *lits != 0; ++lits) clause.push_back(*lits);
        trace.learned.push_back(clause);
    });
    solver.setProgressCallback([&trace](const Progress& p) { trace.reports.push_back(p); });
}

bool sameReport(const Progress& a, const Progress& b) {
    return a.decisions == b.decisions && a.conflicts == b.conflicts && a.restarts == b.restarts &&
           a.learnedClauses == b.learnedClauses && a.learnedLiterals == b.learnedLiterals &&
           a.restartInterval == b.restartInterval && a.restart == b.restart;
}

// The answer of a formula with a known one: a model is checked, a refutation
// is taken from the formula's construction.
void expectRightAnswer(const Solver& solver, Status answer, const Formula& formula, Status known) {
    ASSERT_EQ(answer, known) << formula.name;
    if (answer != Status::Satisfiable) return;
    std::vector<int> model;
    solver.model(model);
    EXPECT_EQ(checkModelLiterals(formula.clauses, model), "") << formula.name;
}

struct Instance {
    Formula formula;
    Status answer;
};

// Thousands of conflicts each: a refutation and a satisfiable random formula
// (its answer is checked against the model, and was found so when chosen).
std::vector<Instance> instances() {
    Rng rng(3);
    Formula random = randomKSat(rng, 200, 840, 3);
    random.name = "random 3-SAT, 200 variables, seed 3";
    Formula holes = pigeonhole(8, 7);
    holes.name = "8 pigeons, 7 holes";
    return {{holes, Status::Unsatisfiable}, {random, Status::Satisfiable}};
}

// Reports come at each restart and every 4096 conflicts, with the counters
// of the search; the learned literals are those the learn callback saw.
void expectProgressSchedule(const Trace& trace, const Solver& solver) {
    const brelmox::Statistics counts = solver.statistics();
    long long restarts = 0, conflictReports = 0;
    for (const Progress& p : trace.reports) {
        if (p.restart) {
            EXPECT_EQ(p.restarts, ++restarts);
        } else {
            EXPECT_EQ(p.conflicts, 4096 * ++conflictReports);
        }
    }
    EXPECT_EQ(restarts, counts.restarts);
    EXPECT_EQ(conflictReports, counts.conflicts / 4096);
    // The last report against the learned clauses up to its conflict: one
    // clause per conflict, the refuting one at the root aside.
    const Progress& last = trace.reports.back();
    ASSERT_LE(std::size_t(last.conflicts), trace.learned.size());
    long long clauses = 0, literals = 0;
    for (std::size_t i = 0; i < std::size_t(last.conflicts); ++i) {
        if (trace.learned[i].size() < 2) continue;
        ++clauses;
        literals += (long long)trace.learned[i].size();
    }
    // Less those dropped before that conflict, between solves.
    const ParsedDrat proof = parseDrat(trace.proofText.str(), DratFormat::Binary);
    ASSERT_EQ(proof.error, "");
    std::size_t lemmas = 0;
    for (const DratStep& step : proof.steps) {
        if (!step.deletion) {
            ++lemmas;
        } else if (lemmas < std::size_t(last.conflicts)) {
            --clauses;
            literals -= (long long)step.lits.size();
        }
    }
    EXPECT_EQ(last.learnedClauses, clauses);
    EXPECT_EQ(last.learnedLiterals, literals);
}

// ---- Resuming after each kind of stop

struct StopKind {
    std::string name;
    UnknownReason reason;
    // Arms the stop on a solver that records into `trace`; `count` is the
    // kind's own counter.
    std::function<void(Solver& solver, Trace& trace, long long& count)> arm;
};

std::vector<StopKind> stopKinds() {
    return {
        {"conflict limit", UnknownReason::ConflictLimit,
         [](Solver& solver, Trace&, long long&) { solver.limitConflicts(150); }},
        {"decision limit", UnknownReason::DecisionLimit,
         [](Solver& solver, Trace&, long long&) { solver.limitDecisions(400); }},
        {"terminate callback", UnknownReason::Interrupted,
         [](Solver& solver, Trace&, long long& polls) {
             solver.setTerminate([&polls] { return ++polls % 500 == 0; });
         }},
        // An interrupt request made during the solve, after a conflict.
        {"interrupt", UnknownReason::Interrupted,
         [](Solver& solver, Trace& trace, long long& learned) {
             solver.setLearnCallback([&solver, &trace, &learned](const int* lits) {
                 Clause clause;
                 for (; *lits != 0; ++lits) clause.push_back(*lits);
                 trace.learned.push_back(clause);
                 if (++learned % 200 == 0) solver.interrupt();
             });
         }},
    };
}

class Resume : public ::testing::TestWithParam<Path> {};

// The single path goes on exactly where it stopped: the whole search, with
// every learned clause and progress report, is the one of a solve that never
// stopped.  The incremental path goes back to the root at a stop; it keeps
// its learned clauses (the counts grow on from stop to stop), and no stop
// takes back what it learned: pigeon formulas are out of reach in chunks of
// 150 conflicts otherwise.
TEST_P(Resume, AfterEveryKindOfStopTheSearchGoesOn) {
    const Path path = GetParam();
    for (const Instance& instance : instances()) {
        Trace whole;
        Solver reference;
        record(reference, whole);
        load(reference, instance.formula, path);
        const Status answer = reference.solve();
        expectRightAnswer(reference, answer, instance.formula, instance.answer);

        for (const StopKind& kind : stopKinds()) {
            SCOPED_TRACE(pathName(path) + ", " + kind.name + ", " + instance.formula.name);
            Trace pieces;
            long long count = 0;
            Solver solver;
            record(solver, pieces);
            kind.arm(solver, pieces, count);
            load(solver, instance.formula, path);
            int stops = 0;
            long long conflicts = 0;
            Status status;
            while ((status = solver.solve()) == Status::Unknown) {
                ASSERT_EQ(solver.unknownReason(), kind.reason);
                ASSERT_LT(++stops, 2000) << "no end in sight";
                EXPECT_GE(solver.statistics().conflicts, conflicts);
                conflicts = solver.statistics().conflicts;
            }
            EXPECT_GT(stops, 2);
            expectRightAnswer(solver, status, instance.formula, instance.answer);
            EXPECT_EQ(solver.unknownReason(), UnknownReason::None);
            if (path == Path::Single) {
                EXPECT_EQ(solver.statisticsLine(), reference.statisticsLine());
                EXPECT_EQ(pieces.learned, whole.learned);
                ASSERT_EQ(pieces.reports.size(), whole.reports.size());
                for (std::size_t i = 0; i < whole.reports.size(); ++i) {
                    EXPECT_TRUE(sameReport(pieces.reports[i], whole.reports[i])) << i;
                }
            } else {
                // The counts of every solve are kept, learned clauses included.
                expectProgressSchedule(pieces, solver);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Resume, ::testing::Values(Path::Single, Path::Incremental),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return pathName(info.param);
                         });

// ---- Interrupt requests

class Interrupts : public ::testing::TestWithParam<Path> {};

// A request made between solves stops the next one at its first poll, and
// only that one.
TEST_P(Interrupts, ARequestBetweenSolvesStopsTheNextOneOnly) {
    const Path path = GetParam();
    const Formula formula = pigeonhole(8, 7);
    Solver solver;
    load(solver, formula, path);
    solver.limitConflicts(100);
    ASSERT_EQ(solver.solve(), Status::Unknown);
    ASSERT_EQ(solver.unknownReason(), UnknownReason::ConflictLimit);
    const long long decisions = solver.statistics().decisions;
    solver.interrupt();
    solver.limitConflicts(-1);
    EXPECT_EQ(solver.solve(), Status::Unknown);
    EXPECT_EQ(solver.unknownReason(), UnknownReason::Interrupted);
    EXPECT_EQ(solver.statistics().decisions, decisions) << "stopped before its first decision";
    EXPECT_EQ(solver.solve(), Status::Unsatisfiable) << "the request was spent";
}

// A request the solve in progress no longer sees waits for the next solve.
TEST(Interrupts, ARequestTooLateForASolveStopsTheNext) {
    Solver solver;
    load(solver, pigeonhole(4, 3), Path::Incremental);
    bool once = true;
    solver.setUnsatisfiableCallback([&] {
        if (once) solver.interrupt();
        once = false;
    });
    solver.assume(-1);
    solver.assume(-2);
    solver.assume(-3);
    ASSERT_EQ(solver.solve(), Status::Unsatisfiable);  // pigeon 1 in no hole
    EXPECT_EQ(solver.solve(), Status::Unknown);
    EXPECT_EQ(solver.unknownReason(), UnknownReason::Interrupted);
    EXPECT_EQ(solver.solve(), Status::Unsatisfiable);
}

// A read cut short leaves an incomplete formula: no solve can answer.
TEST(Interrupts, AReadCutShortLeavesEverySolveUnknown) {
    const Formula formula = pigeonhole(5, 4);
    TempFile file(toDimacs(formula));
    Solver solver;
    solver.interrupt();
    ASSERT_FALSE(solver.read(file.path()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(solver.solve(), Status::Unknown) << i;
        EXPECT_EQ(solver.unknownReason(), UnknownReason::Interrupted) << i;
    }
    EXPECT_EQ(solver.statisticsLine(), "c 0 decisions, 0 conflicts, 0 restarts");
}

INSTANTIATE_TEST_SUITE_P(Paths, Interrupts, ::testing::Values(Path::Single, Path::Incremental),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return pathName(info.param);
                         });

// ---- Progress

// 9 pigeons in 8 holes: 11,003 conflicts, no unit clause, no pure literal,
// so both paths make the same search and must report the same.
TEST(Progress, TheIncrementalPathReportsAsTheSingleOne) {
    const Formula formula = pigeonhole(9, 8);
    Trace traces[2];
    Solver solvers[2];
    for (Path path : {Path::Single, Path::Incremental}) {
        SCOPED_TRACE(pathName(path));
        const int i = int(path);
        record(solvers[i], traces[i]);
        load(solvers[i], formula, path);
        ASSERT_EQ(solvers[i].solve(), Status::Unsatisfiable);
        ASSERT_GT(solvers[i].statistics().conflicts, 2 * 4096);
        expectProgressSchedule(traces[i], solvers[i]);
    }
    ASSERT_EQ(traces[0].reports.size(), traces[1].reports.size());
    for (std::size_t r = 0; r < traces[0].reports.size(); ++r) {
        EXPECT_TRUE(sameReport(traces[0].reports[r], traces[1].reports[r])) << r;
    }
}

// Over several incremental solves the counters run on.
TEST(Progress, CountersRunOnOverIncrementalSolves) {
    const Formula formula = pigeonhole(9, 8);
    Trace trace;
    Solver solver;
    record(solver, trace);
    load(solver, formula, Path::Incremental);
    solver.limitConflicts(1000);
    int solves = 0;
    while (solver.solve() == Status::Unknown) ++solves;
    EXPECT_GT(solves, 5);
    expectProgressSchedule(trace, solver);
}

// Incremental solves drop older learned clauses once many have piled up:
// the proof says which, and stays valid; the counters follow.
TEST(Progress, DroppedClausesLeaveTheProofAndTheCountersRight) {
    const Formula formula = pigeonhole(9, 8);
    Trace trace;
    Solver solver;
    record(solver, trace);
    load(solver, formula, Path::Incremental);
    // Refutations under one assumption each, then of the clauses alone.
    for (int lit = 1; lit <= 8; ++lit) {
        solver.assume(lit % 2 ? lit : -lit);
        ASSERT_EQ(solver.solve(), Status::Unsatisfiable);
    }
    ASSERT_EQ(solver.solve(), Status::Unsatisfiable);
    expectProgressSchedule(trace, solver);
    const ParsedDrat proof = parseDrat(trace.proofText.str(), DratFormat::Binary);
    std::size_t deletions = 0;
    for (const DratStep& step : proof.steps) deletions += step.deletion;
    ASSERT_GT(deletions, 1000u) << "the test needs clauses dropped";
    const DratResult result = checkDratSteps(formula.varCount, formula.clauses, proof);
    EXPECT_TRUE(result.valid) << result.describe();
    EXPECT_EQ(result.deletions + result.ignoredDeletions, deletions) << result.describe();
    EXPECT_EQ(result.missingDeletions, 0u) << result.describe();
}

}  // namespace
