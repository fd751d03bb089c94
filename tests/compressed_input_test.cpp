// Compressed input and standard input, end to end: gzip, bzip2, xz and zstd
// files (made by the formats' own tools) are recognised by their content and
// give exactly the run of the same text uncompressed; empty, non-DIMACS,
// multi-member, truncated and damaged files; plain files that only look
// compressed by name or first bytes; the word "-" for standard input.
//
// Then the benchmark instances: every one, in every format, read through the
// library gives the clauses, counts and warnings of the plain file; the quick
// ones that solve within 10 s give the same output line for line.  The
// tests whose names begin with "Long" do the rest: perf/, and every quick
// instance in every format without a time limit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "cnf/Cnf.h"
#include "support/Compress.h"
#include "support/Formula.h"
#include "support/Run.h"

using brelmox::Cnf;
using brelmox::ReadWarning;

namespace {

const std::string kBanner = "c Brelmox 0.1\n";

// The output lines of a run without the "c solving" line and the time line,
// which name the path and the time.
std::vector<std::string> comparable(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(out)) {
        if (line.rfind("c solving ", 0) == 0 || line.rfind("c solved in ", 0) == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

// The run on the compressed bytes must be the run on the plain text.
void expectSameRun(const RunResult& compressed, const RunResult& plain, const std::string& path) {
    ASSERT_EQ(compressed.signal, 0) << compressed.err;
    EXPECT_EQ(comparable(compressed.out), comparable(plain.out)) << compressed.out << plain.out;
    std::vector<std::string> lines = splitLines(compressed.out);
    ASSERT_GE(lines.size(), 2u) << compressed.out << compressed.err;
    EXPECT_EQ(lines[1], "c solving " + path);
    EXPECT_EQ(compressed.err, plain.err);
    EXPECT_EQ(compressed.exitCode, plain.exitCode);
}

// A damaged input: the banner alone, one read error naming the format.
void expectReadError(const RunResult& run, const std::string& path, const std::string& format,
                     const std::string& reason) {
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(run.exitCode, 0);
    const std::regex line("^Read error on line [1-9][0-9]* of " + path + ": " + format + ": " +
                          reason + "\n$");
    EXPECT_TRUE(std::regex_search(run.err, line)) << "standard error: " << run.err;
}

// Satisfiable by x1 = true, over `clauses` lines: several of the reader's
// blocks of text once above 60,000 clauses.
std::string everyClauseHoldsOne(int clauses) {
    std::string text =
        "c every clause holds the literal 1\np cnf 1000 " + std::to_string(clauses) + "\n";
    for (int i = 0; i < clauses; ++i) {
        text +=
            "1 -" + std::to_string(2 + i % 997) + " " + std::to_string(2 + (i * 7) % 991) + " 0\n";
    }
    return text;
}

std::string unsatisfiableText() {
    return toDimacs(pigeonhole(5, 4));
}

// ---------------------------------------------------------------------------
// The table of compressed inputs, each in every format.

struct Scenario {
    std::string name;
    // Makes the file's bytes with the tool; `plain` receives the text whose
    // run the file's run must equal ("" with `damaged` set: none).
    std::function<std::string(const CompressionTool&, std::string& plain)> bytes;
    std::string damage;  // regular expression for the reason of a read error, or ""
};

std::string flipByte(std::string data, std::size_t at) {
    data[at] = char(data[at] ^ 0x10);
    return data;
}

std::vector<Scenario> scenarios() {
    auto whole = [](std::string text) {
        return [text](const CompressionTool& tool, std::string& plain) {
            plain = text;
            return compressWith(tool, text);
        };
    };
    return {
        {"Satisfiable", whole("c small\np cnf 3 3\n1 -2 0\n2 3 0\n-1 -3 0\n"), ""},
        {"Unsatisfiable", whole(unsatisfiableText()), ""},
        {"ManyBlocksOfText", whole(everyClauseHoldsOne(200000)), ""},
        {"EmptyFile", whole(""), ""},
        {"NotDimacs", whole("hello, world\nthis is no formula\n"), ""},
        {"SeveralMembers",
         [](const CompressionTool& tool, std::string& plain) {
             // Cut inside a clause line, and a third member that is empty.
             plain = everyClauseHoldsOne(30000);
             std::size_t cut = plain.size() / 2 + 3;
             return compressWith(tool, plain.substr(0, cut)) + compressWith(tool, "") +
                    compressWith(tool, plain.substr(cut));
         },
         ""},
        {"SeveralMembersWithTheEmptyOneFirst",
         [](const CompressionTool& tool, std::string& plain) {
             plain = unsatisfiableText();
             return compressWith(tool, "") + compressWith(tool, plain);
         },
         ""},
        {"Truncated",
         [](const CompressionTool& tool, std::string& plain) {
             plain = "";
             std::string data = compressWith(tool, everyClauseHoldsOne(200000));
             return data.substr(0, data.size() * 2 / 3);
         },
         "unexpected end of the compressed data"},
        {"TruncatedByOneByte",
         [](const CompressionTool& tool, std::string& plain) {
             plain = "";
             std::string data = compressWith(tool, unsatisfiableText());
             return data.substr(0, data.size() - 1);
         },
         ".+"},
        {"OnlyTheSignature",
         [](const CompressionTool& tool, std::string& plain) {
             plain = "";
             return compressWith(tool, "p cnf 1 1\n1 0\n").substr(0, 10);
         },
         ".+"},
        {"CorruptedInTheMiddle",
         [](const CompressionTool& tool, std::string& plain) {
             plain = "";
             std::string data = compressWith(tool, everyClauseHoldsOne(200000));
             return flipByte(data, data.size() / 2);
         },
         ".+"},
        {"ChecksumOfTheLastMemberDamaged",
         [](const CompressionTool& tool, std::string& plain) {
             // Damage behind the declared count, which the reader stops at:
             // the data is decoded to its end all the same.
             plain = "";
             std::string text = "p cnf 2 1\n1 -2 0\n" + std::string(100000, '\n');
             std::string data = compressWith(tool, "p cnf 2 1\n1 2 0\n") + compressWith(tool, text);
             return flipByte(data, data.size() - 2);
         },
         ".+"},
        {"GarbageAfterTheLastMember",
         [](const CompressionTool& tool, std::string& plain) {
             plain = "";
             return compressWith(tool, "p cnf 2 1\n1 2 0\n") + "p cnf 1 1\n1 0\n";
         },
         ".+"},
    };
}

struct CompressedCase {
    CompressionTool tool;
    Scenario scenario;
};

void PrintTo(const CompressedCase& c, std::ostream* os) {
    *os << c.tool.name << " " << c.scenario.name;
}

std::vector<CompressedCase> compressedCases() {
    std::vector<CompressedCase> cases;
    for (const CompressionTool& tool : compressionTools())
        for (const Scenario& scenario : scenarios()) cases.push_back({tool, scenario});
    return cases;
}

class CompressedFile : public ::testing::TestWithParam<CompressedCase> {};

TEST_P(CompressedFile, RunsLikeItsTextOrReportsTheDamage) {
    const CompressedCase& c = GetParam();
    if (!missingTool(c.tool).empty()) GTEST_SKIP() << missingTool(c.tool);
    std::string plainText;
    const std::string bytes = c.scenario.bytes(c.tool, plainText);
    // The name says nothing about the format.
    TempFile file(bytes, "formula.cnf");
    const RunResult run = runBrelmox({file.path()});
    if (!c.scenario.damage.empty()) {
        expectReadError(run, file.path(), c.tool.name, c.scenario.damage);
        return;
    }
    TempFile plain(plainText, "plain.cnf");
    expectSameRun(run, runBrelmox({plain.path()}), file.path());
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressedFile, ::testing::ValuesIn(compressedCases()),
                         [](const ::testing::TestParamInfo<CompressedCase>& info) {
                             return info.param.tool.name + "_" + info.param.scenario.name;
                         });

// A small file that expands to more than memory holds: reading goes as far
// as memory allows and ends like any other run out of memory; nothing is
// sized by what the data claims.
TEST(CompressedBomb, ReadsUntilMemoryRunsOut) {
    if (kAddressSanitizer) GTEST_SKIP() << kNeedsAddressSpaceLimit;
    const CompressionTool& zstd = compressionTools()[3];
    if (!missingTool(zstd).empty()) GTEST_SKIP() << missingTool(zstd);
    std::string text = "p cnf 1 2000000000\n";
    text.reserve(text.size() + 120000000);
    while (text.size() < 120000000) text += "1 0\n";
    TempFile bomb(compressWith(zstd, text), "bomb.cnf.zst");
    text.clear();
    text.shrink_to_fit();
    EXPECT_LT(readFile(bomb.path()).size(), 100000u);
    const RunResult run = runBrelmox({bomb.path()}, 1ul << 29);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kBanner + "s UNKOWN\n");
    EXPECT_EQ(run.err, "Out of memory\n");
}

// ---------------------------------------------------------------------------
// Files that only look compressed are read as text.

TEST(LooksCompressed, PlainTextNamedLikeACompressedFileIsText) {
    const std::string text = unsatisfiableText();
    TempFile plain(text, "plain.cnf");
    const RunResult expected = runBrelmox({plain.path()});
    for (const CompressionTool& tool : compressionTools()) {
        SCOPED_TRACE(tool.suffix);
        TempFile named(text, "formula.cnf" + tool.suffix);
        expectSameRun(runBrelmox({named.path()}), expected, named.path());
    }
}

TEST(LooksCompressed, FirstBytesThatFallShortOfASignatureAreText) {
    // Each line is read as a line before the header; none is a clause.
    for (const std::string& start :
         {std::string("BZh9 was here\n"), std::string("BZh91AY&SZ\n"), std::string("BZh01AY&SY\n"),
          std::string("BZh\n"), std::string("\x1f\x8b\x07 gzip method 7\n"),
          std::string("\xfd"
                      "7zXZ\n"),
          std::string("\x28\xb5\x2f\n"), std::string("P*M\n"), std::string("P*M\x19\n")}) {
        SCOPED_TRACE(start);
        const std::string text = start + "p cnf 2 2\n1 2 0\n-1 0\n";
        TempFile file(text);
        const RunResult run = runBrelmox({file.path()});
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, 10);
        std::vector<std::string> lines = splitLines(run.out);
        ASSERT_GE(lines.size(), 3u) << run.out;
        EXPECT_EQ(lines[2], "c 2 variables, 2 clauses");
    }
}

TEST(LooksCompressed, TheBzip2SignatureInTextIsBzip2) {
    // The rule is the signature, whatever follows: such a "text" is damaged
    // bzip2 data.
    TempFile file("BZh91AY&SY\np cnf 1 1\n1 0\n");
    const RunResult run = runBrelmox({file.path()});
    expectReadError(run, file.path(), "bzip2", ".+");
}

// ---------------------------------------------------------------------------
// zstd's skippable frames (magic numbers 0x184D2A50 to 0x184D2A5F, then a
// 32-bit little-endian size, then that many bytes of anything) stand before,
// between and after the frames of text; parallel zstd writes one first.

std::string skippableFrame(unsigned magicLow, const std::string& payload) {
    std::string frame = {char(0x50 | magicLow), '\x2a', '\x4d', '\x18'};
    for (int shift = 0; shift < 32; shift += 8) frame += char((payload.size() >> shift) & 0xff);
    return frame + payload;
}

TEST(ZstdSkippableFrames, AreReadPastWhereverTheyStand) {
    const CompressionTool& zstd = compressionTools()[3];
    if (!missingTool(zstd).empty()) GTEST_SKIP() << missingTool(zstd);
    const std::string text = unsatisfiableText();
    const std::size_t half = text.size() / 2;
    const std::string first = compressWith(zstd, text.substr(0, half));
    const std::string second = compressWith(zstd, text.substr(half));
    const std::string whole = compressWith(zstd, text);
    // The payload looks like text and like a frame: it must be passed over.
    const std::string payload = "p cnf 1 1\n1 0\n\x28\xb5\x2f\xfd";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"first", skippableFrame(0, payload) + whole},
        {"first, empty, last magic", skippableFrame(15, "") + whole},
        {"several first", skippableFrame(3, payload) + skippableFrame(9, "x") + whole},
        {"between", first + skippableFrame(7, payload) + second},
        {"last", whole + skippableFrame(1, payload)},
        {"everywhere", skippableFrame(2, "") + first + skippableFrame(4, payload) + second +
                           skippableFrame(5, payload)},
    };
    TempFile plain(text, "plain.cnf");
    const RunResult expected = runBrelmox({plain.path()});
    ASSERT_EQ(expected.exitCode, 20) << expected.out << expected.err;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.bytes, "formula.cnf");
        expectSameRun(runBrelmox({file.path()}), expected, file.path());
        expectSameRun(runProgram(BRELMOX_BINARY, {"-"}, c.bytes), expected, "-");
    }
    // A skippable frame cut short is damaged zstd data.
    TempFile cut(skippableFrame(0, payload).substr(0, 10), "formula.cnf");
    expectReadError(runBrelmox({cut.path()}), cut.path(), "zstd", ".+");
}

TEST(ZstdSkippableFrames, ParallelZstdOutputReadsLikeItsText) {
    const std::string pzstd = findProgram("pzstd");
    if (pzstd.empty()) GTEST_SKIP() << "pzstd is not installed (Debian package zstd)";
    const std::string text = unsatisfiableText() + everyClauseHoldsOne(1);
    TempFile plain(text, "plain.cnf");
    const RunResult expected = runBrelmox({plain.path()});
    // -p 2 and a text of several MB: several frames, each behind a
    // skippable frame that tells its size.
    const std::string big = everyClauseHoldsOne(400000);
    TempFile bigPlain(big, "big.cnf");
    const RunResult bigExpected = runBrelmox({bigPlain.path()});
    for (const auto& [source, run] :
         {std::pair<const std::string&, const RunResult&>{text, expected}, {big, bigExpected}}) {
        const RunResult packed = runProgram(pzstd, {"-q", "-p", "2", "-c"}, source);
        ASSERT_EQ(packed.exitCode, 0) << packed.err;
        ASSERT_EQ(packed.out.substr(0, 4), std::string("\x50\x2a\x4d\x18"))
            << "pzstd no longer writes a skippable frame first";
        TempFile file(packed.out, "formula.cnf");
        expectSameRun(runBrelmox({file.path()}), run, file.path());
    }
}

// ---------------------------------------------------------------------------
// A file compressed twice is no formula: its text would be the compressed
// bytes of the inner file, which read as an empty formula.

TEST(CompressedTwice, EveryPairOfFormatsIsARefusalThatNamesBoth) {
    const std::string text = unsatisfiableText();
    for (const CompressionTool& inner : compressionTools()) {
        if (!missingTool(inner).empty()) GTEST_SKIP() << missingTool(inner);
        const std::string once = compressWith(inner, text);
        for (const CompressionTool& outer : compressionTools()) {
            if (!missingTool(outer).empty()) GTEST_SKIP() << missingTool(outer);
            SCOPED_TRACE(inner.name + " inside " + outer.name);
            const std::string twice = compressWith(outer, once);
            TempFile file(twice, "nested" + inner.suffix + outer.suffix);
            const std::string why =
                ": compressed twice (" + inner.name + " inside " + outer.name + ")\n";
            RunResult run = runBrelmox({file.path()});
            EXPECT_EQ(run.out, kBanner);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.err, "Read error on line 1 of " + file.path() + why);
            run = runProgram(BRELMOX_BINARY, {"-"}, twice);
            EXPECT_EQ(run.out, kBanner);
            EXPECT_EQ(run.err, "Read error on line 1 of -" + why);
        }
    }
}

TEST(CompressedTwice, DamageOfTheOuterDataIsTheNews) {
    const CompressionTool& gzip = compressionTools()[0];
    const std::string inner = compressWith(gzip, everyClauseHoldsOne(20000));
    for (const CompressionTool& outer : compressionTools()) {
        if (!missingTool(outer).empty()) GTEST_SKIP() << missingTool(outer);
        SCOPED_TRACE(outer.name);
        const std::string twice = compressWith(outer, inner);
        TempFile file(twice.substr(0, twice.size() - 4), "formula.cnf");
        expectReadError(runBrelmox({file.path()}), file.path(), outer.name, ".+");
    }
}

TEST(CompressedTwice, TextThatOnlyBeginsLikeASignatureIsText) {
    // Decompressed text whose first bytes fall short of a signature, and
    // a signature that stands later in the text, are read as text.
    const CompressionTool& gzip = compressionTools()[0];
    for (const std::string& start : {std::string("\x1f\x8b\x07\n"), std::string("BZh9\n"),
                                     std::string("c \x28\xb5\x2f\xfd\n")}) {
        SCOPED_TRACE(start);
        const std::string text = start + unsatisfiableText();
        TempFile plain(text, "plain.cnf");
        TempFile file(compressWith(gzip, text), "formula.cnf");
        expectSameRun(runBrelmox({file.path()}), runBrelmox({plain.path()}), file.path());
    }
}

TEST(ByteOrderMark, AtTheStartOfDecompressedTextIsPassedOver) {
    const std::string text = unsatisfiableText();
    TempFile plain(text, "plain.cnf");
    const RunResult expected = runBrelmox({plain.path()});
    ASSERT_EQ(expected.exitCode, 20);
    const std::string marked = "\xef\xbb\xbf" + text;
    TempFile markedPlain(marked, "marked.cnf");
    expectSameRun(runBrelmox({markedPlain.path()}), expected, markedPlain.path());
    expectSameRun(runProgram(BRELMOX_BINARY, {"-"}, marked), expected, "-");
    for (const CompressionTool& tool : compressionTools()) {
        if (!missingTool(tool).empty()) GTEST_SKIP() << missingTool(tool);
        SCOPED_TRACE(tool.name);
        TempFile file(compressWith(tool, marked), "formula.cnf");
        expectSameRun(runBrelmox({file.path()}), expected, file.path());
    }
}

// ---------------------------------------------------------------------------
// Zero bytes after the data, as tape and some archivers pad files: gzip and
// bzip2 accept them after the last member, with a warning here; xz accepts
// stream padding in multiples of four bytes, and zstd none, as their tools
// do.  Any other byte after them is refused.

TEST(TrailingZeros, AreAcceptedWhereTheFormatsToolAcceptsThem) {
    const std::string text = unsatisfiableText();
    TempFile plain(text, "plain.cnf");
    const RunResult expected = runBrelmox({plain.path()});
    ASSERT_EQ(expected.exitCode, 20);
    const struct {
        std::size_t tool;
        std::size_t zeros;
        bool accepted;  // and warned about unless the format's padding
    } cases[] = {
        {0, 1, true},     {0, 512, true},    {0, 300000, true}, {1, 1, true},
        {1, 10240, true}, {1, 300000, true}, {2, 4, true},      {2, 4096, true},
        {2, 3, false},    {2, 513, false},   {3, 1, false},     {3, 512, false},
    };
    for (const auto& c : cases) {
        const CompressionTool& tool = compressionTools()[c.tool];
        if (!missingTool(tool).empty()) GTEST_SKIP() << missingTool(tool);
        SCOPED_TRACE(tool.name + " and " + std::to_string(c.zeros) + " zero bytes");
        // Two members, so that the zeros follow the last of several.
        const std::string half = text.substr(0, text.size() / 2);
        const std::string bytes = compressWith(tool, half) +
                                  compressWith(tool, text.substr(half.size())) +
                                  std::string(c.zeros, '\0');
        TempFile file(bytes, "formula.cnf");
        const RunResult run = runBrelmox({file.path()});
        if (!c.accepted) {
            expectReadError(run, file.path(), tool.name, ".+");
            continue;
        }
        EXPECT_EQ(comparable(run.out), comparable(expected.out));
        EXPECT_EQ(run.exitCode, 20);
        const std::string warning = tool.name == "xz"
                                        ? ""
                                        : "Warning: " + std::to_string(c.zeros) + " zero byte" +
                                              (c.zeros > 1 ? "s" : "") +
                                              " after the last member of the compressed data " +
                                              (c.zeros > 1 ? "were" : "was") + " ignored\n";
        EXPECT_EQ(run.err, warning);
        const RunResult piped = runProgram(BRELMOX_BINARY, {"-"}, bytes);
        EXPECT_EQ(piped.err, warning);
        EXPECT_EQ(piped.exitCode, 20);
    }
}

TEST(TrailingZeros, OtherBytesAfterThemAreRefused) {
    const std::string text = unsatisfiableText();
    for (std::size_t t : {0, 1}) {
        const CompressionTool& tool = compressionTools()[t];
        if (!missingTool(tool).empty()) GTEST_SKIP() << missingTool(tool);
        const std::string data = compressWith(tool, text);
        const struct {
            const char* name;
            std::string bytes;
        } cases[] = {
            {"a byte after the zeros", data + std::string(512, '\0') + "x"},
            {"a newline after the zeros", data + std::string(3, '\0') + "\n"},
            {"zeros far into the next block", data + std::string(200000, '\0') + "\x01"},
            {"a member after the zeros", data + std::string(8, '\0') + data},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(tool.name + ": " + c.name);
            TempFile file(c.bytes, "formula.cnf");
            expectReadError(runBrelmox({file.path()}), file.path(), tool.name,
                            "data after the zero bytes that follow the last member");
        }
    }
}

// ---------------------------------------------------------------------------
// Standard input.

TEST(StandardInput, DashReadsPlainAndCompressedDataFromAPipe) {
    const std::string text = everyClauseHoldsOne(100000);
    TempFile plain(text);
    const RunResult expected = runBrelmox({plain.path()});
    ASSERT_EQ(expected.exitCode, 10) << expected.out << expected.err;
    expectSameRun(runProgram(BRELMOX_BINARY, {"-"}, text), expected, "-");
    for (const CompressionTool& tool : compressionTools()) {
        if (!missingTool(tool).empty()) {
            ADD_FAILURE() << missingTool(tool);
            continue;
        }
        SCOPED_TRACE(tool.name);
        expectSameRun(runProgram(BRELMOX_BINARY, {"-"}, compressWith(tool, text)), expected, "-");
    }
}

TEST(StandardInput, DamageIsReportedForTheDash) {
    const std::string data = compressWith(compressionTools()[0], everyClauseHoldsOne(100000));
    const RunResult run = runProgram(BRELMOX_BINARY, {"-"}, data.substr(0, data.size() / 2));
    expectReadError(run, "-", "gzip", "unexpected end of the compressed data");
}

TEST(StandardInput, EmptyStandardInputIsAnEmptyFormula) {
    const RunResult run = runProgram(BRELMOX_BINARY, {"-"}, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 10);
    std::vector<std::string> lines = splitLines(run.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "c solving -");
    EXPECT_EQ(lines[2], "c 0 variables, 0 clauses");
}

TEST(StandardInput, AFileNamedDashIsGivenWithItsFolder) {
    TempFile file("p cnf 1 2\n1 0\n-1 0\n", "-");
    const std::string folder = file.path().substr(0, file.path().size() - 2);
    // Run in the folder, where "./-" names the file and "-" standard input.
    const RunResult named =
        runProgram("/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" ./-", "sh", folder, BRELMOX_BINARY});
    EXPECT_EQ(named.exitCode, 20) << named.out << named.err;
    EXPECT_NE(named.out.find("c solving ./-\n"), std::string::npos) << named.out;
    const RunResult dash = runProgram(
        "/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" - </dev/null", "sh", folder, BRELMOX_BINARY});
    EXPECT_EQ(dash.exitCode, 10) << dash.out << dash.err;
}

// ---------------------------------------------------------------------------
// The benchmark instances in every format, through the reader.

// Reads `path` with the library and describes everything it kept.
std::string readingOf(const std::string& path) {
    Cnf cnf(path.c_str());
    std::string text = std::to_string(cnf.varCount) + " variables, " +
                       std::to_string(cnf.clauseCount) + " clauses, " +
                       std::to_string(cnf.literalCount) + " literals\n";
    for (unsigned i = 0; i < cnf.clauseCount; ++i) {
        text += std::to_string(cnf.clauseLengths[i]) + ":";
        for (const int* lit = cnf.clauses[i]; *lit != 0; ++lit) text += " " + std::to_string(*lit);
        text += "\n";
    }
    for (const ReadWarning& w : cnf.warnings) text += "warning: " + w.message() + "\n";
    return text;
}

// Compresses every instance of `sub` into a scratch folder in each format and
// compares the readings.
void expectEveryInstanceReadAlike(const std::string& sub) {
    const std::string dir = benchDir();
    if (dir.empty()) GTEST_SKIP() << noBenchFolder();
    const std::vector<std::string> files = benchFiles(sub);
    ASSERT_FALSE(files.empty()) << "no instances listed in " << dir << "/" << sub;
    TempFile scratch("", "scratch");
    const std::string folder = scratch.path().substr(0, scratch.path().rfind('/'));
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string path = dir + "/" + sub + "/" + file;
        const std::string expected = readingOf(path);
        for (const CompressionTool& tool : compressionTools()) {
            if (!missingTool(tool).empty()) GTEST_SKIP() << missingTool(tool);
            const std::string copy = folder + "/instance" + tool.suffix;
            // The fastest level: the formats' decoders are the same for all.
            compressFile(tool, path, copy, {"-1"});
            EXPECT_TRUE(readingOf(copy) == expected) << tool.name << " reads otherwise";
            unlink(copy.c_str());
        }
    }
}

TEST(BenchInstancesCompressed, QuickOnesReadAlikeInEveryFormat) {
    expectEveryInstanceReadAlike("quick");
}

TEST(LongBenchInstancesCompressed, PerfOnesReadAlikeInEveryFormat) {
    expectEveryInstanceReadAlike("perf");
}

// ---------------------------------------------------------------------------
// The quick instances, solved from a compressed copy.

struct Instance {
    std::string file;  // relative to quick/
    std::size_t index;
};

void PrintTo(const Instance& instance, std::ostream* os) {
    *os << instance.file;
}

std::vector<Instance> quickInstances() {
    std::vector<Instance> instances;
    for (const std::string& file : benchFiles("quick"))
        instances.push_back({file, instances.size()});
    if (instances.empty()) instances.push_back({"", 0});  // the suite reports the skip
    return instances;
}

std::string instanceName(const ::testing::TestParamInfo<Instance>& info) {
    std::string name = info.param.file.empty() ? "no_benchmark_folder" : info.param.file;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + "_" + std::to_string(info.param.index);
}

// Runs the binary on `path` with a soft CPU limit in seconds (0: none).
RunResult solve(const std::string& path, unsigned cpuSeconds) {
    if (cpuSeconds == 0) return runBrelmox({path});
    return runProgram("/bin/sh", {"-c", "ulimit -S -t \"$1\" && exec \"$2\" \"$3\"", "sh",
                                  std::to_string(cpuSeconds), BRELMOX_BINARY, path});
}

// Solves the instance from a copy in each of `tools` and compares the runs
// with the plain file's.  With a limit, a copy that does not solve within it
// skips the instance (the Long suite has it).
void expectSameAnswers(const Instance& instance, const std::vector<CompressionTool>& tools,
                       unsigned cpuSeconds) {
    const std::string dir = benchDir();
    if (dir.empty() || instance.file.empty()) GTEST_SKIP() << noBenchFolder();
    const std::string path = dir + "/quick/" + instance.file;
    RunResult plain;
    for (const CompressionTool& tool : tools) {
        if (!missingTool(tool).empty()) GTEST_SKIP() << missingTool(tool);
        TempFile copy(compressWith(tool, readFile(path)), "instance.cnf" + tool.suffix);
        const RunResult run = solve(copy.path(), cpuSeconds);
        // The limit's signal winds the run down to "s UNKOWN", or ends it.
        // (The skip stands outside the tool's trace, which would be glued to
        // its reason.)
        if (cpuSeconds != 0 && (run.signal != 0 || run.out.find("s UNKOWN") != std::string::npos)) {
            GTEST_SKIP() << instance.file << " takes more than " << cpuSeconds
                         << " s: ctest -L long runs it (LongQuickCompressed)";
        }
        SCOPED_TRACE(tool.name);
        if (plain.exitCode < 0) plain = runBrelmox({path});
        expectSameRun(run, plain, copy.path());
    }
}

class QuickCompressed : public ::testing::TestWithParam<Instance> {};

// One format per instance, in turn.
TEST_P(QuickCompressed, SameOutputAsThePlainFile) {
    const Instance& instance = GetParam();
    expectSameAnswers(instance, {compressionTools()[instance.index % compressionTools().size()]},
                      10);
}

INSTANTIATE_TEST_SUITE_P(Quick, QuickCompressed, ::testing::ValuesIn(quickInstances()),
                         instanceName);

class LongQuickCompressed : public ::testing::TestWithParam<Instance> {};

TEST_P(LongQuickCompressed, SameOutputAsThePlainFileInEveryFormat) {
    expectSameAnswers(GetParam(), compressionTools(), 0);
}

INSTANTIATE_TEST_SUITE_P(Long, LongQuickCompressed, ::testing::ValuesIn(quickInstances()),
                         instanceName);

}  // namespace
