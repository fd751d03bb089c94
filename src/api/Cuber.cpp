// The cuber's public face: reads the formula with the solver's reader, so
// that a cubed file holds exactly the clauses the solver would hold, and
// hands it to the look-ahead engine.

#include <brelmox/Cuber.h>

#include <new>
#include <string>

#include "cnf/Cnf.h"
#include "cube/LookAhead.h"

namespace brelmox {

namespace {

// Copies every clause out of cnf into the result, so the returned Cubes owns its clauses once the
// caller's cnf is gone; the engine is built on that copy, which must therefore be filled first.
Cubes cubeFormula(const Cnf& cnf, const CubeSettings& settings) {
    Cubes cubes;
    cubes.variables = cnf.varCount;
    cubes.clauses.reserve(cnf.clauseCount);
    for (unsigned i = 0; i < cnf.clauseCount; ++i) {
        const int* lits = cnf.clauses[i];
        cubes.clauses.emplace_back(lits, lits + cnf.clauseLengths[i]);
    }
    cube::LookAhead engine(cubes.variables, cubes.clauses, settings);
    engine.run(cubes);
    return cubes;
}

// The literals 3 and -5 become "3 -5 0" and a newline; an empty list still gives a line holding
// just 0.
void appendLiterals(std::string& text, const std::vector<int>& lits) {
    for (int lit : lits) {
        text += std::to_string(lit);
        text += ' ';
    }
    text += "0\n";
}

}  // namespace

Cubes cubeFile(const std::string& path, const CubeSettings& settings) {
    try {
        Cnf cnf(path.c_str());
        return cubeFormula(cnf, settings);
    } catch (const OutOfMemory&) {
        throw;
    } catch (const std::bad_alloc&) {
        // Turns a failed standard allocation into the library's own type, so callers catch one
        // type for exhausted memory; other exceptions pass through unchanged.
        throw OutOfMemory();
    }
}

Cubes cubeClauses(int varCount, const std::vector<std::vector<int>>& clauses,
                  const CubeSettings& settings) {
    try {
        Cnf cnf(varCount, clauses);
        return cubeFormula(cnf, settings);
    } catch (const OutOfMemory&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw OutOfMemory();
    }
}

// Clause {1, -2} with cube {2} gives the lines "p inccnf", "1 -2 0" and "a 2 0"; refuted cubes are
// not written.
std::string icnfText(const Cubes& cubes) {
    std::string text = "p inccnf\n";
    for (const std::vector<int>& clause : cubes.clauses) appendLiterals(text, clause);
    for (const std::vector<int>& cube : cubes.cubes) {
        text += "a ";
        appendLiterals(text, cube);
    }
    return text;
}

}  // namespace brelmox
