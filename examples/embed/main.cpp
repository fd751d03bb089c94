// Solves a formula built in memory with the Brelmox library and prints the
// model, checked against the clauses.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cnf/Cnf.h"
#include "search/SatSolver.h"

int main() {
    // Exactly one of 1, 2, 3 is true; 4 follows from 1; 4 excludes 2 and 3.
    const int varCount = 4;
    const std::vector<std::vector<int>> clauses = {{1, 2, 3}, {-1, -2}, {-1, -3}, {-2, -3},
                                                   {-1, 4},   {-4, -2}, {-4, -3}};

    bool satisfiable = false;
    std::vector<int> model;  // the true literal of each variable
    try {
        Cnf cnf(varCount, clauses);
        SatSolver solver(cnf);  // copies what it needs from cnf
        solver.setRestartPolicy(32, -1.0f);
        satisfiable = solver.run();
        for (int v = 1; satisfiable && v <= varCount; ++v) {
            // kUnassigned: the variable is in no clause, either value will do.
            model.push_back(solver.vars[v].value == kTrue ? v : -v);
        }
    } catch (const CnfError& error) {
        std::fprintf(stderr, "bad formula: %s\n", error.what());
        return 2;
    }
    if (!satisfiable) {
        std::puts("unsatisfiable");
        return 1;
    }

    std::printf("model:");
    for (int lit : model) std::printf(" %d", lit);
    std::printf("\n");
    for (const std::vector<int>& clause : clauses) {
        bool satisfied = false;
        for (int lit : clause) satisfied = satisfied || model[std::abs(lit) - 1] == lit;
        if (!satisfied) {
            std::puts("the model falsifies a clause");
            return 1;
        }
    }
    std::puts("every clause is satisfied");
    return 0;
}
