#pragma once

// Formulas for the end-to-end tests: seeded generators, DIMACS writing (clean
// and with the oddities real files have), an independent reading of DIMACS
// text, model checks, and runs of the solver (library and binary) and of the
// reference solver minisat.

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/Dimacs.h"
#include "support/Run.h"

using Clause = std::vector<int>;

struct Formula {
    int varCount = 0;
    std::vector<Clause> clauses;
    std::string name;  // family and parameters, for failure messages
};

// Seeded pseudo-random numbers.  The engine's output is fixed by the language
// standard; the draws below are written out so that a seed gives the same
// formulas on every platform (the standard distributions do not promise that).
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t next() { return engine_(); }
    // Uniform in [0, n) for n > 0, without modulo bias.
    std::uint64_t below(std::uint64_t n);
    // Uniform in [lo, hi], lo <= hi.
    int between(int lo, int hi) { return lo + int(below(std::uint64_t(hi - lo) + 1)); }
    // True with probability percent / 100.
    bool chance(unsigned percent) { return below(100) < percent; }
    template <typename T>
    void shuffle(std::vector<T>& items) {
        for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[below(i)]);
    }
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[below(items.size())];
    }

  private:
    std::mt19937_64 engine_;
};

// Seed of the index-th formula of a run with the given seed; formulas are
// independent of each other, so any one can be replayed alone.
std::uint64_t formulaSeed(std::uint64_t seed, std::uint64_t index);

// ---- Generators.  Clauses never hold a literal twice or a literal with its
// negation; the DIMACS writer adds such noise on purpose.

// `clauseCount` clauses of k distinct variables out of 1..varCount, random signs.
Formula randomKSat(Rng& rng, int varCount, int clauseCount, int k);
// Clause lengths drawn between 1 and maxLength, short clauses (units,
// binaries) well represented.
Formula randomMixedLengths(Rng& rng, int varCount, int clauseCount, int maxLength);
// Random k-SAT in which `pureCount` of the variables keep one sign in every
// clause they occur in, and a few further variables occur only in unit clauses.
Formula randomWithPureLiterals(Rng& rng, int varCount, int clauseCount, int k, int pureCount);
// Random binary clauses with unit clauses and a few longer clauses:
// propagation chains at the root and implication cycles.
Formula implicationChains(Rng& rng, int varCount, int binaryCount, int unitCount, int longCount);
// Every pigeon in a hole, no two pigeons in one hole; unsatisfiable exactly
// when pigeons > holes.
Formula pigeonhole(int pigeons, int holes);
// x1 ^ ... ^ xn = parity as a chain of three-variable XOR gates; with two
// chains over the same variables (the second one in shuffled order when
// `shuffled`), satisfiable exactly when both give the same parity.
Formula parityChains(Rng& rng, int n, int chains, bool satisfiable, bool shuffled);
// x1 ^ ... ^ xn = parity written out as the 2^(n-1) clauses of length n.
Formula parityDirect(Rng& rng, int n);
// A random graph with `edgeCount` distinct edges coloured with `colours`
// colours: at least one colour per vertex, optionally at most one, no edge
// with both ends in one colour.
Formula graphColouring(Rng& rng, int vertices, int edgeCount, int colours, bool atMostOne);

// ---- DIMACS text.

// Header with the exact counts, one clause per line (see dimacs()).
std::string toDimacs(const Formula& formula);

// DIMACS text of a formula with the oddities the solver's reader accepts:
// comment, blank and other non-clause lines, clause lines before the header,
// header spacing variants, clauses spanning lines, tabs, CR LF line ends,
// duplicate literals, tautologies, repeated clauses, a second clause after a
// clause's 0 on the same line (discarded), a '+' sign inside a clause, more
// variables declared than used, more clauses declared than given, text after
// the declared number of clauses.  `kept` lists the clauses a faithful reader
// keeps, in order (literal order within a clause may differ).
struct DimacsText {
    std::string text;
    int declaredVars = 0;
    std::vector<Clause> kept;
};
DimacsText toQuirkyDimacs(const Formula& formula, Rng& rng);

// Reading by the solver's rules, written independently of its reader (the
// reference reading of support/ReferenceReader.h): header search, a clause
// runs from a line beginning with '-' or a digit to its 0 (across line ends),
// the rest of that line is discarded, other lines are skipped, duplicates
// removed (a later copy is replaced by the clause's last literal),
// tautologies dropped and not counted, reading stops at the declared number
// of clauses.
struct ParsedDimacs {
    bool valid = false;    // false: a 'p' line that is not "p cnf <n> <m>"
    bool complete = true;  // false: input the reader rejects (a clause cut off, a bad token)
    int varCount = 0;
    unsigned declaredClauses = 0;
    std::vector<Clause> clauses;
};
ParsedDimacs parseDimacs(const std::string& text);

// The same clauses, each sorted; for comparisons that ignore literal order.
std::vector<Clause> normalised(const std::vector<Clause>& clauses);

// ---- Model checks.

// values[v] for v in 1..varCount: 0 false, 1 true, anything else unassigned
// (which makes neither literal true).  Returns "" when every clause has a
// true literal, otherwise a description of the first clause that has none.
std::string checkModel(const std::vector<Clause>& clauses, const std::vector<std::uint8_t>& values);

// The same for a list of true literals (the form minisat writes).
std::string checkModelLiterals(const std::vector<Clause>& clauses, const std::vector<int>& model);

std::string clauseText(const Clause& clause);

// ---- Restart arguments of the binary and what they mean.

struct RestartChoice {
    std::vector<std::string> args;  // words after the file name
    unsigned unit;                  // as the driver passes them on
    float factor;
};
// none, "0", "1", "100 1.5", "100 0.5", "100 0", "10 1.0", "7 -1".
const std::vector<RestartChoice>& restartChoices();
std::string argsText(const std::vector<std::string>& args);

// ---- Solving through the library, in a thread of the test.

struct LibraryRun {
    enum Outcome { kSat, kUnsat, kNoAnswer };
    Outcome outcome = kNoAnswer;
    bool readerDone = false;  // the Cnf was read and its clauses copied
    int varCount = 0;
    std::vector<Clause> kept;          // Cnf::clauses, copied before the solver was built
    std::vector<std::uint8_t> values;  // vars[v].value for v in 0..varCount, on kSat
    std::string reason;                // why there is no answer
    bool outOfTime = false;            // the CPU-time limit ended the search
    std::string describe() const;
};

// Reads `path` into a Cnf, copies its clauses, builds a SatSolver, sets the
// restart policy and runs the search in a thread of its own, which gives up
// after `cpuSeconds` of its CPU time.  Contradictory unit clauses and an empty
// clause count as kUnsat.  The caller may do other work (run the binary on the
// same formula, say) before it waits.  With `modern` the engine of the modern
// search runs instead (the restart policy is then not used).
class LibrarySolve {
  public:
    LibrarySolve(const std::string& path, unsigned unit, float factor, unsigned cpuSeconds,
                 bool modern = false);
    ~LibrarySolve();
    LibrarySolve(const LibrarySolve&) = delete;
    LibrarySolve& operator=(const LibrarySolve&) = delete;
    LibraryRun wait();

  private:
    LibraryRun run_;
    std::thread thread_;
};

inline LibraryRun solveWithLibrary(const std::string& path, unsigned unit, float factor,
                                   unsigned cpuSeconds, bool modern = false) {
    return LibrarySolve(path, unit, factor, cpuSeconds, modern).wait();
}

// ---- Checks of a run of the binary.

struct ExpectedRun {
    std::string path;               // as given on the command line
    std::vector<std::string> args;  // restart words
    int varCount = 0;               // of the formula as read
    std::vector<Clause> kept;       // clauses as read
    bool warnings = false;          // standard error may hold "Warning: " lines
    bool modern = false;            // run with --search=modern (then no restart words)
};

// "" when the output is a well-formed run: banner, "c solving", the counts,
// then either the restart-policy line for `args`, the statistics (restarts
// consistent with the policy), the time and the status line, or the
// contradictory-units lines for the first unit clause that contradicts an
// earlier one; exit code 10 or 20 matching the status line; nothing on
// standard error but, where allowed, lines beginning "Warning: ".  Otherwise a description of what
// is wrong.
std::string checkRunOutput(const RunResult& run, const ExpectedRun& expected);

// ---- The reference solver.

// Path of the minisat program, or "" when it is not installed.
std::string minisatPath();

struct ReferenceRun {
    int exitCode = -1;       // 10 satisfiable, 20 unsatisfiable
    std::vector<int> model;  // true literals, on 10
    std::string log;         // its output, for failure messages
};
ReferenceRun runMinisat(const std::string& cnfPath, unsigned cpuSeconds);

// Writes `contents` into the folder for kept failing formulas
// ($BRELMOX_KEEP_DIR, else $TMPDIR or /tmp, under brelmox-failures/) and
// returns the file's path.
std::string keepFailingFile(const std::string& name, const std::string& contents);
