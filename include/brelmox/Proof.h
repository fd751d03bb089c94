#pragma once

// DRAT proofs of unsatisfiability.
//
// A ProofWriter receives the clauses the search learns, in the order learned,
// and the empty clause when the answer is unsatisfiable.  The classic search
// never deletes a learned clause, so its proof is additions only, each one a
// reverse-unit-propagation consequence of the formula and the lemmas before
// it; the modern search also writes a deletion step for every clause it
// forgets, so that a checker need not keep it.  Any DRAT checker verifies
// either against the formula as read.
//
//     brelmox::ProofWriter proof("f.drat", brelmox::ProofFormat::Binary);
//     solver.attachProof(&proof);   // see <brelmox/Solver.h>
//
// Text: one lemma a line, its literals in decimal, then "0"; a deletion is
// the same line after "d ".
// Binary: the byte 'a' (0x61; 'd', 0x64, for a deletion), then for each literal l the number
// u = 2l (l > 0) or -2l + 1 (l < 0) in groups of 7 bits, least significant
// group first, the high bit set on every byte but the last, then a 0 byte.
//
// The writer buffers its output; flush() and the destructor hand it on.
// It prints nothing and keeps no global state.  One writer serves one
// solver at a time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace brelmox {

enum class ProofFormat { Text, Binary };

// A proof file that cannot be opened, or a write that failed.  what() names
// the path and the reason, e.g. "Cannot write proof to /x/p.drat: No such
// file or directory"; error() is the errno value (0 when none is known).
class ProofError : public std::runtime_error {
  public:
    ProofError(const std::string& message, int error)
        : std::runtime_error(message), error_(error) {}
    int error() const noexcept { return error_; }

  private:
    int error_;
};

class ProofWriter {
  public:
    // Creates or truncates the file at `path`.  Throws ProofError when it
    // cannot be opened for writing.
    ProofWriter(const std::string& path, ProofFormat format);
    // Writes to `out`, which must outlive the writer; the stream is not
    // flushed beyond handing it the buffered bytes.
    ProofWriter(std::ostream& out, ProofFormat format);
    // Flushes (errors are dropped here; call flush() to see them) and closes
    // a file the writer opened.
    ~ProofWriter();

    ProofWriter(const ProofWriter&) = delete;
    ProofWriter& operator=(const ProofWriter&) = delete;

    // One lemma: `count` literals, or a 0-terminated list.
    void addLemma(const int* lits, std::size_t count);
    void addLemma(const int* lits);
    void addLemma(const std::vector<int>& lits) { addLemma(lits.data(), lits.size()); }
    // The empty clause, the last step of a refutation.
    void addEmptyClause() { addLemma(nullptr, 0); }
    // A deletion step: the clause of `count` literals is no longer needed.
    // Not counted in lemmas().
    void deleteClause(const int* lits, std::size_t count);

    // Hands the buffered bytes to the file or stream.  Throws ProofError
    // when the write fails (a full disk, say); later calls throw again.
    void flush();

    ProofFormat format() const noexcept { return format_; }
    std::uint64_t lemmas() const noexcept { return lemmas_; }
    // Bytes of proof so far, buffered ones included.
    std::uint64_t bytes() const noexcept { return written_ + used_; }

  private:
    void writeStep(char kind, const int* lits, std::size_t count);
    void reserve(std::size_t bytes);
    void writeBuffer();

    std::FILE* file_ = nullptr;  // owned when opened from a path
    std::ostream* stream_ = nullptr;
    std::string path_;  // for messages
    ProofFormat format_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t lemmas_ = 0;
    int failed_ = -1;  // errno of the first failed write; -1: none
};

}  // namespace brelmox
