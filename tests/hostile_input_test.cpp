// Hostile input, end to end: files that are garbage, oversized, truncated or
// malformed, paths that are no files, and the shrunk inputs that fuzzing
// turned up (tests/regressions).  Every one gets its answer -- the correct
// result, or one line on standard error and exit code 0 with nothing more
// on standard output after the banner -- and never a crash, a hang or a
// silent wrong result.
//
// A satisfiable answer is confirmed by solving the same file through the
// library and checking the assignment against the clauses the case expects;
// an unsatisfiable one is known by construction and, when minisat is
// installed, confirmed by it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/Formula.h"
#include "support/ReferenceReader.h"
#include "support/Run.h"

namespace {

using namespace std::string_literals;

const std::string kBanner = "c Brelmox 0.1\n";
// Characters of a header line that are parsed; lines longer than that, and
// any others, are skipped whole where they are skipped.
const std::size_t kPiece = 1048575;

std::string repeat(const std::string& text, std::size_t times) {
    std::string result;
    result.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) result += text;
    return result;
}

std::string dimacsOf(int varCount, const std::vector<Clause>& clauses) {
    Formula formula;
    formula.varCount = varCount;
    formula.clauses = clauses;
    return toDimacs(formula);
}

// Exhaustive search over the variables the clauses use; for up to 20 of them.
bool bruteForceSatisfiable(const std::vector<Clause>& clauses) {
    std::map<int, int> index;
    for (const Clause& c : clauses)
        for (int lit : c) index.emplace(std::abs(lit), int(index.size()));
    if (index.size() > 20) throw std::logic_error("too many variables to try them all");
    for (unsigned long bits = 0; bits < (1ul << index.size()); ++bits) {
        bool all = true;
        for (const Clause& c : clauses) {
            bool some = false;
            for (int lit : c) some |= bool(bits >> index[std::abs(lit)] & 1) == (lit > 0);
            if (!some) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// What a run must show.

enum class Answer {
    kSatisfiable,    // exit code 10
    kUnsatisfiable,  // exit code 20 after a search (or propagation)
    kContradiction,  // exit code 20: two unit clauses contradict each other
    kRejected,       // exit code 0, one line on standard error
    kOutOfMemory,    // exit code 0, "Out of memory" and "s UNKOWN"
};

struct Expected {
    Answer answer = Answer::kSatisfiable;
    int varCount = 0;          // answered: the header's variable count
    std::vector<Clause> kept;  // answered: the clauses as read
    std::string message;       // kRejected: regular expression for the one line
    std::string warnings;      // answered: regular expression for standard error, "" for none
};

// `e` with warnings on standard error that match `pattern`.
Expected warned(Expected e, std::string pattern) {
    e.warnings = std::move(pattern);
    return e;
}

Expected answered(Answer answer, int varCount, std::vector<Clause> kept) {
    Expected e;
    e.answer = answer;
    e.varCount = varCount;
    e.kept = std::move(kept);
    return e;
}

Expected sat(int varCount, std::vector<Clause> kept) {
    return answered(Answer::kSatisfiable, varCount, std::move(kept));
}
Expected unsat(int varCount, std::vector<Clause> kept) {
    return answered(Answer::kUnsatisfiable, varCount, std::move(kept));
}
Expected contradiction(int varCount, std::vector<Clause> kept) {
    return answered(Answer::kContradiction, varCount, std::move(kept));
}
Expected rejected(std::string message) {
    Expected e;
    e.answer = Answer::kRejected;
    e.message = std::move(message);
    return e;
}
Expected outOfMemory(int varCount, std::vector<Clause> kept) {
    return answered(Answer::kOutOfMemory, varCount, std::move(kept));
}

// The contradiction line names the first unit clause whose negation came
// as a unit clause before it, then that negation.
std::string contradictionLine(const std::vector<Clause>& kept) {
    std::vector<int> units;
    for (const Clause& c : kept) {
        if (c.size() != 1) continue;
        if (std::find(units.begin(), units.end(), -c[0]) != units.end()) {
            return "c contradictory unit clauses " + std::to_string(c[0]) + ", " +
                   std::to_string(-c[0]);
        }
        units.push_back(c[0]);
    }
    return "(no contradictory unit clauses)";
}

// Checks the run of the binary on `path` against `expected`; for answers
// also the library's reading and, for satisfiable ones, its assignment.
void expectRun(const RunResult& run, const std::string& path, const Expected& expected) {
    ASSERT_EQ(run.signal, 0) << "killed by a signal; standard error: " << run.err;
    std::vector<std::string> out = splitLines(run.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0] + "\n", kBanner);

    if (expected.answer == Answer::kRejected) {
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, kBanner) << "nothing may follow the banner";
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_TRUE(std::regex_search(run.err, std::regex(expected.message)))
            << "standard error: " << run.err << "expected: " << expected.message;
        return;
    }

    ASSERT_GE(out.size(), 4u) << run.out << run.err;
    EXPECT_EQ(out[1], "c solving " + path);
    EXPECT_EQ(out[2], "c " + std::to_string(expected.varCount) + " variables, " +
                          std::to_string(expected.kept.size()) + " clauses");
    switch (expected.answer) {
        case Answer::kOutOfMemory:
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(out.back(), "s UNKOWN");
            EXPECT_EQ(run.err, "Out of memory\n");
            return;
        case Answer::kContradiction:
            EXPECT_EQ(run.exitCode, 20);
            ASSERT_EQ(out.size(), 5u) << run.out;
            EXPECT_EQ(out[3], contradictionLine(expected.kept));
            EXPECT_EQ(out[4], "s UNSATISFIABLE");
            break;
        case Answer::kUnsatisfiable:
            EXPECT_EQ(run.exitCode, 20);
            EXPECT_EQ(out.back(), "s UNSATISFIABLE") << run.out;
            ASSERT_EQ(out.size(), 7u) << run.out;
            EXPECT_EQ(out[5].rfind("c solved in ", 0), 0u) << run.out;
            break;
        default:
            EXPECT_EQ(run.exitCode, 10);
            EXPECT_EQ(out.back(), "s SATISFIABLE") << run.out;
            ASSERT_EQ(out.size(), 7u) << run.out;
            break;
    }
    if (expected.warnings.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_TRUE(std::regex_search(run.err, std::regex(expected.warnings)))
            << "standard error: " << run.err << "expected: " << expected.warnings;
    }

    // The library reads the same clauses; on a satisfiable answer its
    // assignment satisfies the clauses the case expects.
    LibraryRun library = solveWithLibrary(path, 32, -1.0f, 300);
    ASSERT_TRUE(library.readerDone) << library.describe();
    EXPECT_EQ(normalised(library.kept), normalised(expected.kept));
    if (expected.answer == Answer::kSatisfiable) {
        ASSERT_EQ(library.outcome, LibraryRun::kSat) << library.describe();
        EXPECT_EQ(checkModel(expected.kept, library.values), "");
    } else {
        EXPECT_EQ(library.outcome, LibraryRun::kUnsat) << library.describe();
        if (!minisatPath().empty()) {
            TempFile clean(dimacsOf(expected.varCount, expected.kept));
            EXPECT_EQ(runMinisat(clean.path(), 300).exitCode, 20) << "minisat finds a model";
        }
    }
}

// ---------------------------------------------------------------------------
// The table.

struct HostileCase {
    std::string name;
    std::function<std::string()> contents;  // built when the case runs
    Expected expected;
    unsigned long addressSpace = 0;  // bytes; runs under this limit (not with ASan)
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

std::function<std::string()> text(std::string contents) {
    return [contents] { return contents; };
}

// Bytes from `alphabet`, drawn with a fixed seed.
std::string noise(std::uint64_t seed, std::size_t size, const std::string& alphabet) {
    Rng rng(seed);
    std::string result(size, ' ');
    for (char& c : result) c = alphabet[rng.below(alphabet.size())];
    return result;
}

// No byte that is whitespace, a digit, '-' or 'p' except the newlines: no
// line of it is a header or a clause.
std::string inertBytes() {
    std::string alphabet = "\n\nx%+cP";
    alphabet += std::string(1, '\0');
    for (int b = 0x80; b <= 0xff; ++b) alphabet += char(b);
    for (int b = 1; b < 0x20; ++b)
        if (b < '\t' || b > '\r') alphabet += char(b);
    return alphabet;
}

// The clause 1 ... n, every variable positive.
std::string clauseOfAll(int n) {
    std::string line;
    for (int v = 1; v <= n; ++v) line += std::to_string(v) + " ";
    return line + "0\n";
}

Clause range(int first, int last, int sign = 1) {
    Clause c;
    for (int v = first; v <= last; ++v) c.push_back(sign * v);
    return c;
}

const char* const kNoHeaderWarning =
    "^Warning: no \"p cnf\" header, so the formula is empty; line [0-9]+ [^\n]*\n$";

std::vector<HostileCase> hostileCases() {
    const unsigned long kOneGigabyte = 1ul << 30;
    std::vector<HostileCase> cases = {
        // Garbage.
        {"BinaryGarbageWithoutHeader", [] { return noise(1, 1 << 16, inertBytes()); },
         warned(sat(0, {}), kNoHeaderWarning)},
        {"BinaryGarbageAfterTheHeader",
         [] { return "p cnf 3 5\n" + noise(2, 1 << 16, inertBytes()); }, sat(3, {})},
        {"BinaryGarbageInsideAClause",
         [] { return "p cnf 3 2\n1 -2 0\n3 " + noise(3, 64, "\x80\x81\xfe\xff") + " 0\n"; },
         rejected("^Invalid token on line 3: .*not an integer\n$")},

        // NUL bytes.
        {"NulByteInsideAClause", text("p cnf 2 1\n1 \0 2 0\n"s),
         rejected("^Invalid token on line 2: .*x00")},
        {"NulBytesInAComment", text("c \0\0\0\np cnf 2 2\nc \0\n1 0\n-2 0\n"s),
         sat(2, {{1}, {-2}})},
        {"NulByteInTheHeader", text("p cnf 2\0 1\n1 0\n"s), rejected("^Invalid CNF file\n$")},
        {"OnlyNulBytes", text(std::string(100000, '\0')),
         warned(sat(0, {}), "^Warning: no \"p cnf\" header.* line 1 holds neither[^\n]*\n$")},

        // Lines longer than one read are skipped whole: what stands in them
        // past any length is neither a header nor a clause.
        {"HeaderBehindALongCommentLine",
         text("c" + std::string(kPiece - 1, 'x') + "p cnf 2 1\n-1 0\n"),
         warned(sat(0, {}), kNoHeaderWarning)},
        {"ClauseBehindALongCommentLine",
         text("p cnf 1 2\n1 0\nc" + std::string(kPiece - 1, 'x') + "-1 0\n"), sat(1, {{1}})},
        {"CommentLineOfExactlyOneRead",
         text("p cnf 1 2\n1 0\nc" + std::string(kPiece - 1, 'x') + "\n-1 0\n"),
         contradiction(1, {{1}, {-1}})},
        {"LongCommentCutInsideAClause",
         text("p cnf 1 2\n1 0\nc" + std::string(kPiece - 2, 'x') + "-1 0\n"), sat(1, {{1}})},
        {"CommentOfTenMegabytesEndingInAClause",
         text("p cnf 1 2\n1 0\nc" + std::string(10u << 20, ' ') + "-1 0\n"), sat(1, {{1}})},
        {"ClauseLineLongerThanOneRead", [] { return "p cnf 200000 1\n" + clauseOfAll(200000); },
         sat(200000, {range(1, 200000)})},
        {"LongTailAfterAClauseIsDiscardedWhole",
         text("p cnf 2 2\n1 2 0" + std::string(kPiece, ' ') + "-1 0\n"),
         warned(sat(2, {{1, 2}}),
                "^Warning: line 2 holds another clause after the 0 that ends a clause[^\n]*\n$")},
        {"LongHeaderLineIsReadWhole", text("p cnf 3 1" + std::string(kPiece - 9, ' ') + "-3 0\n"),
         sat(3, {})},

        // A UTF-8 byte-order mark at the very start is passed over; anywhere
        // else it begins a line like any other bytes.
        {"ByteOrderMarkBeforeTheHeader",
         text("\xef\xbb\xbfp cnf 2 4\n1 2 0\n-1 2 0\n1 -2 0\n-1 -2 0\n"),
         unsat(2, {{1, 2}, {-1, 2}, {1, -2}, {-1, -2}})},
        {"ByteOrderMarkBeforeAComment",
         text("\xef\xbb\xbf"
              "c utf-8\np cnf 2 1\n-1 2 0\n"),
         sat(2, {{-1, 2}})},
        {"ByteOrderMarkOnTheSecondLine", text("c\n\xef\xbb\xbfp cnf 2 1\n-1 2 0\n"),
         warned(sat(0, {}), kNoHeaderWarning)},

        // Numbers.
        {"LiteralBeyond32Bits", text("p cnf 3 1\n1 99999999999 0\n"),
         rejected("^Integer out of range on line 2")},
        {"LiteralJustBeyond32Bits", text("p cnf 3 1\n1\n2147483648 0\n"),
         rejected("^Integer out of range on line 3")},
        {"NumberOfFiveThousandDigits", text("p cnf 3 1\n" + std::string(5000, '7') + " 0\n"),
         rejected("^Integer out of range on line 2")},
        {"SmallestIntegerAsLiteral", text("p cnf 3 1\n-2147483648 0\n"),
         rejected("^Invalid literal -2147483648 on line 2")},
        {"LeadingZeros", text("p cnf 3 2\n0000000000000000000000001 -0003 0\n+02 0\n"),
         sat(3, {{1, -3}})},

        // Header counts.
        {"HugeDeclaredClauseCount", text("p cnf 3 2147483647\n1 -2 0\n-1 0\n"),
         sat(3, {{1, -2}, {-1}})},
        {"ClauseCountBeyond32Bits", text("p cnf 3 4294967297\n1 0\n"),
         rejected("^Invalid CNF file\n$")},
        {"VariableCountBeyond32Bits", text("p cnf 99999999999 1\n1 0\n"),
         rejected("^Invalid CNF file\n$")},
        {"MillionVariablesFewUsed", text("p cnf 1000000 2\n1 -1000000 0\n1000000 0\n"),
         sat(1000000, {{1, -1000000}, {1000000}})},
        {"LargestVariableCount", text("p cnf 2147483647 1\n2147483647 0\n"),
         outOfMemory(2147483647, {{2147483647}}), kOneGigabyte},
        {"HundredMillionVariables", text("p cnf 100000000 1\n-1 0\n"),
         outOfMemory(100000000, {{-1}}), kOneGigabyte},
        {"NegativeVariableCount", text("p cnf -3 2\n1 0\n"), rejected("^Invalid CNF file\n$")},
        {"NegativeClauseCount", text("p cnf 3 -2\n1 0\n"), rejected("^Invalid CNF file\n$")},

        // Literals beyond the declared variables.
        {"LiteralBeyondTheVariables", text("p cnf 2 2\n1 2 0\n-3 1 0\n"),
         rejected("^Invalid literal -3 on line 3")},
        {"LiteralBeyondTheVariablesInATautology", text("p cnf 2 1\n1 -1 5 0\n"),
         rejected("^Invalid literal 5 on line 2")},
        {"AnyLiteralWithoutVariables", text("p cnf 0 1\n1 0\n"),
         rejected("^Invalid literal 1 on line 2")},
        {"SurplusClausesAreNotChecked", text("p cnf 2 1\n1 2 0\n7 0\nnot even a clause\n"),
         warned(sat(2, {{1, 2}}), "^Warning: reading stopped at .* on line 3\n$")},

        // The final 0 missing.
        {"FileEndsInsideTheLastClause", text("p cnf 2 2\n1 0\n-1 2"),
         rejected("^Unexpected end of file: .*line 3")},
        {"FileEndsInAClauseOverLines", text("p cnf 3 2\n1 0\n-1\n2\n3\n\n"),
         rejected("^Unexpected end of file: .*line 3")},
        {"SurplusClauseWithoutZeroIsNotRead", text("p cnf 2 1\n1 0\n2"),
         warned(sat(2, {{1}}), "^Warning: reading stopped at .* on line 3\n$")},

        // Tokens that are not integers.
        {"WordInAClause", text("p cnf 2 1\n1 two 0\n"),
         rejected("^Invalid token on line 2: .*'two'")},
        {"DecimalPoint", text("p cnf 3 1\n1 2.5 0\n"),
         rejected("^Invalid token on line 2: .*'\\.5'")},
        {"SignWithoutDigits", text("p cnf 2 1\n- 1 0\n"), rejected("^Invalid token on line 2")},
        {"DoubleSign", text("p cnf 2 1\n\n1 --2 0\n"), rejected("^Invalid token on line 3")},
        {"HexadecimalEndsTheClauseAtItsZero", text("p cnf 2 1\n1 0x10 0\n"), sat(2, {{1}})},

        // A clause of 100,000 literals.
        {"ClauseOfHundredThousandLiterals", [] { return "p cnf 100000 1\n" + clauseOfAll(100000); },
         sat(100000, {range(1, 100000)})},
        {"ClauseOfHundredThousandDuplicates",
         [] { return "p cnf 1000 2\n" + repeat("1 -2 3 -4 5 ", 20000) + "0\n-1 0\n"; },
         sat(1000, {{1, -2, 3, -4, 5}, {-1}})},
        {"TautologyOfHundredThousandLiterals",
         [] {
             std::string t = "p cnf 100000 2\n";
             for (int v = 1; v <= 99999; ++v) t += std::to_string(v) + " ";
             return t + "-1 0\n-7 0\n";
         },
         sat(100000, {{-7}})},
        {"LongClauseFalsifiedByUnits",
         [] {
             std::string t = "p cnf 100000 100001\n";
             for (int v = 1; v <= 100000; ++v) t += std::to_string(v) + " 0\n";
             for (int v = 1; v <= 100000; ++v) t += "-" + std::to_string(v) + " ";
             return t + "0\n";
         },
         [] {
             std::vector<Clause> kept;
             for (int v = 1; v <= 100000; ++v) kept.push_back({v});
             kept.push_back(range(1, 100000, -1));
             return unsat(100000, kept);
         }()},

        // Empty files and comments.
        {"EmptyFile", text(""), sat(0, {})},
        {"OnlyComments", text("c one\nc 1 2 0\nc p cnf 3 3\n\n   \t\nc\n"), sat(0, {})},
        {"OnlyBlankSpace", text(repeat(" \t\r\n\f\v", 10000)), sat(0, {})},

        // Line ends.
        {"CrLfLineEnds", text("c crlf\r\np cnf 3 3\r\n1 -2 0\r\n2\r\n3 0\r\n-1 -3 0\r\n"),
         sat(3, {{1, -2}, {2, 3}, {-1, -3}})},
        {"CrLfUnsatisfiable", text("p cnf 2 4\r\n1 2 0\r\n-1 2 0\r\n1 -2 0\r\n-1 -2 0\r\n"),
         unsat(2, {{1, 2}, {-1, 2}, {1, -2}, {-1, -2}})},
        {"CarriageReturnsOnlyMakeOneLine", text("p cnf 2 2\r1 0\r-1 0\r"), sat(2, {})},

        // Headers in odd places.
        {"HeaderAfterClauses", text("1 2 0\n-1 0\np cnf 2 1\n-2 0\n"),
         warned(sat(2, {{-2}}),
                "^Warning: clause line 1 stands before the \"p cnf\" header and was ignored "
                "\\(and so were 1 more\\)\n$")},
        {"SecondHeaderIsSkipped", text("p cnf 2 2\n1 0\np cnf 5 5\n-1 0\n"),
         contradiction(2, {{1}, {-1}})},
        {"SecondHeaderDoesNotAddVariables", text("p cnf 1 1\np cnf 3 1\n3 0\n"),
         rejected("^Invalid literal 3 on line 3")},
        {"UpperCaseHeaderIsAComment", text("P cnf 1 1\n-1 0\n"),
         warned(sat(0, {}), "^Warning: no \"p cnf\" header.* line 1 and 1 more lines hold")},
        {"LonePIsAnInvalidHeader", text("c\np\n1 0\n"), rejected("^Invalid CNF file\n$")},

        // A lone 0 is the empty clause, once the header's count is not reached.
        {"PercentLineThenLoneZero", text("p cnf 2 3\n1 0\n%\n0\n"), unsat(2, {{1}, {}})},
        {"PercentLineAfterTheLastClause", text("p cnf 2 1\n1 0\n%\n0\n"), sat(2, {{1}})},
    };
    return cases;
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, GetsItsAnswerOrAMessage) {
    const HostileCase& c = GetParam();
    if (c.addressSpace != 0 && kAddressSanitizer) {
        GTEST_SKIP() << kNeedsAddressSpaceLimit;
    }
    TempFile file(c.contents());
    RunResult run = runBrelmox({file.path()}, c.addressSpace);
    expectRun(run, file.path(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileInput, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return info.param.name;
                         });

// Paths that name no readable file.
TEST(HostilePath, DirectoryAndMissingFileCannotBeOpened) {
    TempFile file("p cnf 1 1\n1 0\n");
    std::string directory = file.path().substr(0, file.path().rfind('/'));
    for (const std::string& path :
         {directory, directory + "/", directory + "/no-such-file.cnf", std::string("")}) {
        SCOPED_TRACE("path '" + path + "'");
        RunResult run = runBrelmox({path});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, kBanner);
        EXPECT_EQ(run.err, "Cannot open file: " + path + "\n");
    }
}

// ---------------------------------------------------------------------------
// Seeded noise with a DIMACS flavour: tokens of every kind in random order.
// The expected reading comes from the reference reading of the fuzz target
// (tests/support/ReferenceReader.h): acceptance with its clauses, or the kind
// and line of the rejection.

// Clauses over lines, blank space of every kind, and between clauses lines
// that are no clauses; every third seed mixes in tokens that no clause may
// hold.
std::string dimacsNoise(std::uint64_t seed) {
    static const std::vector<std::string> blanks = {" ", " ", "\n", "\r\n", "\t", "\v", "\f"};
    static const std::vector<std::string> lines = {
        "c comment 1 2 0\n", "%\n", "+1 2 0\n", "p cnf 3 3\n", "P cnf 1 1\n", "\n", "1 0 2 0\n"};
    static const std::vector<std::string> junk = {
        "x",           "-", "+", "\xff", "2147483648", "-2147483648",
        "99999999999", "p", ".", "--1",  "12",         std::string(1, '\0')};
    Rng rng(seed);
    const int vars = rng.between(1, 8);
    const bool junky = seed % 3 == 0;
    std::string result;
    if (rng.chance(90)) {
        result = "p cnf " + std::to_string(vars) + " " + std::to_string(rng.between(0, 40)) +
                 (rng.chance(50) ? "\n" : " 0\n");
    }
    bool inClause = false;
    const int count = rng.between(10, 300);
    for (int i = 0; i < count; ++i) {
        if (junky && rng.chance(3)) {
            result += rng.pick(junk);
        } else if (rng.chance(55)) {
            const unsigned sign = unsigned(rng.below(20));
            result += sign < 9 ? " -" : sign < 11 ? " +" : " ";
            result += std::to_string(rng.between(1, vars));
            inClause = true;
        } else if (rng.chance(35)) {
            result += " 0\n";
            inClause = false;
        } else if (!inClause && rng.chance(50)) {
            result += rng.pick(lines);
        } else {
            result += rng.pick(blanks);
        }
    }
    if (inClause && seed % 4 != 0) result += " 0\n";
    return result;
}

Expected expectedFromReference(const std::string& contents) {
    reference::Reading r = reference::read(contents);
    switch (r.result) {
        case reference::Reading::kInvalidHeader:
            return rejected("^Invalid CNF file\n$");
        case reference::Reading::kRejected: {
            static const std::map<reference::Reading::Problem, std::string> words = {
                {reference::Reading::kNotAnInteger, "^Invalid token on line "},
                {reference::Reading::kEndOfFile, "^Unexpected end of file: .*line "},
                {reference::Reading::kOutOfRange, "^Integer out of range on line "},
                {reference::Reading::kLiteralBeyondVariables, "^Invalid literal .* on line "},
            };
            return rejected(words.at(r.problem) + std::to_string(r.line) + "\\b");
        }
        default:
            break;
    }
    Answer answer =
        bruteForceSatisfiable(r.clauses) ? Answer::kSatisfiable : Answer::kUnsatisfiable;
    Expected e = answered(answer, r.varCount, r.clauses);
    if (answer == Answer::kUnsatisfiable &&
        contradictionLine(r.clauses).rfind("c contra", 0) == 0) {
        e.answer = Answer::kContradiction;
    }
    return e;
}

TEST(HostileNoise, EveryNoisyFileIsReadByTheRules) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        std::string contents = dimacsNoise(seed);
        SCOPED_TRACE("seed " + std::to_string(seed));
        TempFile file(contents);
        Expected expected = expectedFromReference(contents);
        // The noise holds much that deserves a warning; the warnings have
        // tests of their own.
        expected.warnings = "^(Warning: [^\n]*\n)*$";
        RunResult run = runBrelmox({file.path()});
        expectRun(run, file.path(), expected);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "kept as "
                          << keepFailingFile("noise-" + std::to_string(seed) + ".cnf", contents);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// The inputs fuzzing found, shrunk (tests/regressions).  The table there,
// expected.txt, gives for each file the exit code and, for exit code 0, a
// regular expression for standard error.  Whatever the table says, no run
// may end by a signal, and an answer must agree with minisat on the clauses
// as read.

struct Regression {
    std::string file;
    int exitCode = 0;
    std::string message;
};

std::vector<Regression> regressionTable() {
    std::vector<Regression> table;
    std::ifstream in(std::string(BRELMOX_SOURCE_DIR) + "/tests/regressions/expected.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Regression r;
        fields >> r.file >> r.exitCode;
        std::getline(fields >> std::ws, r.message);
        table.push_back(r);
    }
    return table;
}

TEST(HostileRegressions, FoundByFuzzingAndShrunk) {
    const std::string dir = std::string(BRELMOX_SOURCE_DIR) + "/tests/regressions/";
    std::vector<Regression> table = regressionTable();
    ASSERT_FALSE(table.empty()) << "tests/regressions/expected.txt lists no case";
    for (const Regression& r : table) {
        SCOPED_TRACE(r.file);
        const std::string path = dir + r.file;
        ASSERT_FALSE(readFile(path).empty()) << "missing or empty: " << path;
        RunResult run = runBrelmox({path});
        ASSERT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, r.exitCode) << run.out << run.err;
        if (run.exitCode == 0) {
            EXPECT_TRUE(std::regex_search(run.err, std::regex(r.message))) << run.err;
            continue;
        }
        LibraryRun library = solveWithLibrary(path, 32, -1.0f, 300);
        ASSERT_TRUE(library.readerDone) << library.describe();
        if (run.exitCode == 10) {
            ASSERT_EQ(library.outcome, LibraryRun::kSat) << library.describe();
            EXPECT_EQ(checkModel(library.kept, library.values), "");
        }
        if (!minisatPath().empty()) {
            TempFile clean(dimacsOf(library.varCount, library.kept));
            EXPECT_EQ(runMinisat(clean.path(), 300).exitCode, run.exitCode);
        }
    }
}

}  // namespace
