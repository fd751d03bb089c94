// Calls into a solver from its own callbacks: every call but interrupt() and
// the const accessors is refused with std::logic_error and changes nothing,
// on the single and the incremental path and from each callback; an
// exception that a callback lets out passes out of solve() and leaves the
// solver usable.  Run under AddressSanitizer (the sanitizer build), these
// tests also catch a callback that frees what the running solve uses.

#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <functional>
#include <istream>
#include <new>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "support/Formula.h"
#include "support/SolverCalls.h"

using brelmox::Solver;
using brelmox::Status;
using brelmox::UnknownReason;

namespace {

enum class Path { Single, Incremental };
enum class Callback { Terminate, Learn, Progress, Unsatisfiable };

const char* nameOf(Path path) {
    return path == Path::Single ? "Single" : "Incremental";
}

const char* nameOf(Callback callback) {
    switch (callback) {
        case Callback::Terminate:
            return "Terminate";
        case Callback::Learn:
            return "Learn";
        case Callback::Progress:
            return "Progress";
        default:
            return "Unsatisfiable";
    }
}

// Satisfiable (each answer's model is checked), with 382 conflicts and 6
// restarts: every callback but the unsatisfiable one is called.
Formula satisfiableFormula() {
    Rng rng(1);
    return randomKSat(rng, 120, 500, 3);
}

// Unsatisfiable by the pigeonhole principle, with restarts.
Formula unsatisfiableFormula() {
    return pigeonhole(6, 5);
}

void load(Solver& solver, Path path, const Formula& formula) {
    if (path == Path::Single) {
        solver.addClauses(formula.varCount, formula.clauses);
        return;
    }
    solver.startIncremental();
    for (const Clause& clause : formula.clauses) solver.addClause(clause);
}

// Installs `body` as the callback `which`; the terminate callback returns false.
void install(Solver& solver, Callback which, const std::function<void()>& body) {
    switch (which) {
        case Callback::Terminate:
            solver.setTerminate([body] {
                body();
                return false;
            });
            break;
        case Callback::Learn:
            solver.setLearnCallback([body](const int*) { body(); });
            break;
        case Callback::Progress:
            solver.setProgressCallback([body](const brelmox::Progress&) { body(); });
            break;
        case Callback::Unsatisfiable:
            solver.setUnsatisfiableCallback(body);
            break;
    }
}

void removeCallbacks(Solver& solver) {
    solver.setTerminate(nullptr);
    solver.setLearnCallback(nullptr);
    solver.setProgressCallback(nullptr);
    solver.setUnsatisfiableCallback(nullptr);
}

// One case: a callback on one path, with the formula that makes it called.
// The unsatisfiable callback on the incremental path comes from contradicting
// assumptions on the satisfiable formula, so that the next solve, without
// them, is satisfiable again.
struct Case {
    Path path;
    Callback callback;

    bool unsatisfiable() const {
        return callback == Callback::Unsatisfiable && path == Path::Single;
    }
    Formula formula() const {
        return unsatisfiable() ? unsatisfiableFormula() : satisfiableFormula();
    }
    // Loads the formula and, for the incremental unsatisfiable case, the
    // assumptions; returns the answer expected.
    Status prepareSolve(Solver& solver, const Formula& formula) const {
        load(solver, path, formula);
        if (callback == Callback::Unsatisfiable && path == Path::Incremental) {
            solver.assume(7);
            solver.assume(-7);
            return Status::Unsatisfiable;
        }
        return unsatisfiable() ? Status::Unsatisfiable : Status::Satisfiable;
    }
};

std::vector<Case> everyCase() {
    std::vector<Case> cases;
    for (Path path : {Path::Single, Path::Incremental}) {
        for (Callback callback :
             {Callback::Terminate, Callback::Learn, Callback::Progress, Callback::Unsatisfiable}) {
            cases.push_back({path, callback});
        }
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(nameOf(info.param.path)) + nameOf(info.param.callback);
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << nameOf(c.path) << nameOf(c.callback);
}

// Checks an answer against the formula: a model against its clauses, an
// unsatisfiable answer against the one known by construction.
void expectAnswer(const Solver& solver, Status answer, Status expected, const Formula& formula) {
    ASSERT_EQ(answer, expected);
    if (answer == Status::Satisfiable) {
        EXPECT_EQ(checkModelLiterals(formula.clauses, modelOf(solver)), "");
    }
}

class CallsFromACallback : public ::testing::TestWithParam<Case> {};

// The callback makes every refused call on its first invocation and catches
// what each throws; the solve then goes on to its answer as if nothing had
// been called, and the next solve too (on the single path it repeats the
// answer).
TEST_P(CallsFromACallback, AreRefusedAndChangeNothing) {
    const Case& c = GetParam();
    const Formula formula = c.formula();
    Solver solver;
    int invocations = 0;
    std::vector<std::string> notRefused;
    brelmox::Statistics countsInside;
    install(solver, c.callback, [&] {
        if (invocations++ > 0) return;
        EXPECT_TRUE(solver.running());
        countsInside = solver.statistics();  // const accessors are taken
        (void)solver.statisticsLine();
        (void)solver.variables();
        if (c.callback != Callback::Unsatisfiable) {
            EXPECT_THROW(solver.value(1), std::logic_error) << "no answer during the search";
        }
        notRefused = callsNotRefused(solver, "solve()");
    });
    const Status expected = c.prepareSolve(solver, formula);
    expectAnswer(solver, solver.solve(), expected, formula);
    EXPECT_GT(invocations, 0) << "the callback was not called";
    EXPECT_EQ(notRefused, std::vector<std::string>());
    EXPECT_FALSE(solver.running());
    if (c.callback != Callback::Unsatisfiable) {
        EXPECT_GT(solver.statistics().conflicts, 1) << "no limit was taken";
    }
    EXPECT_LE(countsInside.conflicts, solver.statistics().conflicts);

    const Status again = solver.solve();
    if (c.path == Path::Incremental) {
        // Neither the empty clause nor the assumptions were kept, nor the
        // terminate callback that stops at once.
        expectAnswer(solver, again, Status::Satisfiable, formula);
    } else {
        EXPECT_EQ(again, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCallback, CallsFromACallback, ::testing::ValuesIn(everyCase()),
                         caseName);

class ExceptionFromACallback : public ::testing::TestWithParam<Case> {};

// A thrown object of the caller's own type.
struct Stop {
    int code;
};

// solve() from the callback, not caught there (before the guard, a
// use-after-free in the terminate case), then the caller's own exception
// and std::bad_alloc: each passes out of solve() as it was thrown, the
// solve ends as an interrupted one (or with its answer, for the
// unsatisfiable callback), and the solver takes every call afterwards.
TEST_P(ExceptionFromACallback, PassesOutOfSolveAndTheSolverStaysUsable) {
    const Case& c = GetParam();
    const Formula formula = c.formula();
    enum Thrown { kRefusedSolve, kOwnType, kBadAlloc };
    for (Thrown thrown : {kRefusedSolve, kOwnType, kBadAlloc}) {
        SCOPED_TRACE(thrown == kRefusedSolve ? "solve() in the callback"
                     : thrown == kOwnType    ? "Stop"
                                             : "bad_alloc");
        Solver solver;
        int invocations = 0;
        install(solver, c.callback, [&] {
            if (invocations++ > 0) return;
            if (thrown == kRefusedSolve) solver.solve();
            if (thrown == kOwnType) throw Stop{7};
            throw std::bad_alloc();
        });
        const Status expected = c.prepareSolve(solver, formula);
        Thrown caught = thrown;
        try {
            solver.solve();
            ADD_FAILURE() << "solve() returned";
        } catch (const Stop& stop) {
            caught = kOwnType;
            EXPECT_EQ(stop.code, 7);
        } catch (const std::bad_alloc& failure) {
            caught = kBadAlloc;
            EXPECT_EQ(dynamic_cast<const brelmox::OutOfMemory*>(&failure), nullptr)
                << "the caller's bad_alloc, not the solver's";
        } catch (const std::logic_error& error) {
            caught = kRefusedSolve;
            EXPECT_EQ(std::string(error.what()).rfind("brelmox::Solver: solve() during solve()", 0),
                      0u)
                << error.what();
        }
        EXPECT_EQ(caught, thrown);
        EXPECT_EQ(invocations, 1) << "no callback after the one that threw";
        EXPECT_FALSE(solver.running());
        if (c.callback == Callback::Unsatisfiable) {
            EXPECT_EQ(solver.unknownReason(), UnknownReason::None) << "the answer was kept";
        } else {
            EXPECT_EQ(solver.unknownReason(), UnknownReason::Interrupted);
        }

        // Usable: the calls are taken again, and the next answer is right
        // (the single path may repeat its Unknown: it is an interrupted solve).
        removeCallbacks(solver);
        solver.limitConflicts(-1);
        const Status again = solver.solve();
        if (again == Status::Unknown && c.path == Path::Single) {
            EXPECT_EQ(solver.unknownReason(), UnknownReason::Interrupted);
        } else if (c.callback == Callback::Unsatisfiable && c.path == Path::Incremental) {
            expectAnswer(solver, again, Status::Satisfiable, formula);
        } else {
            expectAnswer(solver, again, expected, formula);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCallback, ExceptionFromACallback, ::testing::ValuesIn(everyCase()),
                         caseName);

// Before the guard: addClause() from the learn callback of an incremental
// solve gave Unknown (ModelCheckFailed), and assume() from the terminate
// callback constrained the next solve.
TEST(CallsFromACallback, OfTheReportedKindsLeaveTheAnswersRight) {
    const Formula formula = satisfiableFormula();
    Solver solver;
    load(solver, Path::Incremental, formula);
    int refused = 0;
    solver.setLearnCallback([&](const int*) {
        try {
            solver.addClause({5});
            solver.addClause({-5});
        } catch (const std::logic_error&) {
            ++refused;
        }
    });
    solver.setTerminate([&] {
        try {
            solver.assume(3);
            solver.assume(-3);
        } catch (const std::logic_error&) {
            ++refused;
        }
        return false;
    });
    expectAnswer(solver, solver.solve(), Status::Satisfiable, formula);
    EXPECT_GT(refused, 100);
    removeCallbacks(solver);
    expectAnswer(solver, solver.solve(), Status::Satisfiable, formula);
}

// Another solver is no re-entry: the terminate callback of one solves a
// second formula on another object, whose answers are right.
TEST(CallsFromACallback, ToAnotherSolverAreTaken) {
    const Formula outer = satisfiableFormula();
    const Formula inner = unsatisfiableFormula();
    Solver solver;
    int innerSolves = 0;
    solver.setTerminate([&] {
        if (innerSolves < 3) {
            Solver other;
            other.addClauses(inner.varCount, inner.clauses);
            EXPECT_EQ(other.solve(), Status::Unsatisfiable);
            ++innerSolves;
        }
        return false;
    });
    solver.addClauses(outer.varCount, outer.clauses);
    expectAnswer(solver, solver.solve(), Status::Satisfiable, outer);
    EXPECT_EQ(innerSolves, 3);
}

// A stream that calls into the solver reading from it: read() is a running
// call too.
class CallingBuffer : public std::streambuf {
  public:
    CallingBuffer(Solver& solver, std::string text) : solver_(solver), text_(std::move(text)) {}
    std::vector<std::string> notRefused;
    bool called = false;

  protected:
    int_type underflow() override {
        if (!called) {
            called = true;
            EXPECT_TRUE(solver_.running());
            notRefused = callsNotRefused(solver_, "read()");
        }
        if (done_) return traits_type::eof();
        done_ = true;
        setg(&text_[0], &text_[0], &text_[0] + text_.size());
        return traits_type::to_int_type(text_[0]);
    }

  private:
    Solver& solver_;
    std::string text_;
    bool done_ = false;
};

TEST(CallsDuringRead, AreRefusedAndTheFormulaIsRead) {
    const Formula formula = satisfiableFormula();
    Solver solver;
    CallingBuffer buffer(solver, toDimacs(formula));
    std::istream stream(&buffer);
    ASSERT_TRUE(solver.read(stream, "calling stream"));
    EXPECT_TRUE(buffer.called);
    EXPECT_EQ(buffer.notRefused, std::vector<std::string>());
    EXPECT_EQ(solver.variables(), formula.varCount);
    EXPECT_EQ(solver.clauses(), unsigned(formula.clauses.size()));
    expectAnswer(solver, solver.solve(), Status::Satisfiable, formula);
}

}  // namespace
