#include "cnf/Cnf.h"

#include <cstdlib>

Cnf::Cnf(const char*) {}

Cnf::~Cnf() {
    if (clauses != nullptr) {
        for (unsigned i = 0; i < clauseCount; ++i) std::free(clauses[i]);
        std::free(clauses);
    }
    std::free(clauseLengths);
}
