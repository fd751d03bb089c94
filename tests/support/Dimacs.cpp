/*
 * Builds DIMACS text in memory, without checking literals against varCount; an empty clause
 * becomes a lone 0.
 */
#include "support/Dimacs.h"

std::string dimacs(int varCount, const std::vector<std::vector<int>>& clauses) {
    std::string text =
        "p cnf " + std::to_string(varCount) + " " + std::to_string(clauses.size()) + "\n";
    for (const std::vector<int>& clause : clauses) {
        for (int lit : clause) text += std::to_string(lit) + " ";
        text += "0\n";
    }
    return text;
}
