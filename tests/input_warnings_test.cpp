// Warnings on standard error, end to end and through the facade: each kind
// where it belongs, once per run with its count, never where a file holds
// only comments, blanks and well-formed clauses, and never a change to
// standard output or the exit code.

#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/Formula.h"
#include "support/ProofRun.h"
#include "support/Run.h"

namespace {

// Runs the brelmox command on small DIMACS texts and restart words and compares standard error
// with the expected text, character for character. Three tables of cases feed parameterized tests:
// one for what a file holds, one for how the words after the file are read, and one for what odd
// words do to the search. The file cases are read a second time through brelmox::Solver, whose
// warnings must give the same lines the command prints. Two plain tests then check the kind, line
// and count in the warning records, and the last test expects silence on the quick benchmark
// files.
struct Warned {
    const char* name;
    std::string text;
    std::string counts;  // the counts line of the run
    // Compared as one string, so the empty string demands silence, and a repeated, extra or
    // reordered warning fails the case.
    std::string err;     // all of standard error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Warned. Without it a failure would show the raw bytes of the struct.
void PrintTo(const Warned& c, std::ostream* os) {
    *os << c.name;
}

const std::string kNoHeader = "Warning: no \"p cnf\" header, so the formula is empty; ";
// Ends just before the line number; each case appends the number and the newline.
const std::string kAfterCount =
    "Warning: reading stopped at the number of clauses the header declares, but a clause follows "
    "on line ";

std::vector<Warned> warnedCases() {
    return {
        // No warning.
        {"EmptyFile", "", "c 0 variables, 0 clauses", ""},
        {"OnlyComments", "c one\nc 1 2 0\n\nc\n", "c 0 variables, 0 clauses", ""},
        {"OnlyBlankSpace", " \n\t\r\n\n", "c 0 variables, 0 clauses", ""},
        {"WellFormed", "c x\np cnf 3 2\n1 -2 0\n2 3 0\n", "c 3 variables, 2 clauses", ""},
        {"ClausesOverLinesAndCrLf", "p cnf 3 2\r\n1\r\n-2 0\r\n2 3 0 \r\n",
         "c 3 variables, 2 clauses", ""},
        {"SatlibTrailer", "p cnf 2 1\n1 -2 0\n%\n0\n\n", "c 2 variables, 1 clauses", ""},
        {"CommentAfterTheZero", "p cnf 3 2\n1 2 0 c 3 0\n3 0\n", "c 3 variables, 2 clauses", ""},
        {"ZerosAfterTheZero", "p cnf 3 2\n1 2 0 0 00\n3 0 -0\n", "c 3 variables, 2 clauses", ""},
        {"WordBeforeANumberAfterTheZero", "p cnf 3 1\n1 2 0 x 3 0\n", "c 3 variables, 1 clauses",
         ""},
        {"LinesBeforeTheHeaderThatAreNoClauses", "P cnf\n%\nx\np cnf 1 1\n1 0\n",
         "c 1 variables, 1 clauses", ""},
        {"FewerClausesThanDeclared", "p cnf 2 5\n1 0\n", "c 2 variables, 1 clauses", ""},
        {"ExactlyTheDeclaredClauses", "p cnf 2 2\n1 0\n2 0\nc the end\n",
         "c 2 variables, 2 clauses", ""},

        // No header.
        {"NoHeader", "c\n1 2 0\n-1 0\n", "c 0 variables, 0 clauses",
         kNoHeader + "line 2 and 1 more lines hold neither a comment nor a header\n"},
        {"UpperCaseHeader", "P cnf 1 1\n", "c 0 variables, 0 clauses",
         kNoHeader + "line 1 holds neither a comment nor a header\n"},

        // A clause lost after another one on its line.
        {"SecondClauseOnALine", "p cnf 4 2\n1 2 0 3 4 0\n-1 0\n", "c 4 variables, 2 clauses",
         "Warning: line 2 holds another clause after the 0 that ends a clause; the rest of a "
         "clause line is ignored\n"},
        {"LostOnSeveralLines", "p cnf 4 3\n1 0 2 0\n2 0\n-3 0 0 -4 0\n", "c 4 variables, 3 clauses",
         "Warning: line 2 holds another clause after the 0 that ends a clause; the rest of a "
         "clause line is ignored (so do 1 more lines)\n"},
        {"LostAfterATautology", "p cnf 2 1\n1 -1 0 2 0\n-2 0\n", "c 2 variables, 1 clauses",
         "Warning: line 2 holds another clause after the 0 that ends a clause; the rest of a "
         "clause line is ignored\n"},

        // Clause lines before the header.
        {"ClausesBeforeTheHeader", "1 2 0\nc\n-1 0\np cnf 2 1\n2 0\n", "c 2 variables, 1 clauses",
         "Warning: clause line 1 stands before the \"p cnf\" header and was ignored (and so were "
         "1 more)\n"},

        // A clause behind the declared count.
        {"ClauseBehindTheCount", "p cnf 2 1\n1 0\nc\n\n-2 1 0\n", "c 2 variables, 1 clauses",
         kAfterCount + "5\n"},
        {"ClauseBehindTheCountAfterATautology", "p cnf 2 1\n1 -1 0\n2 0\n-2 0\n",
         "c 2 variables, 1 clauses", kAfterCount + "4\n"},

        // Several kinds in one file: one line each, in the order of the kinds.
        {"EveryKindOfAFileWithHeader", "1 0\n2 0\np cnf 3 2\n1 0 2 0\n3 0 1 0\n-1 0\n-2 0\n",
         "c 3 variables, 2 clauses",
         "Warning: line 4 holds another clause after the 0 that ends a clause; the rest of a "
         "clause line is ignored (so do 1 more lines)\n"
         "Warning: clause line 1 stands before the \"p cnf\" header and was ignored (and so were "
         "1 more)\n" +
             kAfterCount + "6\n"},
    };
}

class Warnings : public ::testing::TestWithParam<Warned> {};

TEST_P(Warnings, OnStandardErrorOnlyAndOncePerKind) {
    const Warned& c = GetParam();
    TempFile file(c.text);
    const RunResult run = runBrelmox({file.path()});
    EXPECT_EQ(run.err, c.err);
    std::vector<std::string> out = splitLines(run.out);
    // Stops the test here when output is short, since the index below would otherwise run past the
    // end.
    ASSERT_GE(out.size(), 4u) << run.out;
    EXPECT_EQ(out[2], c.counts);
    // Either answer will do, as the point is that a warning never turns a run into a failure.
    EXPECT_TRUE(run.exitCode == 10 || run.exitCode == 20) << run.exitCode;

    // The facade reports the same, one per kind.
    brelmox::Solver solver;
    ASSERT_TRUE(solver.read(file.path()));
    std::string lines;
    // message() holds neither the "Warning: " prefix nor the newline, so both are added to rebuild
    // what the command prints.
    for (const brelmox::ReadWarning& w : solver.warnings())
        lines += "Warning: " + w.message() + "\n";
    EXPECT_EQ(lines, c.err);
}

// The case name becomes the last part of the test name, so names must be unique within the table
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Reader, Warnings, ::testing::ValuesIn(warnedCases()),
                         [](const ::testing::TestParamInfo<Warned>& info) {
                             return std::string(info.param.name);
                         });

TEST(WarningsFacade, KindLineAndCountOfEachWarning) {
    TempFile file("1 0\n2 0\n3 0\np cnf 3 2\n1 0 2 0\n3 0\n\n-1 0\n");
    brelmox::Solver solver;
    ASSERT_TRUE(solver.read(file.path()));
    const std::vector<brelmox::ReadWarning> warnings = solver.warnings();
    ASSERT_EQ(warnings.size(), 3u);
    using Kind = brelmox::ReadWarning::Kind;
    EXPECT_EQ(warnings[0].kind, Kind::ClauseLost);
    EXPECT_EQ(warnings[0].line, 5);
    EXPECT_EQ(warnings[0].count, 1u);
    EXPECT_EQ(warnings[1].kind, Kind::ClauseBeforeHeader);
    EXPECT_EQ(warnings[1].line, 1);
    // The count includes the first line, while the message speaks of the lines beyond it: 3 here
    // would read as "2 more".
    EXPECT_EQ(warnings[1].count, 3u);
    EXPECT_EQ(warnings[2].kind, Kind::ClauseAfterTheCount);
    EXPECT_EQ(warnings[2].line, 8);

    // Clauses handed over in memory come from no file, so there is nothing to warn about.
    brelmox::Solver inMemory;
    inMemory.addClauses(2, {{1, 2}});
    EXPECT_TRUE(inMemory.warnings().empty());
}

TEST(WarningsFacade, NoHeaderCountsTheLinesThatAreNoComments) {
    TempFile file("c\n  x\n1 0\n\nc\n%\n");
    brelmox::Solver solver;
    ASSERT_TRUE(solver.read(file.path()));
    const std::vector<brelmox::ReadWarning> warnings = solver.warnings();
    ASSERT_EQ(warnings.size(), 1u) << "the clause line before no header is no news of its own";
    EXPECT_EQ(warnings[0].kind, brelmox::ReadWarning::Kind::NoHeader);
    EXPECT_EQ(warnings[0].line, 2);
    EXPECT_EQ(warnings[0].count, 3u);
}

// ---------------------------------------------------------------------------
// The restart words.

struct Words {
    const char* name;
    std::vector<std::string> words;  // after the file
    std::string policy;              // the restart-policy line
    std::string err;
};

void PrintTo(const Words& c, std::ostream* os) {
    *os << c.name;
}

const std::string kBefore = "; options stand before FILE\n";

// The first word is the unit of Luby's sequence, 32 when absent. A second word makes it an
// interval with a growth factor, unless that factor is negative: "100 1.5" gives "100, 1.500000",
// but "+7 -1" stays with Luby's and unit 7. A factor without a leading number is read as -1 and so
// also falls back to Luby's, as "100 --proof" shows with unit 100. The warning depends on whether
// the whole word was a number, not on its value: "-1" is silent, "--proof" is not.
std::vector<Words> wordCases() {
    return {
        {"None", {}, "c restart policy: Luby's, unit=32", ""},
        {"Integer", {"100"}, "c restart policy: Luby's, unit=100", ""},
        {"SignedIntegers", {"+7", "-1"}, "c restart policy: Luby's, unit=7", ""},
        {"IntegerAndFactor", {"100", "1.5"}, "c restart policy: 100, 1.500000", ""},
        {"FactorWithExponent", {"10", "1e0"}, "c restart policy: 10, 1.000000", ""},
        {"OptionAfterTheFile",
         {"--model"},
         "c restart policy: Luby's, unit=0",
         "Warning: the restart unit '--model' is not an integer and is read as 0" + kBefore},
        {"UnitWithText",
         {"12x"},
         "c restart policy: Luby's, unit=12",
         "Warning: the restart unit '12x' is not an integer and is read as 12" + kBefore},
        // Leading blanks are part of what atoi reads: no warning.
        {"UnitWithLeadingBlank", {" 12"}, "c restart policy: Luby's, unit=12", ""},
        {"UnitWithLeadingTabAndNewline", {"\t\n12"}, "c restart policy: Luby's, unit=12", ""},
        {"UnitWithTrailingBlank",
         {"12 "},
         "c restart policy: Luby's, unit=12",
         "Warning: the restart unit '12 ' is not an integer and is read as 12" + kBefore},
        {"BlanksOnly",
         {"  "},
         "c restart policy: Luby's, unit=0",
         "Warning: the restart unit '  ' is not an integer and is read as 0" + kBefore},
        // A negative unit is passed on as an unsigned number, and printed
        // back as the signed one; NaN is no negative factor.
        {"NegativeUnit", {"-1"}, "c restart policy: Luby's, unit=-1", ""},
        {"NegativeInterval", {"-5", "1.5"}, "c restart policy: -5, 1.500000", ""},
        {"NanFactor", {"100", "nan"}, "c restart policy: 100, nan", ""},
        // Control bytes in a word are escaped where it is echoed.
        {"UnitWithNewline",
         {"1\ns SATISFIABLE"},
         "c restart policy: Luby's, unit=1",
         "Warning: the restart unit '1\\ns SATISFIABLE' is not an integer and is read as 1" +
             kBefore},
        {"FactorWithControlBytes",
         {"100", "2\x01\x7f"},
         "c restart policy: 100, 2.000000",
         "Warning: the growth factor '2\\x01\\x7f' is not a number and is read as 2" + kBefore},
        {"EmptyUnit",
         {""},
         "c restart policy: Luby's, unit=0",
         "Warning: the restart unit '' is not an integer and is read as 0" + kBefore},
        {"FactorWithText",
         {"100", "1.5x"},
         "c restart policy: 100, 1.500000",
         "Warning: the growth factor '1.5x' is not a number and is read as 1.5" + kBefore},
        {"FactorThatIsAnOption",
         {"100", "--proof"},
         "c restart policy: Luby's, unit=100",
         "Warning: the growth factor '--proof' is not a number and is read as -1" + kBefore},
        {"BothWrong",
         {"-v", "x"},
         "c restart policy: Luby's, unit=0",
         "Warning: the restart unit '-v' is not an integer and is read as 0" + kBefore +
             "Warning: the growth factor 'x' is not a number and is read as -1" + kBefore},
        {"FurtherWordsAreNotLookedAt", {"10", "2", "--what"}, "c restart policy: 10, 2.000000", ""},
    };
}

class RestartWords : public ::testing::TestWithParam<Words> {};

TEST_P(RestartWords, AreReadAsEverWithAWarningWhereTheyAreNotWhole) {
    // The second clause makes variable 1 false and the first then makes 2 true, so the formula is
    // satisfiable and every row must exit with 10, whatever its words.
    TempFile file("p cnf 2 2\n1 2 0\n-1 0\n");
    std::vector<std::string> args = {file.path()};
    // Each word stays an argument of its own, which lets the rows hold blanks, newlines and the
    // empty word.
    args.insert(args.end(), GetParam().words.begin(), GetParam().words.end());
    const RunResult run = runBrelmox(args);
    EXPECT_EQ(run.err, GetParam().err);
    EXPECT_EQ(run.exitCode, 10);
    std::vector<std::string> out = splitLines(run.out);
    // The exact number also shows that a word with a newline in it, such as "1\ns SATISFIABLE",
    // adds no line to standard output.
    ASSERT_EQ(out.size(), 7u) << run.out;
    EXPECT_EQ(out[3], GetParam().policy);
}

INSTANTIATE_TEST_SUITE_P(Driver, RestartWords, ::testing::ValuesIn(wordCases()),
                         [](const ::testing::TestParamInfo<Words>& info) {
                             return std::string(info.param.name);
                         });

// What the odd restart words do to the search, on eight pigeons in seven
// holes (unsatisfiable, and thousands of conflicts): a negative unit never
// restarts, a NaN factor restarts once, after the first interval, which then
// becomes 0.
struct WordsEffect {
    const char* name;
    std::vector<std::string> words;
    long restarts;
};

void PrintTo(const WordsEffect& c, std::ostream* os) {
    *os << c.name;
}

class RestartWordsEffect : public ::testing::TestWithParam<WordsEffect> {};

TEST_P(RestartWordsEffect, RestartsAsDocumented) {
    TempFile file(toDimacs(pigeonhole(8, 7)));
    std::vector<std::string> args = {file.path()};
    args.insert(args.end(), GetParam().words.begin(), GetParam().words.end());
    const RunResult run = runBrelmox(args);
    ASSERT_EQ(run.exitCode, 20) << run.out << run.err;
    // These words are odd but whole numbers or NaN, so they change the search without a warning.
    EXPECT_EQ(run.err, "");
    std::smatch counts;
    // Kept in a named variable because the match results point into this string and are read after
    // the match.
    const std::string statistics = statisticsOf(run.out);
    ASSERT_TRUE(std::regex_match(statistics, counts,
                                 std::regex("[0-9]+ decisions, ([0-9]+) conflicts, ([0-9]+) "
                                            "restarts")))
        << run.out;
    // Without this bound, 0 or 1 restarts could just mean that the search ended early. With an
    // interval of 100, more than 1000 conflicts leave ample room for a second restart.
    EXPECT_GT(std::stol(counts[1]), 1000) << "enough conflicts for many restarts";
    EXPECT_EQ(std::stol(counts[2]), GetParam().restarts);
}

INSTANTIATE_TEST_SUITE_P(Driver, RestartWordsEffect,
                         ::testing::Values(WordsEffect{"NegativeUnit", {"-1"}, 0},
                                           WordsEffect{"NegativeInterval", {"-5", "1.5"}, 0},
                                           WordsEffect{"NanFactor", {"100", "nan"}, 1}),
                         [](const ::testing::TestParamInfo<WordsEffect>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// The benchmark instances are well formed: no warning on any of them.

TEST(WarningsOnBenchInstances, NoneOnTheQuickOnes) {
    const std::string dir = benchDir();
    // Ends the test as skipped, not failed, where the benchmark folder is absent.
    if (dir.empty()) GTEST_SKIP() << noBenchFolder();
    const std::vector<std::string> files = benchFiles("quick");
    // An empty list would let the loop below pass without reading anything.
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        // A new solver for each file, so that the warnings seen belong to that file alone.
        brelmox::Solver solver;
        ASSERT_TRUE(solver.read(dir + "/quick/" + file));
        std::string lines;
        for (const brelmox::ReadWarning& w : solver.warnings()) lines += w.message() + "\n";
        // Joining the messages first makes a failure show all of a file's warnings at once, next
        // to its name.
        EXPECT_EQ(lines, "") << file;
    }
}

}  // namespace
