#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// Input that cannot be made into a formula, found by the in-memory
// constructor of Cnf.  what() names the problem and the index of the clause
// (counted from 0 in the vector that was passed).
class CnfError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// Something in a file that the reader took in a way its writer may not have
// meant; reading went on by the usual rules.  One per kind and file: the
// first place it was met and how often.
struct ReadWarning {
    enum Kind {
        kNoHeader,             // no "p cnf" line, but lines that are no comments
        kClauseLost,           // a nonzero integer after the 0 that ends a clause
        kClauseBeforeHeader,   // a clause line before the header, ignored
        kClauseAfterTheCount,  // a clause behind the declared count, not read
    };
    Kind kind;
    long long line;  // the first line it was met on
    unsigned long long count;
};

// The warning as one line of text, without "Warning: " and without a line end.
std::string describe(const ReadWarning& warning);

// A propositional formula in conjunctive normal form, held as plain clause
// arrays, read from a DIMACS CNF file or built from clauses in memory.
// Duplicate literals are removed and tautologies dropped; every kept clause
// ends with a 0.
class Cnf {
  public:
    int varCount = 0;                   // first number of the header
    unsigned clauseCount = 0;           // clauses kept (never more than declared)
    int** clauses = nullptr;            // clauses[i]: literals of clause i, then 0
    int literalCount = 0;               // sum of all kept clause lengths
    unsigned* clauseLengths = nullptr;  // literals of clause i, 0 not counted
    bool stopped = false;               // a stop signal cut reading short
    std::vector<ReadWarning> warnings;  // of the file reader, in the order of their kinds

    // Reads the file at `path`.  Returns only with a usable formula: an
    // unreadable file or invalid input ends the process with a message on
    // standard error and exit code 0.
    explicit Cnf(const char* path);

    // Builds the formula over variables 1..varCount from `clauses`, each the
    // literals of one clause without a terminating 0 (an empty vector is the
    // empty clause).  The clauses are kept exactly as the file reader keeps
    // the same clauses written as DIMACS text: duplicates removed in the same
    // order, tautologies dropped and not counted.  Throws CnfError for a
    // negative varCount, a literal 0, a literal whose variable exceeds
    // varCount (INT_MIN included), or more literals or clauses in total than
    // the counts hold; nothing is kept then.  Running out of memory ends the
    // process as it does everywhere else in the solver.
    Cnf(int varCount, const std::vector<std::vector<int>>& clauses);

    ~Cnf();

    Cnf(const Cnf&) = delete;
    Cnf& operator=(const Cnf&) = delete;
};
