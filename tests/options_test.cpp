// The options in front of FILE: each one's output and exit code, the misuse
// of each (exit code 1), and the rule that a run without options prints
// exactly what it did before options existed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/DratChecker.h"
#include "support/Formula.h"
#include "support/ProofRun.h"
#include "support/Run.h"

namespace {

// Starts the brelmox binary as a child process and checks its output, exit code and proof files. A
// table of command lines runs through one parameterised test, which puts temporary file paths in
// for the placeholders before it compares output exactly. Other tests run one formula under
// several options and compare the results, read model lines back and check them against the
// formula, or send SIGINT to a long search and examine what was printed and proved by then. Time
// varies between runs, so full outputs are compared after withoutTimeLine. Exit code 10 means
// satisfiable, 20 unsatisfiable, 1 misuse, and 0 a run without an answer.
const std::string kBanner = "c Brelmox 0.1\n";

// Takes the help text from the program itself by cutting off as many characters as the banner has.
// The help cases therefore check that the banner comes first and that -h agrees with --help, not
// the wording of the help. Output shorter than the banner makes substr throw.
std::string usage() {
    return runBrelmox({"--help"}).out.substr(kBanner.size());
}

// ---- The table of command lines

struct OptionCase {
    // Also the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    std::string name;
    std::vector<std::string> args;  // "{sat}", "{unsat}" and "{proof}" are replaced
    int exitCode;
    std::string out;  // exact standard output; "{usage}" is replaced
    std::string err;  // exact standard error; "{usage}" is replaced
};

// GoogleTest finds this overload through the argument's namespace and uses it when it shows a
// parameter; otherwise it would print the struct as raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

// The two input files are made once for the suite and shared by its cases, which only read them.
// They are static because the suite's set-up and expand() run without an object.
class CommandLine : public ::testing::TestWithParam<OptionCase> {
  protected:
    static void SetUpTestSuite() {
        // The unit clause -1 forces 2 through the first clause. So there is exactly one model, the
        // expected line "v -1 2 0" is certain, and the search needs no decision and no conflict.
        sat_ = new TempFile("p cnf 2 2\n1 2 0\n-1 0\n", "sat.cnf");
        // Two units that contradict each other: the run reports them and answers without printing
        // a restart policy or a statistics line, as the expected outputs for {unsat} show.
        unsat_ = new TempFile("p cnf 1 2\n1 0\n-1 0\n", "unsat.cnf");
    }
    static void TearDownTestSuite() {
        delete sat_;
        delete unsat_;
    }
    // Fills the placeholders in an argument or in an expected text, so both name the same
    // temporary paths. The list is built anew on each call, and that includes running the program
    // once for its usage text, whether or not the text asks for it.
    static std::string expand(std::string text, const std::string& proof) {
        for (auto [key, value] : {std::pair<std::string, std::string>{"{sat}", sat_->path()},
                                  {"{unsat}", unsat_->path()},
                                  {"{proof}", proof},
                                  {"{usage}", usage()}}) {
            // Each search starts again at the front of the text, so a value must not contain its
            // own key, or the loop would not end. Values put in earlier are also searched for the
            // later keys.
            for (std::size_t at; (at = text.find(key)) != std::string::npos;) {
                text.replace(at, key.size(), value);
            }
        }
        return text;
    }
    static TempFile* sat_;
    static TempFile* unsat_;
};
TempFile* CommandLine::sat_ = nullptr;
TempFile* CommandLine::unsat_ = nullptr;

TEST_P(CommandLine, PrintsAndExitsAsDocumented) {
    const OptionCase& c = GetParam();
    // Created for every case, though just the cases with {proof} pass it on; what is written to it
    // is not examined here.
    TempFile proof("", "proof.drat");
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(expand(arg, proof.path()));
    const RunResult run = runBrelmox(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << argsText(args) << "\n" << run.out << run.err;
    EXPECT_EQ(withoutTimeLine(run.out), expand(c.out, proof.path())) << argsText(args);
    // Standard error is compared whole, so a case with an empty `err` demands that the run print
    // no warning at all.
    EXPECT_EQ(run.err, expand(c.err, proof.path())) << argsText(args);
}

// The run on sat.cnf with default settings, as it looks after withoutTimeLine: the dash stands
// where the time was. Cases with other settings derive their text from this one by replacing the
// restart policy, so a change of the common lines is made here once.
const std::string kSatRun =
    "c solving {sat}\nc 2 variables, 2 clauses\nc restart policy: Luby's, unit=32\n"
    "c 0 decisions, 0 conflicts, 0 restarts\nc solved in -\ns SATISFIABLE\n";

// Misuse gives exit code 1 with nothing but the banner on standard output. An unknown word that
// looks like an option is read as FILE, and since it cannot be opened the run ends with 0. Words
// after FILE are restart settings, even if they look like options: in "{sat} --model -v" the unit
// becomes 0 and the factor -1, two warnings appear, no model is printed, and the exit code is
// still 10.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(
        OptionCase{"no_words", {}, 0, kBanner, ""},
        OptionCase{"help", {"--help"}, 0, kBanner + "{usage}", ""},
        OptionCase{"help_short", {"-h"}, 0, kBanner + "{usage}", ""},
        OptionCase{"help_before_a_file", {"-h", "{sat}"}, 0, kBanner + "{usage}", ""},
        OptionCase{"version", {"--version"}, 0, kBanner, ""},
        OptionCase{"model_without_file",
                   {"-m"},
                   1,
                   kBanner,
                   "brelmox: no FILE after the options\n{usage}"},
        OptionCase{"double_dash_without_file",
                   {"--"},
                   1,
                   kBanner,
                   "brelmox: no FILE after the options\n{usage}"},
        OptionCase{"bare_proof",
                   {"--proof", "{unsat}"},
                   1,
                   kBanner,
                   "brelmox: option --proof needs its path in the same word: --proof=PATH\n"
                   "See brelmox --help.\n"},
        OptionCase{"binary_proof_without_proof",
                   {"--binary-proof", "{unsat}"},
                   1,
                   kBanner,
                   "brelmox: option --binary-proof needs --proof=PATH\nSee brelmox --help.\n"},
        OptionCase{"unopenable_proof_path",
                   {"--proof=/nonexistent-brelmox-dir/p.drat", "{unsat}"},
                   1,
                   kBanner,
                   "brelmox: Cannot write proof to /nonexistent-brelmox-dir/p.drat: No such file "
                   "or directory\n"},
        OptionCase{"proof_path_is_the_input",
                   {"--proof={unsat}", "{unsat}"},
                   1,
                   kBanner,
                   "brelmox: the proof path {unsat} is the input file {unsat} itself; the proof "
                   "must go to another file\n"},
        OptionCase{"proof_path_is_a_folder",
                   {"--proof=/", "{unsat}"},
                   1,
                   kBanner,
                   "brelmox: Cannot write proof to /: Is a directory\n"},
        OptionCase{"unknown_short_option_is_file",
                   {"-x"},
                   0,
                   kBanner,
                   "Cannot open file: -x\n"
                   "brelmox: -x is no option, so it was read as FILE; see brelmox --help\n"},
        OptionCase{"unknown_long_option_is_file",
                   {"--frobnicate", "{sat}"},
                   0,
                   kBanner,
                   "Cannot open file: --frobnicate\n"
                   "brelmox: --frobnicate is no option, so it was read as FILE; see brelmox "
                   "--help\n"},
        OptionCase{"double_dash_makes_an_option_file",
                   {"--", "--help"},
                   0,
                   kBanner,
                   "Cannot open file: --help\n"},
        OptionCase{"double_dash_then_file", {"--", "{sat}"}, 10, kBanner + kSatRun, ""},
        OptionCase{"options_after_file_are_restart_words",
                   {"{sat}", "--model", "-v"},
                   10,
                   kBanner + std::regex_replace(kSatRun, std::regex("unit=32"), "unit=0"),
                   "Warning: the restart unit '--model' is not an integer and is read as 0; "
                   "options stand before FILE\n"
                   "Warning: the growth factor '-v' is not a number and is read as -1; "
                   "options stand before FILE\n"},
        OptionCase{"model", {"--model", "{sat}"}, 10, kBanner + kSatRun + "v -1 2 0\n", ""},
        OptionCase{"model_of_unsatisfiable",
                   {"-m", "{unsat}"},
                   20,
                   kBanner + "c solving {unsat}\nc 1 variables, 2 clauses\n"
                             "c contradictory unit clauses -1, 1\ns UNSATISFIABLE\n",
                   ""},
        OptionCase{"all_options",
                   {"-m", "-v", "--binary-proof", "--proof={proof}", "--", "{sat}"},
                   10,
                   kBanner + kSatRun + "v -1 2 0\n",
                   ""},
        OptionCase{"search_classic_is_the_default",
                   {"--search=classic", "{sat}"},
                   10,
                   kBanner + kSatRun,
                   ""},
        OptionCase{"search_modern",
                   {"--search=modern", "-m", "{sat}"},
                   10,
                   kBanner +
                       std::regex_replace(kSatRun, std::regex("restart policy: Luby's, unit=32"),
                                          "search: modern") +
                       "v -1 2 0\n",
                   ""},
        OptionCase{"search_modern_contradictory_units",
                   {"--search=modern", "{unsat}"},
                   20,
                   kBanner + "c solving {unsat}\nc 1 variables, 2 clauses\n"
                             "c contradictory unit clauses -1, 1\ns UNSATISFIABLE\n",
                   ""},
        OptionCase{"search_modern_without_simplification",
                   {"--simplify=off", "--search=modern", "-m", "{sat}"},
                   10,
                   kBanner +
                       std::regex_replace(kSatRun, std::regex("restart policy: Luby's, unit=32"),
                                          "search: modern") +
                       "v -1 2 0\n",
                   ""},
        OptionCase{"simplify_with_the_classic_search",
                   {"--simplify=off", "{sat}"},
                   1,
                   kBanner,
                   "brelmox: option --simplify belongs to the modern search: add "
                   "--search=modern\nSee brelmox --help.\n"},
        OptionCase{"simplify_unknown_value",
                   {"--search=modern", "--simplify=no", "{sat}"},
                   1,
                   kBanner,
                   "brelmox: option --simplify takes on or off, not 'no'\n"
                   "See brelmox --help.\n"},
        OptionCase{"bare_simplify",
                   {"--search=modern", "--simplify", "off", "{sat}"},
                   1,
                   kBanner,
                   "brelmox: option --simplify needs its value in the same word: --simplify=off\n"
                   "See brelmox --help.\n"},
        OptionCase{"search_unknown_name",
                   {"--search=fast", "{sat}"},
                   1,
                   kBanner,
                   "brelmox: option --search takes modern or classic, not 'fast'\n"
                   "See brelmox --help.\n"},
        OptionCase{"bare_search",
                   {"--search", "modern", "{sat}"},
                   1,
                   kBanner,
                   "brelmox: option --search needs its name in the same word: --search=modern\n"
                   "See brelmox --help.\n"},
        OptionCase{"search_modern_with_restart_words",
                   {"--search=modern", "{sat}", "100", "1.5"},
                   1,
                   kBanner,
                   "brelmox: UNIT and FACTOR set the classic search's restarts; the modern search "
                   "chooses its own\nSee brelmox --help.\n"},
        OptionCase{
            "search_classic_with_restart_words",
            {"--search=classic", "{sat}", "100", "1.5"},
            10,
            kBanner + std::regex_replace(kSatRun, std::regex("Luby's, unit=32"), "100, 1.500000"),
            ""}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

// Forks by hand because the proof's path is relative: only the child changes its folder, and the
// test process stays where it is. Codes 99 and 98 tell a failed chdir and a failed exec apart from
// the program's own exit codes.
TEST(Options, ProofPathDashIsAFileNamedDash) {
    // A writable array, not a pointer to a literal, since mkdtemp replaces the X characters in
    // place.
    char folder[] = "/tmp/brelmox-dash-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The child opens this path after its chdir, so the path has to be absolute.
    TempFile unsat("p cnf 1 2\n1 0\n-1 0\n");
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder) != 0) _exit(99);
        const int null = open("/dev/null", O_WRONLY);
        // Were "-" taken to mean standard output, the proof would vanish here and the file read
        // below would not exist.
        dup2(null, 1);
        // The closing null needs the cast: execl takes variable arguments, and a plain null
        // constant might not be passed as a pointer.
        execl(BRELMOX_BINARY, BRELMOX_BINARY, "--proof=-", unsat.path().c_str(), (char*)nullptr);
        _exit(98);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 20);
    const std::string proof = std::string(folder) + "/-";
    // The two units already contradict each other, so the proof is just the empty clause, which
    // the text format writes as a lone 0.
    EXPECT_EQ(readFile(proof), "0\n");
    // The file has to go first, as rmdir removes only empty folders.
    unlink(proof.c_str());
    rmdir(folder);
}

// ---- Options leave the rest of the output alone

struct Sample {
    std::string name;
    Formula formula;
};

class SameOutput : public ::testing::TestWithParam<Sample> {};

// Without options, with a proof and with a model the lines of a run are the
// same; the model only adds its "v" lines at the end.  --search=classic is
// the run without options.
TEST_P(SameOutput, ProofAndModelOptionsAddOnlyTheirOwnLines) {
    TempFile file(toDimacs(GetParam().formula));
    TempFile proof("", "proof.drat");
    const RunResult plain = runBrelmox({file.path()});
    const RunResult classic = runBrelmox({"--search=classic", file.path()});
    EXPECT_EQ(classic.exitCode, plain.exitCode);
    EXPECT_EQ(withoutTimeLine(classic.out), withoutTimeLine(plain.out));
    // The comparisons below assume an answer. Without this check, runs that all failed in the same
    // way could pass as equal.
    ASSERT_TRUE(plain.exitCode == 10 || plain.exitCode == 20) << plain.out;
    const RunResult proved = runBrelmox({"--proof=" + proof.path(), file.path()});
    const RunResult binary = runBrelmox({"--binary-proof", "--proof=" + proof.path(), file.path()});
    const RunResult modelled = runBrelmox({"-m", file.path()});
    // The words 32 and -1 spell out the default, Luby's policy with unit 32, so the restart line
    // must not change. The double dash checks that FILE and its restart words are still read after
    // it.
    const RunResult verbose = runBrelmox({"-v", "--", file.path(), "32", "-1"});
    for (const RunResult* run : {&proved, &binary, &modelled, &verbose}) {
        EXPECT_EQ(run->exitCode, plain.exitCode);
        EXPECT_EQ(run->err, "");
    }
    EXPECT_EQ(withoutTimeLine(proved.out), withoutTimeLine(plain.out));
    EXPECT_EQ(withoutTimeLine(binary.out), withoutTimeLine(plain.out));
    // Progress lines come once a CPU second, so a run shorter than that prints none and -v leaves
    // no trace.
    EXPECT_EQ(withoutTimeLine(verbose.out), withoutTimeLine(plain.out)) << "a run under a second";
    if (plain.exitCode == 20) {
        EXPECT_EQ(withoutTimeLine(modelled.out), withoutTimeLine(plain.out));
    } else {
        const std::string expected = withoutTimeLine(plain.out);
        // The plain output must be a prefix of the output with the model, and the very next
        // characters must begin a model line. That shows the model comes after everything else,
        // with nothing in between.
        EXPECT_EQ(withoutTimeLine(modelled.out).substr(0, expected.size()), expected);
        EXPECT_EQ(withoutTimeLine(modelled.out).compare(expected.size(), 2, "v "), 0);
    }
}

// Six pigeons in five holes have no model and five in five have one, so both branches of the test
// are taken.
INSTANTIATE_TEST_SUITE_P(Formulas, SameOutput,
                         ::testing::Values(Sample{"pigeonhole_6_5", pigeonhole(6, 5)},
                                           Sample{"pigeonhole_5_5", pigeonhole(5, 5)}),
                         [](const ::testing::TestParamInfo<Sample>& info) {
                             return info.param.name;
                         });

// ---- Model lines

TEST(ModelLines, WrapAtEightyCharactersAndListUnusedVariablesAsNegative) {
    // Variables 1..300 in a chain of binary clauses; 301..350 occur in no
    // clause.
    Formula formula;
    formula.varCount = 350;
    // Stops at 299 so that v + 1 reaches 300 but does not touch the unused variables.
    for (int v = 1; v < 300; ++v) formula.clauses.push_back({v, v + 1});
    formula.clauses.push_back({300});
    formula.clauses.push_back({-1, 2});
    TempFile file(toDimacs(formula));
    const RunResult run = runBrelmox({"--model", file.path()});
    ASSERT_EQ(run.exitCode, 10) << run.out;
    std::vector<std::uint8_t> values;
    ASSERT_EQ(readModelLines(run.out, 350, values), "") << run.out;
    EXPECT_EQ(checkModel(formula.clauses, values), "");
    // Variables are their own index into `values`, and 0 stands for a negative literal.
    for (int v = 301; v <= 350; ++v) EXPECT_EQ(values[std::size_t(v)], 0) << v;
    std::size_t vLines = 0, longest = 0;
    for (const std::string& line : splitLines(run.out)) {
        if (line.compare(0, 2, "v ") != 0) continue;
        ++vLines;
        longest = std::max(longest, line.size());
    }
    // The 350 numbers have 942 digits. With a space before each and at least 50 minus signs that
    // makes 1342 characters, which need more than 15 lines of 80, so the bound leaves some room.
    EXPECT_GE(vLines, 15u);
    // The longest word, such as " -350", takes 5 characters. A line that is broken only when the
    // next word would pass 80 is therefore at least 76 long.
    EXPECT_GE(longest, 75u) << "lines are filled";
}

TEST(ModelLines, NoVariablesGiveOnlyTheZero) {
    TempFile file("p cnf 0 0\n");
    const RunResult run = runBrelmox({"-m", file.path()});
    ASSERT_EQ(run.exitCode, 10) << run.out;
    // The status line has 14 characters with its newline and "v 0" has 4, so these 18 must be the
    // very end of the output.
    EXPECT_EQ(run.out.substr(run.out.size() - 18), "s SATISFIABLE\nv 0\n");
}

// ---- Runs that are stopped: -v lines, and the proof so far

struct SignalledRun {
    std::string out;
    // Stays -1 if a signal killed the child. An expected 0 thus shows that the program caught
    // SIGINT and ended by itself.
    int exitCode = -1;
};

// Starts brelmox with `args`; once `trigger` has appeared `times` times on
// its standard output and `delayMs` have passed, sends SIGINT; collects the
// output.
SignalledRun runAndInterrupt(const std::vector<std::string>& args, const std::string& trigger,
                             int delayMs, int times = 1) {
    // Built before the fork: the child allocates nothing before it executes
    // the program (see runProgram).
    std::vector<char*> argv = {const_cast<char*>(BRELMOX_BINARY)};
    // The pointers lead into the strings of `args`, which must stay unchanged until the child has
    // called execv.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // Ignored signals stay ignored across an exec. If the test itself was started with SIGINT
        // ignored, the child would otherwise inherit that.
        for (int s : {SIGINT, SIGTERM, SIGXCPU, SIGALRM}) ::signal(s, SIG_DFL);
        execv(BRELMOX_BINARY, argv.data());
        // Leaves without running the exit handlers or flushing the buffers copied from the test
        // process.
        _exit(127);
    }
    // As long as the parent holds the writing end open, read() finds no end of file and the loop
    // below would hang after the child's exit.
    close(fds[1]);
    SignalledRun run;
    char buffer[4096];
    bool signalled = false;
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        run.out.append(buffer, std::size_t(n));
        int seen = 0;
        // Counts in the whole output after every read, because a trigger may be split between two
        // reads. Several may also arrive at once, hence the test for at least `times`.
        for (std::size_t at = 0; (at = run.out.find(trigger, at)) != std::string::npos; ++at)
            ++seen;
        // The signal is sent once, and reading goes on afterwards to collect the closing lines. If
        // the trigger does not appear often enough, no signal is sent and the run goes to its
        // natural end.
        if (!signalled && seen >= times) {
            usleep(useconds_t(delayMs) * 1000);
            kill(pid, SIGINT);
            signalled = true;
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

// Ten pigeons in nine holes: several seconds of search.
const Formula& longFormula() {
    static const Formula formula = pigeonhole(10, 9);
    return formula;
}

// Checks that `out` has a header line matching `header`, followed by at
// least two progress lines matching `progress` (whose first group is the
// time in seconds) at least a second apart.
void expectProgressEverySecond(const std::string& out, const std::regex& header,
                               const std::regex& progress) {
    const std::vector<std::string> lines = splitLines(out);
    const auto headerLine = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("seconds") != std::string::npos;
    });
    // A failed ASSERT leaves just this helper, not the test that called it, so the caller's later
    // checks still run.
    ASSERT_NE(headerLine, lines.end()) << out;
    EXPECT_TRUE(std::regex_match(*headerLine, header)) << *headerLine;
    std::vector<double> seconds;
    for (auto line = headerLine + 1; line != lines.end(); ++line) {
        std::smatch match;
        // The whole line must match, so other output between the progress lines is passed over.
        if (std::regex_match(*line, match, progress)) seconds.push_back(std::stod(match[1]));
    }
    ASSERT_GE(seconds.size(), 2u) << out;
    for (std::size_t i = 1; i < seconds.size(); ++i) {
        // The times are decimals read into binary doubles, so a difference of exactly one second
        // can come out slightly below 1.0; the margin allows for that.
        EXPECT_GE(seconds[i] - seconds[i - 1], 1.0 - 1e-9) << out;
    }
}

TEST(Verbose, PrintsAHeaderAndALineOnceACpuSecond) {
    TempFile file(toDimacs(longFormula()));
    // Two progress lines (under the header, which starts the same way).
    const SignalledRun run = runAndInterrupt({"-v", file.path()}, "\nc  ", 0, 3);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    expectProgressEverySecond(
        run.out,
        std::regex("c +seconds +conflicts +decisions +restarts +learned +length +interval +MB"),
        std::regex(
            "c +([0-9]+\\.[0-9]{2}) +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+\\.[0-9] +[0-9]+ +"
            "[0-9]+\\.[0-9]"));
    EXPECT_NE(run.out.find("\ns UNKOWN\n"), std::string::npos) << run.out;
}

TEST(Verbose, TheModernSearchHasItsOwnColumns) {
    // Twelve pigeons: the modern search refutes ten in about a second.
    TempFile file(toDimacs(pigeonhole(12, 11)));
    // Three matches again mean the header and two progress lines, since each begins with "c" and
    // two spaces.
    const SignalledRun run = runAndInterrupt({"-v", "--search=modern", file.path()}, "\nc  ", 0, 3);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    expectProgressEverySecond(
        run.out,
        std::regex("c +seconds +conflicts +restarts +mode +tier1 +tier2 +tier3 +shrunk +MB"),
        std::regex(
            "c +([0-9]+\\.[0-9]{2}) +[0-9]+ +[0-9]+ +(focus|stable) +[0-9]+ +[0-9]+ +[0-9]+ +"
            "[0-9]+\\.[0-9] +[0-9]+\\.[0-9]"));
    EXPECT_NE(run.out.find("\nc search: modern\n"), std::string::npos) << run.out;
    // The simplification before the search is told before the search's lines.
    const std::size_t simplified = run.out.find("\nc simplified in ");
    ASSERT_NE(simplified, std::string::npos) << run.out;
    // The first match is the table's header. Were there no table, find would return npos and this
    // comparison would hold, but expectProgressEverySecond has reported that case already.
    EXPECT_LT(simplified, run.out.find("\nc  ")) << run.out;
    EXPECT_NE(run.out.find("\ns UNKOWN\n"), std::string::npos) << run.out;
}

// The lines of `out` that begin with `prefix`, in order.
std::vector<std::string> linesStartingWith(const std::string& out, const std::string& prefix) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < out.size()) {
        std::size_t end = out.find('\n', begin);
        // A last line without a newline still counts, up to the end of the output.
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(begin, end - begin);
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

TEST(Verbose, TheModernSearchReportsEachWalkAndAnswersAsWithout) {
    // Random 3-SAT near the threshold whose model a walk finds, after the
    // try of the formula as read.
    Rng rng(33);
    const Formula formula = randomKSat(rng, 250, 1050, 3);
    TempFile file(toDimacs(formula));
    const RunResult quiet = runBrelmox({"--search=modern", "-m", file.path()});
    const RunResult verbose = runBrelmox({"-v", "--search=modern", "-m", file.path()});
    ASSERT_EQ(verbose.exitCode, 10) << verbose.out;
    const std::regex walkLine(
        "c walked at [0-9]+ conflicts in [0-9]+\\.[0-9]{2}s: [0-9]+ flips over [0-9]+ clauses, "
        "([0-9]+) unsatisfied at best, [0-9]+ at the start");
    const std::vector<std::string> walks = linesStartingWith(verbose.out, "c walked");
    ASSERT_FALSE(walks.empty()) << verbose.out;
    for (const std::string& line : walks) EXPECT_TRUE(std::regex_match(line, walkLine)) << line;
    std::smatch last;
    ASSERT_TRUE(std::regex_match(walks.back(), last, walkLine));
    // No clause left unsatisfied at best means that the walk's assignment is a model.
    EXPECT_EQ(last[1], "0") << "the last walk found the model";
    EXPECT_TRUE(linesStartingWith(quiet.out, "c walked").empty());
    // The try of the formula before the simplification walks too; the
    // simplification is told before the walks of the search after it, the
    // last of which found the model.
    const std::size_t simplified = verbose.out.find("\nc simplified in ");
    ASSERT_NE(simplified, std::string::npos) << verbose.out;
    EXPECT_LT(simplified, verbose.out.rfind("\nc walked at ")) << verbose.out;

    // The same search: statistics line and model.
    const auto counters = [](const std::string& out) {
        // Returns the first comment line that counts decisions, or an empty string if there is
        // none. The check for a non-empty result below keeps two missing lines from passing as
        // equal.
        for (const std::string& line : linesStartingWith(out, "c ")) {
            if (line.find(" decisions, ") != std::string::npos) return line;
        }
        return std::string();
    };
    EXPECT_NE(counters(quiet.out), "");
    EXPECT_EQ(counters(verbose.out), counters(quiet.out));
    const std::vector<std::string> model = linesStartingWith(verbose.out, "v ");
    EXPECT_EQ(model, linesStartingWith(quiet.out, "v "));
    std::vector<int> literals;
    for (const std::string& line : model) {
        std::istringstream words(line.substr(2));
        // The 0 ends the model and is not a literal; lines before the last simply run out of
        // words.
        for (int lit; words >> lit && lit != 0;) literals.push_back(lit);
    }
    EXPECT_EQ(checkModelLiterals(formula.clauses, literals), "");
}

TEST(StoppedRun, TheProofHoldsTheLemmasSoFar) {
    TempFile file(toDimacs(longFormula()));
    for (const bool binary : {false, true}) {
        TempFile proof("", "proof.drat");
        std::vector<std::string> args = {"--proof=" + proof.path(), file.path()};
        // Goes to the front, because a word after FILE would be read as a restart setting.
        if (binary) args.insert(args.begin(), "--binary-proof");
        // The restart policy is printed before the search, so the 400 ms give the search time to
        // learn lemmas, well short of the several seconds it needs to finish.
        const SignalledRun run = runAndInterrupt(args, "c restart policy", 400);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        ASSERT_NE(run.out.find("\ns UNKOWN\n"), std::string::npos) << run.out;
        // Reduces the statistics line to its conflict count: "12 decisions, 7 conflicts, 0
        // restarts" would become "7".
        const std::string conflicts =
            std::regex_replace(statisticsOf(run.out), std::regex(".* ([0-9]+) conflicts.*"), "$1");
        const DratResult result = checkDratFiles(file.path(), proof.path());
        // Every lemma is there and valid; only the empty clause is missing.
        EXPECT_EQ(result.message, "the proof ends without the empty clause") << result.describe();
        // Holds because this search writes one lemma for each conflict. A lemma lost in a buffer
        // when the signal came would make the count fall short.
        EXPECT_EQ(std::to_string(result.lemmas), conflicts) << result.describe();
        // Makes sure the run got well into its search, so that the equality above is not met by a
        // nearly empty proof.
        EXPECT_GT(result.lemmas, 100u);
        // Each lemma must follow by unit propagation alone, without the weaker RAT condition that
        // the format also admits.
        EXPECT_EQ(result.ratLemmas, 0u);
    }
}

}  // namespace
