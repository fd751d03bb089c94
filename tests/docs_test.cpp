// The runs shown in README.md and in the manual page are real: each shown
// output of the brelmox command, and each "$ brelmox ..." example with the
// lines shown after it, is compared with what the binary prints (the time
// masked), so that the documents cannot drift from the program.  Beyond
// those, every shell command the two documents show is run as a reader would
// run it after the README's own build commands, or is named below as one
// that is not run (installs into the system, full builds, the benchmark),
// with its paths and options checked.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Run.h"
#include "support/SearchFixture.h"

namespace {

const std::string kSourceDir = BRELMOX_SOURCE_DIR;

// One shown run: the words after "brelmox", the lines shown for it (" ..."
// stands for any lines), and whether "echo $?" adds the exit code.
struct ShownRun {
    std::string where;
    std::vector<std::string> args;
    std::vector<std::string> lines;
    bool exitCodeShown = false;
};

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

// The verbatim blocks of a document: ``` fences in Markdown, .nf/.fi in roff.
std::vector<std::vector<std::string>> blocks(const std::string& text, const std::string& open,
                                             const std::string& close) {
    std::vector<std::vector<std::string>> result;
    bool inside = false;
    for (const std::string& line : splitLines(text)) {
        if (!inside && line.rfind(open, 0) == 0) {
            inside = true;
            result.emplace_back();
        } else if (inside && line.rfind(close, 0) == 0) {
            inside = false;
        } else if (inside) {
            result.back().push_back(line);
        }
    }
    return result;
}

// Roff escapes that may stand in shown output.
std::string unescapeRoff(std::string line) {
    for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
    for (std::size_t at; (at = line.find("\\e")) != std::string::npos;) line.replace(at, 2, "\\");
    return line;
}

// A block that begins with the banner is the output of "brelmox FILE" for
// the file its "c solving" line names; a block with "$ brelmox" lines holds
// commands, each followed by its shown lines.
std::vector<ShownRun> shownRuns(const std::string& where,
                                const std::vector<std::vector<std::string>>& found) {
    std::vector<ShownRun> runs;
    for (const std::vector<std::string>& block : found) {
        if (!block.empty() && block[0] == "c Brelmox 0.1") {
            ShownRun run;
            run.where = where;
            for (const std::string& line : block) {
                if (line.rfind("c solving ", 0) == 0) run.args = {line.substr(10)};
            }
            run.lines = block;
            runs.push_back(run);
            continue;
        }
        bool afterCommand = false;  // lines before a block's first command are no output
        for (const std::string& line : block) {
            if (line.rfind("$ ", 0) == 0) {
                afterCommand = true;
                runs.emplace_back();
                runs.back().where = where;
                std::string command = line.substr(2);
                const std::string echo = "; echo $?";
                if (command.size() > echo.size() &&
                    command.compare(command.size() - echo.size(), echo.size(), echo) == 0) {
                    runs.back().exitCodeShown = true;
                    command.erase(command.size() - echo.size());
                }
                // Only runs of the brelmox command are checked; the others
                // keep no words.
                std::vector<std::string> args = words(command);
                if (!args.empty() && args[0] == "brelmox") {
                    args.erase(args.begin());
                    if (!args.empty()) runs.back().args = args;
                }
            } else if (afterCommand) {
                runs.back().lines.push_back(line);
            }
        }
    }
    // Only runs that show something are checked.
    std::vector<ShownRun> checked;
    for (ShownRun& run : runs) {
        if (!run.lines.empty() && !run.args.empty()) checked.push_back(run);
    }
    return checked;
}

// "" when `actual` is what `shown` shows: equal lines, with " ..." matching
// any run of lines.
std::string mismatch(const std::vector<std::string>& shown,
                     const std::vector<std::string>& actual) {
    std::size_t gap = shown.size();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == " ..." || shown[i] == "...") gap = i;
    }
    std::vector<std::string> head(shown.begin(), shown.begin() + long(gap));
    std::vector<std::string> tail;
    if (gap < shown.size()) tail.assign(shown.begin() + long(gap) + 1, shown.end());
    bool fits = gap == shown.size() ? actual == shown
                                    : actual.size() >= head.size() + tail.size() &&
                                          std::equal(head.begin(), head.end(), actual.begin()) &&
                                          std::equal(tail.rbegin(), tail.rend(), actual.rbegin());
    if (fits) return "";
    std::string text = "shown:\n";
    for (const std::string& line : shown) text += "  " + line + "\n";
    text += "printed:\n";
    for (const std::string& line : actual) text += "  " + line + "\n";
    return text;
}

void checkRuns(const std::vector<ShownRun>& runs) {
    // The shown paths are relative to the repository.
    ASSERT_EQ(chdir(kSourceDir.c_str()), 0);
    for (const ShownRun& run : runs) {
        std::string command;
        for (const std::string& arg : run.args) command += " " + arg;
        SCOPED_TRACE(run.where + ": brelmox" + command);
        RunResult result = runBrelmox(run.args);
        std::vector<std::string> actual = splitLines(maskSolveTime(result.out));
        if (run.exitCodeShown) actual.push_back(std::to_string(result.exitCode));
        std::vector<std::string> shown;
        for (const std::string& line : run.lines) shown.push_back(unescapeRoff(line));
        shown = splitLines(maskSolveTime([&] {
            std::string joined;
            for (const std::string& line : shown) joined += line + "\n";
            return joined;
        }()));
        EXPECT_EQ(mismatch(shown, actual), "");
        EXPECT_EQ(result.err, "");
    }
}

TEST(Documents, ReadmeShowsWhatTheProgramPrints) {
    std::vector<ShownRun> runs =
        shownRuns("README.md", blocks(readFile(kSourceDir + "/README.md"), "```", "```"));
    ASSERT_GE(runs.size(), 1u) << "no shown run found in README.md";
    checkRuns(runs);
}

TEST(Documents, ManualPageShowsWhatTheProgramPrints) {
    std::vector<ShownRun> runs =
        shownRuns("brelmox.1", blocks(readFile(BRELMOX_MAN_PAGE), ".nf", ".fi"));
    ASSERT_GE(runs.size(), 2u) << "the output and the example session of the manual page";
    checkRuns(runs);
}

// ---------------------------------------------------------------------------
// Every shell command of the documents.

// One shell command as a document shows it, with the lines shown after it
// (for "$ " commands of a console block), and its block: the commands of one
// block run one after another in one folder.
struct ShownCommand {
    std::string where;
    std::string command;
    std::vector<std::string> lines;
    int block = 0;
};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The shell commands of a Markdown document: each line of an ```sh block,
// each "$ " line of another fenced block (with the lines after it as its
// output), and each line of an indented code block.
std::vector<ShownCommand> markdownCommands(const std::string& where, const std::string& text) {
    std::vector<ShownCommand> commands;
    std::string fence;  // the info word of the open fence; "" outside one
    bool inFence = false, inIndented = false, previousBlank = true, afterDollar = false;
    int block = 0;
    for (const std::string& line : splitLines(text)) {
        if (startsWith(line, "```")) {
            inFence = !inFence;
            fence = inFence ? line.substr(3) : "";
            afterDollar = false;
            ++block;
            continue;
        }
        if (inFence) {
            if (startsWith(line, "$ ")) {
                commands.push_back({where, line.substr(2), {}, block});
                afterDollar = true;
            } else if (fence == "sh" && !line.empty() && line[0] != '#') {
                commands.push_back({where, line, {}, block});
            } else if (afterDollar) {
                commands.back().lines.push_back(line);
            }
            continue;
        }
        const bool indented =
            startsWith(line, "    ") && line.find_first_not_of(' ') != std::string::npos;
        if (indented && (previousBlank || inIndented)) {
            if (!inIndented) ++block;
            inIndented = true;
            commands.push_back({where, line.substr(line.find_first_not_of(' ')), {}, block});
        } else {
            inIndented = false;
        }
        previousBlank = line.find_first_not_of(' ') == std::string::npos;
    }
    return commands;
}

// The "$ " commands of the manual page's verbatim blocks, with their lines.
std::vector<ShownCommand> roffCommands(const std::string& where, const std::string& text) {
    std::vector<ShownCommand> commands;
    int block = 0;
    for (const std::vector<std::string>& found : blocks(text, ".nf", ".fi")) {
        ++block;
        for (const std::string& raw : found) {
            const std::string line = unescapeRoff(raw);
            if (startsWith(line, "$ ")) {
                commands.push_back({where, line.substr(2), {}, block});
            } else if (!commands.empty() && commands.back().block == block) {
                commands.back().lines.push_back(line);
            }
        }
    }
    return commands;
}

// The commands that are not run here, each with the reason; their paths and
// options are checked instead.  Every other command is run.
struct NotRun {
    std::regex pattern;
    const char* reason;
};

const std::vector<NotRun>& notRun() {
    static const std::vector<NotRun> table = {
        {std::regex("^scripts/install-deps\\.sh (run|test) && "),
         "the quick start: CI runs the test command as written, QuickStart.* build the binary"},
        {std::regex("^cmake -S \\. -B build/"), "a build of its own: this suite runs inside one"},
        {std::regex("^cmake --build build/"), "a build of its own: this suite runs inside one"},
        {std::regex("^cmake -S \\. -B build -DCMAKE_PREFIX_PATH="),
         "the API example's build: install_test builds it against an installed prefix"},
        {std::regex("^cmake --install "), "an install into the system: install_test installs"},
        {std::regex("^sudo "), "an install into the system: install_test unpacks the packages"},
        {std::regex("^build/solve( |$)"),
         "the API example's program: install_test builds it and compares what it prints"},
        {std::regex("^cc client\\.c "), "install_test builds the C client against an installation"},
        {std::regex("^bench/run_bench\\.py "), "the full benchmark, an hour of CPU"},
        {std::regex("^build/release/brelmox-cluster "),
         "a Dask cluster's run: Cluster.Tests runs the program on clusters of its own"},
        {std::regex("^/usr/bin/python3 bench/(run_bench\\.py|cluster/run_cluster_bench\\.py) "),
         "a campaign of its own: Cluster.Campaigns runs campaigns on small folders"},
        {std::regex("^python3 -m venv "),
         "a pip install, which builds the native library afresh: LongPythonModule.Install runs it"},
    };
    return table;
}

const NotRun* notRunRule(const std::string& command) {
    for (const NotRun& rule : notRun()) {
        if (std::regex_search(command, rule.pattern)) return &rule;
    }
    return nullptr;
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The folder of the build under test, which stands for every build folder
// the documents name.
std::string buildDir() {
    std::string binary = BRELMOX_BINARY;
    return binary.substr(0, binary.rfind('/'));
}

// A command not run: each word that names a file of the source tree exists,
// each -DNAME=VALUE names a setting CMake knows, and each option of the
// benchmark runner is one its usage lists.
// The words of a shell command, quotes removed: "a b" and 'a b' are one word.
std::vector<std::string> shellWords(const std::string& command) {
    std::vector<std::string> result;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : command) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) result.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) result.push_back(word);
    return result;
}

void checkNotRun(const ShownCommand& shown) {
    std::vector<std::string> args = shellWords(shown.command);
    const std::string cache = readFile(buildDir() + "/CMakeCache.txt");
    const std::string benchUsage =
        runProgram("/usr/bin/python3", {kSourceDir + "/bench/run_bench.py", "--help"}).out;
    // The folders the command makes itself, such as a virtual environment.
    std::vector<std::string> made;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i - 1] == "venv") made.push_back(args[i] + "/");
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (std::any_of(made.begin(), made.end(),
                        [&](const std::string& folder) { return startsWith(word, folder); }))
            continue;
        std::smatch define;
        static const std::regex setting("^-D([A-Za-z0-9_]+)=");
        if (std::regex_search(word, define, setting)) {
            const std::string name = define[1];
            EXPECT_TRUE(startsWith(name, "CMAKE_") ||
                        cache.find("\n" + name + ":") != std::string::npos)
                << "no CMake setting " << name;
        } else if (startsWith(word, "--") &&
                   (args[0] == "bench/run_bench.py" ||
                    (args.size() > 1 && args[1] == "bench/run_bench.py"))) {
            EXPECT_NE(benchUsage.find(word.substr(0, word.find('='))), std::string::npos)
                << "bench/run_bench.py has no option " << word;
        } else if (word.find('/') != std::string::npos && !startsWith(word, "-") &&
                   !startsWith(word, "build") && !startsWith(word, "../") &&
                   !startsWith(word, "/") && word.find('$') == std::string::npos &&
                   word.find("://") == std::string::npos && word.find('=') == std::string::npos) {
            EXPECT_TRUE(exists(kSourceDir + "/" + word))
                << "no such file in the source tree: " << word;
        }
    }
}

// The folder a reader stands in after the README's commands: the source
// tree's files, the build folders (each the build under test), the benchmark
// folder beside it, and the placeholder formula.cnf of the manual page.
class ReaderFolder {
  public:
    ReaderFolder() {
        mkdir((scratch_ / "repo").c_str(), 0755);
        mkdir((scratch_ / "repo/build").c_str(), 0755);
        for (const char* entry : {"README.md", "examples", "scripts", "python", "tests", "bench",
                                  "man", "include", "src", "cmake", "CMakeLists.txt"}) {
            if (exists(kSourceDir + "/" + entry))
                symlink((kSourceDir + "/" + entry).c_str(), (repo() + "/" + entry).c_str());
        }
        for (const char* tree : {"release", "test", "package"})
            symlink(buildDir().c_str(), (repo() + "/build/" + tree).c_str());
        if (!benchDir().empty()) {
            mkdir((scratch_ / "shared").c_str(), 0755);
            symlink(benchDir().c_str(), (scratch_ / "shared/bench").c_str());
        }
        symlink((kSourceDir + "/examples/pigeonhole3.cnf").c_str(),
                (repo() + "/formula.cnf").c_str());
        mkdir((scratch_ / "bin").c_str(), 0755);
        symlink(BRELMOX_BINARY, (scratch_ / "bin/brelmox").c_str());
    }
    std::string repo() const { return scratch_ / "repo"; }
    std::string bin() const { return scratch_ / "bin"; }

  private:
    ScratchDir scratch_{"brelmox-docs"};
};

// Runs `command` with /bin/sh in `folder`, brelmox first on PATH.
RunResult runShell(const ReaderFolder& folder, const std::string& command) {
    const std::string script =
        "cd '" + folder.repo() + "' && PATH='" + folder.bin() + "':\"$PATH\" && " + command;
    return runProgram("/bin/sh", {"-c", script});
}

void checkCommands(const std::vector<ShownCommand>& commands) {
    std::map<std::string, std::unique_ptr<ReaderFolder>> folders;  // one per block
    for (const ShownCommand& shown : commands) {
        SCOPED_TRACE(shown.where + ": " + shown.command);
        if (const NotRun* rule = notRunRule(shown.command)) {
            SCOPED_TRACE(std::string("not run: ") + rule->reason);
            checkNotRun(shown);
            continue;
        }
        // A Python process cannot load the module's library from a build
        // with AddressSanitizer, whose runtime must come first.
        static const std::regex python("(^|[ =/])python3 ");
        if (kAddressSanitizer && std::regex_search(shown.command, python)) {
            checkNotRun(shown);
            continue;
        }
        if (shown.command.find("../shared/bench") != std::string::npos && benchDir().empty())
            continue;
        // The README's release tree is configured without tests and
        // benchmarks; the build under test stands for it, so what only a
        // test build holds is refused here.
        static const std::regex testOnly("build/release/(tests|bench)/");
        EXPECT_FALSE(std::regex_search(shown.command, testOnly))
            << "build/release holds no tests or benchmarks: use build/test";
        auto& folder = folders[shown.where + "#" + std::to_string(shown.block)];
        if (!folder) folder = std::make_unique<ReaderFolder>();
        RunResult run = runShell(*folder, shown.command);
        EXPECT_EQ(run.signal, 0);
        const bool answer = run.exitCode == 10 || run.exitCode == 20;
        EXPECT_TRUE(run.exitCode == 0 || answer) << "exit code " << run.exitCode << "\n"
                                                 << run.out << run.err;
        if (!shown.lines.empty()) {
            std::vector<std::string> actual = splitLines(maskSolveTime(run.out));
            std::string joined;
            for (const std::string& line : shown.lines) joined += line + "\n";
            EXPECT_EQ(mismatch(splitLines(maskSolveTime(joined)), actual), "");
        }
    }
}

TEST(Documents, EveryReadmeCommandRunsOrIsNamed) {
    std::vector<ShownCommand> commands =
        markdownCommands("README.md", readFile(kSourceDir + "/README.md"));
    ASSERT_GE(commands.size(), 5u) << "no shell commands found in README.md";
    checkCommands(commands);
}

TEST(Documents, EveryManualPageCommandRuns) {
    std::vector<ShownCommand> commands = roffCommands("brelmox.1", readFile(BRELMOX_MAN_PAGE));
    ASSERT_GE(commands.size(), 2u) << "no shell commands found in the manual page";
    checkCommands(commands);
}

// ---------------------------------------------------------------------------
// The options the documents list are the program's: the README's option
// table and the manual page's OPTIONS hold exactly the options the usage
// lists, so that "the options are those of the table" stays true.

// The words in `text` that begin with a dash, each cut at "=" (so
// "--proof=PATH" is "--proof=").
std::set<std::string> optionWords(const std::string& text) {
    std::set<std::string> found;
    static const std::regex option("(^|[\\s`,(])(-[-a-z]*=?)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it) {
        found.insert((*it)[2]);
    }
    return found;
}

std::set<std::string> usageOptions() {
    const std::string usage = runBrelmox({"--help"}).out;
    std::string listed;
    bool inOptions = false;
    for (const std::string& line : splitLines(usage)) {
        if (startsWith(line, "Options")) {
            inOptions = true;
        } else if (line.empty()) {
            inOptions = false;
        } else if (inOptions) {
            // "  -h, --help          print this text": the options, then two blanks.
            const std::string entry = line.substr(line.find_first_not_of(' '));
            listed += entry.substr(0, entry.find("  ")) + "\n";
        }
    }
    return optionWords(listed);
}

TEST(Documents, ListTheProgramsOptions) {
    const std::set<std::string> usage = usageOptions();
    ASSERT_GE(usage.size(), 5u);

    std::string table;
    for (const std::string& line : splitLines(readFile(kSourceDir + "/README.md"))) {
        if (startsWith(line, "| `-")) table += line.substr(0, line.find(" |", 2)) + "\n";
    }
    EXPECT_EQ(optionWords(table), usage) << "the README's option table";

    std::string entries;
    bool inOptions = false, afterTp = false;
    for (const std::string& line : splitLines(readFile(BRELMOX_MAN_PAGE))) {
        if (startsWith(line, ".SH")) inOptions = line == ".SH OPTIONS";
        if (!inOptions) continue;
        if (afterTp && (startsWith(line, ".B") || startsWith(line, ".I"))) {
            entries += unescapeRoff(line.substr(line.find(' ') + 1)) + "\n";
        }
        afterTp = line == ".TP";
    }
    std::set<std::string> manual = optionWords(entries);
    manual.erase("-");  // a bare dash, were it listed, is FILE
    EXPECT_EQ(manual, usage) << "the manual page's OPTIONS";
}

}  // namespace
