// The proof file end to end: a proof path that is the input is refused and
// leaves it whole; the proof file is checked before reading but created or
// truncated only once the input has been read; a proof write that fails (a
// pipe without a reader, the file-size limit) is reported and the answer
// stands; standard descriptors closed at the start never receive a file of
// the run.

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/Compress.h"
#include "support/DratChecker.h"
#include "support/Formula.h"
#include "support/ProofRun.h"
#include "support/Run.h"

namespace {

const std::string kBanner = "c Brelmox 0.1\n";
const std::string kUnsat = "p cnf 2 4\n1 2 0\n-1 2 0\n1 -2 0\n-1 -2 0\n";

// A fresh temporary folder, removed with everything in it.
class Folder {
  public:
    Folder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/brelmox-proof-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = buffer.data();
    }
    ~Folder() {
        nftw(
            path_.c_str(),
            [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& contents) const {
        const std::string file = *this / name;
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr) throw std::runtime_error("cannot write " + file);
        std::fwrite(contents.data(), 1, contents.size(), out);
        std::fclose(out);
        return file;
    }

  private:
    std::string path_;
};

bool exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

std::string describe(const RunResult& run) {
    return "exit " + std::to_string(run.exitCode) + ", signal " + std::to_string(run.signal) +
           "\n--- out\n" + run.out + "--- err\n" + run.err;
}

// ---- A proof path that names the input

struct SameFileCase {
    const char* name;
    std::vector<std::string> args;  // in the folder, which holds same.cnf
    std::string inputFile;          // standard input, "" for none
    bool standardInput;             // the message names standard input's file
};

void PrintTo(const SameFileCase& c, std::ostream* os) {
    *os << c.name;
}

class ProofOnInput : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(ProofOnInput, IsRefusedAndTheInputStaysWhole) {
    const SameFileCase& c = GetParam();
    Folder folder;
    const std::string same = folder.write("same.cnf", kUnsat);
    ASSERT_EQ(symlink("same.cnf", (folder / "link.cnf").c_str()), 0);
    ASSERT_EQ(link(same.c_str(), (folder / "hard.cnf").c_str()), 0);
    ASSERT_EQ(mkdir((folder / "sub").c_str(), 0700), 0);
    const CompressionTool gzip{"gzip", ".gz"};
    const std::string packed = missingTool(gzip).empty() ? compressWith(gzip, kUnsat) : "";
    folder.write("same.cnf.gz", packed);
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);

    ChildSetup setup;
    setup.workingDirectory = folder.path();
    setup.inputFile = c.inputFile.empty() ? "" : folder / c.inputFile;
    setup.killAfterSeconds = 60;  // an opened FIFO would wait for a reader
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "{absolute}") arg = same;
    }
    const RunResult run = runProgram(BRELMOX_BINARY, args, setup);

    EXPECT_EQ(run.exitCode, 1) << describe(run);
    EXPECT_EQ(run.out, kBanner);
    std::string proofArg;
    const std::string inputArg = args.back();
    for (const std::string& arg : args) {
        if (arg.rfind("--proof=", 0) == 0) proofArg = arg.substr(8);
    }
    const std::string where =
        c.standardInput ? "the file on standard input" : "the input file " + inputArg + " itself";
    EXPECT_EQ(run.err, "brelmox: the proof path " + proofArg + " is " + where +
                           "; the proof must go to another file\n");
    EXPECT_EQ(readFile(same), kUnsat);
    EXPECT_EQ(readFile(folder / "same.cnf.gz"), packed);
}

INSTANTIATE_TEST_SUITE_P(
    Proof, ProofOnInput,
    ::testing::Values(
        SameFileCase{"SamePath", {"--proof=same.cnf", "same.cnf"}, "", false},
        SameFileCase{"BinaryProof", {"--binary-proof", "--proof=same.cnf", "same.cnf"}, "", false},
        SameFileCase{"OtherSpelling", {"--proof=sub/../same.cnf", "./same.cnf"}, "", false},
        SameFileCase{"AbsoluteInput", {"--proof=same.cnf", "{absolute}"}, "", false},
        SameFileCase{"ProofThroughSymbolicLink", {"--proof=link.cnf", "same.cnf"}, "", false},
        SameFileCase{"InputThroughSymbolicLink", {"--proof=same.cnf", "link.cnf"}, "", false},
        SameFileCase{"HardLink", {"--proof=hard.cnf", "same.cnf"}, "", false},
        SameFileCase{"CompressedInput", {"--proof=same.cnf.gz", "same.cnf.gz"}, "", false},
        SameFileCase{"StandardInput", {"--proof=same.cnf", "-"}, "same.cnf", true},
        SameFileCase{"StandardInputByLink", {"--proof=hard.cnf", "-"}, "same.cnf", true},
        SameFileCase{"ProofOnStandardInput", {"--proof=/dev/stdin", "-"}, "same.cnf", true},
        SameFileCase{
            "ProofOnRedirectedFile", {"--proof=/dev/stdin", "same.cnf"}, "same.cnf", false},
        SameFileCase{"InputFromDevStdin", {"--proof=same.cnf", "/dev/stdin"}, "same.cnf", false},
        SameFileCase{"Fifo", {"--proof=fifo", "fifo"}, "", false}),
    [](const ::testing::TestParamInfo<SameFileCase>& info) {
        return std::string(info.param.name);
    });

// Character devices take a proof without being erased or read back.
TEST(ProofOnInput, NullDeviceMayBeBoth) {
    const RunResult run = runBrelmox({"--proof=/dev/null", "/dev/null"});
    EXPECT_EQ(run.exitCode, 10) << describe(run);
    EXPECT_EQ(run.err, "");
}

// ---- Nothing is touched before the input has been read

struct EarlyEndCase {
    const char* name;
    std::string input;  // the input's contents; "{missing}" for no file, "{folder}" for one
    std::string err;    // all of standard error; "{input}" stands for the input's path
    int exitCode;
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) {
    *os << c.name;
}

class ProofBeforeReading : public ::testing::TestWithParam<EarlyEndCase> {};

TEST_P(ProofBeforeReading, IsLeftAloneWhenTheRunEndsSooner) {
    const EarlyEndCase& c = GetParam();
    Folder folder;
    const std::string precious = folder.write("precious.txt", "not a proof\n");
    std::string input = folder / "input.cnf";
    if (c.input == "{folder}") {
        ASSERT_EQ(mkdir(input.c_str(), 0700), 0);
    } else if (c.input != "{missing}") {
        folder.write("input.cnf", c.input);
    }
    std::string err = c.err;
    if (err.find("{input}") != std::string::npos) err.replace(err.find("{input}"), 7, input);

    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        for (const std::string& proof : {precious, folder / "new.drat"}) {
            std::vector<std::string> args = {"--proof=" + proof, input};
            if (binary) args.insert(args.begin(), "--binary-proof");
            const RunResult run = runBrelmox(args);
            EXPECT_EQ(run.exitCode, c.exitCode) << describe(run);
            EXPECT_EQ(run.out, kBanner);
            EXPECT_EQ(run.err, err);
        }
        EXPECT_EQ(readFile(precious), "not a proof\n");
        EXPECT_FALSE(exists(folder / "new.drat")) << "created by a run that read nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Proof, ProofBeforeReading,
    ::testing::Values(
        EarlyEndCase{"MissingInput", "{missing}", "Cannot open file: {input}\n", 0},
        EarlyEndCase{"InputIsAFolder", "{folder}", "Cannot open file: {input}\n", 0},
        EarlyEndCase{"InvalidHeader", "p cnf 3\n1 0\n", "Invalid CNF file\n", 0},
        EarlyEndCase{"BadToken", "p cnf 3 2\n1 2 0\n-1 two 0\n",
                     "Invalid token on line 3: a clause holds 'two', which is not an integer\n", 0},
        EarlyEndCase{"TruncatedClause", "p cnf 3 2\n1 2 0\n-1\n",
                     "Unexpected end of file: the clause that begins on line 3 has no 0\n", 0}),
    [](const ::testing::TestParamInfo<EarlyEndCase>& info) {
        return std::string(info.param.name);
    });

// Once the input is read, an existing proof file is truncated and a missing
// one created: the proof is then exactly the refutation.
TEST(ProofAfterReading, ReplacesWhatTheFileHeld) {
    Folder folder;
    const std::string input = folder.write("unsat.cnf", kUnsat);
    const std::string old = folder.write("old.drat", std::string(100000, 'x') + "\n");
    const std::string fresh = folder / "fresh.drat";
    for (const std::string& proof : {old, fresh}) {
        const RunResult run = runBrelmox({"--proof=" + proof, input});
        ASSERT_EQ(run.exitCode, 20) << describe(run);
        EXPECT_EQ(run.err, "");
        const DratResult result = checkDratFiles(input, proof);
        EXPECT_TRUE(result.valid) << result.describe();
        EXPECT_LT(readFile(proof).size(), 100u);
    }
}

// The check before reading still refuses a path that cannot be written,
// which only an unprivileged user meets in a folder without write access.
TEST(ProofBeforeReading, UnwritableFolderIsRefusedBeforeReading) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
    Folder folder;
    ASSERT_EQ(mkdir((folder / "locked").c_str(), 0500), 0);
    const std::string proof = folder / "locked/p.drat";
    const RunResult run = runBrelmox({"--proof=" + proof, folder / "missing.cnf"});
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    EXPECT_EQ(run.err, "brelmox: Cannot write proof to " + proof + ": Permission denied\n");
    chmod((folder / "locked").c_str(), 0700);
}

// ---- Proof writes that fail

// Nine pigeons in eight holes: over half a megabyte of text proof, written
// in pieces of 64 KiB while the search goes on.
const std::string& bigProofFormula() {
    static const std::string text = toDimacs(pigeonhole(9, 8));
    return text;
}

struct FailedWriteCase {
    const char* name;
    bool binary;
    bool fifo;  // else the file-size limit
};

void PrintTo(const FailedWriteCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedProofWrite : public ::testing::TestWithParam<FailedWriteCase> {};

TEST_P(FailedProofWrite, IsReportedAndTheAnswerStands) {
    const FailedWriteCase& c = GetParam();
    Folder folder;
    const std::string input = folder.write("hole9.cnf", bigProofFormula());
    const std::string proof = folder / "proof";
    std::vector<std::string> args = {"--proof=" + proof, input};
    if (c.binary) args.insert(args.begin(), "--binary-proof");
    ChildSetup setup;
    setup.killAfterSeconds = 120;
    RunResult run;
    if (c.fifo) {
        // A reader that takes the first byte and goes away.
        ASSERT_EQ(mkfifo(proof.c_str(), 0600), 0);
        const int reader = open(proof.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::thread solver([&] { run = runProgram(BRELMOX_BINARY, args, setup); });
        struct pollfd ready = {reader, POLLIN, 0};
        char byte;
        const bool gotByte = poll(&ready, 1, 60000) == 1 && read(reader, &byte, 1) == 1;
        close(reader);
        solver.join();
        ASSERT_TRUE(gotByte) << describe(run);
    } else {
        setup.fileSizeLimit = 4096;
        run = runProgram(BRELMOX_BINARY, args, setup);
    }
    const std::string reason = c.fifo ? "Broken pipe" : "File too large";
    EXPECT_EQ(run.signal, 0) << describe(run);
    EXPECT_EQ(run.exitCode, 20) << describe(run);
    EXPECT_EQ(run.err, "Cannot write proof to " + proof + ": " + reason + "\n");
    const std::vector<std::string> lines = splitLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "s UNSATISFIABLE") << run.out;
    if (!c.fifo) {
        // The proof so far, cut at the limit.
        struct stat status;
        ASSERT_EQ(stat(proof.c_str(), &status), 0);
        EXPECT_EQ(status.st_size, 4096);
    }
}

INSTANTIATE_TEST_SUITE_P(Proof, FailedProofWrite,
                         ::testing::Values(FailedWriteCase{"FifoReaderGone", false, true},
                                           FailedWriteCase{"FifoReaderGoneBinary", true, true},
                                           FailedWriteCase{"FileSizeLimit", false, false},
                                           FailedWriteCase{"FileSizeLimitBinary", true, false}),
                         [](const ::testing::TestParamInfo<FailedWriteCase>& info) {
                             return std::string(info.param.name);
                         });

// Only the proof's writes are shielded: a standard output whose reader has
// gone still ends the run by SIGPIPE, also after proof writes.
TEST(FailedProofWrite, ClosedStandardOutputStillEndsTheRun) {
    Folder folder;
    const std::string input = folder.write("hole9.cnf", bigProofFormula());
    const std::string fifo = folder / "proof";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::vector<std::string> args = {BRELMOX_BINARY, "--proof=" + fifo, input};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        signal(SIGPIPE, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    // The search has begun, and stalls on the proof once the FIFO is full;
    // then standard output loses its reader, and the proof is drained.
    std::string seen;
    char buffer[4096];
    for (ssize_t n; seen.find("c restart policy") == std::string::npos &&
                    (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, std::size_t(n));
    }
    close(out[0]);
    fcntl(reader, F_SETFL, 0);
    while (read(reader, buffer, sizeof buffer) > 0) {
    }
    close(reader);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << seen << " exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

TEST(FailedProofWrite, ClosedStandardOutputWithoutProofEndsTheRun) {
    // The reader of standard output goes before the banner is written.
    TempFile input(kUnsat);
    const std::vector<std::string> args = {BRELMOX_BINARY, input.path()};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        signal(SIGPIPE, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

// ---- Standard descriptors closed at the start

struct ClosedCase {
    const char* name;
    std::vector<int> closed;
    std::string input;  // the input file's contents; "-" reads standard input
    bool withProof;
    int exitCode;
    std::string out;    // exact standard output ("" when it is closed)
    std::string err;    // exact standard error ("" when it is closed); {input}: its path
    std::string proof;  // what the proof file holds; "" when there must be none
};

void PrintTo(const ClosedCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosedAtStart : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedAtStart, NoFileOfTheRunTakesTheirPlace) {
    const ClosedCase& c = GetParam();
    Folder folder;
    const std::string input =
        c.input == "-" || c.input.rfind("/dev/", 0) == 0 ? c.input : folder.write("f.cnf", c.input);
    const std::string proof = folder / "proof.drat";
    std::vector<std::string> args = {input};
    if (c.withProof) args.insert(args.begin(), "--proof=" + proof);
    ChildSetup setup;
    for (const int fd : c.closed) setup.closed[fd] = true;
    setup.killAfterSeconds = 60;
    const RunResult run = runProgram(BRELMOX_BINARY, args, setup);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, c.exitCode) << describe(run);
    auto expand = [&input](std::string text) {
        const std::size_t at = text.find("{input}");
        return at == std::string::npos ? text : text.replace(at, 7, input);
    };
    EXPECT_EQ(withoutTimeLine(run.out), expand(c.out));
    EXPECT_EQ(run.err, expand(c.err));
    if (!c.proof.empty()) {
        EXPECT_EQ(readFile(proof), c.proof) << "the proof and nothing else";
    } else {
        EXPECT_FALSE(exists(proof));
    }
}

const std::string kWarned = "p cnf 1 2\n1 0\n-1 0\n1 0\n";
const std::string kSurplus =
    "Warning: reading stopped at the number of clauses the header declares, but a clause "
    "follows on line 4\n";

INSTANTIATE_TEST_SUITE_P(
    Proof, ClosedAtStart,
    ::testing::Values(
        ClosedCase{"OutputProofGetsOnlyTheProof", {1}, kUnsat, true, 20, "", "", "1 0\n0\n"},
        ClosedCase{"ErrorProofGetsNoWarning",
                   {2},
                   kWarned,
                   true,
                   20,
                   kBanner + "c solving {input}\nc 1 variables, 2 clauses\n"
                             "c contradictory unit clauses -1, 1\ns UNSATISFIABLE\n",
                   "",
                   "0\n"},
        ClosedCase{"AllThree", {0, 1, 2}, kWarned, true, 20, "", "", "0\n"},
        ClosedCase{"InputDash", {0}, "-", false, 0, kBanner, "Cannot open file: -\n", ""},
        ClosedCase{"InputDashWithProof", {0}, "-", true, 0, kBanner, "Cannot open file: -\n", ""},
        ClosedCase{"InputDevStdin",
                   {0},
                   "/dev/stdin",
                   true,
                   0,
                   kBanner,
                   "Cannot open file: /dev/stdin\n",
                   ""},
        ClosedCase{
            "InputDevFd", {0}, "/dev/fd/0", false, 0, kBanner, "Cannot open file: /dev/fd/0\n", ""},
        ClosedCase{"InputFileIsRead",
                   {0},
                   kUnsat,
                   false,
                   20,
                   kBanner + "c solving {input}\nc 2 variables, 4 clauses\n"
                             "c restart policy: Luby's, unit=32\n"
                             "c 1 decisions, 2 conflicts, 0 restarts\nc solved in -\n"
                             "s UNSATISFIABLE\n",
                   "",
                   ""}),
    [](const ::testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.name); });

// A proof path that reaches a closed descriptor cannot be opened, as before.
TEST(ClosedAtStart, ProofOnClosedOutputIsUnwritable) {
    TempFile input(kUnsat);
    ChildSetup setup;
    setup.closed[1] = true;
    const RunResult run = runProgram(BRELMOX_BINARY, {"--proof=/dev/stdout", input.path()}, setup);
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    EXPECT_EQ(run.err, "brelmox: Cannot write proof to /dev/stdout: No such file or directory\n");
}

}  // namespace
