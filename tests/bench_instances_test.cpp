// Every instance of the quick benchmark folder gives the answer its manifest
// records.  The binary's run must be well formed and end with the recorded
// status; for a satisfiable instance the library's final assignment must
// satisfy every clause the reader kept (units and binaries included), and
// the reader must keep what an independent reading of the file finds.
//
// The folder comes from benchDir() (BRELMOX_BENCH_DIR, also from the
// environment); without it the tests skip.  ctest lists the instances when
// it starts, so a folder that appears after the build is tested.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Formula.h"
#include "support/Run.h"

namespace {

constexpr unsigned kCpuSeconds = 600;

struct ManifestRow {
    std::string file;    // relative to quick/
    std::string status;  // SAT, UNSAT or UNKNOWN
};

// The rows of quick/manifest.tsv (columns: file family vars clauses status
// ...); one empty row when there are none, so that the suite still exists:
// it reports the skip when the folder is absent and fails when the folder is
// there without instances.
std::vector<ManifestRow> quickRows() {
    std::vector<ManifestRow> rows;
    for (const std::vector<std::string>& fields : manifestRows("quick")) {
        rows.push_back({fields[0], fields[4]});
    }
    if (rows.empty()) rows.push_back({"", ""});
    return rows;
}

// Test parameters print as their file name.
void PrintTo(const ManifestRow& row, std::ostream* os) {
    *os << row.file;
}

std::string rowName(const ::testing::TestParamInfo<ManifestRow>& info) {
    std::string name = info.param.file.empty() ? "no_instances" : info.param.file;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cnf") == 0)
        name.resize(name.size() - 4);
    for (char& c : name)
        if (!std::isalnum((unsigned char)c)) c = '_';
    return name + "_" + std::to_string(info.index);
}

class QuickInstance : public ::testing::TestWithParam<ManifestRow> {};

TEST_P(QuickInstance, AnswersAsRecorded) {
    const ManifestRow& row = GetParam();
    const std::string dir = benchDir();
    if (dir.empty()) GTEST_SKIP() << noBenchFolder();
    // With the folder present, every manifest row is a test of its own.
    ASSERT_FALSE(row.file.empty()) << dir << "/quick/manifest.tsv lists no instance";
    if (row.status != "SAT" && row.status != "UNSAT")
        GTEST_SKIP() << row.file << ": no recorded answer (" << row.status << ")";
    const std::string path = dir + "/quick/" + row.file;
    const bool satisfiable = row.status == "SAT";

    const ParsedDimacs parsed = parseDimacs(readFile(path));
    ASSERT_TRUE(parsed.valid && parsed.complete) << path << " cannot be read";

    // For a satisfiable instance the library solves it alongside the binary.
    std::unique_ptr<LibrarySolve> solving;
    if (satisfiable) solving = std::make_unique<LibrarySolve>(path, 32, -1.0f, kCpuSeconds);

    const RunResult run = runBrelmox({path});
    EXPECT_EQ(checkRunOutput(run, {path, {}, parsed.varCount, parsed.clauses}), "") << path;
    EXPECT_EQ(run.exitCode, satisfiable ? 10 : 20) << path << ": recorded " << row.status << "\n"
                                                   << run.out;

    if (!satisfiable) return;  // the manifest's answer is the check
    const LibraryRun library = solving->wait();
    ASSERT_TRUE(library.readerDone) << path << ": " << library.describe();
    EXPECT_EQ(library.varCount, parsed.varCount) << path;
    EXPECT_TRUE(library.kept == parsed.clauses)
        << path << ": the reader kept " << library.kept.size() << " clauses, the file holds "
        << parsed.clauses.size()
        << (normalised(library.kept) == normalised(parsed.clauses)
                ? " (the same, in another literal order)"
                : "");
    ASSERT_EQ(library.outcome, LibraryRun::kSat) << path << ": " << library.describe();
    EXPECT_EQ(checkModel(library.kept, library.values), "") << path;
    EXPECT_EQ(checkModel(parsed.clauses, library.values), "") << path;
}

INSTANTIATE_TEST_SUITE_P(Quick, QuickInstance, ::testing::ValuesIn(quickRows()), rowName);

}  // namespace
