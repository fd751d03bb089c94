// The answers of the brelmox program can be checked by anyone: "v" lines
// that satisfy the formula as read (by the tests' reference reader), and
// DRAT proofs that the tests' own checker verifies against the file.  Runs
// that ask for certificates keep the search of the runs that do not: their
// statistics lines equal the golden table's.  Both searches: the classic one
// writes lemmas only, the modern one also deletes the clauses it forgets.
//
// Quick instances that take over 10 s in a release build are in the suites
// named LongQuickCertificates/*, for the ctest label `long`.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/DratChecker.h"
#include "support/Formula.h"
#include "support/GoldenFormulas.h"
#include "support/ProofRun.h"
#include "support/Run.h"

namespace {

// Over 10 s of CPU in a release build.
const std::set<std::string> kLongInstances = {"beijing/3bitadd_31.cnf"};

struct Instance {
    std::string file;    // relative to quick/
    std::string status;  // SAT or UNSAT
};

void PrintTo(const Instance& instance, std::ostream* os) {
    *os << instance.file;
}

std::vector<Instance> quickInstances(bool longOnes) {
    std::vector<Instance> rows;
    for (const std::vector<std::string>& fields : manifestRows("quick")) {
        if ((kLongInstances.count(fields[0]) != 0) == longOnes)
            rows.push_back({fields[0], fields[4]});
    }
    if (rows.empty()) rows.push_back({"", ""});  // the suite exists and reports the skip
    return rows;
}

std::string instanceName(const ::testing::TestParamInfo<Instance>& info) {
    std::string name = info.param.file.empty() ? "no_benchmark_folder" : info.param.file;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cnf") == 0)
        name.resize(name.size() - 4);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// Forward checking costs about as much as the search that wrote the proof.
// Beyond this many lemmas the suite checks one proof per formula: the text
// proof of an unsatisfiable one (the binary proof must hold the same steps)
// and only the form of a satisfiable one's.
constexpr std::size_t kFullCheckLemmas = 20000;

std::size_t lemmaCount(const std::string& proofPath) {
    return parseDrat(readFile(proofPath)).steps.size();
}

// What a checked proof of the program must look like: every lemma RUP (so no
// pure literal was written: its unit would be a RAT step), and the empty
// clause exactly when the answer is unsatisfiable.  The classic search
// deletes nothing; the modern one deletes only clauses it has.  Checked
// forward: every lemma, not only those the refutation uses.
std::string judgeProof(const std::string& cnfPath, const std::string& proofPath, bool unsatisfiable,
                       bool modern) {
    const DratResult result =
        checkDratFiles(cnfPath, proofPath, DratFormat::Detect, nullptr, DratMode::Forward);
    if (result.ratLemmas != 0) return "RAT lemmas in the proof: " + result.describe();
    if (!modern && result.deletions + result.ignoredDeletions + result.missingDeletions != 0) {
        return "deletions in the proof: " + result.describe();
    }
    if (result.missingDeletions != 0) {
        return "deletions of clauses never added: " + result.describe();
    }
    if (unsatisfiable) return result.valid ? "" : result.describe();
    // A satisfiable run's proof is its valid lemmas, without the empty clause.
    if (result.failedLemma == result.lemmas + 1 &&
        result.message == "the proof ends without the empty clause") {
        return "";
    }
    return result.describe();
}

const char* const kModernOption = "--search=modern";

// The run with --model --proof=F (and, for an unsatisfiable formula, the run
// with --binary-proof): answers, statistics and certificates.  `modern` runs
// both with --search=modern.
void expectCertifiedRuns(const std::string& path, const std::vector<std::string>& restartWords,
                         const std::string& goldenKey, int expectedCode, bool modern = false) {
    const ParsedDimacs parsed = parseDimacs(readFile(path));
    ASSERT_TRUE(parsed.valid && parsed.complete) << path << " cannot be read";
    const auto golden = goldenStatistics().find(goldenKey);

    TempFile proof("", "proof.drat");
    std::vector<std::string> args = {"--model", "--proof=" + proof.path(), path};
    args.insert(args.end(), restartWords.begin(), restartWords.end());
    if (modern) args.insert(args.begin(), kModernOption);
    const RunResult run = runBrelmox(args);
    if (expectedCode != 0) {
        ASSERT_EQ(run.exitCode, expectedCode) << path << "\n" << run.out;
    }
    ASSERT_TRUE(run.exitCode == 10 || run.exitCode == 20) << path << "\n" << run.out << run.err;
    EXPECT_EQ(run.err, "") << path;
    if (golden != goldenStatistics().end() && golden->second != "-") {
        // The table says "no statistics line" for contradictory unit clauses.
        const std::string expected = golden->second == "no statistics line" ? "" : golden->second;
        EXPECT_EQ(statisticsOf(run.out), expected) << path << " (" << goldenKey << ")";
    }
    const bool unsatisfiable = run.exitCode == 20;
    if (!unsatisfiable) {
        std::vector<std::uint8_t> values;
        EXPECT_EQ(readModelLines(run.out, parsed.varCount, values), "") << path << "\n" << run.out;
        EXPECT_EQ(checkModel(parsed.clauses, values), "") << path;
    } else {
        EXPECT_EQ(run.out.find("\nv "), std::string::npos) << path << ": a model line\n" << run.out;
    }
    const std::size_t lemmas = lemmaCount(proof.path());
    if (unsatisfiable || lemmas <= kFullCheckLemmas) {
        EXPECT_EQ(judgeProof(path, proof.path(), unsatisfiable, modern), "")
            << path << " (text proof)";
    } else {
        const ParsedDrat parsed = parseDrat(readFile(proof.path()), DratFormat::Text);
        EXPECT_EQ(parsed.error, "") << path;
        EXPECT_TRUE(std::none_of(parsed.steps.begin(), parsed.steps.end(),
                                 [](const DratStep& step) { return step.lits.empty(); }))
            << path << ": an empty clause in a satisfiable run's proof";
    }
    if (!unsatisfiable) return;

    TempFile binary("", "proof.bin");
    args = {"--binary-proof", "--proof=" + binary.path(), path};
    args.insert(args.end(), restartWords.begin(), restartWords.end());
    if (modern) args.insert(args.begin(), kModernOption);
    const RunResult binaryRun = runBrelmox(args);
    EXPECT_EQ(binaryRun.exitCode, 20) << path;
    EXPECT_EQ(statisticsOf(binaryRun.out), statisticsOf(run.out)) << path;
    if (lemmas <= kFullCheckLemmas) {
        EXPECT_EQ(judgeProof(path, binary.path(), true, modern), "") << path << " (binary proof)";
    }
    // The two encodings of one proof.
    const ParsedDrat text = parseDrat(readFile(proof.path()), DratFormat::Text);
    const ParsedDrat bytes = parseDrat(readFile(binary.path()), DratFormat::Binary);
    ASSERT_EQ(text.steps.size(), bytes.steps.size()) << path;
    for (std::size_t i = 0; i < text.steps.size(); ++i) {
        ASSERT_EQ(text.steps[i].lits, bytes.steps[i].lits) << path << ": step " << i + 1;
        ASSERT_EQ(text.steps[i].deletion, bytes.steps[i].deletion) << path << ": step " << i + 1;
    }
}

class QuickCertificate : public ::testing::TestWithParam<Instance> {};

TEST_P(QuickCertificate, AnswerStatisticsAndCertificatesHold) {
    const Instance& instance = GetParam();
    const std::string dir = benchDir();
    if (dir.empty() || instance.file.empty()) GTEST_SKIP() << noBenchFolder();
    if (instance.status != "SAT" && instance.status != "UNSAT") {
        GTEST_SKIP() << instance.file << ": no recorded answer (" << instance.status << ")";
    }
    expectCertifiedRuns(dir + "/quick/" + instance.file, {}, "quick/" + instance.file + "/",
                        instance.status == "SAT" ? 10 : 20);
}

INSTANTIATE_TEST_SUITE_P(QuickCertificates, QuickCertificate,
                         ::testing::ValuesIn(quickInstances(false)), instanceName);
INSTANTIATE_TEST_SUITE_P(LongQuickCertificates, QuickCertificate,
                         ::testing::ValuesIn(quickInstances(true)), instanceName);

class ModernQuickCertificate : public ::testing::TestWithParam<Instance> {};

TEST_P(ModernQuickCertificate, AnswerStatisticsAndCertificatesHold) {
    const Instance& instance = GetParam();
    const std::string dir = benchDir();
    if (dir.empty() || instance.file.empty()) GTEST_SKIP() << noBenchFolder();
    if (instance.status != "SAT" && instance.status != "UNSAT") {
        GTEST_SKIP() << instance.file << ": no recorded answer (" << instance.status << ")";
    }
    expectCertifiedRuns(dir + "/quick/" + instance.file, {},
                        "quick/" + instance.file + "/" + kModernOption,
                        instance.status == "SAT" ? 10 : 20, true);
}

// Every quick instance: the modern search solves all of them quickly.
std::vector<Instance> allQuickInstances() {
    std::vector<Instance> rows = quickInstances(false);
    for (const Instance& row : quickInstances(true)) {
        if (!row.file.empty()) rows.push_back(row);
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(ModernQuickCertificates, ModernQuickCertificate,
                         ::testing::ValuesIn(allQuickInstances()), instanceName);

// The generated formulas of the golden table under both restart settings,
// and formulas refuted before the search.
struct Generated {
    std::string name;
    Formula formula;
    std::vector<std::string> restartWords;
    bool modern = false;
};

void PrintTo(const Generated& generated, std::ostream* os) {
    *os << generated.name << " " << argsText(generated.restartWords)
        << (generated.modern ? " modern" : "");
}

std::vector<Generated> generatedCases() {
    std::vector<Generated> cases;
    for (const auto& entry : generatedFormulas()) {
        const Formula formula = entry.second();
        cases.push_back({entry.first, formula, {}});
        cases.push_back({entry.first, formula, {"100", "1.5"}});
    }
    cases.push_back({"empty-clause", {3, {{1, 2}, {}, {-3}}, "empty clause"}, {}});
    cases.push_back({"contradictory-units", {3, {{1}, {2, 3}, {-1}}, "contradictory units"}, {}});
    cases.push_back({"root-refutation", {3, {{1}, {-1, 2}, {-2, 3}, {-3, -1}}, "root"}, {}});
    // Pure literals beside an unsatisfiable core: their units are not in
    // the proof, which would fail the RUP-only judgement otherwise.
    Formula pure = pigeonhole(5, 4);
    for (int v = 21; v <= 30; ++v) pure.clauses.push_back({v, v == 30 ? 1 : v + 1, -(v - 20)});
    pure.varCount = 30;
    cases.push_back({"pure-literals-and-pigeons", pure, {}});
    for (int seed = 1; seed <= 6; ++seed) {
        Rng rng(formulaSeed(1203, std::uint64_t(seed)));
        cases.push_back(
            {"pure-" + std::to_string(seed), randomWithPureLiterals(rng, 60, 300, 3, 10), {}});
        cases.push_back({"mixed-" + std::to_string(seed), randomMixedLengths(rng, 40, 200, 6), {}});
    }
    // The modern search on each formula without restart words.
    const std::size_t classicCases = cases.size();
    for (std::size_t i = 0; i < classicCases; ++i) {
        if (!cases[i].restartWords.empty()) continue;
        Generated modern = cases[i];
        modern.modern = true;
        cases.push_back(modern);
    }
    return cases;
}

// Over 10 s with the proof checked: the modern search needs millions of
// conflicts for the parity chains' refutation.
bool longCase(const Generated& generated) {
    return generated.modern && generated.name == "parity-24-unsat";
}

std::vector<Generated> generatedCases(bool longOnes) {
    std::vector<Generated> cases;
    for (const Generated& generated : generatedCases()) {
        if (longCase(generated) == longOnes) cases.push_back(generated);
    }
    return cases;
}

class GeneratedCertificate : public ::testing::TestWithParam<Generated> {};

TEST_P(GeneratedCertificate, AnswerStatisticsAndCertificatesHold) {
    const Generated& generated = GetParam();
    TempFile file(toDimacs(generated.formula));
    std::string args;
    for (const std::string& word : generated.restartWords) args += (args.empty() ? "" : " ") + word;
    if (generated.modern) args = kModernOption;
    expectCertifiedRuns(file.path(), generated.restartWords,
                        "generated/" + generated.name + "/" + args, 0, generated.modern);
}

std::string generatedName(const ::testing::TestParamInfo<Generated>& info) {
    std::string name = info.param.name;
    for (const std::string& word : info.param.restartWords) name += "_" + word;
    if (info.param.modern) name += "_modern";
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Generated, GeneratedCertificate,
                         ::testing::ValuesIn(generatedCases(false)), generatedName);
INSTANTIATE_TEST_SUITE_P(LongGenerated, GeneratedCertificate,
                         ::testing::ValuesIn(generatedCases(true)), generatedName);

}  // namespace
