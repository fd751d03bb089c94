#pragma once

// Certificates: proofs from outside the solver under test (the cadical
// program writes DRAT proofs, with deletions, that are known-good inputs for
// the tests' checker), and the checks of the brelmox program's model lines.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Path of the cadical program, or "" when it is not installed.
std::string cadicalPath();

// Runs cadical on `cnfPath`, writing its proof to `proofPath` (binary DRAT
// unless `text`); returns its exit code (20 for unsatisfiable).
int runCadicalWithProof(const std::string& cnfPath, const std::string& proofPath, bool text);

// ---- Checks of the brelmox program's certificates

// Reads the "v" lines of a run's standard output: they must directly follow
// "s SATISFIABLE" and end the output, each begin with "v ", be at most 80
// characters long, and together hold every variable 1..varCount once,
// followed by a single 0 at the end of the last line.  Returns "" and fills
// `values` (index v: 1 true, 0 false) or describes the first fault.
std::string readModelLines(const std::string& out, int varCount, std::vector<std::uint8_t>& values);

// The statistics lines of tests/golden/statistics.tsv and
// statistics-modern.tsv by "source/name/args" (source "quick" or
// "generated", args "", "100 1.5" or "--search=modern").
const std::map<std::string, std::string>& goldenStatistics();

// The statistics part of a run's output ("D decisions, C conflicts, R
// restarts"), "" when there is no statistics line.
std::string statisticsOf(const std::string& out);

// The output without its "c solved in" line, for comparing runs.
std::string withoutTimeLine(const std::string& out);
