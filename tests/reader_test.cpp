// Unit tests of the DIMACS reader: the clauses, lengths and counts it stores
// for each quirk of the format, and the inputs it rejects.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "cnf/Cnf.h"
#include "cnf/InputBuffer.h"
#include "support/CoreFixture.h"
#include "support/Run.h"

using namespace std::string_literals;

namespace {

using Array = std::vector<int>;  // a stored clause array: the literals kept, then 0

// Characters that one line read takes at most.
const std::size_t kPiece = 1048575;

// Checks everything the reader stored against `expected`, the full clause
// arrays in order: the literals kept and the 0.  Each array must lie inside
// the formula's clause storage, which holds nothing but these arrays.
void expectStored(const Cnf& cnf, int varCount, const std::vector<Array>& expected) {
    EXPECT_EQ(cnf.varCount, varCount);
    ASSERT_EQ(cnf.clauseCount, expected.size());
    if (expected.empty()) return;
    ASSERT_NE(cnf.clauses, nullptr);
    ASSERT_NE(cnf.clauseLengths, nullptr);
    EXPECT_GE(malloc_usable_size(cnf.clauses), expected.size() * sizeof(int*));
    long long literals = 0;
    std::size_t ints = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("clause " + std::to_string(i));
        ASSERT_FALSE(expected[i].empty());
        ASSERT_EQ(expected[i].back(), 0) << "the table's array must end with its 0";
        ASSERT_TRUE(cnf.storage.holds(cnf.clauses[i], expected[i].size()));
        EXPECT_EQ(Array(cnf.clauses[i], cnf.clauses[i] + expected[i].size()), expected[i]);
        unsigned length = unsigned(expected[i].size() - 1);
        EXPECT_EQ(cnf.clauseLengths[i], length);
        literals += length;
        ints += expected[i].size();
    }
    EXPECT_EQ(cnf.literalCount, literals);
    EXPECT_EQ(cnf.storage.used(), ints) << "the arrays hold the literals kept and their 0s only";
}

struct Accepted {
    const char* name;
    std::string text;
    int varCount;
    std::vector<Array> stored;
};

// The line number a message names ("on line N" or "begins on line N"), or
// 0 when it names none.
long long lineNamedIn(const std::string& message) {
    static const std::regex named(R"(on line (\d+))");
    std::smatch match;
    if (!std::regex_search(message, match, named)) return 0;
    return std::stoll(match[1]);
}

// The ReadError the reader throws for the file at `path`, as the line the
// driver prints for it (with the newline); "(accepted)" when reading
// succeeds.  The error's line() must be the line its message names.
std::string rejectionOf(const std::string& path) {
    try {
        Cnf cnf(path.c_str());
    } catch (const ReadError& error) {
        const std::string message = error.what();
        long long named = lineNamedIn(message);
        if (named != 0) {
            EXPECT_EQ(error.line(), named) << message;
        }
        return message + "\n";
    }
    return "(accepted)";
}

bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_search(text, std::regex(pattern));
}

std::string repeat(char c, std::size_t count) {
    return std::string(count, c);
}

std::vector<Accepted> acceptedCases() {
    return {
        // Header search.
        {"EmptyFile", "", 0, {}},
        {"OnlyCommentsAndBlankLines", "c one\n\n  \nc two\n", 0, {}},
        {"ClausesWithoutHeaderAreIgnored", "1 2 0\n-1 0\n", 0, {}},
        {"ClauseLinesBeforeTheHeaderAreIgnored", "c x\n1 2 0\np cnf 2 1\n-1 0\n", 2, {{-1, 0}}},
        {"UpperCasePIsNoHeader", "P cnf 2 1\n1 2 0\n", 0, {}},
        {"UpperCasePLineThenHeader", "P cnf 9 9\np cnf 2 1\n1 2 0\n", 2, {{1, 2, 0}}},
        {"HeaderWithRunsOfBlanks", "p  cnf \t 3   1   \n1 2 3 0\n", 3, {{1, 2, 3, 0}}},
        {"HeaderWithoutBlankAfterP", "pcnf 3 1\n-3 0\n", 3, {{-3, 0}}},
        {"HeaderWithoutAnyBlanks", "pcnf3 1\n-3 0\n", 3, {{-3, 0}}},
        {"IndentedHeader", "  \t\n  p cnf 2 1\n2 0\n", 2, {{2, 0}}},
        {"TextAfterTheHeaderNumbersIsIgnored", "p cnf 2 1 0 extra\n1 0\n", 2, {{1, 0}}},
        {"TextGluedToTheSecondNumber", "p cnf 2 1x\n1 0\n", 2, {{1, 0}}},
        {"HeaderNumbersWithSignsAndZeros", "p cnf +002 +01\n2 0\n", 2, {{2, 0}}},
        {"HeaderNulAfterTheNumbers", "p cnf 2 1\0garbage\n1 0\n"s, 2, {{1, 0}}},
        {"HeaderDeclaringNoClauses", "p cnf 3 0\n1 2 0\n", 3, {}},
        {"HeaderAtTheEndOfTheFile", "p cnf 3 2", 3, {}},

        // Clause lines.
        {"SecondClauseOnALineIsLost", "p cnf 4 2\n1 2 0 3 4 0\n", 4, {{1, 2, 0}}},
        {"ClauseSpansLines", "p cnf 3 1\n1 2\n3 0\n", 3, {{1, 2, 3, 0}}},
        {"ClauseSpansBlankLines", "p cnf 2 1\n1\n\n  2\n\n0\n", 2, {{1, 2, 0}}},
        {"PlusSignInsideAClause", "p cnf 2 1\n1 +2 0\n", 2, {{1, 2, 0}}},
        {"LineBeginningWithPlusIsSkipped", "p cnf 2 1\n+1 2 0\n-2 0\n", 2, {{-2, 0}}},
        {"OtherLinesAreSkipped",
         "p cnf 2 2\nc 1 0\nx 1 0\n*\n%\n1 0\nc\n2 0\n",
         2,
         {{1, 0}, {2, 0}}},
        {"LineBeginningWithNulIsSkipped",
         "p cnf 2 1\n\0"
         "1 0\n2 0\n"s,
         2,
         {{2, 0}}},
        {"SecondHeaderIsSkipped", "p cnf 3 2\n1 0\np cnf 9 9\n2 0\n", 3, {{1, 0}, {2, 0}}},
        {"IndentedClauses", "p cnf 2 2\n   1 0\n\t-2 0\n", 2, {{1, 0}, {-2, 0}}},
        {"CrLfLineEnds", "p cnf 2 2\r\n1 -2 0\r\n2 0\r\n", 2, {{1, -2, 0}, {2, 0}}},
        {"EveryWhitespaceSeparates", "p cnf 5 1\n1\t2\v3\f4\r5 0\n", 5, {{1, 2, 3, 4, 5, 0}}},
        {"SpellingsOfZero", "p cnf 3 3\n1 -0\n2 +0\n3 000\n", 3, {{1, 0}, {2, 0}, {3, 0}}},
        {"LeadingZerosInLiterals", "p cnf 10 1\n007 -0010 0\n", 10, {{7, -10, 0}}},
        {"SignsEndTheNumberBeforeThem", "p cnf 3 1\n1-2+3 0\n", 3, {{1, -2, 3, 0}}},
        {"TextAfterTheZeroIsDiscarded",
         "p cnf 3 2\n1 2 0c comment\n3 0 junk x\n",
         3,
         {{1, 2, 0}, {3, 0}}},
        {"NoNewlineAtTheEnd", "p cnf 2 1\n1 2 0", 2, {{1, 2, 0}}},
        {"LoneZeroIsAnEmptyClause", "p cnf 2 2\n0\n1 0\n", 2, {{0}, {1, 0}}},
        {"PercentLineBeforeTheCountIsReached", "p cnf 2 2\n1 0\n%\n0\n", 2, {{1, 0}, {0}}},
        {"LargestVariables",
         "p cnf 2147483647 1\n-2147483647 2147483646 0\n",
         2147483647,
         {{-2147483647, 2147483646, 0}}},

        // Duplicates and tautologies.
        {"LaterCopyIsReplacedByTheLastLiteral", "p cnf 4 1\n1 2 1 3 4 0\n", 4, {{1, 2, 4, 3, 0}}},
        {"AllCopiesOfOneLiteral", "p cnf 1 1\n1 1 1 0\n", 1, {{1, 0}}},
        {"CopyInTheLastPosition", "p cnf 2 1\n1 2 2 0\n", 2, {{1, 2, 0}}},
        {"LongClauseWithCopies",
         "p cnf 9 1\n3 1 4 1 5 9 2 6 5 3 5 8 9 7 9 3 2 3 8 4 6 2 6 4 3 3 8 3 2 7 9 5 0\n",
         9,
         {{3, 1, 4, 5, 9, 7, 2, 6, 8, 0}}},
        {"TautologyIsDropped", "p cnf 2 1\n1 -2 2 0\n", 2, {}},
        {"LongTautologyIsDropped",
         "p cnf 30 1\n10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 -10 0\n",
         30,
         {}},
        {"TautologyDoesNotCount", "p cnf 2 1\n2 -2 0\n1 2 0\n", 2, {{1, 2, 0}}},
        {"RestOfATautologysLineIsDiscarded", "p cnf 2 2\n1 -1 0 2 0\n-2 0\n", 2, {{-2, 0}}},

        // The declared count.
        {"FewerClausesThanDeclared", "p cnf 3 5\n1 0\n2 0\n3 0\n", 3, {{1, 0}, {2, 0}, {3, 0}}},
        {"HugeDeclaredCount", "p cnf 3 2147483647\n1 2 0\n", 3, {{1, 2, 0}}},
        {"SurplusIsNotRead", "p cnf 3 2\n1 0\n2 0\n3 0\n", 3, {{1, 0}, {2, 0}}},
        {"NothingAfterTheCountIsLookedAt",
         "p cnf 2 1\n1 0\n%\n0\n3 0\nx 0\n99999999999 0\n1 2",
         2,
         {{1, 0}}},

        // Lines longer than one line read are skipped whole: nothing in
        // them becomes a header or a clause, at any length.
        {"CommentLongerThanOneReadEndsInAClause",
         "p cnf 2 1\nc" + repeat('x', kPiece - 1) + "1 2 0\n",
         2,
         {}},
        {"CommentLongerThanOneReadEndsInText",
         "p cnf 2 1\nc" + repeat('x', kPiece) + "1 2 0\n",
         2,
         {}},
        {"CommentOverSeveralChunksEndsInAClause",
         "p cnf 2 2\n1 0\nc" + repeat(' ', 3 * InputBuffer::kChunk + 5) + "-1 0\n2 0\n",
         2,
         {{1, 0}, {2, 0}}},
        {"LongCommentBeforeTheHeader", "c" + repeat('x', kPiece - 1) + "p cnf 2 1\n1 0\n", 0, {}},
        {"LongLineBeforeTheHeader",
         "x" + repeat('1', 2 * kPiece) + "\np cnf 2 1\n1 0\n",
         2,
         {{1, 0}}},
        {"HeaderLineLongerThanOneRead", "p cnf 2 1" + repeat(' ', kPiece - 9) + "1 2 0\n", 2, {}},
        {"HeaderLineLongerThanOneReadThenAClause",
         "p cnf 2 1" + repeat(' ', 2 * kPiece) + "1 2 0\n-2 0\n",
         2,
         {{-2, 0}}},
        {"RestOfAClauseLineInPieces",
         "p cnf 2 2\n1 0" + repeat(' ', kPiece) + "2 0\n",
         2,
         {{1, 0}}},
        {"PieceEndingInsideANumber",
         "p cnf 2 2\n1 0" + repeat(' ', kPiece - 1) + "2 0\n",
         2,
         {{1, 0}}},
        {"LongTailOfWordsAfterAClause",
         "p cnf 2 2\n1 0 c" + repeat('x', 2 * kPiece) + " -1 0\n2 0\n",
         2,
         {{1, 0}, {2, 0}}},
        {"LongLineAfterTheDeclaredClausesIsNotRead",
         "p cnf 2 1\n1 0\nc" + repeat('x', 2 * kPiece) + "\n",
         2,
         {{1, 0}}},

        // A UTF-8 byte-order mark at the very start is no part of the text;
        // anywhere else it is a character like others.
        {"ByteOrderMarkBeforeTheHeader", "\xef\xbb\xbfp cnf 2 1\n-2 0\n", 2, {{-2, 0}}},
        {"ByteOrderMarkBeforeAComment",
         "\xef\xbb\xbf"
         "c x\np cnf 2 1\n-2 0\n",
         2,
         {{-2, 0}}},
        {"ByteOrderMarkAlone", "\xef\xbb\xbf", 0, {}},
        {"ByteOrderMarkTwice", "\xef\xbb\xbf\xef\xbb\xbfp cnf 2 1\n-2 0\n", 0, {}},
        {"ByteOrderMarkAfterABlank", " \xef\xbb\xbfp cnf 2 1\n-2 0\n", 0, {}},
        {"ByteOrderMarkOnASecondLine", "c\n\xef\xbb\xbfp cnf 2 1\n-2 0\n", 0, {}},
        {"ByteOrderMarkCutShort", "\xef\xbbp cnf 2 1\n-2 0\n", 0, {}},
    };
}

void PrintTo(const Accepted& test, std::ostream* os) {
    *os << test.name;
}

class AcceptedInput : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedInput, StoresTheExpectedClauses) {
    TempFile file(GetParam().text);
    Cnf cnf(file.path().c_str());
    expectStored(cnf, GetParam().varCount, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Reader, AcceptedInput, ::testing::ValuesIn(acceptedCases()),
                         [](const ::testing::TestParamInfo<Accepted>& info) {
                             return std::string(info.param.name);
                         });

struct Rejected {
    const char* name;
    std::string text;
    const char* message;  // regular expression for the message and its newline
};

std::vector<Rejected> rejectedCases() {
    return {
        // The header.
        {"HeaderWithOneNumber", "p cnf 3\n1 0\n", "^Invalid CNF file\n$"},
        {"HeaderWithAnotherWord", "p dnf 3 1\n1 0\n", "^Invalid CNF file\n$"},
        {"HeaderInUpperCase", "p CNF 3 1\n1 0\n", "^Invalid CNF file\n$"},
        {"HeaderWordSplit", "p c nf 3 1\n1 0\n", "^Invalid CNF file\n$"},
        {"HeaderNumbersOnTheNextLine", "p cnf\n3 1\n1 0\n", "^Invalid CNF file\n$"},
        {"HeaderNumberNotANumber", "p cnf x 1\n", "^Invalid CNF file\n$"},
        {"HeaderSignWithoutDigits", "p cnf - 3 1\n", "^Invalid CNF file\n$"},
        {"HeaderNulBeforeTheSecondNumber", "p cnf 2\0 1\n1 0\n"s, "^Invalid CNF file\n$"},
        {"HeaderNegativeVariables", "p cnf -1 2\n", "^Invalid CNF file\n$"},
        {"HeaderNegativeClauses", "p cnf 3 -2\n1 0\n", "^Invalid CNF file\n$"},
        {"HeaderVariablesBeyond32Bits", "p cnf 2147483648 1\n1 0\n", "^Invalid CNF file\n$"},
        {"HeaderClausesBeyond32Bits", "p cnf 1 99999999999\n1 0\n", "^Invalid CNF file\n$"},
        {"OnlyTheFirstPLineIsTheHeader", "c\npp cnf 2 1\np cnf 2 1\n", "^Invalid CNF file\n$"},
        {"HeaderNumbersBeyondTheFirstRead", "p cnf" + repeat(' ', kPiece) + "2 1\n1 0\n",
         "^Invalid CNF file\n$"},

        // Tokens inside a clause.
        {"WordInsideAClause", "p cnf 2 1\n1 x 0\n",
         "^Invalid token on line 2: a clause holds 'x', which is not an integer\n$"},
        {"CommentInsideAClause", "p cnf 2 1\n1 2\nc more\n0\n", "on line 3: a clause holds 'c'"},
        {"SignWithoutDigits", "p cnf 2 1\n1 - 2 0\n", "on line 2: a clause holds '-'"},
        {"SignBeforeAWord", "p cnf 2 1\n-x 0\n", "on line 2: a clause holds '-x'"},
        {"DigitsGluedToAWord", "p cnf 20 1\n12abc 0\n", "on line 2: a clause holds 'abc'"},
        {"LongWordIsShortened", "p cnf 2 1\n1 abcdefghijklmnopqrstuvwxyz 0\n",
         "a clause holds 'abcdefghijklmnop[.][.][.]'"},
        {"NulByteInsideAClause", "p cnf 2 1\n1 \0 0\n"s, R"(a clause holds '\\x00')"},
        {"SignAtTheEndOfTheFile", "p cnf 2 1\n1 2 -", "on line 2: a clause holds '-'"},
        {"FileEndsBeforeTheZero", "p cnf 2 1\n1 2",
         "^Unexpected end of file: the clause that begins on line 2 has no 0\n$"},
        {"FileEndsInAClauseOverLines", "p cnf 2 1\nc\n1\n2\n\n",
         "the clause that begins on line 3 has no 0"},

        // Literals and integers.
        {"LiteralBeyondTheVariables", "p cnf 2 1\n1 3 0\n",
         "^Invalid literal 3 on line 2: the header declares 2 variables\n$"},
        {"NegativeLiteralBeyondTheVariables", "p cnf 2 2\n1 0\n2\n-3 0\n",
         "Invalid literal -3 on line 4"},
        {"LiteralInATautology", "p cnf 2 1\n1 -1 3 0\n", "Invalid literal 3 on line 2"},
        {"LiteralWithoutVariables", "p cnf 0 1\n1 0\n",
         "Invalid literal 1 on line 2: the header declares 0 variables"},
        {"SmallestInteger", "p cnf 2147483647 1\n-2147483648 0\n",
         "Invalid literal -2147483648 on line 2"},
        {"IntegerBeyond32Bits", "p cnf 2 1\n1 2147483648 0\n",
         "^Integer out of range on line 2: 2147483648\n$"},
        {"PlusSignedIntegerBeyond32Bits", "p cnf 2 1\n1 +2147483648 0\n",
         "Integer out of range on line 2: 2147483648"},
        {"NegativeIntegerBeyond32Bits", "p cnf 2 1\n1\n-2147483649 0\n",
         "Integer out of range on line 3: -2147483649"},
        {"VeryLongInteger", "p cnf 2 1\n1 000123456789012345678901234567890 0\n",
         "Integer out of range on line 2: 12345678901[.][.][.]"},
        {"IntegerInATautology", "p cnf 2 1\n1 -1 99999999999 0\n", "Integer out of range"},
    };
}

void PrintTo(const Rejected& test, std::ostream* os) {
    *os << test.name;
}

class RejectedInput : public ::testing::TestWithParam<Rejected> {};

TEST_P(RejectedInput, ThrowsAReadErrorWithTheMessage) {
    TempFile file(GetParam().text);
    std::string rejection = rejectionOf(file.path());
    EXPECT_TRUE(matches(rejection, GetParam().message)) << rejection;
}

INSTANTIATE_TEST_SUITE_P(Reader, RejectedInput, ::testing::ValuesIn(rejectedCases()),
                         [](const ::testing::TestParamInfo<Rejected>& info) {
                             return std::string(info.param.name);
                         });

TEST(ReaderFiles, UnreadablePathsCannotBeOpened) {
    TempFile file("p cnf 1 1\n1 0\n");
    std::string directory = file.path().substr(0, file.path().rfind('/'));
    std::string missing = directory + "/missing.cnf";
    EXPECT_EQ(rejectionOf(missing), "Cannot open file: " + missing + "\n");
    // A directory opens, but its first read fails.
    EXPECT_EQ(rejectionOf(directory), "Cannot open file: " + directory + "\n");
}

// A pipe without O_NONBLOCK never fails a read; with it, a read finds no data
// while the writing end stays open, and fails with EAGAIN.
int nonBlockingPipeHolding(const std::string& data) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    if (write(fds[1], data.data(), data.size()) != ssize_t(data.size())) std::abort();
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    return fds[0];  // the writing end stays open
}

TEST(ReaderFiles, ReadErrorIsNotTheEndOfTheFile) {
    auto readAll = [](int fd) -> std::string {
        try {
            InputBuffer in(fd, "the pipe");
            while (in.peek() != InputBuffer::kEnd) in.skip();
        } catch (const ReadError& error) {
            return std::string(error.what()) + " (line " + std::to_string(error.line()) + ")";
        }
        return "taken for the end of the file";
    };
    EXPECT_EQ(readAll(nonBlockingPipeHolding("p cnf 2 1\n1 ")),
              "Read error on line 2 of the pipe: Resource temporarily unavailable (line 2)");
    EXPECT_EQ(readAll(nonBlockingPipeHolding("")), "Cannot open file: the pipe (line 0)");
}

// Every integer read has to come out right wherever a buffer boundary cuts
// the text: the boundary is moved over each character of a stretch of
// clauses that holds long numbers, signs, blanks, line ends and a comment.
TEST(ReaderBoundaries, TokensCutByTheBufferBoundary) {
    const std::string header = "p cnf 9999999 4\n";
    const std::string clauses = "-1234567 \r\n +7654321\t0 c rest\n-5 0\n\n0\n999 -000998 0\n";
    const std::vector<Array> stored = {{-1234567, 7654321, 0}, {-5, 0}, {0}, {999, -998, 0}};
    {
        for (std::size_t back = 0; back <= clauses.size(); ++back) {
            SCOPED_TRACE("clauses start " + std::to_string(back) + " bytes before the boundary");
            std::size_t start = InputBuffer::kChunk - back;
            // A comment line fills the space before the clauses; it is
            // broken into lines shorter than one line read.
            std::string filler;
            std::size_t room = start - header.size();
            while (filler.size() + 1 < room) {
                std::size_t line = std::min<std::size_t>(room - filler.size() - 1, 60000);
                filler += "c" + std::string(line - 1, 'x') + "\n";
            }
            filler += std::string(room - filler.size(), '\n');
            TempFile file(header + filler + clauses);
            Cnf cnf(file.path().c_str());
            expectStored(cnf, 9999999, stored);
        }
    }
}

TEST(ReaderBoundaries, IntegerOutOfRangeAcrossTheBoundary) {
    const std::string header = "p cnf 9 1\n";
    for (std::size_t back = 1; back <= 11; ++back) {
        SCOPED_TRACE(back);
        std::string filler = "c" + std::string(InputBuffer::kChunk - back - header.size() - 2, 'x');
        TempFile file(header + filler + "\n" + "21474836480 0\n");
        EXPECT_EQ(rejectionOf(file.path()), "Integer out of range on line 3: 21474836480\n");
    }
}

// The duplicate pass of the reader must give exactly what comparing each
// literal with every earlier one gives: the first occurrence keeps its place,
// a later copy is replaced by the clause's last literal, which is examined
// in its turn, and a literal beside its negation drops the clause.
Array referencePass(Array literals) {
    std::size_t n = literals.size();
    Array stored(n + 1, 0);
    literals.push_back(0);
    std::size_t j = 0;
    while (j < n) {
        bool duplicate = false;
        for (std::size_t k = 0; k < j; ++k) {
            if (literals[k] == -literals[j]) return {};
            if (literals[k] == literals[j]) duplicate = true;
        }
        if (duplicate) {
            --n;
            literals[j] = literals[n];
            literals[n] = 0;
        } else {
            stored[j] = literals[j];
            ++j;
        }
    }
    stored.resize(n + 1);  // the literals kept and the 0
    return stored;
}

TEST(ReaderDuplicates, SameResultAsComparingWithEveryEarlierLiteral) {
    std::mt19937 random(12345);
    auto below = [&random](int n) { return int(random() % unsigned(n)); };
    const int varCount = 400;
    std::string text;
    std::vector<Array> stored;
    int clauseCount = 0;
    for (int round = 0; round < 3000; ++round) {
        // Short and long clauses over few or many variables, so that copies
        // are rare or make up most of the clause; one in eight variables
        // may appear with both signs.
        int length = below(4) == 0 ? 1 + below(300) : 1 + below(24);
        int variables = 1 + below(below(2) == 0 ? 12 : varCount);
        Array literals;
        for (int i = 0; i < length; ++i) {
            int variable = 1 + below(variables);
            bool negative = variable % 3 == 0;
            if (variable % 8 == 0 && below(length) == 0) negative = !negative;
            literals.push_back(negative ? -variable : variable);
        }
        for (int lit : literals) text += std::to_string(lit) + " ";
        text += "0\n";
        ++clauseCount;
        Array expected = referencePass(literals);
        if (!expected.empty()) stored.push_back(expected);
    }
    ASSERT_GT(stored.size(), 1000u);
    ASSERT_LT(stored.size(), 3000u);
    TempFile file("p cnf " + std::to_string(varCount) + " " + std::to_string(clauseCount) + "\n" +
                  text);
    Cnf cnf(file.path().c_str());
    expectStored(cnf, varCount, stored);
}

TEST(ReaderDuplicates, ClausesOfAMillionLiterals) {
    const int n = 1000000;
    std::string forward, backward;
    for (int v = 1; v <= n; ++v) forward += std::to_string(v) + " ";
    for (int v = n; v >= 1; --v) backward += std::to_string(v) + " ";
    // Every literal twice: the copies go, the first occurrences stay in
    // order.  Then the same literals with one negation at the end.
    TempFile file("p cnf 1000000 2\n" + forward + backward + "0\n" + forward + "-1 0\n" +
                  "-7 7 0\n1 0\n");
    Cnf cnf(file.path().c_str());
    Array first(n + 1, 0);
    for (int v = 1; v <= n; ++v) first[v - 1] = v;
    expectStored(cnf, n, {first, {1, 0}});
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator keeps the count (its header does not come
// with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the heap has handed out and not taken back.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A clause costs the literals kept, not the literals read: copies of one
// literal and empty clauses are what the file holds most of, and the heap
// the formula takes is checked against the ints it keeps.
struct MemoryCase {
    const char* name;
    std::function<std::string()> text;
    unsigned clauses;            // kept
    std::size_t bytesPerClause;  // heap allowed per kept clause, beyond a fixed slack
};

void PrintTo(const MemoryCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(ReaderMemory, HeapFollowsTheLiteralsKept) {
    const MemoryCase& c = GetParam();
    TempFile file(c.text());
    // The reader's own buffers and a partly filled storage block.
    const std::size_t slack = 4u << 20;
    const std::size_t before = heapInUse();
    Cnf cnf(file.path().c_str());
    const std::size_t taken = heapInUse() - before;
    ASSERT_EQ(cnf.clauseCount, c.clauses);
    EXPECT_LE(taken, slack + c.clauses * c.bytesPerClause) << taken << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderMemory,
                         ::testing::Values(
                             // 100 unit clauses read as 200,000 copies each: 80 MB if each array
                             // had room for the literals read.
                             MemoryCase{"CopiesOfOneLiteral",
                                        [] {
                                            std::string copies;
                                            for (int i = 0; i < 200000; ++i) copies += "1 ";
                                            std::string text = "p cnf 1 100\n";
                                            for (int i = 0; i < 100; ++i) text += copies + "0\n";
                                            return text;
                                        },
                                        100, 64},
                             // A pointer, a length and the 0 each (16 bytes); an allocation of
                             // its own per clause would take 40 or more.
                             MemoryCase{"EmptyClauses",
                                        [] {
                                            std::string text = "p cnf 1 1000000\n";
                                            for (int i = 0; i < 1000000; ++i) text += "0\n";
                                            return text;
                                        },
                                        1000000, 20},
                             MemoryCase{"UnitClauses",
                                        [] {
                                            std::string text = "p cnf 3 1000000\n";
                                            for (int i = 0; i < 1000000; ++i)
                                                text += i % 2 ? "3 0\n" : "-2 -2 -2 0\n";
                                            return text;
                                        },
                                        1000000, 24}),
                         [](const ::testing::TestParamInfo<MemoryCase>& info) {
                             return info.param.name;
                         });

}  // namespace
