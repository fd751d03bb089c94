#pragma once

// A DRAT proof checker of the tests' own, sharing no code with the solver:
// the formula comes from the reference reader (parseDimacs), and unit
// propagation is its own two-watched-literal scheme.  A lemma must be a
// reverse-unit-propagation consequence of the formula and the lemmas before
// it (RUP), or else a resolution asymmetric tautology on its first literal
// (RAT); the proof must add the empty clause.
//
// Two ways to check (DratMode):
// - Backward (the default) runs the proof forward without checking, then
//   walks back from the empty clause and checks only the lemmas that a later
//   check, or the refutation itself, used.  A lemma the refutation never
//   needs is not checked, so a wrong one there does not fail the proof: the
//   checked lemmas (DratResult::core) alone refute the formula.  A proof that
//   adds no empty clause (and has no goal) is checked forward, so that the
//   report names its first failing lemma.  Its unit propagation is "core
//   first": clauses already marked as used go before the others.
// - Forward checks every lemma in order and stops at the first that fails.
// Both see the same database at each lemma, so a lemma that backward
// checking rejects is one that forward checking rejects too, and a proof
// that forward checking accepts backward checking accepts.
//
// A refutation under assumptions ends without the empty clause.  Its goal is
// the clause of the failed assumptions negated: it must follow from the
// formula and all lemmas by unit propagation when the proof ends (or the
// proof adds the empty clause).  RAT lemmas only preserve satisfiability, so
// with a goal their pivot must be a variable the goal does not name: the
// assumptions may then still be made true in a model of the lemmas.

#include <cstddef>
#include <string>
#include <vector>

#include "support/Formula.h"

enum class DratFormat { Text, Binary, Detect };
enum class DratMode { Backward, Forward };

struct DratResult {
    bool valid = false;
    // Position of the first lemma that fails (1-based, counting additions
    // only), or the count of additions + 1 when the proof ends without the
    // empty clause; 0 when valid or when the proof could not be read before
    // its first lemma.
    std::size_t failedLemma = 0;
    std::size_t failedLine = 0;    // text proofs: line of the failing step (1-based)
    std::size_t failedOffset = 0;  // binary proofs: byte offset of the failing step
    std::string message;           // what went wrong, "" when valid

    std::size_t lemmas = 0;            // additions read, up to the empty clause
    std::size_t checkedLemmas = 0;     // of which were checked (all, forward)
    std::size_t ratLemmas = 0;         // of which needed the RAT check
    std::size_t deletions = 0;         // deletions applied
    std::size_t ignoredDeletions = 0;  // of clauses unit under the root assignment
    std::size_t missingDeletions = 0;  // of clauses not in the database
    // Backward checking of a valid proof: the positions (as failedLemma
    // counts them, ascending) of the lemmas checked, the empty clause aside.
    std::vector<std::size_t> core;

    std::string describe() const;
};

// The lemmas and deletions of a proof, as parsed.
struct DratStep {
    bool deletion = false;
    Clause lits;
    std::size_t line = 0;    // text: 1-based line of the step
    std::size_t offset = 0;  // binary: offset of the step's 'a' or 'd' byte
};
struct ParsedDrat {
    std::vector<DratStep> steps;
    bool binary = false;
    std::string error;  // "" when the whole input was read
    std::size_t errorLine = 0;
    std::size_t errorOffset = 0;
};

// Binary when one of the first bytes is neither printable text nor white
// space (the test common checkers use).
bool looksBinary(const std::string& proof);
ParsedDrat parseDrat(const std::string& proof, DratFormat format = DratFormat::Detect);

// The binary DRAT bytes of `steps` ('a'/'d', literals 7 bits at a time, 0).
std::string encodeBinaryDrat(const std::vector<DratStep>& steps);
std::string encodeTextDrat(const std::vector<DratStep>& steps);

// `goal`, when given, is the clause the proof must imply at its end (see
// above); nullptr asks for the empty clause.
DratResult checkDrat(int varCount, const std::vector<Clause>& formula, const std::string& proof,
                     DratFormat format = DratFormat::Detect, const Clause* goal = nullptr,
                     DratMode mode = DratMode::Backward);
DratResult checkDratSteps(int varCount, const std::vector<Clause>& formula, const ParsedDrat& proof,
                          const Clause* goal = nullptr, DratMode mode = DratMode::Backward);

// Reads both files (the formula with parseDimacs) and checks.
DratResult checkDratFiles(const std::string& cnfPath, const std::string& proofPath,
                          DratFormat format = DratFormat::Detect, const Clause* goal = nullptr,
                          DratMode mode = DratMode::Backward);

// The goal of a refutation under assumptions: each failed assumption negated.
Clause goalOfFailedAssumptions(const std::vector<int>& failed);
