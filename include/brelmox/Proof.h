#pragma once

// DRAT proofs of unsatisfiability.
//
// A ProofWriter receives the clauses the search learns, in the order learned,
// and the empty clause when the answer is unsatisfiable.  A solve of the
// classic search never deletes a learned clause, so the proof of one solve is
// additions only, each one a reverse-unit-propagation consequence of the
// formula and the lemmas before it; any DRAT checker verifies it against the
// formula as read.  The modern search also writes a deletion step for every
// clause it forgets, so that a checker need not keep it, and before its
// search the steps of its simplification: each derived clause (a
// reverse-unit-propagation consequence) before the clauses it replaces are
// deleted.
// Between incremental solves the solver may drop learned clauses; their
// deletions are written then.  A proof of
// incremental solves ends with the empty clause only when the clauses alone
// are refuted; an unsatisfiable answer under assumptions is certified by its
// lemmas implying the clause of the failed assumptions negated (by unit
// propagation), which a checker takes as the goal instead of the empty clause.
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
//
// Signals: while it hands bytes on, the writer blocks
// SIGPIPE and SIGXFSZ in the calling thread only, so that a pipe whose
// reader has gone or the file-size limit (ulimit -f) makes the write fail
// with "Broken pipe" or "File too large", reported by flush(), instead of
// ending the process; the signal such a write raised is taken off the
// thread's pending signals before the thread's mask is restored.  A write
// interrupted by a signal handler is resumed.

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
    // Writes to the open descriptor `fd`, from where it stands, and closes it
    // with the writer: for a caller that opens and checks the file itself.
    // `name` stands for the file in messages.  Require: fd >= 0, open for
    // writing.
    ProofWriter(int fd, const std::string& name, ProofFormat format);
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
    // A deletion step for the 0-terminated clause `lits`: the solver no
    // longer uses it ("d" and the literals; binary: 'd' (0x64) instead of
    // 'a').  Not counted by lemmas().
    void deleteClause(const int* lits);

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
    void writeStep(bool deletion, const int* lits, std::size_t count);
    void writeBuffer();

    int fd_ = -1;  // owned: opened from a path, or handed over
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
