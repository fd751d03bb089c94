// The search is deterministic: a file and its arguments always give the same
// statistics line.  tests/golden/statistics.tsv records that line for every
// quick benchmark instance and for a fixed set of generated formulas, under
// the default arguments and under "100 1.5"; a change that alters any of the
// numbers has changed the search.  tests/golden/statistics-modern.tsv does
// the same for --search=modern, whose line must also stay the same when the
// run writes a proof, prints the model or reports progress.
//
// To record the table anew (only when the search is meant to change), run
//   BRELMOX_GOLDEN_UPDATE=1 build/test/tests/golden_stats_test
// (BRELMOX_GOLDEN_UPDATE=modern records the modern table alone)
// with a release build: runs longer than kRecordSeconds are recorded as "-"
// and not checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Formula.h"
#include "support/GoldenFormulas.h"
#include "support/Run.h"

namespace {

constexpr int kRecordSeconds = 150;
const char* const kTablePath = BRELMOX_SOURCE_DIR "/tests/golden/statistics.tsv";
const char* const kModernTablePath = BRELMOX_SOURCE_DIR "/tests/golden/statistics-modern.tsv";
const char* const kModernOption = "--search=modern";

const std::vector<std::vector<std::string>>& restartArguments() {
    static const std::vector<std::vector<std::string>> args = {{}, {"100", "1.5"}};
    return args;
}

struct GoldenRow {
    std::string source;  // "quick" (a benchmark file) or "generated"
    std::string name;    // file relative to quick/, or a generated formula
    std::string args;    // options before FILE and restart words after it, "" for the defaults
    std::string stats;   // "D decisions, C conflicts, R restarts", or "-"
};

void PrintTo(const GoldenRow& row, std::ostream* os) {
    *os << row.source << " " << row.name << " [" << row.args << "]";
}

std::vector<std::string> splitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::vector<GoldenRow> readTable(const char* path = kTablePath) {
    std::vector<GoldenRow> rows;
    std::istringstream table(readFile(path));
    std::string line;
    std::getline(table, line);  // column names
    while (std::getline(table, line)) {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
        if (fields.size() == 4) rows.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return rows;
}

// Where the formula of a row lives; generated ones are written to `file`.
std::string formulaPath(const GoldenRow& row, std::unique_ptr<TempFile>& file) {
    if (row.source == "quick") {
        const std::string dir = benchDir();
        return dir.empty() ? "" : dir + "/quick/" + row.name;
    }
    auto formula = generatedFormulas().find(row.name);
    if (formula == generatedFormulas().end()) return "";
    file = std::make_unique<TempFile>(toDimacs(formula->second()));
    return file->path();
}

// The statistics of one run, "-" when it did not finish within `seconds`
// (0: no limit).  The words of `args` that begin with "-" are options and
// stand before the file, the others after it.
std::string runStatistics(const std::string& path, const std::string& args, int seconds) {
    std::vector<std::string> words;
    for (const std::string& word : splitWords(args)) {
        if (word[0] == '-') words.push_back(word);
    }
    words.push_back(path);
    for (const std::string& word : splitWords(args)) {
        if (word[0] != '-') words.push_back(word);
    }
    RunResult run;
    if (seconds > 0) {
        words.insert(words.begin(), {"--signal=KILL", std::to_string(seconds), BRELMOX_BINARY});
        run = runProgram("/usr/bin/timeout", words);
    } else {
        run = runBrelmox(words);
    }
    std::smatch match;
    static const std::regex statsLine(
        "\nc ([0-9]+ decisions, [0-9]+ conflicts, [0-9]+ restarts)\n");
    if (run.exitCode != 10 && run.exitCode != 20) return "-";
    if (!std::regex_search(run.out, match, statsLine)) return "no statistics line";
    return match[1];
}

class GoldenStatistics : public ::testing::TestWithParam<GoldenRow> {};

TEST_P(GoldenStatistics, StatisticsLineIsUnchanged) {
    const GoldenRow& row = GetParam();
    if (row.stats == "-") GTEST_SKIP() << "too long to record";
    std::unique_ptr<TempFile> file;
    const std::string path = formulaPath(row, file);
    if (path.empty()) GTEST_SKIP() << noBenchFolder();
    EXPECT_EQ(runStatistics(path, row.args, 0), row.stats);
}

std::string rowName(const ::testing::TestParamInfo<GoldenRow>& info) {
    std::string name = info.param.name + (info.param.args.empty() ? "" : "_" + info.param.args);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Recorded, GoldenStatistics, ::testing::ValuesIn(readTable()), rowName);
// The modern search is slow on some formulas the classic one refutes fast
// (the generated parity chains): its rows beyond kLongConflicts conflicts
// are in the suite LongRecordedModern, for the ctest label `long`.
constexpr long long kLongConflicts = 200000;

long long conflictsOf(const GoldenRow& row) {
    long long decisions = 0, conflicts = 0;
    if (std::sscanf(row.stats.c_str(), "%lld decisions, %lld conflicts", &decisions, &conflicts) !=
        2)
        return 0;
    return conflicts;
}

std::vector<GoldenRow> modernRows(bool longOnes) {
    std::vector<GoldenRow> rows;
    for (const GoldenRow& row : readTable(kModernTablePath)) {
        if ((conflictsOf(row) > kLongConflicts) == longOnes) rows.push_back(row);
    }
    if (rows.empty()) rows.push_back({"none", "none", kModernOption, "-"});  // reports the skip
    return rows;
}

INSTANTIATE_TEST_SUITE_P(RecordedModern, GoldenStatistics, ::testing::ValuesIn(modernRows(false)),
                         rowName);
INSTANTIATE_TEST_SUITE_P(LongRecordedModern, GoldenStatistics,
                         ::testing::ValuesIn(modernRows(true)), rowName);

// What a run prints or writes beside the answer must not steer the modern
// search (its proof deletes clauses, its progress has its own counters):
// every tenth recorded row, run with a binary proof, the model and -v.
class ModernStatisticsWithOutputs : public ::testing::TestWithParam<GoldenRow> {};

std::vector<GoldenRow> everyTenthModernRow() {
    std::vector<GoldenRow> rows;
    const std::vector<GoldenRow> all = modernRows(false);
    for (std::size_t i = 0; i < all.size(); i += 10) rows.push_back(all[i]);
    return rows;
}

TEST_P(ModernStatisticsWithOutputs, AreTheRecordedOnes) {
    const GoldenRow& row = GetParam();
    if (row.stats == "-") GTEST_SKIP() << "too long to record";
    std::unique_ptr<TempFile> file;
    const std::string path = formulaPath(row, file);
    if (path.empty()) GTEST_SKIP() << noBenchFolder();
    TempFile proof("");
    const std::string outputs = "--proof=" + proof.path() + " --binary-proof --model -v ";
    EXPECT_EQ(runStatistics(path, outputs + row.args, 0), row.stats);
}

INSTANTIATE_TEST_SUITE_P(Sampled, ModernStatisticsWithOutputs,
                         ::testing::ValuesIn(everyTenthModernRow()), rowName);

TEST(GoldenStatisticsTable, ModernTableCoversEveryGeneratedFormula) {
    std::map<std::string, int> seen;
    for (const GoldenRow& row : readTable(kModernTablePath)) {
        EXPECT_EQ(row.args, kModernOption) << row.name;
        if (row.source == "generated") ++seen[row.name];
    }
    for (const auto& entry : generatedFormulas()) EXPECT_EQ(seen[entry.first], 1) << entry.first;
}

TEST(GoldenStatisticsTable, CoversEveryGeneratedFormulaUnderBothArgumentSets) {
    std::map<std::string, int> seen;
    for (const GoldenRow& row : readTable()) {
        if (row.source == "generated") ++seen[row.name];
    }
    for (const auto& entry : generatedFormulas()) {
        EXPECT_EQ(seen[entry.first], int(restartArguments().size())) << entry.first;
    }
}

// Writes the table anew from the current build; skipped unless asked for.
TEST(GoldenStatisticsTable, Record) {
    if (std::getenv("BRELMOX_GOLDEN_UPDATE") == nullptr) GTEST_SKIP() << "records the table only when BRELMOX_GOLDEN_UPDATE is set";
    const std::string dir = benchDir();
    ASSERT_FALSE(dir.empty()) << "recording needs the benchmark folder";

    std::vector<GoldenRow> rows;
    std::istringstream manifest(readFile(dir + "/quick/manifest.tsv"));
    std::string line;
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
        const std::string file = line.substr(0, line.find('\t'));
        if (!file.empty()) rows.push_back({"quick", file, "", ""});
    }
    for (const auto& entry : generatedFormulas())
        rows.push_back({"generated", entry.first, "", ""});

    // Only the modern table is written when BRELMOX_GOLDEN_UPDATE is
    // "modern": the classic search's numbers must not move with it.
    const bool modernOnly = std::string(std::getenv("BRELMOX_GOLDEN_UPDATE")) == "modern";
    std::vector<GoldenRow> recorded;
    for (const GoldenRow& base : rows) {
        for (const std::vector<std::string>& args : restartArguments()) {
            if (modernOnly) break;
            GoldenRow row = base;
            for (const std::string& word : args) row.args += (row.args.empty() ? "" : " ") + word;
            recorded.push_back(row);
        }
    }
    const std::size_t classicRows = recorded.size();
    for (GoldenRow row : rows) {
        row.args = kModernOption;
        recorded.push_back(row);
    }
    // Independent runs, a few at a time.
    const std::size_t parallel = std::max(1u, std::thread::hardware_concurrency());
    for (std::size_t first = 0; first < recorded.size(); first += parallel) {
        std::vector<std::thread> workers;
        for (std::size_t i = first; i < std::min(recorded.size(), first + parallel); ++i) {
            workers.emplace_back([&recorded, i] {
                std::unique_ptr<TempFile> file;
                const std::string path = formulaPath(recorded[i], file);
                recorded[i].stats = runStatistics(path, recorded[i].args, kRecordSeconds);
            });
        }
        for (std::thread& worker : workers) worker.join();
    }

    auto write = [&recorded](const char* path, std::size_t first, std::size_t end) {
        std::ofstream table(path);
        table << "source\tname\targs\tstats\n";
        for (std::size_t i = first; i < end; ++i) {
            const GoldenRow& row = recorded[i];
            table << row.source << '\t' << row.name << '\t' << row.args << '\t' << row.stats
                  << '\n';
        }
    };
    if (!modernOnly) write(kTablePath, 0, classicRows);
    write(kModernTablePath, classicRows, recorded.size());
}

}  // namespace
