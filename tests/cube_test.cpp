// The look-ahead cuber on a table of small formulas, judged by minisat: the
// cubes cover the formula (the formula with every cube negated is
// unsatisfiable), and every cube counted as refuted is refuted by the
// formula.  Then the brelmox-cube program: its iCNF output, exit codes and
// misuse.

#include <brelmox/Cuber.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Formula.h"
#include "support/Run.h"

namespace {

// Limit handed to runMinisat for each reference run. A run that ends without an answer fails the
// check in minisatAnswer and is not taken for satisfiable or unsatisfiable.
constexpr unsigned kMinisatSeconds = 60;

// One row of the table. The formula is built when make is called, so listing the rows to count or
// name them generates no formula.
struct CubeCase {
    std::string name;
    std::function<Formula()> make;
};

// Both arguments are copies owned by this function, so the clauses of more can be moved out while
// the caller's formula stays as it was for the next depth.
Formula withClauses(Formula formula, std::vector<Clause> more) {
    for (Clause& clause : more) formula.clauses.push_back(std::move(clause));
    return formula;
}

// Unit propagation alone refutes this: 1 forces 2, 2 forces 3, and then the last clause, not 3 or
// not 1, has no true literal left. The program test relies on this needing no look-ahead.
Formula refutedByUnits() {
    Formula f;
    f.varCount = 3;
    f.clauses = {{1}, {-1, 2}, {-2, 3}, {-3, -1}};
    return f;
}

// A clause without literals cannot be satisfied, so the formula is unsatisfiable although its
// other clause is easy to satisfy.
Formula withEmptyClause() {
    Formula f;
    f.varCount = 2;
    f.clauses = {{1, 2}, {}};
    return f;
}

// The test parameter is an index into this list, and the list is rebuilt on each call. Each random
// row therefore seeds its own generator inside the lambda, so that repeated calls give the same
// formula.
std::vector<CubeCase> cubeCases() {
    return {
        {"pigeonhole_6_5", [] { return pigeonhole(6, 5); }},
        {"pigeonhole_5_5", [] { return pigeonhole(5, 5); }},
        {"random3sat_sat",
         [] {
             Rng rng(11);
             return randomKSat(rng, 60, 200, 3);
         }},
        {"random3sat_threshold",
         [] {
             Rng rng(12);
             return randomKSat(rng, 70, 300, 3);
         }},
        {"random3sat_over",
         [] {
             Rng rng(13);
             return randomKSat(rng, 50, 300, 3);
         }},
        {"mixed_lengths",
         [] {
             Rng rng(14);
             return randomMixedLengths(rng, 80, 260, 6);
         }},
        {"implication_chains",
         [] {
             Rng rng(15);
             return implicationChains(rng, 100, 180, 3, 20);
         }},
        {"parity_unsat",
         [] {
             Rng rng(16);
             return parityChains(rng, 14, 2, false, true);
         }},
        {"parity_sat",
         [] {
             Rng rng(17);
             return parityChains(rng, 14, 2, true, true);
         }},
        {"colouring",
         [] {
             Rng rng(18);
             return graphColouring(rng, 25, 70, 3, true);
         }},
        {"refuted_by_units", refutedByUnits},
        {"empty_clause", withEmptyClause},
    };
}

// minisat's exit code (10 or 20) for `formula`; fails the test otherwise.
int minisatAnswer(const Formula& formula) {
    TempFile file(toDimacs(formula));
    const ReferenceRun run = runMinisat(file.path(), kMinisatSeconds);
    // EXPECT lets the function go on, so the caller still receives the odd exit code. Callers that
    // compare the result with 20 then fail as well.
    EXPECT_TRUE(run.exitCode == 10 || run.exitCode == 20) << run.log;
    // A model exists only for a satisfiable answer. It is checked against the clauses, so a wrong
    // answer of 10 from the reference is noticed too.
    if (run.exitCode == 10) {
        EXPECT_EQ(checkModelLiterals(formula.clauses, run.model), "");
    }
    return run.exitCode;
}

// The formula and "at least one of `cubes` holds", with one selector
// variable per cube: unsatisfiable exactly when the formula refutes every
// cube, so one run of minisat judges them all.
Formula withSomeCube(const Formula& formula, const std::vector<Clause>& cubes) {
    // For 3 variables and the cubes (1 -2) and (3), the selectors are 4 and 5 and the added
    // clauses are (-4 1), (-4 -2), (-5 3) and (4 5). An empty cube adds no implication, so its
    // selector is free and the result is satisfiable exactly when the formula is.
    Formula f = formula;
    Clause someSelector;
    for (const Clause& cube : cubes) {
        const int selector = ++f.varCount;
        someSelector.push_back(selector);
        for (int lit : cube) f.clauses.push_back({-selector, lit});
    }
    // With no cubes this would be an empty clause and the answer would be unsatisfiable whatever
    // the formula says, which is why the caller asks only when there are refuted cubes.
    f.clauses.push_back(someSelector);
    return f;
}

class CubeTable : public ::testing::TestWithParam<int> {};

// One setting of the cuber to try on every formula of the table. Depth 0 leaves room for the empty
// cube alone.
struct Depth {
    int depth;
    int easyVariables;
    bool preferred;  // candidates from every third variable only
};

TEST_P(CubeTable, CubesCoverTheFormulaAndRefutedCubesAreRefuted) {
    if (minisatPath().empty()) GTEST_SKIP() << "minisat is not installed";
    const CubeCase item = cubeCases()[size_t(GetParam())];
    const Formula formula = item.make();
    // The formula's own answer is found once. It does not depend on the cuber's settings and
    // serves all depths below.
    const int answer = minisatAnswer(formula);
    for (Depth d : {Depth{0, 0, false}, Depth{3, 0, false}, Depth{6, 0, false}, Depth{6, 20, false},
                    Depth{5, 0, true}}) {
        SCOPED_TRACE(item.name + " at depth " + std::to_string(d.depth) + ", easy " +
                     std::to_string(d.easyVariables) + (d.preferred ? ", preferred" : ""));
        brelmox::CubeSettings settings;
        settings.depth = d.depth;
        settings.easyVariables = d.easyVariables;
        if (d.preferred) {
            // Takes variables 1, 4, 7 and so on, all within the formula's range.
            for (int v = 1; v <= formula.varCount; v += 3) settings.preferredVariables.push_back(v);
        }
        const brelmox::Cubes cubes =
            brelmox::cubeClauses(formula.varCount, formula.clauses, settings);
        EXPECT_EQ(cubes.variables, formula.varCount);

        // Open and refuted cubes obey the same rules: at most depth literals, each naming a
        // variable of the formula, and no variable twice in either sign.
        for (const auto* list : {&cubes.cubes, &cubes.refuted}) {
            for (const Clause& cube : *list) {
                EXPECT_LE(int(cube.size()), d.depth) << clauseText(cube);
                std::set<int> variables;
                for (int lit : cube) {
                    EXPECT_TRUE(lit != 0 && std::abs(lit) <= formula.varCount) << lit;
                    EXPECT_TRUE(variables.insert(std::abs(lit)).second) << clauseText(cube);
                }
            }
        }
        // Coverage: no assignment satisfies the formula outside every cube.
        std::vector<Clause> negations;
        // The negation of a cube is one clause: (1 -2) becomes (-1 2). An empty cube becomes the
        // empty clause and covers everything by itself. With no open cubes nothing is added, so
        // the formula itself has to be unsatisfiable.
        for (const Clause& cube : cubes.cubes) {
            Clause negation;
            for (int lit : cube) negation.push_back(-lit);
            negations.push_back(negation);
        }
        EXPECT_EQ(minisatAnswer(withClauses(formula, negations)), 20);
        if (!cubes.refuted.empty()) {
            EXPECT_EQ(minisatAnswer(withSomeCube(formula, cubes.refuted)), 20);
        }
        // A satisfying assignment must lie in some cube, so a satisfiable formula has to keep at
        // least one cube open.
        if (answer == 10) {
            EXPECT_FALSE(cubes.allRefuted());
        }
    }
}

// The range is taken from the table, so a new row is tested without a change here. Row names
// become test names, which GoogleTest requires to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Formulas, CubeTable, ::testing::Range(0, int(cubeCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return cubeCases()[size_t(info.param)].name;
                         });

TEST(Cuber, SplitsAnUnsatisfiableFormulaToTheDepthAndRefutesCubesOnTheWay) {
    // Pigeonhole formulas propagate little: the tree is full to the depth
    // unless a branch is refuted, and each branch leaves fewer holes.
    brelmox::CubeSettings settings;
    settings.depth = 4;
    settings.easyVariables = 0;
    const Formula formula = pigeonhole(6, 5);
    const brelmox::Cubes cubes = brelmox::cubeClauses(formula.varCount, formula.clauses, settings);
    EXPECT_GT(cubes.cubes.size(), 1u);
    EXPECT_GT(cubes.lookAheads, 0);
    size_t leaves = 0;
    // A cube of 4 literals counts 1, and one that stopped at 2 literals counts 4, for the four
    // leaves below it. The unsigned subtraction needs cubes no longer than the depth of 4.
    for (const Clause& cube : cubes.cubes) leaves += size_t(1) << (4 - cube.size());
    for (const Clause& cube : cubes.refuted) leaves += size_t(1) << (4 - cube.size());
    // The leaves of a binary tree, each weighed by the subtree it stands
    // for, fill the whole tree of depth 4.
    EXPECT_EQ(leaves, 16u);
}

TEST(Cuber, SplitsOnThePreferredVariablesWhileOneIsFreeThenOnItsOwnChoice) {
    brelmox::CubeSettings settings;
    settings.depth = 4;
    settings.easyVariables = 0;
    // Out of range and negative entries are no variables: ignored.
    settings.preferredVariables = {0, -3, 99999, 17, 8};
    const Formula formula = pigeonhole(6, 5);
    const brelmox::Cubes cubes = brelmox::cubeClauses(formula.varCount, formula.clauses, settings);
    bool ownChoice = false;
    for (const auto* list : {&cubes.cubes, &cubes.refuted}) {
        for (const Clause& cube : *list) {
            // Stops before cube[0] is read from an empty cube, which would mean that no split took
            // place.
            ASSERT_FALSE(cube.empty());
            const int first = std::abs(cube[0]);
            EXPECT_TRUE(first == 8 || first == 17) << clauseText(cube);
            // A hole denied to one pigeon implies nothing here: the other
            // preferred variable is still free, and it comes next.
            if (cube[0] < 0 && cube.size() > 1) {
                // The sum less the first variable is the other one: 25 - 8 is 17, and 25 - 17 is
                // 8.
                EXPECT_EQ(std::abs(cube[1]), 8 + 17 - first) << clauseText(cube);
            }
            for (int lit : cube) ownChoice |= std::abs(lit) != 8 && std::abs(lit) != 17;
        }
    }
    EXPECT_TRUE(ownChoice);  // past them, the cuber's own candidates
}

TEST(Cuber, AnEasyFormulaIsOneEmptyCube) {
    const Formula formula = pigeonhole(3, 3);  // 9 variables
    const brelmox::Cubes cubes = brelmox::cubeClauses(formula.varCount, formula.clauses);
    // With the default settings 9 variables are not worth a split. Tests that need a tree set
    // easyVariables to 0 for that reason.
    ASSERT_EQ(cubes.cubes.size(), 1u);
    EXPECT_TRUE(cubes.cubes[0].empty());
    EXPECT_TRUE(cubes.refuted.empty());
}

TEST(Cuber, KeepsTheClausesAsTheReaderKeepsThem) {
    const brelmox::Cubes cubes =
        brelmox::cubeClauses(3, {{1, 1, -2}, {2, -2, 3}, {-3}, {}}, brelmox::CubeSettings());
    // The repeated 1 is merged, the clause holding both 2 and -2 is dropped as true in every
    // assignment, and the empty clause stays and refutes everything.
    const std::vector<Clause> expected = {{1, -2}, {-3}, {}};
    EXPECT_EQ(cubes.clauses, expected);
    EXPECT_TRUE(cubes.allRefuted());
    // Literal 3 exceeds the declared 2 variables. Both this and a file that cannot be opened are
    // reported as ReadError.
    EXPECT_THROW(brelmox::cubeClauses(2, {{1, 3}}), brelmox::ReadError);
    EXPECT_THROW(brelmox::cubeFile("/nonexistent/formula.cnf"), brelmox::ReadError);
}

TEST(Cuber, IcnfTextHoldsTheClausesThenTheCubes) {
    brelmox::Cubes cubes;
    cubes.variables = 3;
    cubes.clauses = {{1, -2}, {3}};
    cubes.cubes = {{1, 2}, {}, {-1}};
    // Cubes keep their order, and the empty one is written as a bare "a 0".
    EXPECT_EQ(brelmox::icnfText(cubes), "p inccnf\n1 -2 0\n3 0\na 1 2 0\na 0\na -1 0\n");
}

// ---- The program

std::string cubeProgram() {
    return BRELMOX_CUBE_BINARY;
}

// The clauses and cubes of iCNF text; fails the test on lines of any other kind.
void parseIcnf(const std::string& text, std::vector<Clause>& clauses, std::vector<Clause>& cubes) {
    const std::vector<std::string> lines = splitLines(text);
    // A failed ASSERT returns from this function alone, and GoogleTest allows it only in functions
    // returning void, so the results go out through the reference parameters.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "p inccnf");
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        // The prefix "a " marks a cube, and its two characters are skipped so that the numbers can
        // be read the same way for both kinds of line.
        const bool cube = lines[i].rfind("a ", 0) == 0;
        if (cube) words.ignore(2);
        Clause lits;
        int lit = 0;
        while (words >> lit && lit != 0) lits.push_back(lit);
        EXPECT_EQ(lit, 0) << "line without its 0: " << lines[i];
        (cube ? cubes : clauses).push_back(lits);
    }
}

TEST(CubeProgram, WritesTheLibrarysCubesAsIcnf) {
    const Formula formula = pigeonhole(6, 5);
    TempFile file(toDimacs(formula));
    const RunResult run = runProgram(cubeProgram(), {"--depth", "3", file.path()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<Clause> clauses, cubes;
    parseIcnf(run.out, clauses, cubes);
    brelmox::CubeSettings settings;
    settings.depth = 3;
    // The library reads the same file with the same depth and otherwise default settings, so this
    // also holds the program's defaults to the library's.
    const brelmox::Cubes expected = brelmox::cubeFile(file.path(), settings);
    EXPECT_EQ(clauses, formula.clauses);
    EXPECT_EQ(cubes, expected.cubes);
    // The summary is the whole of standard error, while standard output holds nothing but iCNF.
    EXPECT_EQ(run.err, "c " + std::to_string(expected.cubes.size()) + " cubes, " +
                           std::to_string(expected.refuted.size()) + " refuted, " +
                           std::to_string(expected.lookAheads) + " look-aheads\n");
}

TEST(CubeProgram, ExitsWith20WhenEveryCubeIsRefuted) {
    TempFile file(toDimacs(refutedByUnits()));
    const RunResult run = runProgram(cubeProgram(), {file.path()});
    EXPECT_EQ(run.exitCode, 20);
    std::vector<Clause> clauses, cubes;
    parseIcnf(run.out, clauses, cubes);
    EXPECT_TRUE(cubes.empty());
    // The one refuted cube is the empty cube: propagation fails before any split.
    EXPECT_EQ(run.err, "c 0 cubes, 1 refuted, 0 look-aheads\n");
}

TEST(CubeProgram, MisuseAndUnreadableInputExitWith1) {
    // A readable formula, so that in the rows naming it the arguments alone are at fault.
    TempFile file(toDimacs(pigeonhole(3, 2)));
    const std::vector<std::vector<std::string>> misuses = {
        {},
        {"--depth"},
        {"--depth", "x", file.path()},
        {"--depth", "-1", file.path()},
        {"--candidates", "0", file.path()},
        {"--frobnicate", file.path()},
        {file.path(), file.path()},
        {"/nonexistent/formula.cnf"},
    };
    for (const auto& args : misuses) {
        const RunResult run = runProgram(cubeProgram(), args);
        EXPECT_EQ(run.exitCode, 1) << ::testing::PrintToString(args);
        // Failure leaves standard output empty and puts a message on standard error. Asking for
        // help is no misuse: its text goes to standard output with exit code 0.
        EXPECT_EQ(run.out, "") << ::testing::PrintToString(args);
        EXPECT_NE(run.err, "") << ::testing::PrintToString(args);
    }
    const RunResult help = runProgram(cubeProgram(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: brelmox-cube", 0), 0u) << help.out;
}

}  // namespace
