// The runs shown in README.md and in the manual page are real: each shown
// output of the brelmox command, and each "$ brelmox ..." example with the
// lines shown after it, is compared with what the binary prints (the time
// masked), so that the documents cannot drift from the program.

#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
