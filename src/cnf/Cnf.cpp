#include "cnf/Cnf.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cnf/InputBuffer.h"
#include "support/Characters.h"
#include "support/Literal.h"
#include "support/Memory.h"

// The file is read in one forward pass:
//
//   1. Header search: blank characters are skipped one by one; every other
//      line is read whole, and the first one that begins with 'p' must be the
//      header "p cnf <variables> <clauses>".  Without such a line the formula
//      is empty.
//   2. Clause loop, until the declared number of clauses has been kept: a
//      line that begins with '-' or a digit starts a clause; after it, and
//      after any other line, the rest of the line is discarded.
//   3. One clause: integers up to the 0 that ends it, over as many lines as
//      it takes; then duplicate literals are removed and a tautology is
//      dropped.
//
// A line that is skipped (a comment, any other line that holds no clause,
// the rest of a line after a clause's 0 or after the header's numbers) is
// skipped whole, however long it is.  Only the header is looked at in a
// bounded piece: its numbers must stand in its first 1,048,575 characters.
// An integer is an optional sign and one or more decimal digits, after any
// blanks and line ends.
//
// What the format leaves open is rejected with a ReadError whose message is
// one line: inside a clause, a token that is not an
// integer, the end of the file before the clause's 0, an integer outside the
// 32-bit range or a literal beyond the declared variables; more literals in
// total than a 32-bit count holds.  Header numbers that are negative or out
// of range make the header invalid.
//
// What the reader takes by its rules but a writer may not have meant (no
// header, a second clause on a line, clause lines before the header, clauses
// behind the declared count) is noted as a ReadWarning for the caller.
//
// Compressed input is decompressed on the way in (InputBuffer) and read to
// its end after the last clause, so that damage anywhere in it is found,
// and reported as such even where the text it garbled is rejected first.
//
// Clauses held in memory go through the same duplicate removal and are
// rejected with the same error type.

namespace brelmox {
namespace {

// Characters of the header line that are parsed: the line buffer holds
// 1,048,576 bytes including the terminating 0 byte.
const std::size_t kLineBufferSize = 1048576;
const std::size_t kLinePiece = kLineBufferSize - 1;

const std::size_t kWarningKinds = std::size_t(ReadWarning::Kind::TrailingZeros) + 1;

// Clauses up to this length are checked for duplicates by comparing each
// literal with the earlier ones; longer ones with per-variable marks.
const std::size_t kShortClause = 16;

// Rejects the input with a formatted one-line message about `line`.
[[noreturn]] __attribute__((format(printf, 2, 3))) void reject(long long line, const char* format,
                                                               ...) {
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw ReadError(message, line);
}

[[noreturn]] void invalidHeader(long long line) {
    throw ReadError("Invalid CNF file", line);
}

// Matches the 0-terminated `line` against "p cnf <number> <number>": 'p',
// any run of whitespace (none included), "cnf", then two numbers, each after
// any whitespace, an optional sign and at least one digit.  Text after the
// second number is ignored.  Numbers that are negative or beyond the 32-bit
// range make the header invalid; the error names `lineNumber`.
void parseHeader(const char* line, long long lineNumber, int& variables, int& clauses) {
    const char* at = line;
    auto invalid = [lineNumber] { invalidHeader(lineNumber); };
    auto blanks = [&at] {
        while (isWhitespace(static_cast<unsigned char>(*at))) ++at;
    };
    auto number = [&at, &blanks, &invalid](int& result) {
        blanks();
        bool negative = *at == '-';
        if (*at == '-' || *at == '+') ++at;
        if (!isDigit(*at)) invalid();
        long long magnitude = 0;
        for (; isDigit(*at); ++at) {
            magnitude = magnitude * 10 + (*at - '0');
            if (magnitude > INT_MAX) invalid();
        }
        if (negative && magnitude != 0) invalid();
        result = int(magnitude);
    };
    if (*at++ != 'p') invalid();
    blanks();
    for (const char* word = "cnf"; *word != '\0'; ++word) {
        if (*at++ != *word) invalid();
    }
    number(variables);
    number(clauses);
}

// Removes duplicate literals from clauses and recognises tautologies, for
// the file reader and the in-memory constructor alike.  The first occurrence
// of a literal keeps its place; a later copy is replaced by the clause's last
// literal, and that position is examined again.
class DuplicateFilter {
  public:
    // For clauses over the variables 1..varCount, varCount >= 0.
    explicit DuplicateFilter(int varCount) : limit_(std::size_t(unsigned(varCount)) + 1) {}
    ~DuplicateFilter() { std::free(marks_); }

    DuplicateFilter(const DuplicateFilter&) = delete;
    DuplicateFilter& operator=(const DuplicateFilter&) = delete;

    // `literals` holds `length` literals, none of them 0 and none beyond
    // `largestVariable`, followed by a 0.  Removes the duplicates, lowering
    // `length` and writing 0 into each freed slot, and returns false for a
    // tautology (the literals are then partly rearranged).
    bool apply(int* literals, std::size_t& length, unsigned largestVariable) {
        return length <= kShortClause ? byComparing(literals, length)
                                      : byMarks(literals, length, largestVariable);
    }

  private:
    // Compares each literal with the earlier ones.
    bool byComparing(int* literals, std::size_t& length) {
        std::size_t j = 0;
        while (j < length) {
            int lit = literals[j];
            bool duplicate = false;
            for (std::size_t k = 0; k < j; ++k) {
                if (literals[k] == lit) {
                    duplicate = true;
                    break;
                }
                if (literals[k] == -lit) return false;
            }
            if (duplicate) {
                --length;
                literals[j] = literals[length];
                literals[length] = 0;
            } else {
                ++j;
            }
        }
        return true;
    }

    // The same pass in linear time.  The literals before position j are
    // exactly the ones kept so far, so instead of comparing with each of
    // them, each variable is marked with the sign of its kept literal.  The
    // marks are cleared again before returning.
    bool byMarks(int* literals, std::size_t& length, unsigned largestVariable) {
        reserveMarks(largestVariable);
        bool tautology = false;
        std::size_t j = 0;
        while (j < length) {
            int lit = literals[j];
            signed char sign = lit > 0 ? 1 : -1;
            signed char& mark = marks_[variableOf(lit)];
            if (mark == 0) {
                mark = sign;
                ++j;
            } else if (mark == sign) {
                --length;
                literals[j] = literals[length];
                literals[length] = 0;
            } else {
                tautology = true;
                break;
            }
        }
        for (std::size_t k = 0; k < j; ++k) marks_[variableOf(literals[k])] = 0;
        return !tautology;
    }

    // Makes room for the marks of variables up to `variable`.  The marks are
    // sized by the largest variable met in a long clause, not by the variable
    // count, and grow by doubling up to the variable count.
    void reserveMarks(unsigned variable) {
        if (variable < markCount_) return;
        std::size_t count = markCount_ < 4096 ? 4096 : 2 * markCount_;
        if (count <= variable) count = std::size_t(variable) + 1;
        if (count > limit_) count = limit_;
        // All marks are 0 between clauses, so fresh zeroed memory will do.
        std::free(marks_);
        marks_ = nullptr;
        markCount_ = 0;
        marks_ = static_cast<signed char*>(checkedCalloc(count, 1));
        markCount_ = count;
    }

    std::size_t limit_;             // marks needed at most: variables + 1
    signed char* marks_ = nullptr;  // per variable: sign of its kept literal, or 0
    std::size_t markCount_ = 0;
};

// Shrinks the clause tables of `cnf`, which have room for `capacity` entries,
// to its clauseCount; without clauses both tables are released.
void trimTables(Cnf& cnf, std::size_t capacity) {
    if (cnf.clauseCount == 0) {
        std::free(cnf.clauses);
        std::free(cnf.clauseLengths);
        cnf.clauses = nullptr;
        cnf.clauseLengths = nullptr;
    } else if (cnf.clauseCount < capacity) {
        cnf.clauses =
            static_cast<int**>(checkedRealloc(cnf.clauses, cnf.clauseCount * sizeof(int*)));
        cnf.clauseLengths = static_cast<unsigned*>(
            checkedRealloc(cnf.clauseLengths, cnf.clauseCount * sizeof(unsigned)));
    }
}

// The state of reading one file into a Cnf.
class Reader {
  public:
    Reader(Cnf& cnf, const char* path, const std::atomic<bool>* interrupt)
        : cnf_(cnf), in_(path, interrupt), interrupt_(interrupt) {
        allocateScratch();
    }

    Reader(Cnf& cnf, std::istream& stream, const char* name, const std::atomic<bool>* interrupt)
        : cnf_(cnf), in_(stream, name, interrupt), interrupt_(interrupt) {
        allocateScratch();
    }

    ~Reader() { std::free(scratch_); }

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Reads the file.  A stop request met anywhere (also while looking for
    // the header, skipping lines or decoding the data after the last
    // clause) ends reading with `stopped` set.
    void read() {
        try {
            try {
                readText();
            } catch (const StopRequested&) {
                cnf_.stopped = true;
            }
        } catch (const ReadError&) {
            // Damaged compressed data is the news, not the text it garbled.
            // (After a read error of the input itself, nothing is left.)
            try {
                in_.readToTheEndIfCompressed();
            } catch (const StopRequested&) {
                // Stopped before the damage, if any, was found: the error
                // met stands.
            }
            throw;
        }
        finish();
    }

  private:
    void readText() {
        if (findHeader()) {
            readClauses();
            if (!cnf_.stopped && kept_ == declared_) noteClauseAfterTheCount();
        } else {
            noteMissingHeader();
        }
        if (!cnf_.stopped) {
            in_.readToTheEndIfCompressed();
            noteTrailingZeros();
        }
    }

    // Zero bytes after compressed data, which its tools accept.
    void noteTrailingZeros() {
        unsigned long long zeros = in_.trailingZeros();
        if (zeros > 0) {
            warningOf(ReadWarning::Kind::TrailingZeros) =
                ReadWarning{ReadWarning::Kind::TrailingZeros, in_.line(), zeros};
        }
    }

    // Skips to the header line and reads it.  Returns false when the file
    // has none.
    bool findHeader() {
        for (;;) {
            int c = in_.peek();
            if (c == InputBuffer::kEnd) return false;
            if (isWhitespace(c)) {
                in_.skip();
                continue;
            }
            if (c != 'p') {
                if (c != 'c') noteLineBeforeHeader(c);
                in_.skipLine();
                continue;
            }
            std::vector<char> line(kLineBufferSize);
            long long lineNumber = in_.line();
            bool whole = in_.copyLinePiece(line.data(), kLinePiece);
            int variables = 0, clauses = 0;
            parseHeader(line.data(), lineNumber, variables, clauses);
            if (!whole) in_.skipLine();  // text after the numbers is ignored
            cnf_.varCount = variables;
            declared_ = unsigned(clauses);
            return true;
        }
    }

    void readClauses() {
        DuplicateFilter duplicates(cnf_.varCount);
        while (kept_ < declared_) {
            if (interrupt_ != nullptr && interrupt_->load(std::memory_order_relaxed)) {
                cnf_.stopped = true;
                return;
            }
            int c = in_.peek();
            if (c == InputBuffer::kEnd) break;
            if (isWhitespace(c)) {
                in_.skip();
                continue;
            }
            if (c == '-' || isDigit(c)) {
                readClause(duplicates);
                skipRestOfClauseLine();
            } else {
                // The whole of any other line (a comment, a second header, a
                // line beginning with '+' or '%').
                in_.skipLine();
            }
        }
    }

    // Discards the rest of the line after a clause's 0, noting a nonzero
    // integer among the integers that stand there: a clause that a reader
    // of one clause per line loses.
    void skipRestOfClauseLine() {
        int c = in_.peek();
        if (c == '\n' || c == InputBuffer::kEnd) {  // the usual end of a clause line
            in_.skipLine();
            return;
        }
        long long line = in_.line();
        bool nonzero = false;
        for (;;) {
            while (c != '\n' && isWhitespace(c)) {
                in_.skip();
                c = in_.peek();
            }
            if (c == '\n' || c == InputBuffer::kEnd) break;
            // One token: an integer when a sign and digits make it up whole.
            bool digits = false, nonzeroDigit = false;
            if (c == '-' || c == '+') {
                in_.skip();
                c = in_.peek();
            }
            while (isDigit(c)) {
                digits = true;
                nonzeroDigit |= c != '0';
                in_.skip();
                c = in_.peek();
            }
            bool whole = c == InputBuffer::kEnd || isWhitespace(c);
            if (!digits || !whole) break;
            if (nonzeroDigit) {
                nonzero = true;
                break;
            }
        }
        if (nonzero) note(ReadWarning::Kind::ClauseLost, line);
        in_.skipLine();
    }

    // A line before the header that begins with neither 'c' nor 'p'.
    void noteLineBeforeHeader(int c) {
        if (firstOtherLine_ == 0) firstOtherLine_ = in_.line();
        ++otherLines_;
        if (c == '-' || isDigit(c)) note(ReadWarning::Kind::ClauseBeforeHeader, in_.line());
    }

    // Without a header the clause lines before it are no news: the formula
    // is empty.  Blank lines and comments alone make an empty file.
    void noteMissingHeader() {
        warningOf(ReadWarning::Kind::ClauseBeforeHeader) = ReadWarning{};
        if (otherLines_ > 0) {
            warningOf(ReadWarning::Kind::NoHeader) =
                ReadWarning{ReadWarning::Kind::NoHeader, firstOtherLine_, otherLines_};
        }
    }

    // With the declared clauses read, looks at the start of the next clause
    // line, skipping other lines: a nonzero literal there is a clause that
    // is not read.  A lone 0 (the "%" and "0" trailer of some collections)
    // is none.
    void noteClauseAfterTheCount() {
        for (;;) {
            int c = in_.peek();
            if (c == InputBuffer::kEnd) return;
            if (isWhitespace(c)) {
                in_.skip();
            } else if (c == '-' || isDigit(c)) {
                long long line = in_.line();
                int lit = 0;
                InputBuffer::Scan scan = in_.readInt(lit);
                if ((scan == InputBuffer::kNumber && lit != 0) ||
                    scan == InputBuffer::kOutOfRange) {
                    note(ReadWarning::Kind::ClauseAfterTheCount, line);
                }
                return;
            } else {
                in_.skipLine();
            }
        }
    }

    ReadWarning& warningOf(ReadWarning::Kind kind) { return warnings_[std::size_t(kind)]; }

    void note(ReadWarning::Kind kind, long long line) {
        ReadWarning& w = warningOf(kind);
        if (w.count++ == 0) {
            w.kind = kind;
            w.line = line;
        }
    }

    // Reads the integers of one clause up to its 0 and keeps the clause
    // unless it is a tautology.
    void readClause(DuplicateFilter& duplicates) {
        long long firstLine = in_.line();
        std::size_t count = 0;
        unsigned largestVariable = 0;
        for (;;) {
            int lit;
            InputBuffer::Scan scan = in_.readInt(lit);
            if (scan != InputBuffer::kNumber) badToken(scan, firstLine);
            // Position `count` always exists, so the 0 is stored too.
            scratch_[count] = lit;
            if (lit == 0) break;
            unsigned variable = variableOf(lit);
            if (variable > unsigned(cnf_.varCount)) {
                reject(in_.line(),
                       "Invalid literal %d on line %lld: the header declares %d variables", lit,
                       in_.line(), cnf_.varCount);
            }
            if (variable > largestVariable) largestVariable = variable;
            if (++count == scratchCapacity_) growScratch();
        }
        std::size_t length = count;
        if (duplicates.apply(scratch_, length, largestVariable)) store(length);
    }

    [[noreturn]] void badToken(InputBuffer::Scan scan, long long firstLine) {
        char text[InputBuffer::kDescriptionSize];
        switch (scan) {
            case InputBuffer::kNoMoreInput:
                reject(firstLine,
                       "Unexpected end of file: the clause that begins on line %lld has no 0",
                       firstLine);
            case InputBuffer::kOutOfRange:
                in_.describeOutOfRange(text);
                reject(in_.line(), "Integer out of range on line %lld: %s", in_.line(), text);
            default: {
                long long line = in_.line();
                in_.describeToken(text);
                reject(line,
                       "Invalid token on line %lld: a clause holds %s, which is not an integer",
                       line, text);
            }
        }
    }

    // The clause being read is collected here; it grows as long clauses need.
    void allocateScratch() {
        scratchCapacity_ = 1024;
        scratch_ = static_cast<int*>(checkedMalloc(scratchCapacity_ * sizeof(int)));
    }

    void growScratch() {
        if (scratchCapacity_ > SIZE_MAX / 2 / sizeof(int)) throw OutOfMemory();
        scratchCapacity_ *= 2;
        scratch_ = static_cast<int*>(checkedRealloc(scratch_, scratchCapacity_ * sizeof(int)));
    }

    // Stores the first `length` literals of the scratch array and a 0 as
    // the next clause; the copies removed from it cost nothing.
    void store(std::size_t length) {
        if (length > std::size_t(INT_MAX - cnf_.literalCount)) {
            reject(in_.line(),
                   "Too many literals: with the clause ending on line %lld the formula holds "
                   "more than %d",
                   in_.line(), INT_MAX);
        }
        if (kept_ == capacity_) growClauses();
        int* clause = cnf_.storage.allocate(length + 1);
        std::memcpy(clause, scratch_, length * sizeof(int));
        clause[length] = 0;
        cnf_.clauses[kept_] = clause;
        cnf_.clauseLengths[kept_] = unsigned(length);
        cnf_.literalCount += int(length);
        ++kept_;
    }

    // The clause tables grow with the clauses actually read, never beyond
    // the declared count, so a header that promises more than the file holds
    // costs nothing.
    void growClauses() {
        std::size_t capacity = capacity_ < 1024 ? 1024 : 2 * std::size_t(capacity_);
        if (capacity > declared_) capacity = declared_;
        cnf_.clauses = static_cast<int**>(checkedRealloc(cnf_.clauses, capacity * sizeof(int*)));
        cnf_.clauseLengths =
            static_cast<unsigned*>(checkedRealloc(cnf_.clauseLengths, capacity * sizeof(unsigned)));
        capacity_ = unsigned(capacity);
    }

    // The clauses kept become the count.
    void finish() {
        cnf_.clauseCount = kept_;
        trimTables(cnf_, capacity_);
        for (const ReadWarning& w : warnings_) {
            if (w.count > 0) cnf_.warnings.push_back(w);
        }
    }

    Cnf& cnf_;
    InputBuffer in_;
    const std::atomic<bool>* interrupt_;
    unsigned declared_ = 0;  // clause count of the header
    unsigned kept_ = 0;      // clauses stored so far
    unsigned capacity_ = 0;  // entries of cnf_.clauses and cnf_.clauseLengths

    int* scratch_ = nullptr;  // literals of the clause being read
    std::size_t scratchCapacity_ = 0;

    ReadWarning warnings_[kWarningKinds] = {};  // by kind; count 0 while not met
    long long firstOtherLine_ = 0;              // before the header: first line that is no comment
    unsigned long long otherLines_ = 0;         // and their number
};

[[noreturn]] void refuseClause(std::size_t index, const std::string& problem) {
    throw ReadError("clause " + std::to_string(index) + ": " + problem, 0);
}

// Fills `cnf`, whose varCount is set, from clauses held in memory, with the
// rules of the file reader: duplicates are removed in the same order (in a
// scratch array reused for every clause), tautologies are dropped and not
// counted, each clause array holds the literals kept and the 0, and the
// tables are trimmed to the clauses kept.  Throws ReadError where the reader
// would reject the input; what was built by then stays in `cnf` for the
// caller to release.
void buildFromMemory(Cnf& cnf, const std::vector<std::vector<int>>& clauses) {
    if (clauses.size() > UINT_MAX) {
        throw ReadError("more than " + std::to_string(UINT_MAX) + " clauses", 0);
    }
    if (clauses.empty()) return;
    cnf.clauses = static_cast<int**>(checkedMalloc(clauses.size() * sizeof(int*)));
    cnf.clauseLengths = static_cast<unsigned*>(checkedMalloc(clauses.size() * sizeof(unsigned)));
    DuplicateFilter duplicates(cnf.varCount);
    std::vector<int> scratch;
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        const std::vector<int>& given = clauses[i];
        std::size_t count = given.size();
        unsigned largestVariable = 0;
        for (std::size_t k = 0; k < count; ++k) {
            int lit = given[k];
            if (lit == 0) {
                refuseClause(i, "literal 0 at position " + std::to_string(k) +
                                    "; 0 is not a literal (the vector holds no terminating 0)");
            }
            if (lit == INT_MIN) {
                refuseClause(i, "literal -2147483648 at position " + std::to_string(k) +
                                    "; INT_MIN is not a literal (it has no negation)");
            }
            unsigned variable = variableOf(lit);
            if (variable > unsigned(cnf.varCount)) {
                refuseClause(i, "literal " + std::to_string(lit) + " at position " +
                                    std::to_string(k) + " is beyond the " +
                                    std::to_string(cnf.varCount) + " variables of the formula");
            }
            if (variable > largestVariable) largestVariable = variable;
        }
        scratch.assign(given.begin(), given.end());
        scratch.push_back(0);
        std::size_t length = count;
        if (!duplicates.apply(scratch.data(), length, largestVariable)) continue;
        if (length > std::size_t(INT_MAX - cnf.literalCount)) {
            refuseClause(i, "with this clause the formula holds more than " +
                                std::to_string(INT_MAX) + " literals");
        }
        int* clause = cnf.storage.allocate(length + 1);
        std::memcpy(clause, scratch.data(), (length + 1) * sizeof(int));
        cnf.clauses[cnf.clauseCount] = clause;
        cnf.clauseLengths[cnf.clauseCount] = unsigned(length);
        cnf.literalCount += int(length);
        ++cnf.clauseCount;
    }
    trimTables(cnf, clauses.size());
}

// Frees the clause tables; the clause arrays go with the storage.
void release(Cnf& cnf) {
    std::free(cnf.clauses);
    std::free(cnf.clauseLengths);
    cnf.clauses = nullptr;
    cnf.clauseLengths = nullptr;
}

// Blocks of the clause storage, 64 KB: below the allocator's usual threshold
// for giving a block a mapping of its own, so that the blocks come from the
// heap proper.  When the formula is released after the solver has been
// built from it, its memory then serves the search's small allocations, as
// separately allocated clause arrays would.  A run longer than half a block
// gets a block of its own, so that no block is left mostly empty for it.
const std::size_t kBlockInts = std::size_t(1) << 14;

// Reads into `cnf`; on a failure releases the tables and rethrows (the
// clause arrays go with the storage).
void readKeepingNothingOnFailure(Cnf& cnf, Reader& reader) {
    try {
        reader.read();
    } catch (...) {
        release(cnf);
        throw;
    }
}

}  // namespace

ClauseStorage::~ClauseStorage() {
    for (const Block& block : blocks_) std::free(block.data);
}

ClauseStorage::Block& ClauseStorage::newBlock(std::size_t size) {
    if (size > SIZE_MAX / sizeof(int)) throw OutOfMemory();
    try {
        blocks_.reserve(blocks_.size() + 1);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory();
    }
    int* data = static_cast<int*>(checkedMalloc(size * sizeof(int)));
    blocks_.push_back(Block{data, size, 0});
    reserved_ += size;
    return blocks_.back();
}

int* ClauseStorage::allocate(std::size_t count) {
    if (count > kBlockInts / 2) {
        // Its own block; short runs still come from the current one.
        Block& own = newBlock(count);
        own.used = count;
        used_ += count;
        return own.data;
    }
    if (blocks_.empty() || blocks_[current_].size - blocks_[current_].used < count) {
        newBlock(kBlockInts);
        current_ = blocks_.size() - 1;
    }
    Block& block = blocks_[current_];
    int* run = block.data + block.used;
    block.used += count;
    used_ += count;
    return run;
}

bool ClauseStorage::holds(const int* begin, std::size_t count) const {
    for (const Block& block : blocks_) {
        // Compared as addresses: the run may belong to another block.
        auto first = reinterpret_cast<std::uintptr_t>(block.data);
        auto at = reinterpret_cast<std::uintptr_t>(begin);
        if (at >= first && at + count * sizeof(int) <= first + block.used * sizeof(int)) {
            return true;
        }
    }
    return false;
}

std::string ReadWarning::message() const {
    const std::string where = std::to_string(line);
    const std::string more = std::to_string(count - 1);
    switch (kind) {
        case Kind::NoHeader:
            return "no \"p cnf\" header, so the formula is empty; line " + where +
                   (count > 1 ? " and " + more + " more lines hold" : " holds") +
                   " neither a comment nor a header";
        case Kind::ClauseLost:
            return "line " + where + " holds another clause after the 0 that ends a clause; " +
                   "the rest of a clause line is ignored" +
                   (count > 1 ? " (so do " + more + " more lines)" : "");
        case Kind::ClauseBeforeHeader:
            return "clause line " + where + " stands before the \"p cnf\" header and was ignored" +
                   (count > 1 ? " (and so were " + more + " more)" : "");
        case Kind::ClauseAfterTheCount:
            return "reading stopped at the number of clauses the header declares, but a clause "
                   "follows on line " +
                   where;
        case Kind::TrailingZeros:
            return std::to_string(count) + " zero byte" + (count > 1 ? "s" : "") +
                   " after the last member of the compressed data " + (count > 1 ? "were" : "was") +
                   " ignored";
    }
    return "";
}

Cnf::Cnf(const char* path, const std::atomic<bool>* interrupt) {
    Reader reader(*this, path, interrupt);
    readKeepingNothingOnFailure(*this, reader);
}

Cnf::Cnf(std::istream& stream, const char* name, const std::atomic<bool>* interrupt) {
    Reader reader(*this, stream, name, interrupt);
    readKeepingNothingOnFailure(*this, reader);
}

Cnf::Cnf(int variables, const std::vector<std::vector<int>>& given) {
    if (variables < 0) {
        throw ReadError("negative variable count " + std::to_string(variables), 0);
    }
    varCount = variables;
    try {
        buildFromMemory(*this, given);
    } catch (...) {
        release(*this);
        throw;
    }
}

Cnf::~Cnf() {
    release(*this);
}

}  // namespace brelmox
