#pragma once

// The two ways a call of the Brelmox library fails.  Everything else the
// library meets (an unsatisfiable formula, a limit, an interrupt, a model
// that fails its check) is an answer, not an exception.

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>

namespace brelmox {

// Input that cannot be made into a formula: a file that cannot be opened or
// read, an invalid header, a bad token, a literal beyond the declared
// variables, or clauses handed over in memory that break the same rules.
class ReadError : public std::runtime_error {
  public:
    ReadError(const std::string& message, long long line)
        : std::runtime_error(message), line_(line) {}

    // The message the brelmox program prints on standard error for this
    // input, without the newline, e.g. "Cannot open file: x.cnf" or "Invalid
    // token on line 3: a clause holds 'x', which is not an integer".
    // (Inherited what().)

    // The line of the file the message is about, counted from 1; 0 where
    // there is none (a file that cannot be opened, clauses from memory).
    long long line() const noexcept { return line_; }

  private:
    long long line_;
};

// Memory ran out.  After it the solver that threw may only be destroyed,
// which releases everything it holds.
class OutOfMemory : public std::bad_alloc {
  public:
    // Where memory ran out; the brelmox program words its report
    // differently for each.
    enum class Kind {
        General,      // any other allocation: "Out of memory" on standard error
        InputPool,    // the pool for the input's long clauses:
                      // "Unable to allocate <bytes> bytes of memory" on standard error
        LearnedPool,  // a further pool block for learned clauses:
                      // "c unable to allocate <bytes> bytes of memory" on standard output
    };

    explicit OutOfMemory(Kind kind = Kind::General, unsigned long bytes = 0)
        : kind_(kind), bytes_(bytes) {}

    Kind kind() const noexcept { return kind_; }
    // The size of the allocation that failed (0 for Kind::General, where it
    // is not known).
    unsigned long bytes() const noexcept { return bytes_; }

    const char* what() const noexcept override {
        switch (kind_) {
            case Kind::InputPool:
                return "unable to allocate the input clause pool";
            case Kind::LearnedPool:
                return "unable to allocate a learned clause pool block";
            default:
                return "Out of memory";
        }
    }

  private:
    Kind kind_;
    unsigned long bytes_;
};

}  // namespace brelmox
