#pragma once

namespace brelmox {

// Variable of a literal: v for +v and -v.  INT_MIN maps to 2^31, beyond
// every variable count, so that range checks reject it.
inline unsigned variableOf(int lit) {
    return lit > 0 ? unsigned(lit) : 0u - unsigned(lit);
}

// Polarity index of a literal: 1 for +v, 0 for -v.
inline int polarity(int lit) {
    return lit > 0;
}

}  // namespace brelmox
