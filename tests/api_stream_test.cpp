// Formulas from memory through brelmox::Solver: read(stream, name) and
// readString(data, name) take any bytes as read(path) takes the same bytes
// from a file (counts, warnings, errors and their lines, compressed data),
// with `name` where the messages name the file; streams that fail at once,
// midway or by throwing; streams that hand out their bytes in small pieces.

#include <brelmox/Solver.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "support/Compress.h"
#include "support/Formula.h"
#include "support/Run.h"

using brelmox::Solver;
using brelmox::Status;

namespace {

// What one read and the solve after it gave.
struct Outcome {
    std::string text;  // of the reading, the answer and the model check

    bool operator==(const Outcome& other) const { return text == other.text; }
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << outcome.text;
}

// Reads with `read`, then solves; the model is checked against `clauses`
// when they are given (the bytes are then a formula the test made).
Outcome readAndSolve(const std::function<bool(Solver&)>& read,
                     const std::vector<Clause>* clauses = nullptr) {
    Solver solver;
    std::ostringstream text;
    try {
        const bool complete = read(solver);
        text << (complete ? "read" : "cut short") << ", " << solver.variables() << " variables, "
             << solver.clauses() << " clauses\n";
    } catch (const brelmox::ReadError& error) {
        text << "ReadError @" << error.line() << ": " << error.what() << "\n";
        return {text.str()};
    }
    for (const brelmox::ReadWarning& warning : solver.warnings()) {
        text << "warning @" << warning.line << " x" << warning.count << ": " << warning.message()
             << "\n";
    }
    const Status answer = solver.solve();
    text << "answer " << int(answer) << "\n";
    if (answer == Status::Satisfiable && clauses != nullptr) {
        std::vector<int> model;
        solver.model(model);
        text << "model check: " << (checkModelLiterals(*clauses, model).empty() ? "ok" : "failed")
             << "\n";
    }
    return {text.str()};
}

// The three ways in for the bytes of `file`, named by its path, so that the
// messages are the same; the file's read is the reference.
struct ThreeReads {
    Outcome file, stream, string;
};

ThreeReads readThreeWays(const std::string& bytes, const std::vector<Clause>* clauses = nullptr) {
    TempFile file(bytes);
    const std::string name = file.path();
    ThreeReads reads;
    reads.file = readAndSolve([&](Solver& s) { return s.read(name); }, clauses);
    reads.stream = readAndSolve(
        [&](Solver& s) {
            std::istringstream in(bytes);
            return s.read(in, name);
        },
        clauses);
    reads.string = readAndSolve([&](Solver& s) { return s.readString(bytes, name); }, clauses);
    return reads;
}

struct Input {
    const char* name;
    std::string bytes;
    std::string expected;  // the start of the file's outcome, which must hold
};

void PrintTo(const Input& input, std::ostream* out) {
    *out << input.name;
}

// Satisfiable by x1 = true; long enough for several of the reader's 1 MiB
// blocks.
std::string everyClauseHoldsOne(int clauses) {
    std::string text = "p cnf 1000 " + std::to_string(clauses) + "\n";
    for (int i = 0; i < clauses; ++i) {
        text +=
            "1 -" + std::to_string(2 + i % 997) + " " + std::to_string(2 + (i * 7) % 991) + " 0\n";
    }
    return text;
}

std::vector<Input> inputs() {
    return {
        {"Unsatisfiable", toDimacs(pigeonhole(5, 4)), "read, 20 variables, 45 clauses\n"},
        {"ManyBlocks", everyClauseHoldsOne(200000), "read, 1000 variables, 199799 clauses\n"},
        {"Empty", "", "read, 0 variables, 0 clauses\nanswer 10"},
        {"EveryWarning", "1 2 0\nhello\np cnf 3 2\n1 2 0 -3 0\n-1 0\n2 3 0\n",
         "read, 3 variables, 2 clauses\nwarning @4"},
        {"NoHeader", "hello\nworld\n", "read, 0 variables, 0 clauses\nwarning @1 x2"},
        {"BadToken", "p cnf 2 1\n1 x 0\n", "ReadError @2: Invalid token on line 2"},
        {"ZeroByte", std::string("p cnf 2 1\n1 \0 0\n", 16), "ReadError @2: Invalid token"},
        {"BadHeader", "p cnf 2\n1 0\n", "ReadError @1: Invalid CNF file"},
        {"LiteralBeyondTheVariables", "p cnf 2 1\n1 3 0\n", "ReadError @2:"},
        {"CutInAClause", "p cnf 2 1\n1 2", "ReadError @2:"},
        {"CarriageReturns", "p cnf 2 2\r\n1 -2 0\r\n2 0\r\n", "read, 2 variables, 2 clauses\n"},
    };
}

class FromMemory : public ::testing::TestWithParam<Input> {};

TEST_P(FromMemory, ReadsAsTheSameBytesInAFile) {
    const Input& input = GetParam();
    const ThreeReads reads = readThreeWays(input.bytes);
    EXPECT_EQ(reads.file.text.rfind(input.expected, 0), 0u) << reads.file.text;
    EXPECT_EQ(reads.stream, reads.file);
    EXPECT_EQ(reads.string, reads.file);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FromMemory, ::testing::ValuesIn(inputs()),
                         [](const auto& info) { return std::string(info.param.name); });

// Formulas the test made: the model is checked against their clauses, and
// the unsatisfiable one is a pigeonhole formula.
TEST(FromMemory, SolvesFormulasItWasGiven) {
    Rng rng(11);
    struct Made {
        Formula formula;
        bool satisfiable;
    };
    for (const Made& made :
         {Made{randomKSat(rng, 100, 400, 3), true}, Made{pigeonhole(6, 5), false},
          Made{parityChains(rng, 30, 2, true, true), true}}) {
        SCOPED_TRACE(made.formula.name);
        const ThreeReads reads = readThreeWays(toDimacs(made.formula), &made.formula.clauses);
        EXPECT_NE(reads.string.text.find(made.satisfiable ? "answer 10\nmodel check: ok\n"
                                                          : "answer 20\n"),
                  std::string::npos)
            << reads.string.text;
        EXPECT_EQ(reads.stream, reads.file);
        EXPECT_EQ(reads.string, reads.file);
    }
}

// Compressed data is recognised by its first bytes, damaged data reported
// with the name given, as for a file.
TEST(FromMemory, CompressedDataInEveryFormat) {
    const Formula formula = pigeonhole(5, 4);
    const std::string text = toDimacs(formula);
    for (const CompressionTool& tool : compressionTools()) {
        if (!missingTool(tool).empty()) GTEST_SKIP() << missingTool(tool);
        SCOPED_TRACE(tool.name);
        const std::string data = compressWith(tool, text);
        const ThreeReads whole = readThreeWays(data);
        EXPECT_EQ(whole.string, readThreeWays(text).file);
        EXPECT_EQ(whole.stream, whole.file);

        const std::string cut = data.substr(0, data.size() - 4);
        const ThreeReads damaged = readThreeWays(cut);
        EXPECT_EQ(damaged.file.text.rfind("ReadError @", 0), 0u) << damaged.file.text;
        EXPECT_EQ(damaged.stream, damaged.file);
        EXPECT_EQ(damaged.string, damaged.file);

        Solver solver;
        try {
            solver.readString(cut, "the formula in memory");
            FAIL() << "damaged data was read";
        } catch (const brelmox::ReadError& error) {
            EXPECT_EQ(
                std::string(error.what()).find(" of the formula in memory: " + tool.name + ": "),
                std::string(error.what()).find(" of "))
                << error.what();
        }
    }
}

// A stream buffer that hands out `text` at most `piece` bytes at a time and,
// with `failAt`, fails once that many bytes are out: by throwing `failure`
// (an istream turns that into badbit, and rethrows it when its mask asks).
class PieceBuffer : public std::streambuf {
  public:
    PieceBuffer(std::string text, std::size_t piece, std::size_t failAt = std::string::npos,
                std::string failure = "")
        : text_(std::move(text)), piece_(piece), failAt_(failAt), failure_(std::move(failure)) {}

  protected:
    int_type underflow() override {
        if (out_ >= failAt_) throw std::runtime_error(failure_);
        if (out_ == text_.size()) return traits_type::eof();
        std::size_t size = std::min(piece_, text_.size() - out_);
        if (failAt_ != std::string::npos) size = std::min(size, failAt_ - out_);
        char* begin = &text_[out_];
        setg(begin, begin, begin + size);
        out_ += size;
        return traits_type::to_int_type(*begin);
    }

  private:
    std::string text_;
    std::size_t piece_;
    std::size_t out_ = 0;
    std::size_t failAt_;
    std::string failure_;
};

TEST(FromAStream, InSmallPiecesAsWhole) {
    const std::string text = everyClauseHoldsOne(20000);
    const Outcome whole = readAndSolve([&](Solver& s) { return s.readString(text, "x"); });
    for (std::size_t piece : {1, 3, 4096}) {
        SCOPED_TRACE(piece);
        PieceBuffer buffer(text, piece);
        std::istream in(&buffer);
        EXPECT_EQ(readAndSolve([&](Solver& s) { return s.read(in, "x"); }), whole);
    }
    // Compressed data whose signature comes a byte at a time.
    const CompressionTool& bzip2 = compressionTools()[1];
    if (!missingTool(bzip2).empty()) GTEST_SKIP() << missingTool(bzip2);
    PieceBuffer buffer(compressWith(bzip2, text), 1);
    std::istream in(&buffer);
    EXPECT_EQ(readAndSolve([&](Solver& s) { return s.read(in, "x"); }), whole);
}

std::string readErrorOf(std::istream& in, const std::string& name) {
    Solver solver;
    try {
        solver.read(in, name);
    } catch (const brelmox::ReadError& error) {
        return "@" + std::to_string(error.line()) + " " + error.what();
    }
    return "read";
}

// A stream that has failed before it is read cannot be opened; one that
// fails later cannot be read, at the line it had reached.
TEST(FromAStream, FailuresAreReadErrorsWithTheName) {
    std::ifstream missing("/nonexistent/formula.cnf");
    EXPECT_EQ(readErrorOf(missing, "missing.cnf"), "@0 Cannot open file: missing.cnf");

    std::istringstream bad("p cnf 1 1\n1 0\n");
    bad.setstate(std::ios::badbit);
    EXPECT_EQ(readErrorOf(bad, "bad stream"), "@0 Cannot open file: bad stream");

    const std::string text = "p cnf 3 3\n1 2 0\n2 3 0\n-1 -3 0\n";
    PieceBuffer failing(text, 4, 19, "disk gone");  // within the third line
    std::istream quiet(&failing);
    EXPECT_EQ(readErrorOf(quiet, "f"), "@3 Read error on line 3 of f: the stream failed");

    PieceBuffer throwing(text, 4, 19, "disk gone");
    std::istream loud(&throwing);
    loud.exceptions(std::ios::badbit);
    EXPECT_EQ(readErrorOf(loud, "f"), "@3 Read error on line 3 of f: disk gone");

    PieceBuffer atOnce(text, 4, 0, "no disk");
    std::istream first(&atOnce);
    EXPECT_EQ(readErrorOf(first, "f"), "@0 Cannot open file: f");
}

// An exception mask for the end of the data changes nothing, and a stream
// already at its end is an empty formula.
TEST(FromAStream, EndOfTheStream) {
    const std::string text = "p cnf 2 1\n1 -2 0\n";
    const Outcome expected = readAndSolve([&](Solver& s) { return s.readString(text, "x"); });
    std::istringstream masked(text);
    masked.exceptions(std::ios::eofbit | std::ios::failbit);
    EXPECT_EQ(readAndSolve([&](Solver& s) { return s.read(masked, "x"); }), expected);

    std::istringstream spent(text);
    std::string all((std::istreambuf_iterator<char>(spent)), std::istreambuf_iterator<char>());
    spent.peek();  // sets eofbit
    EXPECT_EQ(readAndSolve([&](Solver& s) { return s.read(spent, "x"); }).text,
              "read, 0 variables, 0 clauses\nanswer 10\n");
}

// The state rules of read(path): only in EMPTY, and an interrupt requested
// before cuts the reading short.
TEST(FromAStream, StateRulesOfRead) {
    Solver solver;
    solver.addClauses(1, {{1}});
    EXPECT_THROW(solver.readString("p cnf 1 1\n1 0\n", "x"), std::logic_error);
    std::istringstream in("p cnf 1 1\n1 0\n");
    EXPECT_THROW(solver.read(in, "x"), std::logic_error);

    Solver interrupted;
    interrupted.interrupt();
    EXPECT_FALSE(interrupted.readString("p cnf 1 1\n1 0\n", "x"));
    EXPECT_EQ(interrupted.solve(), Status::Unknown);
    EXPECT_EQ(interrupted.unknownReason(), brelmox::UnknownReason::Interrupted);
}

}  // namespace
