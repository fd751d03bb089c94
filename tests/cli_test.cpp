// End-to-end tests of the brelmox binary around reading its input: the
// command line, unreadable and invalid files, the counts line, and the
// messages and exit codes of every input that is rejected.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/Compress.h"
#include "support/Run.h"

namespace {

using Clause = std::vector<int>;

const std::string kBanner = "c Brelmox 0.1\n";

// Whether some assignment satisfies all clauses, by trying every one.
bool satisfiable(int varCount, const std::vector<Clause>& clauses) {
    for (unsigned long bits = 0; bits < (1ul << varCount); ++bits) {
        bool all = true;
        for (const Clause& clause : clauses) {
            bool some = false;
            for (int lit : clause) {
                bool value = (bits >> ((lit < 0 ? -lit : lit) - 1)) & 1;
                if (value == (lit > 0)) some = true;
            }
            if (!some) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

// Checks a complete run: the banner, the file, the counts, and an answer
// that agrees with an exhaustive search over the clauses that were kept;
// standard error holds `warnings` and nothing else.
void expectAnswered(const RunResult& run, const std::string& path, int varCount,
                    const std::vector<Clause>& kept, const std::string& warnings = "") {
    EXPECT_EQ(run.err, warnings);
    EXPECT_EQ(run.signal, 0);
    std::vector<std::string> out = splitLines(run.out);
    ASSERT_GE(out.size(), 4u) << run.out;
    EXPECT_EQ(out[0] + "\n", kBanner);
    EXPECT_EQ(out[1], "c solving " + path);
    EXPECT_EQ(out[2], "c " + std::to_string(varCount) + " variables, " +
                          std::to_string(kept.size()) + " clauses");
    if (satisfiable(varCount, kept)) {
        EXPECT_EQ(out.back(), "s SATISFIABLE") << run.out;
        EXPECT_EQ(run.exitCode, 10);
    } else {
        EXPECT_EQ(out.back(), "s UNSATISFIABLE") << run.out;
        EXPECT_EQ(run.exitCode, 20);
    }
}

TEST(Driver, NoArgumentPrintsOnlyTheBanner) {
    RunResult run = runBrelmox({});
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
}

TEST(DriverInput, UnreadableFilesAreReported) {
    TempFile file("p cnf 1 1\n1 0\n");
    std::string directory = file.path().substr(0, file.path().rfind('/'));
    // A missing file cannot be opened; a directory opens but cannot be read.
    for (const std::string& path : {directory + "/missing.cnf", directory}) {
        SCOPED_TRACE(path);
        RunResult run = runBrelmox({path});
        EXPECT_EQ(run.out, kBanner);
        EXPECT_EQ(run.err, "Cannot open file: " + path + "\n");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.signal, 0);
    }
}

struct Rejection {
    const char* name;
    std::string text;
    std::string message;  // all of standard error
};

void PrintTo(const Rejection& test, std::ostream* os) {
    *os << test.name;
}

class RejectedFile : public ::testing::TestWithParam<Rejection> {};

TEST_P(RejectedFile, PrintsOneMessageAndNothingAfterTheBanner) {
    TempFile file(GetParam().text);
    RunResult run = runBrelmox({file.path()});
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(run.err, GetParam().message);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.signal, 0);
}

INSTANTIATE_TEST_SUITE_P(
    DriverInput, RejectedFile,
    ::testing::Values(
        Rejection{"HeaderWithOneNumber", "p cnf 3\n1 0\n", "Invalid CNF file\n"},
        Rejection{"HeaderWithAnotherWord", "c\np knf 3 1\n1 0\n", "Invalid CNF file\n"},
        Rejection{"NegativeHeaderNumber", "p cnf 3 -1\n1 0\n", "Invalid CNF file\n"},
        Rejection{"HeaderNumberBeyond32Bits", "p cnf 4294967299 1\n1 0\n", "Invalid CNF file\n"},
        Rejection{"TokenThatIsNotAnInteger", "p cnf 3 2\n1 2 0\n-1 two 0\n",
                  "Invalid token on line 3: a clause holds 'two', which is not an integer\n"},
        Rejection{"FileEndsInsideAClause", "p cnf 3 2\n1 2 0\n-1\n-2\n",
                  "Unexpected end of file: the clause that begins on line 3 has no 0\n"},
        Rejection{"LiteralBeyondTheVariables", "p cnf 3 2\n1 2 0\n-1\n4 0\n",
                  "Invalid literal 4 on line 4: the header declares 3 variables\n"},
        Rejection{"SmallestInteger", "p cnf 3 1\n-2147483648 0\n",
                  "Invalid literal -2147483648 on line 2: the header declares 3 variables\n"},
        Rejection{"IntegerBeyond32Bits", "p cnf 3 1\n1 -4294967296 0\n",
                  "Integer out of range on line 2: -4294967296\n"}),
    [](const ::testing::TestParamInfo<Rejection>& info) { return std::string(info.param.name); });

struct Counted {
    const char* name;
    std::string text;
    int varCount;
    std::vector<Clause> kept;
    std::string warnings = "";  // standard error
};

void PrintTo(const Counted& test, std::ostream* os) {
    *os << test.name;
}

class CountsLine : public ::testing::TestWithParam<Counted> {};

TEST_P(CountsLine, ShowsTheClausesKept) {
    TempFile file(GetParam().text);
    RunResult run = runBrelmox({file.path()});
    expectAnswered(run, file.path(), GetParam().varCount, GetParam().kept, GetParam().warnings);
}

INSTANTIATE_TEST_SUITE_P(
    DriverInput, CountsLine,
    ::testing::Values(
        Counted{
            "AsDeclared", "p cnf 3 3\n1 2 0\n-1 3 0\n-3 -2 0\n", 3, {{1, 2}, {-1, 3}, {-3, -2}}},
        Counted{"FewerThanDeclared", "p cnf 3 5\n1 2 0\n-1 3 0\n", 3, {{1, 2}, {-1, 3}}},
        Counted{"HugeDeclaredCount", "p cnf 3 2147483647\nc\n1 -2 0\n", 3, {{1, -2}}},
        Counted{"TautologiesDoNotCount",
                "p cnf 3 2\n1 -1 0\n2 -3 3 0\n2 3 0\n-2 0\n",
                3,
                {{2, 3}, {-2}}},
        Counted{"SurplusIsNotRead",
                "p cnf 2 2\n1 0\n-1 2 0\n-2 0\nnot read\n",
                2,
                {{1}, {-1, 2}},
                "Warning: reading stopped at the number of clauses the header declares, but a "
                "clause follows on line 4\n"},
        Counted{"DuplicatesRemoved", "p cnf 2 2\n1 1 0\n-1 2 -1 0\n", 2, {{1}, {-1, 2}}},
        Counted{"Unsatisfiable",
                "p cnf 2 4\n1 2 0\n-1 2 0\n1 -2 0\n-1 -2 0\n",
                2,
                {{1, 2}, {-1, 2}, {1, -2}, {-1, -2}}},
        Counted{"NoHeader",
                "c nothing here\n1 2 0\n",
                0,
                {},
                "Warning: no \"p cnf\" header, so the formula is empty; line 2 holds neither a "
                "comment nor a header\n"}),
    [](const ::testing::TestParamInfo<Counted>& info) { return std::string(info.param.name); });

// Reading from a pipe: the data arrives in pieces of the pipe's capacity,
// and nothing can be learnt from the file's size.
TEST(DriverInput, ReadsFromStandardInput) {
    std::string text = "c through a pipe\np cnf 1000 30000\n";
    for (int i = 0; i < 30000; ++i) {
        text +=
            "1 -" + std::to_string(2 + i % 999) + " -" + std::to_string(2 + (i * 7) % 999) + " 0\n";
    }
    RunResult run = runProgram(BRELMOX_BINARY, {"/dev/stdin"}, text);
    std::vector<std::string> out = splitLines(run.out);
    ASSERT_GE(out.size(), 4u) << run.out << run.err;
    EXPECT_EQ(out[1], "c solving /dev/stdin");
    EXPECT_EQ(out[2], "c 1000 variables, 30000 clauses");
    // Every clause holds the literal 1, so x1 = true satisfies them all.
    EXPECT_EQ(out.back(), "s SATISFIABLE");
    EXPECT_EQ(run.exitCode, 10);
    EXPECT_EQ(run.err, "");
}

// ---- Names with control bytes

struct Name {
    const char* name;
    std::string file;   // the file's name
    std::string shown;  // how the program prints it
};

void PrintTo(const Name& c, std::ostream* os) {
    *os << c.name;
}

class PrintedName : public ::testing::TestWithParam<Name> {};

// A name cannot add a line of its own to the output: control bytes print
// escaped in every line that shows a name or a path.
TEST_P(PrintedName, CannotForgeALine) {
    const Name& c = GetParam();
    // Unsatisfiable, so that a forged "s SATISFIABLE" would contradict.
    TempFile file("p cnf 1 2\n1 0\n-1 0\n", c.file);
    // The folder's name has no control bytes.
    const std::string fileDir = file.path().substr(0, file.path().rfind('/') + 1);

    const RunResult solved = runBrelmox({file.path()});
    EXPECT_EQ(solved.exitCode, 20) << solved.out;
    std::vector<std::string> out = splitLines(solved.out);
    ASSERT_EQ(out.size(), 5u) << solved.out;
    EXPECT_EQ(out[1], "c solving " + fileDir + c.shown);
    for (std::size_t i = 0; i + 1 < out.size(); ++i) EXPECT_EQ(out[i].compare(0, 2, "c "), 0);
    EXPECT_EQ(out.back(), "s UNSATISFIABLE");

    const RunResult missing = runBrelmox({fileDir + c.file + ".missing"});
    EXPECT_EQ(missing.out, kBanner);
    EXPECT_EQ(missing.err, "Cannot open file: " + fileDir + c.shown + ".missing\n");

    const RunResult proof = runBrelmox({"--proof=" + file.path() + "/p.drat", file.path()});
    EXPECT_EQ(proof.exitCode, 1);
    EXPECT_EQ(proof.err,
              "brelmox: Cannot write proof to " + fileDir + c.shown + "/p.drat: Not a directory\n");

    const RunResult optionLike = runBrelmox({"-" + c.file});
    EXPECT_EQ(optionLike.err, "Cannot open file: -" + c.shown + "\nbrelmox: -" + c.shown +
                                  " is no option, so it was read as FILE; see brelmox --help\n");

    // Damaged compressed data: a read error that names the file.
    const CompressionTool gzip{"gzip", ".gz"};
    if (!missingTool(gzip).empty()) return;
    const std::string packed = compressWith(gzip, "p cnf 1 2\n1 0\n-1 0\n");
    TempFile damaged(packed.substr(0, packed.size() - 4), c.file);
    const RunResult readError = runBrelmox({damaged.path()});
    const std::string damagedDir = damaged.path().substr(0, damaged.path().rfind('/') + 1);
    EXPECT_EQ(readError.err.rfind("Read error on line ", 0), 0u) << readError.err;
    EXPECT_NE(readError.err.find(" of " + damagedDir + c.shown + ": gzip: "), std::string::npos)
        << readError.err;
    EXPECT_EQ(readError.err.find('\n'), readError.err.size() - 1) << readError.err;
}

INSTANTIATE_TEST_SUITE_P(
    DriverInput, PrintedName,
    ::testing::Values(Name{"ForgedAnswerLine", "x\ns SATISFIABLE\n", "x\\ns SATISFIABLE\\n"},
                      Name{"TabAndReturn", "a\tb\rc", "a\\tb\\rc"},
                      Name{"OtherControlBytes", std::string("\x01\x1b[2J\x1f\x7f", 7),
                           "\\x01\\x1b[2J\\x1f\\x7f"},
                      Name{"NoControlBytes", "plain name.cnf", "plain name.cnf"},
                      Name{"NonAscii", "f\xc3\xa9\xff.cnf", "f\xc3\xa9\xff.cnf"},
                      Name{"Backslash", "a\\nb", "a\\nb"}),
    [](const ::testing::TestParamInfo<Name>& info) { return std::string(info.param.name); });

#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_ADDRESS_SANITIZER() GTEST_SKIP() << kNeedsAddressSpaceLimit
#else
#define SKIP_UNDER_ADDRESS_SANITIZER()
#endif

// The run below needs about 8 MB of address space besides the formula.
const unsigned long kAddressSpace = 64ul << 20;

TEST(DriverMemory, DeclaredCountIsNotAllocatedUpFront) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    TempFile file("p cnf 3 2000000000\n1 2 0\n-1 0\n");
    RunResult run = runBrelmox({file.path()}, kAddressSpace);
    expectAnswered(run, file.path(), 3, {{1, 2}, {-1}});
}

TEST(DriverMemory, RunningOutOfMemoryWhileReading) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    // Four million unit clauses take more than 64 MB however they are kept:
    // 8 bytes each for the clause arrays and for the table of pointers to
    // them, 4 for their lengths.
    std::string text = "p cnf 1 4000000\n";
    for (int i = 0; i < 4000000; ++i) text += "1 0\n";
    TempFile file(text);
    RunResult run = runBrelmox({file.path()}, kAddressSpace);
    EXPECT_EQ(run.out, kBanner + "s UNKOWN\n");
    EXPECT_EQ(run.err, "Out of memory\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.signal, 0);
}

}  // namespace
