// Building a Cnf from clauses in memory: it keeps exactly what the file
// reader keeps from the same clauses written as DIMACS text, it refuses what
// the reader would reject by throwing, and the solver decides it without a
// file.

#include <gtest/gtest.h>
#include <malloc.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cnf/Cnf.h"
#include "search/SatSolver.h"
#include "support/CoreFixture.h"
#include "support/Formula.h"
#include "support/Run.h"

namespace {

using Clauses = std::vector<std::vector<int>>;

bool isTautology(const std::vector<int>& clause) {
    for (int a : clause) {
        for (int b : clause) {
            if (a == -b) return true;
        }
    }
    return false;
}

// The allocation at `block` holds at least `bytes`, exactly that many when
// the allocator reports exact sizes (as under AddressSanitizer).
void expectRoomFor(const void* block, std::size_t bytes) {
    std::size_t usable = malloc_usable_size(const_cast<void*>(block));
    EXPECT_GE(usable, bytes);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(usable, bytes);
#endif
}

// Compares the formula built from `given` in memory with the one the file
// reader built from the same clauses, field by field and literal by literal:
// each clause array holds the literals kept and the 0, inside the formula's
// clause storage, which holds nothing else.
void expectSameAsReader(const Cnf& memory, const Cnf& file, const Clauses& given) {
    EXPECT_EQ(memory.varCount, file.varCount);
    EXPECT_FALSE(memory.stopped);
    ASSERT_EQ(memory.clauseCount, file.clauseCount);
    EXPECT_EQ(memory.literalCount, file.literalCount);
    if (file.clauseCount == 0) {
        EXPECT_EQ(memory.clauses, nullptr);
        EXPECT_EQ(memory.clauseLengths, nullptr);
        return;
    }
    ASSERT_NE(memory.clauses, nullptr);
    ASSERT_NE(memory.clauseLengths, nullptr);
    expectRoomFor(memory.clauses, memory.clauseCount * sizeof(int*));
    expectRoomFor(memory.clauseLengths, memory.clauseCount * sizeof(unsigned));
    std::size_t next = 0;  // index into `given`
    for (unsigned i = 0; i < file.clauseCount; ++i) {
        while (next < given.size() && isTautology(given[next])) ++next;
        ASSERT_LT(next, given.size()) << "more clauses kept than given without tautologies";
        SCOPED_TRACE("kept clause " + std::to_string(i) + ", given clause " + std::to_string(next) +
                     ": " + clauseText(given[next]));
        std::size_t slots = file.clauseLengths[i] + 1;
        ASSERT_TRUE(memory.storage.holds(memory.clauses[i], slots));
        ASSERT_TRUE(file.storage.holds(file.clauses[i], slots));
        EXPECT_EQ(std::vector<int>(memory.clauses[i], memory.clauses[i] + slots),
                  std::vector<int>(file.clauses[i], file.clauses[i] + slots));
        EXPECT_EQ(file.clauses[i][slots - 1], 0);
        EXPECT_EQ(memory.clauseLengths[i], file.clauseLengths[i]);
        ++next;
    }
    EXPECT_EQ(memory.storage.used(), std::size_t(memory.literalCount) + memory.clauseCount);
    EXPECT_EQ(file.storage.used(), std::size_t(file.literalCount) + file.clauseCount);
    while (next < given.size() && isTautology(given[next])) ++next;
    EXPECT_EQ(next, given.size()) << "a clause without a tautology was dropped";
}

std::vector<int> range(int from, int to) {
    std::vector<int> literals;
    for (int v = from; v <= to; ++v) literals.push_back(v);
    return literals;
}

std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Formulas {
    const char* name;
    int varCount;
    Clauses clauses;
};

void PrintTo(const Formulas& f, std::ostream* out) {
    *out << f.name;
}

// Clauses of up to 16 literals are checked by comparing literals, longer
// ones by per-variable marks; both ways appear, with copies and tautologies.
std::vector<Formulas> formulaCases() {
    Rng rng(2024);
    Clauses mixed;
    for (int i = 0; i < 300; ++i) {
        // Short and long clauses over few or many variables; some variables
        // appear with both signs now and then.
        int length = rng.chance(25) ? rng.between(17, 120) : rng.between(1, 16);
        int variables = rng.chance(50) ? 10 : 5000;
        std::vector<int> clause;
        for (int k = 0; k < length; ++k) {
            int v = rng.between(1, variables);
            bool negative = v % 3 == 0;
            if (v % 7 == 0 && rng.chance(3)) negative = !negative;
            clause.push_back(negative ? -v : v);
        }
        mixed.push_back(clause);
    }
    return {
        {"NoVariablesNoClauses", 0, {}},
        {"VariablesButNoClauses", 7, {}},
        {"UnitsAndBinaries", 3, {{1}, {-2}, {2, 3}, {-3, -1}}},
        {"EmptyClauseAmongOthers", 3, {{1, 2}, {}, {-3}}},
        {"RepeatedClausesAreAllKept", 2, {{1, 2}, {1, 2}, {2, 1}}},
        {"LaterCopyReplacedByTheLastLiteral", 4, {{1, 2, 1, 3, 4}}},
        {"AllCopiesOfOneLiteral", 1, {{1, 1, 1}}},
        {"MovedLiteralIsExaminedAgain", 3, {{1, 2, 1, 2, 3, 2}}},
        {"TautologiesDroppedAndNotCounted", 3, {{1, -2, 2}, {1, 2}, {-3, 3}, {3}}},
        {"OnlyTautologies", 2, {{1, -1}, {2, 1, -2}}},
        {"SixteenLiteralsWithCopies", 8, {join(range(1, 8), range(1, 8))}},
        {"SeventeenLiteralsWithCopies", 9, {join(range(1, 9), range(1, 8))}},
        {"LongClauseWithATautologyAtTheEnd", 20, {join(range(1, 20), {-20}), {5, 6}}},
        {"LongTautologyFoundThroughAMovedLiteral", 20, {join(range(1, 20), {5, -3}), {1}}},
        {"LongClausesOverLargeVariables",
         100000,
         {join(range(99950, 100000), range(99980, 100000)), join({-100000}, range(99990, 99999)),
          join(range(1, 20), range(1, 20))}},
        {"MixedLengthsWithCopiesAndTautologies", 5000, mixed},
    };
}

class InMemoryFormula : public ::testing::TestWithParam<Formulas> {};

TEST_P(InMemoryFormula, KeepsWhatTheFileReaderKeeps) {
    const Formulas& f = GetParam();
    Cnf memory(f.varCount, f.clauses);
    TempFile text(dimacs(f.varCount, f.clauses));
    Cnf file(text.path().c_str());
    expectSameAsReader(memory, file, f.clauses);
}

INSTANTIATE_TEST_SUITE_P(Embed, InMemoryFormula, ::testing::ValuesIn(formulaCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    int varCount;
    Clauses clauses;
    std::string message;  // part of what()
};

void PrintTo(const Refused& r, std::ostream* out) {
    *out << r.name;
}

std::vector<Refused> refusedCases() {
    return {
        {"NegativeVariableCount", -1, {}, "negative variable count -1"},
        {"LiteralZero", 3, {{1, 2}, {2, 0, 3}}, "clause 1: literal 0 at position 1"},
        {"PositiveLiteralBeyondTheVariables", 3, {{1}, {2}, {3, 4}}, "clause 2: literal 4 at"},
        {"NegativeLiteralBeyondTheVariables", 3, {{-4}}, "clause 0: literal -4 at position 0"},
        {"LiteralWithoutVariables", 0, {{1}}, "clause 0: literal 1 at"},
        {"IntMin",
         5,
         {{1, INT_MIN}},
         "clause 0: literal -2147483648 at position 1; INT_MIN is not a literal (it has no "
         "negation)"},
        {"IntMax", 5, {{INT_MAX}}, "clause 0: literal 2147483647 at"},
        // After clauses kept, dropped and shortened, short and long: what was
        // built is released (a leak checker sees it otherwise).
        {"AfterClausesWereKept",
         30,
         {{1, 2}, {1, -1}, join(range(1, 30), range(1, 30)), join(range(1, 20), {-7}), {31}},
         "clause 4: literal 31 at position 0"},
        {"BadLiteralAfterATautology", 4, {{1, -1, 9}}, "clause 0: literal 9 at position 2"},
    };
}

class RefusedFormula : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedFormula, ThrowsAReadErrorNamingTheClause) {
    const Refused& r = GetParam();
    try {
        Cnf cnf(r.varCount, r.clauses);
        FAIL() << "accepted";
    } catch (const ReadError& error) {
        EXPECT_EQ(error.line(), 0) << "clauses from memory have no line";
        EXPECT_NE(std::string(error.what()).find(r.message), std::string::npos)
            << "message: " << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Embed, RefusedFormula, ::testing::ValuesIn(refusedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct Solved {
    const char* name;
    Formula formula;
    bool satisfiable;  // known from how the formula is made
};

void PrintTo(const Solved& s, std::ostream* out) {
    *out << s.name;
}

// Formulas whose answer is known by construction, with a copy of a literal
// and a tautology added so that the formula solved differs from the one
// given.
std::vector<Solved> solvedCases() {
    auto withNoise = [](Formula f) {
        f.clauses.front().push_back(f.clauses.front().front());
        f.clauses.push_back({1, -1, 2});
        return f;
    };
    Rng rng(77);
    // Random 3-SAT clauses satisfied by a hidden assignment.
    Formula planted = randomKSat(rng, 150, 1200, 3);
    std::vector<bool> hidden(151);
    for (int v = 1; v <= 150; ++v) hidden[v] = rng.chance(50);
    std::vector<Clause> satisfied;
    for (const Clause& clause : planted.clauses) {
        for (int lit : clause) {
            if (hidden[std::abs(lit)] == (lit > 0)) {
                satisfied.push_back(clause);
                break;
            }
        }
    }
    planted.clauses = satisfied;
    return {
        {"PigeonsFitTheirHoles", withNoise(pigeonhole(5, 5)), true},
        {"OnePigeonTooMany", withNoise(pigeonhole(5, 4)), false},
        {"ParityChainsAgree", withNoise(parityChains(rng, 24, 2, true, true)), true},
        {"ParityChainsDisagree", withNoise(parityChains(rng, 24, 2, false, true)), false},
        {"PlantedAssignment", withNoise(planted), true},
    };
}

class SolvedFromMemory : public ::testing::TestWithParam<Solved> {};

// The same answer and the same search as from the file, and on a
// satisfiable formula a model of the clauses as given.
TEST_P(SolvedFromMemory, AnswersAsFromTheFile) {
    const Solved& s = GetParam();
    const Formula& f = s.formula;

    Cnf memoryCnf(f.varCount, f.clauses);
    SatSolver memory(memoryCnf);
    memory.setRestartPolicy(32, -1.0f);
    bool answer = memory.run();

    TempFile text(dimacs(f.varCount, f.clauses));
    Cnf fileCnf(text.path().c_str());
    SatSolver file(fileCnf);
    file.setRestartPolicy(32, -1.0f);
    bool fileAnswer = file.run();

    EXPECT_FALSE(memory.stopped);
    ASSERT_EQ(answer, s.satisfiable);
    EXPECT_EQ(fileAnswer, answer);
    EXPECT_EQ(memory.decisionCount, file.decisionCount);
    EXPECT_EQ(memory.conflictCount, file.conflictCount);
    EXPECT_EQ(memory.restartCount, file.restartCount);
    if (!answer) return;
    std::vector<std::uint8_t> values;
    for (int v = 0; v <= f.varCount; ++v) values.push_back(memory.vars[v].value);
    EXPECT_EQ(checkModel(f.clauses, values), "");
}

INSTANTIATE_TEST_SUITE_P(Embed, SolvedFromMemory, ::testing::ValuesIn(solvedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
