// A run that is asked to stop by a signal ends without an answer but still
// reports what it did: statistics, time, "s UNKOWN", exit code 0.  A second
// signal ends it at once.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "support/Formula.h"
#include "support/Run.h"

namespace {

struct SignalledRun {
    std::string out;
    int exitCode = -1;
    int signal = 0;
};

// Starts brelmox on `path`, waits until it has printed its restart-policy
// line (the search has begun), sends the signals, and collects the output.
SignalledRun runAndSignal(const std::string& path, std::initializer_list<int> signals) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // Stop signals must be at their default when the run starts.
        for (int s : {SIGINT, SIGTERM, SIGXCPU, SIGALRM}) ::signal(s, SIG_DFL);
        execl(BRELMOX_BINARY, BRELMOX_BINARY, path.c_str(), (char*)nullptr);
        _exit(127);
    }
    close(pipeFds[1]);
    SignalledRun run;
    char buffer[4096];
    bool signalled = false;
    for (;;) {
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.out.append(buffer, size_t(n));
        if (!signalled && run.out.find("c restart policy") != std::string::npos) {
            usleep(200 * 1000);
            for (int s : signals) kill(pid, s);
            signalled = true;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

// Far too hard to finish in a test: 12 pigeons in 11 holes.
const std::string& hardFormula() {
    static const std::string text = toDimacs(pigeonhole(12, 11));
    return text;
}

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsWithStatisticsAndNoAnswer) {
    TempFile file(hardFormula());
    SignalledRun run = runAndSignal(file.path(), {GetParam()});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0);
    const std::regex tail(
        "c restart policy: Luby's, unit=32\n"
        "c [0-9]+ decisions, [1-9][0-9]* conflicts, [0-9]+ restarts\n"
        "c solved in [0-9]+\\.[0-9]{2}s\n"
        "s UNKOWN\n$");
    EXPECT_TRUE(std::regex_search(run.out, tail)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(EachStopSignal, StopSignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGXCPU, SIGALRM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Signal" + std::to_string(info.param);
                         });

TEST(StopSignal, SecondSignalEndsTheProcessAtOnce) {
    TempFile file(hardFormula());
    // Both arrive before the search can notice the first one (two signals
    // of one kind would merge into one); the second takes the default action.
    SignalledRun run = runAndSignal(file.path(), {SIGTERM, SIGINT});
    EXPECT_TRUE(run.signal == SIGINT || run.signal == SIGTERM) << run.signal;
    EXPECT_EQ(run.out.find("s UNKOWN"), std::string::npos) << run.out;
}

TEST(StopSignal, DuringReadingEndsWithoutAnswer) {
    // The formula arrives through a pipe; the signal comes while the reader
    // waits for the rest, which it then reads only up to the next clause.
    int input[2], output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        dup2(output[1], 1);
        for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
        ::signal(SIGTERM, SIG_DFL);
        execl(BRELMOX_BINARY, BRELMOX_BINARY, "/dev/stdin", (char*)nullptr);
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    const std::string head = "p cnf 3 3\n1 2 0\n";
    ASSERT_EQ(write(input[1], head.data(), head.size()), ssize_t(head.size()));
    usleep(200 * 1000);
    kill(pid, SIGTERM);
    usleep(100 * 1000);
    const std::string rest = "-1 3 0\n-2 -3 0\n";
    ASSERT_EQ(write(input[1], rest.data(), rest.size()), ssize_t(rest.size()));
    close(input[1]);

    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    close(output[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::regex_match(out, std::regex("c Brelmox 0\\.1\n"
                                                 "c 0 decisions, 0 conflicts, 0 restarts\n"
                                                 "c solved in [0-9]+\\.[0-9]{2}s\n"
                                                 "s UNKOWN\n")))
        << out;
}

}  // namespace
