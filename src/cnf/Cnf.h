#pragma once

#include <brelmox/Errors.h>
#include <brelmox/ReadWarning.h>

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <vector>

namespace brelmox {

// The memory of a formula's clause arrays: large blocks from malloc, each
// clause array a run of ints inside one of them.  A clause costs its
// literals and its 0 and nothing for the allocator, so that millions of
// short or empty clauses take no more than their ints.
class ClauseStorage {
  public:
    ClauseStorage() = default;
    ~ClauseStorage();

    ClauseStorage(const ClauseStorage&) = delete;
    ClauseStorage& operator=(const ClauseStorage&) = delete;

    // Room for `count` (> 0) ints, valid until the storage is destroyed.
    // Throws OutOfMemory.
    int* allocate(std::size_t count);

    // Ints handed out by allocate(), and ints held in blocks.
    std::size_t used() const { return used_; }
    std::size_t reserved() const { return reserved_; }

    // True when [begin, begin + count) lies inside one run handed out.
    bool holds(const int* begin, std::size_t count) const;

  private:
    struct Block {
        int* data;
        std::size_t size;  // ints allocated
        std::size_t used;  // ints handed out, from the start
    };
    Block& newBlock(std::size_t size);

    std::vector<Block> blocks_;
    std::size_t current_ = 0;  // index of the block short runs come from
    std::size_t used_ = 0;
    std::size_t reserved_ = 0;
};

// A propositional formula in conjunctive normal form, held as plain clause
// arrays, read from a DIMACS CNF file or built from clauses in memory.
// Duplicate literals are removed and tautologies dropped; every kept clause
// ends with a 0, and its array holds exactly its literals and that 0.
class Cnf {
  public:
    int varCount = 0;                   // first number of the header
    unsigned clauseCount = 0;           // clauses kept (never more than declared)
    int** clauses = nullptr;            // clauses[i]: literals of clause i, then 0
    int literalCount = 0;               // sum of all kept clause lengths
    unsigned* clauseLengths = nullptr;  // literals of clause i, 0 not counted
    bool stopped = false;               // an interrupt cut reading short
    std::vector<ReadWarning> warnings;  // of the file reader, one per kind, in the order of kinds
    ClauseStorage storage;              // holds the clause arrays

    // Reads the file at `path`.  Throws ReadError for a file that cannot be
    // opened or read and for invalid input, OutOfMemory when memory runs
    // out; nothing is kept then.  When `interrupt` is given and becomes true
    // while the file is read (in any phase: looking for the header, reading
    // or skipping lines, decoding compressed data, waiting for input),
    // reading ends within the next chunk of text with `stopped` set.
    explicit Cnf(const char* path, const std::atomic<bool>* interrupt = nullptr);

    // Reads `stream` by the same rules, compressed data included; `name`
    // stands where the messages name the file ("Cannot open file: <name>"
    // for a stream that has already failed or fails at its first byte).
    // The stream is read ahead, so it may be left anywhere behind the
    // formula.
    Cnf(std::istream& stream, const char* name, const std::atomic<bool>* interrupt = nullptr);

    // Builds the formula over variables 1..varCount from `clauses`, each the
    // literals of one clause without a terminating 0 (an empty vector is the
    // empty clause).  The clauses are kept exactly as the file reader keeps
    // the same clauses written as DIMACS text: duplicates removed in the same
    // order, tautologies dropped and not counted.  Throws ReadError (line 0;
    // what() names the problem and the index of the clause, counted from 0
    // in the vector that was passed) for a negative varCount, a literal 0, a
    // literal whose variable exceeds varCount (INT_MIN included), or more
    // literals or clauses in total than the counts hold; OutOfMemory when
    // memory runs out.  Nothing is kept then.
    Cnf(int varCount, const std::vector<std::vector<int>>& clauses);

    ~Cnf();

    Cnf(const Cnf&) = delete;
    Cnf& operator=(const Cnf&) = delete;
};

}  // namespace brelmox
