// Solves a formula built in memory with the Brelmox library and prints the
// model, checked against the clauses.

#include <brelmox/Solver.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main() {
    // Exactly one of 1, 2, 3 is true; 4 follows from 1; 4 excludes 2 and 3.
    const int varCount = 4;
    const std::vector<std::vector<int>> clauses = {{1, 2, 3}, {-1, -2}, {-1, -3}, {-2, -3},
                                                   {-1, 4},   {-4, -2}, {-4, -3}};

    bool satisfiable = false;
    std::vector<int> model;  // the true literal of each variable
    try {
        brelmox::Solver solver;
        solver.addClauses(varCount, clauses);
        satisfiable = solver.solve() == brelmox::Status::Satisfiable;
        for (int v = 1; satisfiable && v <= varCount; ++v) model.push_back(solver.value(v));
    } catch (const brelmox::ReadError& error) {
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
