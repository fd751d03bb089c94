// The proof writer's two encodings, its buffering and its failures.  Its
// output is read back with the tests' own DRAT parser.

#include <brelmox/Proof.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/DratChecker.h"
#include "support/Formula.h"
#include "support/Run.h"

namespace {

using brelmox::ProofError;
using brelmox::ProofFormat;
using brelmox::ProofWriter;

// Feeds lemmas and deletions to a ProofWriter and compares the resulting bytes with literal text,
// spaced hex or parsed steps. The encoding tests write to string streams, while the later ones use
// temporary files, a full device and descriptors whose writes raise a signal. Writers buffer, so a
// test either ends the writer's scope or calls flush() before it reads the output. The signal
// tests change process-wide or thread-wide state (signal action, signal mask, file-size limit) and
// put it back in a fixed order at their end.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string written(ProofFormat format, const std::vector<Clause>& lemmas) {
    std::ostringstream out;
    {
        // The writer lives in its own scope because its destructor hands over the buffered bytes;
        // reading the stream before that could miss them.
        ProofWriter writer(out, format);
        for (const Clause& lemma : lemmas) writer.addLemma(lemma);
    }
    return out.str();
}

// A literal v is stored as 2v when positive and 2|v|+1 when negative, in groups of seven bits with
// the high bit set on all but the last. So -63 gives 127, the single byte 7f, and -8193 gives
// 16387, which splits into 3, 0 and 1: 83 80 01. The leading 61 is 'a' and the final 00 ends the
// lemma.
TEST(ProofWriterEncoding, BinaryGroupsSevenBitsLowFirst) {
    // The example of the format's description, and the edges of one, two and
    // five groups.
    EXPECT_EQ(hex(written(ProofFormat::Binary, {{-63, -8193}})), "61 7f 83 80 01 00");
    EXPECT_EQ(hex(written(ProofFormat::Binary, {{1, -1, 63, 64}})), "61 02 03 7e 80 01 00");
    // The largest variable maps to 4294967294 and 4294967295, which fit 32 unsigned bits but not a
    // signed int.
    EXPECT_EQ(hex(written(ProofFormat::Binary, {{2147483647, -2147483647}})),
              "61 fe ff ff ff 0f ff ff ff ff 0f 00");
    EXPECT_EQ(hex(written(ProofFormat::Binary, {{}})), "61 00");
}

TEST(ProofWriterEncoding, TextIsOneZeroTerminatedLemmaPerLine) {
    EXPECT_EQ(written(ProofFormat::Text, {{1, -20, 300}, {-2147483647}, {}}),
              "1 -20 300 0\n-2147483647 0\n0\n");
}

// A deletion is the lemma's encoding with 'd' in front (text "d "), and
// counts as no lemma.
TEST(ProofWriterEncoding, DeletionsAreMarkedWithD) {
    const int lits[] = {1, -2, 0};
    for (ProofFormat format : {ProofFormat::Text, ProofFormat::Binary}) {
        std::ostringstream out;
        {
            ProofWriter writer(out, format);
            writer.addLemma(lits);
            writer.deleteClause(lits);
            EXPECT_EQ(writer.lemmas(), 1u);
        }
        EXPECT_EQ(format == ProofFormat::Text ? out.str() : hex(out.str()),
                  format == ProofFormat::Text ? "1 -2 0\nd 1 -2 0\n" : "61 02 05 00 64 02 05 00");
    }
}

TEST(ProofWriterEncoding, ZeroTerminatedListsMatchCountedOnes) {
    const int lits[] = {5, -6, 7, 0};
    std::ostringstream a, b;
    {
        ProofWriter writer(a, ProofFormat::Binary);
        writer.addLemma(lits);
        ProofWriter other(b, ProofFormat::Binary);
        other.addLemma(lits, 3);
        EXPECT_EQ(writer.lemmas(), 1u);
        // The five bytes are 'a', one byte each for 5, -6 and 7 (0a 0d 0e), and the closing 00.
        // The count is read while the writer is still alive.
        EXPECT_EQ(writer.bytes(), 5u);
    }
    EXPECT_EQ(a.str(), b.str());
}

// Many random lemmas and deletions, long ones among them (longer than the
// buffer), read back by the independent parser in both formats.
TEST(ProofWriterEncoding, RandomLemmasReadBackInBothFormats) {
    Rng rng(formulaSeed(1201, 1));
    std::vector<DratStep> steps;
    for (int i = 0; i < 3000; ++i) {
        DratStep step;
        step.deletion = rng.chance(20);
        step.lits.resize(std::size_t(rng.chance(1) ? rng.between(6000, 9000) : rng.between(0, 12)));
        for (int& lit : step.lits) {
            // Adding 1 keeps out 0, which would end a list early. The larger range reaches the
            // five-byte encodings, and its top value can still be negated without overflow.
            lit = int(rng.below(rng.chance(50) ? 200 : 2147483647u)) + 1;
            if (rng.chance(50)) lit = -lit;
        }
        steps.push_back(step);
    }
    for (ProofFormat format : {ProofFormat::Text, ProofFormat::Binary}) {
        std::ostringstream out;
        {
            ProofWriter writer(out, format);
            for (const DratStep& step : steps) {
                if (!step.deletion) {
                    writer.addLemma(step.lits);
                    continue;
                }
                // deleteClause() gets a bare pointer here and finds the end by the 0. The 0 goes
                // on a copy, since the step's own literals are compared with the parsed ones
                // later.
                Clause listed = step.lits;
                listed.push_back(0);
                writer.deleteClause(listed.data());
            }
        }
        const std::string bytes = out.str();
        const ParsedDrat parsed =
            parseDrat(bytes, format == ProofFormat::Binary ? DratFormat::Binary : DratFormat::Text);
        ASSERT_EQ(parsed.error, "");
        ASSERT_EQ(parsed.steps.size(), steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            ASSERT_EQ(parsed.steps[i].deletion, steps[i].deletion) << "step " << i;
            ASSERT_EQ(parsed.steps[i].lits, steps[i].lits) << "step " << i;
        }
        EXPECT_EQ(looksBinary(bytes), format == ProofFormat::Binary);
    }
}

TEST(ProofWriterFile, WritesThePathAndFlushesOnDestruction) {
    // The file starts with contents so that the empty read further down also shows that opening
    // truncates it.
    TempFile file("old contents that are replaced", "proof.drat");
    {
        ProofWriter writer(file.path(), ProofFormat::Text);
        writer.addLemma(std::vector<int>{3, -4});
        writer.addEmptyClause();
        EXPECT_EQ(readFile(file.path()), "") << "written before the buffer was flushed";
    }
    EXPECT_EQ(readFile(file.path()), "3 -4 0\n0\n");
}

TEST(ProofWriterFile, FlushHandsOverWhatIsBuffered) {
    TempFile file("", "proof.drat");
    ProofWriter writer(file.path(), ProofFormat::Binary);
    writer.addLemma(std::vector<int>{-63, -8193});
    writer.flush();
    EXPECT_EQ(hex(readFile(file.path())), "61 7f 83 80 01 00");
}

TEST(ProofWriterFile, AnUnopenablePathThrowsWithPathAndReason) {
    // The parent directory is missing, so even an open that creates files fails with ENOENT.
    const std::string path = "/nonexistent-brelmox-dir/proof.drat";
    try {
        ProofWriter writer(path, ProofFormat::Text);
        FAIL() << "opened " << path;
    } catch (const ProofError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot write proof to " + path + ": No such file or directory");
        EXPECT_EQ(error.error(), ENOENT);
    }
}

TEST(ProofWriterFile, AFailedWriteIsReportedByFlush) {
    // /dev/full accepts the open and fails every write with ENOSPC.
    ProofWriter writer("/dev/full", ProofFormat::Text);
    writer.addLemma(std::vector<int>{1});
    EXPECT_THROW(writer.flush(), ProofError);
    // Adding to a failed writer must not throw, as an exception here would escape the test; the
    // error is expected from the next flush().
    writer.addLemma(std::vector<int>{2});
    EXPECT_THROW(writer.flush(), ProofError) << "a failed proof stays failed";
}

// ---- Writes that raise a signal: SIGPIPE for a pipe without a reader,
// SIGXFSZ beyond the file-size limit.  Either would end this test program;
// the writer reports them instead, and leaves no signal pending and the
// thread's mask as it was.

struct SignalledWrite {
    const char* name;
    int signal;
    int error;
    const char* reason;
};

// GoogleTest finds this overload by the argument's type and prints the name in place of the
// struct's raw bytes.
void PrintTo(const SignalledWrite& c, std::ostream* os) {
    *os << c.name;
}

// A descriptor whose writes fail with `signal`: the write end of a pipe
// whose read end is closed, or a file under a file-size limit of 10 bytes
// (restored by restoreLimit()).
class FailingDescriptor {
  public:
    explicit FailingDescriptor(int signal) {
        if (signal == SIGPIPE) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0) return;
            // With no read end left, a write to the pipe raises SIGPIPE and fails with EPIPE.
            close(fds[0]);
            fd_ = fds[1];
        } else {
            getrlimit(RLIMIT_FSIZE, &saved_);
            struct rlimit limit = saved_;
            // Lowering just the soft limit leaves the hard one untouched, so the saved value can
            // be set again without privileges. The limit holds for the whole process, not for this
            // one file.
            limit.rlim_cur = 10;
            setrlimit(RLIMIT_FSIZE, &limit);
            limited_ = true;
            fd_ = open(file_.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        }
    }
    ~FailingDescriptor() { restoreLimit(); }
    // Gives up the descriptor and leaves -1 behind, so a second call cannot hand out the same one.
    int release() { return std::exchange(fd_, -1); }
    void restoreLimit() {
        // The flag makes repeated calls harmless, and keeps the pipe case from installing the
        // zeroed saved_ as a limit of 0 bytes.
        if (limited_) setrlimit(RLIMIT_FSIZE, &saved_);
        limited_ = false;
    }

  private:
    TempFile file_{""};
    int fd_ = -1;
    struct rlimit saved_ = {};
    bool limited_ = false;
};

bool isPending(int signal) {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signal) == 1;
}

bool isBlocked(int signal) {
    sigset_t mask;
    // With a null new set the call changes nothing and just reports the current mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

class ProofWriterSignals : public ::testing::TestWithParam<SignalledWrite> {};

TEST_P(ProofWriterSignals, AreReportedAsTheWriteFailure) {
    const SignalledWrite& c = GetParam();
    struct sigaction previous, fallback = {};
    // The default action ends the process, so a signal that got through would be noticed; an
    // inherited "ignore" would hide it.
    fallback.sa_handler = SIG_DFL;
    sigaction(c.signal, &fallback, &previous);
    FailingDescriptor failing(c.signal);
    {
        ProofWriter writer(failing.release(), "the sink", ProofFormat::Text);
        // Two lemmas already make 14 bytes of text, past the 10-byte limit. The additions stand
        // outside the try block, so they must not throw even if the buffer fills.
        for (int i = 1; i <= 1000; ++i) writer.addLemma(std::vector<int>{i, -i - 1});
        try {
            writer.flush();
            ADD_FAILURE() << "the write did not fail";
        } catch (const ProofError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("Cannot write proof to the sink: ") + c.reason);
            EXPECT_EQ(error.error(), c.error);
        }
    }
    failing.restoreLimit();
    EXPECT_FALSE(isPending(c.signal));
    EXPECT_FALSE(isBlocked(c.signal)) << "the thread's mask is restored";
    sigaction(c.signal, &previous, nullptr);
}

// A signal of that kind that was pending already is not the writer's: it
// stays pending (here blocked by the test, which takes it afterwards).
TEST_P(ProofWriterSignals, LeaveAnEarlierPendingOneAlone) {
    const SignalledWrite& c = GetParam();
    sigset_t only, previousMask;
    sigemptyset(&only);
    sigaddset(&only, c.signal);
    // Blocking must come before raise(), or the signal would be delivered at once instead of
    // staying pending.
    pthread_sigmask(SIG_BLOCK, &only, &previousMask);
    raise(c.signal);
    FailingDescriptor failing(c.signal);
    {
        ProofWriter writer(failing.release(), "the sink", ProofFormat::Binary);
        // Parentheses make this 100 copies of 7, not two literals. In binary that is 102 bytes,
        // 'a', 100 times 0e and 00, again beyond the file-size limit.
        writer.addLemma(std::vector<int>(100, 7));
        EXPECT_THROW(writer.flush(), ProofError);
    }
    failing.restoreLimit();
    EXPECT_TRUE(isPending(c.signal));
    EXPECT_TRUE(isBlocked(c.signal)) << "the mask the thread had";
    const struct timespec noWait = {0, 0};
    // Takes the pending signal without waiting. This has to precede restoring the mask, since
    // unblocking a signal that is still pending would deliver it.
    EXPECT_EQ(sigtimedwait(&only, nullptr, &noWait), c.signal);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    ProofWriterFile, ProofWriterSignals,
    ::testing::Values(SignalledWrite{"PipeWithoutReader", SIGPIPE, EPIPE, "Broken pipe"},
                      SignalledWrite{"FileSizeLimit", SIGXFSZ, EFBIG, "File too large"}),
    [](const ::testing::TestParamInfo<SignalledWrite>& info) {
        // The name becomes part of the test's name, so it must be unique and hold no blanks or
        // punctuation.
        return std::string(info.param.name);
    });

}  // namespace
