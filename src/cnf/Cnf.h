#pragma once

// A propositional formula in conjunctive normal form, read from a DIMACS CNF
// file into plain clause arrays.  Duplicate literals are removed and
// tautologies dropped while reading; every kept clause ends with a 0.
class Cnf {
  public:
    int varCount = 0;                   // first number of the header
    unsigned clauseCount = 0;           // clauses kept (never more than declared)
    int** clauses = nullptr;            // clauses[i]: literals of clause i, then 0
    int literalCount = 0;               // sum of all kept clause lengths
    unsigned* clauseLengths = nullptr;  // literals of clause i, 0 not counted
    bool stopped = false;               // a stop signal cut reading short

    // Reads the file at `path`.  Returns only with a usable formula: an
    // unreadable file or invalid input ends the process with a message on
    // standard error and exit code 0.
    explicit Cnf(const char* path);
    ~Cnf();

    Cnf(const Cnf&) = delete;
    Cnf& operator=(const Cnf&) = delete;
};
