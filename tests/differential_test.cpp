// Random formulas solved by brelmox (library and binary) and by minisat; the
// answers must agree and every model brelmox reports must satisfy the
// formula.
//
// Parameters (environment):
//   BRELMOX_DIFF_COUNT  number of formulas, spread over the shards (default 4000)
//   BRELMOX_DIFF_SEED   seed of the run (default fixed, so CI runs are repeatable)
//   BRELMOX_DIFF_INDEX  run only the formula with this index (replaying a failure)
//   BRELMOX_KEEP_DIR    where failing formulas are kept (default $TMPDIR/brelmox-failures)

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/Formula.h"
#include "support/Run.h"

namespace {

// The step between the formulas of one shard, the number of test instances and the shard named in
// the replay line all come from this value. With the default count each shard gets 4000 / 16 = 250
// formulas.
constexpr int kShards = 16;
constexpr unsigned long long kDefaultCount = 4000;
constexpr unsigned long long kDefaultSeed = 20240611;
// Limit given to both the library run and the minisat run of a formula.
constexpr unsigned kCpuSeconds = 60;

// An unset and an empty variable both give the fallback. The optional flag tells a given 0 from no
// value at all, which matters for formula index 0. Base 0 in strtoull accepts hexadecimal with 0x
// and reads a leading 0 as octal.
unsigned long long envNumber(const char* name, unsigned long long fallback, bool* given = nullptr) {
    const char* text = std::getenv(name);
    if (given) *given = text && *text;
    if (!text || !*text) return fallback;
    return std::strtoull(text, nullptr, 0);
}

// Percentage of a non-negative n, rounded to the nearest integer: 90 at 426 percent is (38340 +
// 50) / 100 = 383.
int scaled(int n, int percent) {
    return (n * percent + 50) / 100;
}

// Random k-SAT around the satisfiability threshold of its clause length,
// sized so that every instance is solved in milliseconds.
Formula nearThreshold(Rng& rng, int k) {
    struct Shape {
        int minVars, maxVars, ratioPercent;  // clauses per variable, times 100
    };
    // Row k - 1 belongs to clause length k, so k must lie between 1 and 6. The least number of
    // variables in each row is no smaller than k.
    static const Shape shapes[] = {
        {3, 30, 50}, {5, 80, 100}, {10, 90, 426}, {8, 45, 993}, {8, 30, 2110}, {8, 22, 4337},
    };
    const Shape& shape = shapes[k - 1];
    int n = rng.between(shape.minVars, shape.maxVars);
    // The clause count varies by up to 20 percent around the ratio. For k = 3 and 50 variables the
    // middle is 213 clauses, and the draw moves it between 170 and 256, so both answers come up.
    int m = std::max(1, scaled(scaled(n, shape.ratioPercent), rng.between(80, 120)));
    return randomKSat(rng, n, m, k);
}

// Small formulas at the edges: nothing to solve, units only, contradictions
// among units or their consequences, an empty clause, complete clause sets.
Formula edgeFormula(Rng& rng) {
    Formula f;
    // Drawn before the case is chosen, even though the empty formula does not use it. Adding,
    // removing or moving a draw changes the formulas that a given seed produces.
    const int n = rng.between(1, 5);
    // Eight equally likely draws for seven kinds: the complete clause sets own two of them and
    // come up twice as often.
    switch (rng.below(8)) {
        case 0:
            f.name = "edge empty formula";
            f.varCount = rng.between(0, 3);
            break;
        case 1: {
            f = randomKSat(rng, n, rng.between(1, 2 * n), 1);
            f.name = "edge units only";
            break;
        }
        case 2: {
            f = randomMixedLengths(rng, n + 2, rng.between(0, 6), 3);
            int v = rng.between(1, f.varCount);
            int lit = rng.chance(50) ? v : -v;
            // The position is drawn from 0 to the size inclusive, so a unit can land in front,
            // between or at the end. The second insertion reads the grown size again.
            f.clauses.insert(f.clauses.begin() + long(rng.below(f.clauses.size() + 1)), {lit});
            f.clauses.insert(f.clauses.begin() + long(rng.below(f.clauses.size() + 1)), {-lit});
            f.name = "edge contradictory units";
            break;
        }
        case 3: {
            // A unit whose consequences through a chain contradict another unit.
            f.varCount = n + 1;
            // For n = 2 the chain is (-1 2), (-2 3). With the unit 1 it forces 2 and 3, so a final
            // unit 3 agrees and a final unit -3 contradicts.
            for (int v = 1; v <= n; ++v) f.clauses.push_back({-v, v + 1});
            f.clauses.push_back({1});
            f.clauses.push_back({rng.chance(50) ? n + 1 : -(n + 1)});
            rng.shuffle(f.clauses);
            f.name = "edge unit chain";
            break;
        }
        case 4: {
            f = randomMixedLengths(rng, n, rng.between(0, 5), 4);
            f.clauses.insert(f.clauses.begin() + long(rng.below(f.clauses.size() + 1)), Clause{});
            f.name = "edge empty clause";
            break;
        }
        case 5:
        case 6: {
            // Every clause over n variables (unsatisfiable), or all but one
            // (exactly one model).
            f.varCount = n;
            // Bit i chooses the sign of variable i + 1: with n = 2, bits = 1 gives (1 -2). Each
            // clause excludes exactly one assignment, so all 2^n together exclude every one. With
            // n at most 5 there are no more than 32 clauses.
            for (unsigned bits = 0; bits < (1u << n); ++bits) {
                Clause clause;
                for (int i = 0; i < n; ++i) clause.push_back(bits >> i & 1 ? i + 1 : -(i + 1));
                f.clauses.push_back(clause);
            }
            rng.shuffle(f.clauses);
            bool leaveOneOut = rng.chance(50);
            // The clauses are already shuffled, so dropping the last one leaves out a random
            // clause. The single model is the assignment that clause would have excluded.
            if (leaveOneOut) f.clauses.pop_back();
            f.name = std::string("edge complete clause set") + (leaveOneOut ? " minus one" : "");
            break;
        }
        default: {
            Formula base = randomKSat(rng, n + 2, rng.between(1, 3), rng.between(1, 3));
            f.varCount = base.varCount;
            // Each clause is written 2 to 6 times in a row, which leaves the set of models
            // unchanged.
            for (const Clause& clause : base.clauses)
                for (int copies = rng.between(2, 6); copies > 0; --copies)
                    f.clauses.push_back(clause);
            f.name = "edge repeated clauses";
            break;
        }
    }
    return f;
}

// A kind of formula with its share of the draws. Weights are relative to their sum and need not
// add up to 100.
struct Family {
    const char* name;
    unsigned weight;
    std::function<Formula(Rng&)> make;
};

const std::vector<Family>& families() {
    static const std::vector<Family> list = {
        {"3-SAT near the threshold", 24, [](Rng& rng) { return nearThreshold(rng, 3); }},
        {"k-SAT, k from 1 to 6", 20,
         [](Rng& rng) { return nearThreshold(rng, rng.between(1, 6)); }},
        {"mixed clause lengths", 12,
         [](Rng& rng) {
             int n = rng.between(4, 50);
             return randomMixedLengths(rng, n, scaled(n, rng.between(100, 400)), rng.between(3, 6));
         }},
        {"pure literals", 8,
         [](Rng& rng) {
             int n = rng.between(10, 60);
             return randomWithPureLiterals(rng, n, scaled(n, rng.between(450, 650)), 3,
                                           rng.between(1, n / 3));
         }},
        {"implication chains", 8,
         [](Rng& rng) {
             int n = rng.between(5, 60);
             return implicationChains(rng, n, rng.between(n, 2 * n), rng.between(0, 3),
                                      rng.between(0, n));
         }},
        {"pigeonhole", 5,
         [](Rng& rng) {
             int holes = rng.between(1, 5);
             // In 60 percent of the draws there is one pigeon more than holes, which is
             // unsatisfiable. Otherwise the pigeons fit and the formula is satisfiable.
             return pigeonhole(rng.chance(60) ? holes + 1 : rng.between(1, holes), holes);
         }},
        {"parity chains", 6,
         [](Rng& rng) {
             bool shuffled = rng.chance(40);
             // Shuffled chains are kept to 9 at most, against 30 for those in order.
             int n = shuffled ? rng.between(2, 9) : rng.between(2, 30);
             return parityChains(rng, n, rng.between(1, 2), rng.chance(50), shuffled);
         }},
        {"parity, direct encoding", 3,
         [](Rng& rng) { return parityDirect(rng, rng.between(1, 7)); }},
        {"graph colouring", 8,
         [](Rng& rng) {
             int vertices = rng.between(4, 20), colours = rng.between(2, 4);
             // Average degree times 100, indexed by the number of colours. Colours start at 2, so
             // the first two entries are placeholders.
             static const int degreePercent[] = {0, 0, 150, 460, 860};
             // Each edge adds to the degree of two vertices, hence the halving. 20 vertices and 3
             // colours give a degree sum of 92, so 46 edges when the draw is 100 percent.
             int edges = scaled(scaled(vertices, degreePercent[colours]), rng.between(60, 140)) / 2;
             return graphColouring(rng, vertices, edges, colours, rng.chance(50));
         }},
        {"long clauses", 5,
         [](Rng& rng) {
             // Random 3-SAT with some clauses of 12 to 40 literals mixed in.
             int n = rng.between(20, 60);
             Formula f = randomKSat(rng, n, scaled(n, rng.between(380, 460)), 3);
             // The upper length is capped by n, so no clause is asked to have more literals than
             // there are variables.
             Formula longer =
                 randomKSat(rng, n, rng.between(1, 10), rng.between(12, std::min(n, 40)));
             f.clauses.insert(f.clauses.end(), longer.clauses.begin(), longer.clauses.end());
             rng.shuffle(f.clauses);
             f.name = "long clauses, " + f.name + ", " + longer.name;
             return f;
         }},
        {"sparse variable numbers", 4,
         [](Rng& rng) {
             // Most declared variables occur nowhere and stay unassigned.
             Formula f = nearThreshold(rng, rng.between(2, 4));
             // A table of new numbers, 2 to 30 times as long as needed. Shuffled, it is a
             // permutation, so two variables cannot receive the same number. With 10 variables and
             // factor 3, 30 are declared and at most 10 occur; if names[0] is 17, literal -1
             // becomes -17.
             std::vector<int> names(std::size_t(f.varCount) * rng.between(2, 30));
             for (std::size_t i = 0; i < names.size(); ++i) names[i] = int(i) + 1;
             rng.shuffle(names);
             for (Clause& clause : f.clauses)
                 for (int& lit : clause) lit = lit > 0 ? names[lit - 1] : -names[-lit - 1];
             f.varCount = int(names.size());
             f.name = "sparse variables, " + f.name;
             return f;
         }},
        {"edge cases", 6, edgeFormula},
    };
    return list;
}

// Picks a family by weight. The weights add up to 109, so a draw of 30 passes the first family
// (24), becomes 6 and lands in the second (20). A changed weight or family order gives other
// formulas for the same seed and index.
Formula generate(Rng& rng) {
    unsigned total = 0;
    for (const Family& family : families()) total += family.weight;
    unsigned draw = unsigned(rng.below(total));
    for (const Family& family : families()) {
        if (draw < family.weight) return family.make(rng);
        draw -= family.weight;
    }
    // Not reached while the weights are positive, since the draw is below their sum. It gives the
    // function a value on every path.
    return families().back().make(rng);
}

// Where the clauses read differ from the clauses meant, literal order aside.
std::string firstDifference(int readVars, const std::vector<Clause>& read, int meantVars,
                            const std::vector<Clause>& meant) {
    // Expects two readings that are known to differ. The variable counts come first, then the
    // first differing clause.
    if (readVars != meantVars)
        return std::to_string(readVars) + " variables instead of " + std::to_string(meantVars);
    const std::vector<Clause> a = normalised(read), b = normalised(meant);
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return "clause " + std::to_string(i) + " is (" + clauseText(read[i]) + "), expected (" +
                   clauseText(meant[i]) + ")";
    // Every clause that both sides have agrees, so one side has more clauses than the other.
    return std::to_string(a.size()) + " clauses instead of " + std::to_string(b.size());
}

const char* answerText(int exitCode) {
    return exitCode == 10 ? "satisfiable" : exitCode == 20 ? "unsatisfiable" : "no answer";
}

// Solves formula `index` of the run with `seed` every way and compares.
// Returns "" when everything agrees, otherwise what went wrong.
std::string runCase(std::uint64_t seed, std::uint64_t index) {
    // The generator depends on seed and index alone, so one formula can be rebuilt without running
    // those before it. The formula, the choice of quirks and the quirks themselves draw from this
    // one stream in that order.
    Rng rng(formulaSeed(seed, index));
    const Formula formula = generate(rng);
    // Restart settings rotate with the index and take nothing from the random stream.
    const RestartChoice& restart = restartChoices()[index % restartChoices().size()];
    const bool quirky = rng.chance(70);
    // The quirky writer reports what a reader should declare and keep. In plain DIMACS that is the
    // formula itself.
    const DimacsText dimacs =
        quirky ? toQuirkyDimacs(formula, rng)
               : DimacsText{toDimacs(formula), formula.varCount, formula.clauses};
    TempFile input(dimacs.text);

    // Problems are collected and the run goes on, so one report shows every side that disagrees.
    std::vector<std::string> problems;
    auto problem = [&](const std::string& text) { problems.push_back(text); };

    // The independent reading is the yardstick for the reader below; it must
    // see exactly what the writer meant.
    const ParsedDimacs parsed = parseDimacs(dimacs.text);
    if (!parsed.valid || !parsed.complete || parsed.varCount != dimacs.declaredVars ||
        normalised(parsed.clauses) != normalised(dimacs.kept))
        problem("test support: the independent reading disagrees with the writer");

    const LibraryRun library =
        solveWithLibrary(input.path(), restart.unit, restart.factor, kCpuSeconds);
    // At most one complaint about the reader: no formula handed over, other clauses, or the right
    // clauses with their literals in another order than the independent reading.
    if (!library.readerDone) {
        problem("the reader did not hand over the formula: " + library.describe());
    } else if (library.varCount != dimacs.declaredVars ||
               normalised(library.kept) != normalised(dimacs.kept)) {
        problem("the reader kept other clauses than the file holds: " +
                firstDifference(library.varCount, library.kept, dimacs.declaredVars, dimacs.kept));
    } else if (library.kept != parsed.clauses) {
        problem("the reader kept the clauses, but not in the documented literal order");
    }
    // If the reader failed, the clauses the writer meant stand in, so that minisat and the binary
    // still have something to be checked against.
    const std::vector<Clause>& kept = library.readerDone ? library.kept : dimacs.kept;

    // minisat gets exactly the clauses brelmox's reader kept, as plain DIMACS.
    Formula keptFormula;
    keptFormula.varCount = library.readerDone ? library.varCount : dimacs.declaredVars;
    keptFormula.clauses = kept;
    TempFile reference(toDimacs(keptFormula), "kept.cnf");
    const ReferenceRun minisat = runMinisat(reference.path(), kCpuSeconds);
    if (minisat.exitCode != 10 && minisat.exitCode != 20)
        problem("minisat gave no answer (exit code " + std::to_string(minisat.exitCode) +
                "): " + minisat.log);
    else if (minisat.exitCode == 10 && !checkModelLiterals(kept, minisat.model).empty())
        problem("minisat's model fails: " + checkModelLiterals(kept, minisat.model));

    // 0 means no answer from the library and switches off the comparison with the binary's answer
    // further down.
    int libraryAnswer = 0;
    if (library.outcome == LibraryRun::kSat || library.outcome == LibraryRun::kUnsat) {
        libraryAnswer = library.outcome == LibraryRun::kSat ? 10 : 20;
        if (libraryAnswer == 10) {
            // The model is checked first against the clauses that were meant. Had the reader lost
            // a clause, a model could satisfy everything it kept and still be wrong for the file.
            std::string fault = checkModel(dimacs.kept, library.values);
            if (fault.empty()) fault = checkModel(kept, library.values);
            if (!fault.empty()) problem("the library's model is wrong: " + fault);
        }
        // Without an answer from minisat there is nothing to compare, and that problem has already
        // been recorded.
        if (minisat.exitCode == 10 || minisat.exitCode == 20) {
            if (libraryAnswer != minisat.exitCode)
                problem(std::string("the library answers ") + answerText(libraryAnswer) +
                        ", minisat " + answerText(minisat.exitCode));
        }
    } else {
        problem("the library run: " + library.describe());
    }

    // The binary, unless the library already ran out of time on this formula.
    if (!library.outOfTime) {
        std::vector<std::string> args = {input.path()};
        args.insert(args.end(), restart.args.begin(), restart.args.end());
        const RunResult run = runBrelmox(args);
        // The quirks of the text include some that deserve a warning.
        ExpectedRun expected{input.path(), restart.args, keptFormula.varCount, kept, true};
        // Checks the form of the binary's run against the kept clauses. Its answer is compared
        // separately, with the library's.
        const std::string shape = checkRunOutput(run, expected);
        if (!shape.empty()) problem("the binary's run: " + shape);
        if ((run.exitCode == 10 || run.exitCode == 20) && libraryAnswer != 0 &&
            run.exitCode != libraryAnswer)
            problem(std::string("the binary answers ") + answerText(run.exitCode) +
                    ", the library " + answerText(libraryAnswer));
    }

    if (problems.empty()) return "";
    const std::string name = "diff-seed" + std::to_string(seed) + "-index" + std::to_string(index);
    std::string report = "formula " + std::to_string(index) + " of seed " + std::to_string(seed) +
                         ": " + formula.name + (quirky ? ", quirky DIMACS" : ", plain DIMACS") +
                         ", restart arguments " + argsText(restart.args) + "\n";
    for (const std::string& text : problems) report += "  - " + text + "\n";
    // Stored before the report goes on because both the "kept as" line and the shrink command name
    // this path.
    const std::string keptPath = keepFailingFile(name + "-kept.cnf", toDimacs(keptFormula));
    report += "  kept as " + keepFailingFile(name + ".cnf", dimacs.text) +
              " (clauses as read: " + keptPath + ")\n";
    // The filter names the shard that owns the index: formula 37 belongs to shard 37 % 16 = 5. The
    // pattern ends with the number, so shard1 does not also select shard11.
    report += "  replay: BRELMOX_DIFF_SEED=" + std::to_string(seed) +
              " BRELMOX_DIFF_INDEX=" + std::to_string(index) +
              " differential_test --gtest_filter='*shard" + std::to_string(index % kShards) + "'\n";
    report += "  shrink: tests/tools/shrink_formula.py " + keptPath +
              " -o small.cnf --differential " + BRELMOX_BINARY;
    for (const std::string& word : restart.args) report += " " + word;
    return report;
}

class Differential : public ::testing::TestWithParam<int> {};

TEST_P(Differential, AgreesWithMinisat) {
    if (minisatPath().empty()) GTEST_SKIP() << notInstalled("minisat", "minisat");
    const int shard = GetParam();
    const unsigned long long count = envNumber("BRELMOX_DIFF_COUNT", kDefaultCount);
    const unsigned long long seed = envNumber("BRELMOX_DIFF_SEED", kDefaultSeed);
    bool onlyOne = false;
    const unsigned long long only = envNumber("BRELMOX_DIFF_INDEX", 0, &onlyOne);

    int failures = 0;
    // Shard 5 runs formulas 5, 21, 37 and so on, so the shards share no formula. When an index is
    // given, it sets the bound in place of the count, and a formula beyond the count can be
    // replayed.
    for (unsigned long long index = unsigned(shard); index < (onlyOne ? only + 1 : count);
         index += kShards) {
        // In a replay, the shards that do not own the index skip everything and pass.
        if (onlyOne && index != only) continue;
        std::string failure = runCase(seed, index);
        if (failure.empty()) continue;
        ADD_FAILURE() << failure;
        // After five failures the shard gives up, and the extra failure records that the rest was
        // not tried.
        if (++failures == 5) {
            ADD_FAILURE() << "further formulas of this shard not tried";
            break;
        }
    }
}

// One instance per shard, named by its number to match the filter in the replay line.
INSTANTIATE_TEST_SUITE_P(Formulas, Differential, ::testing::Range(0, kShards),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "shard" + std::to_string(info.param);
                         });

}  // namespace
