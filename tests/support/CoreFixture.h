#pragma once

// Helpers of the clause-database tests: building a CnfManager from DIMACS
// text through the real reader and constructor, and reading its state back
// (assignment stack, literal lists, per-literal arrays, variable order).

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/CnfManager.h"
#include "support/Dimacs.h"

// The tests reach below the facade into the library's own classes.
using namespace brelmox;

// Reads the DIMACS file at `path` and builds a CnfManager from it; the Cnf is
// destroyed before this returns.
std::unique_ptr<CnfManager> buildManagerFromFile(const std::string& path);

// Same, from DIMACS text written to a temporary file.
std::unique_ptr<CnfManager> buildManager(const std::string& text);
std::unique_ptr<CnfManager> buildManager(int varCount,
                                         const std::vector<std::vector<int>>& clauses);

// A test program that uses these helpers fails, instead of passing
// silently, when the process exits in the middle of a test.  A death test
// calls this in its statement to let the process end there.
void allowExitInThisProcess();

// For death tests: allows the exit, flushes what is pending on standard
// output and sends what follows to standard error, so that the death-test
// regex sees it.
void redirectStdoutToStderr();

// The slot of the assignment stack that holds the sentinel 0.
int* stackBottom(const CnfManager& m);
// The literals on the assignment stack above the sentinel, bottom first.
std::vector<int> stackLiterals(const CnfManager& m);
// Index of the slot that `stackTop` points at (1 for an empty stack).
std::ptrdiff_t stackTopSlot(const CnfManager& m);

// The literals of a 0-terminated list, without the 0.
std::vector<int> literals(const int* list);

// Start of the k-th clause (0-based) of three or more literals of the input,
// in the first pool block.
int* inputClause(const CnfManager& m, std::size_t k);

int* implicationArray(const CnfManager& m, int lit);
std::vector<int*>& watchList(CnfManager& m, int lit);
unsigned& scoreOf(CnfManager& m, int lit);
bool isMarked(const CnfManager& m, unsigned var);
// True when no variable carries the mark of conflict analysis.
bool noMarks(const CnfManager& m);

// Opens the next decision level and asserts `lit` as its decision.
bool decide(CnfManager& m, int lit);

// Puts `order` into varOrder[0..] and fills varPosition to match; every
// other variable gets position 0.
void setOrder(CnfManager& m, const std::vector<unsigned>& order);
std::vector<unsigned> orderPrefix(const CnfManager& m, std::size_t size);
// varPosition[varOrder[j]] == j for every j below `size`.
bool positionsConsistent(const CnfManager& m, std::size_t size);
// Sets both scores of `var` so that its total is `total`.
void setTotal(CnfManager& m, unsigned var, unsigned total);

// True when every clause has a literal made true by the current assignment.
bool satisfiesAll(const CnfManager& m, const std::vector<std::vector<int>>& clauses);
