#pragma once

// Proofs from outside the solver under test: the cadical program writes DRAT
// proofs (with deletions) that are known-good inputs for the tests' checker.

#include <string>

// Path of the cadical program, or "" when it is not installed.
std::string cadicalPath();

// Runs cadical on `cnfPath`, writing its proof to `proofPath` (binary DRAT
// unless `text`); returns its exit code (20 for unsatisfiable).
int runCadicalWithProof(const std::string& cnfPath, const std::string& proofPath, bool text);
