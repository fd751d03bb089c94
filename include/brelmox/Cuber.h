#pragma once

// Brelmox's look-ahead cuber: splits a formula into cubes (conjunctions of
// literals) whose disjunction the formula implies, so that the cubes can be
// solved apart, one solver each, and the formula is satisfiable exactly when
// one of them is ("cube and conquer"):
//
//     brelmox::CubeSettings settings;
//     settings.depth = 6;
//     brelmox::Cubes cubes = brelmox::cubeFile("f.cnf", settings);
//     for (const std::vector<int>& cube : cubes.cubes) {
//         // solve the formula with the literals of `cube` as assumptions
//     }
//
// The cuber builds a binary tree of decisions.  At each node it propagates
// the decisions so far and looks ahead: for each candidate variable it
// propagates either polarity alone and measures how much the formula shrinks.
// A polarity whose propagation meets a conflict is a failed literal (its
// negation holds at the node); a literal implied by both polarities holds at
// the node too.  The node splits on the variable with the largest product of
// its two polarities' reductions.  A node becomes a cube at the given depth,
// when all clauses are satisfied, or when few variables of unsatisfied
// clauses remain free (a solver answers it at once); a node whose
// propagation meets a conflict is refuted and left out.
//
// Every cube holds the decisions on its path only; the literals they imply
// are left to the solver.  The formula together with the negation of every
// cube of `cubes` is unsatisfiable, and the formula together with any cube
// of `refuted` is unsatisfiable.
//
// Literals are non-zero ints: +v and -v for the variable v.  The functions
// keep no state between calls: several run side by side in threads.
// Exceptions: ReadError for a file that cannot be read or is not valid
// DIMACS, and for clauses out of range (as Solver::addClauses); OutOfMemory.

#include <brelmox/Errors.h>

#include <string>
#include <vector>

namespace brelmox {

struct CubeSettings {
    // Decisions on the longest path; 0 gives one empty cube (unless the
    // formula is refuted by propagation).  Negative values count as 0.
    int depth = 6;
    // Variables looked ahead on at each node, the best by a quick count of
    // their occurrences in the clauses the node leaves unsatisfied; the
    // count of a literal in a short clause weighs more.  At least 1.
    int candidates = 100;
    // A node with this many free variables or fewer in its unsatisfied
    // clauses is a cube, however deep it is.
    int easyVariables = 20;
    // When not empty, the variables each node looks ahead on, in place of
    // the occurrence count's best: those of them still free at the node, at
    // most `candidates`, in the order given (a node where none is free
    // falls back on the count).  A solver's most active
    // variables on a cube it could not answer (Solver::activeVariables) are
    // the part of the formula its conflicts keep to, which the look-ahead's
    // count may miss.  Variables out of range are ignored.
    std::vector<int> preferredVariables;
};

// What cubing found.
struct Cubes {
    int variables = 0;                      // of the formula's header
    std::vector<std::vector<int>> clauses;  // the formula as read (duplicates
                                            // removed, tautologies dropped)
    std::vector<std::vector<int>> cubes;    // to be solved, in the tree's order
    std::vector<std::vector<int>> refuted;  // refuted while cubing, left out
    long long lookAheads = 0;               // literals propagated to look ahead

    // True when no cube is left: the formula is unsatisfiable.
    bool allRefuted() const { return cubes.empty(); }
};

// Cubes the DIMACS CNF file at `path` (compressed files as the solver reads
// them).
Cubes cubeFile(const std::string& path, const CubeSettings& settings = CubeSettings());

// Cubes the formula over the variables 1..varCount given as clauses without
// their terminating 0 (the empty vector is the empty clause).
Cubes cubeClauses(int varCount, const std::vector<std::vector<int>>& clauses,
                  const CubeSettings& settings = CubeSettings());

// The iCNF text of a cubing: "p inccnf", the clauses, then one
// "a LIT... 0" line per cube.
std::string icnfText(const Cubes& cubes);

}  // namespace brelmox
