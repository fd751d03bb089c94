#pragma once

// What the DIMACS reader took by its rules although the file's writer may
// not have meant it so.  Reading goes on as always; the brelmox program
// prints each one on standard error as "Warning: " and its message().

#include <string>

namespace brelmox {

struct ReadWarning {
    enum class Kind {
        NoHeader,             // no "p cnf" line, but lines that are no comments: an empty formula
        ClauseLost,           // a nonzero integer after the 0 that ends a clause on its line
        ClauseBeforeHeader,   // a clause line before the header, ignored
        ClauseAfterTheCount,  // a clause behind the declared number of clauses, not read
        TrailingZeros,        // zero bytes after the last gzip member or bzip2 stream, ignored
    };
    Kind kind = Kind::NoHeader;
    long long line = 0;            // the first line where it was met, counted from 1
                                   // (TrailingZeros: the line after the text)
    unsigned long long count = 0;  // how often (NoHeader: the lines that are no comments;
                                   // TrailingZeros: the zero bytes)

    // One line of text without "Warning: " and without a newline.
    std::string message() const;
};

}  // namespace brelmox
