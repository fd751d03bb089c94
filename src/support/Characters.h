#pragma once

namespace brelmox {

// The character classes of the DIMACS reader, as the C locale has them.
inline bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
inline bool isWhitespace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace brelmox
