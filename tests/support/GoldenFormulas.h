#pragma once

// The generated formulas of the golden statistics table
// (tests/golden/statistics.tsv), by name.  Their seeds are fixed, and the
// generators draw the same numbers on every platform.

#include <functional>
#include <map>
#include <string>

#include "support/Formula.h"

const std::map<std::string, std::function<Formula()>>& generatedFormulas();
