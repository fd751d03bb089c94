#pragma once

#include <string>
#include <vector>

// The tests' one DIMACS writer: the header "p cnf varCount clauses.size()",
// then each clause on a line of its own, ended by 0.
std::string dimacs(int varCount, const std::vector<std::vector<int>>& clauses);
