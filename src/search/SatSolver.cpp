#include "search/SatSolver.h"
