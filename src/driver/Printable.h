#pragma once

// Names and paths as the program prints them.  A file name may hold any byte
// but 0 and '/', a newline among them; printed as it is, such a name could
// add a line of its own to the output, a false "s" line for instance.

#include <string>

// `name` with each control byte (0x01-0x1f and 0x7f) written out: "\t",
// "\n" and "\r" for those three, "\xHH" with lower-case hex digits for the
// others.  Every other byte, non-ASCII ones included, stays as it is, so a
// name without control bytes prints unchanged.
std::string printable(const std::string& name);

// `message` with every occurrence of `name` in it made printable: for a
// library message that embeds a path, e.g. "Cannot open file: <path>".
std::string withPrintableName(const std::string& message, const std::string& name);
