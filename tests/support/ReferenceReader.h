#pragma once

// A second reading of DIMACS CNF text by the reader's rules, written from the
// rules rather than from the reader, for differential fuzzing:
//
//   - a UTF-8 byte-order mark at the very start of the text is no part of it;
//   - header search: whitespace is skipped one character at a time; any other
//     line is consumed whole; the first line that begins with 'p' must match
//     "p cnf %d %d" in its first 1,048,575 characters (sscanf rules: a blank
//     matches any run of whitespace or none, a NUL byte ends what is
//     matched), with numbers in 0..2^31-1; without such a line the formula
//     is empty;
//   - clause loop, while fewer clauses are kept than declared: whitespace is
//     skipped; a line that begins with '-' or a digit starts a clause; then
//     the rest of the line, however long, is discarded;
//   - a clause is a sequence of "%d" integers up to a 0; inside it the first
//     of these problems rejects the file: a token that is not an integer,
//     the end of the file, an integer outside the 32-bit range, a literal
//     whose variable exceeds the declared count;
//   - duplicates are removed by the position rule (a later copy is replaced
//     by the clause's last literal, which is examined again) and tautologies
//     dropped; the clause count is lowered to the clauses kept.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

struct Reading {
    enum Result { kAccepted, kInvalidHeader, kRejected };
    enum Problem { kNone, kNotAnInteger, kEndOfFile, kOutOfRange, kLiteralBeyondVariables };
    Result result = kAccepted;
    Problem problem = kNone;
    long long line = 0;  // of the problem (for kEndOfFile: where the clause began)
    int varCount = 0;
    unsigned declaredClauses = 0;           // of the header
    std::vector<std::vector<int>> clauses;  // kept, in order, literals in stored order
};

class Reader {
  public:
    explicit Reader(const std::string& text) : text_(text) {}

    Reading read() {
        Reading r;
        if (text_.compare(0, 3, "\xef\xbb\xbf") == 0) pos_ = 3;
        bool header = false;
        while (!atEnd()) {
            char c = text_[pos_];
            if (isSpace(c)) {
                advance();
                continue;
            }
            std::size_t start = pos_;
            skipLine();
            if (c != 'p') continue;
            std::size_t length = std::min(pos_ - start, kPiece);
            if (!parseHeader(text_.substr(start, length), r.varCount, r.declaredClauses)) {
                r.result = Reading::kInvalidHeader;
                return r;
            }
            header = true;
            break;
        }
        if (!header) return r;
        while (r.clauses.size() < r.declaredClauses && !atEnd()) {
            char c = text_[pos_];
            if (isSpace(c)) {
                advance();
                continue;
            }
            if (c == '-' || isDigit(c)) {
                if (!readClause(r)) return r;
            }
            skipLine();
        }
        return r;
    }

  private:
    static constexpr std::size_t kPiece = 1048575;

    static bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    bool atEnd() const { return pos_ >= text_.size(); }
    void advance() {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
    }

    // Consumes the rest of the line: up to and including the next newline.
    void skipLine() {
        std::size_t newline = text_.find('\n', pos_);
        if (newline != std::string::npos) {
            pos_ = newline + 1;
            ++line_;
        } else {
            pos_ = text_.size();
        }
    }

    static bool parseHeader(const std::string& piece, int& vars, unsigned& clauses) {
        const char* s = piece.c_str();  // a NUL byte ends what sscanf sees
        if (*s++ != 'p') return false;
        while (isSpace(*s)) ++s;
        if (s[0] != 'c' || s[1] != 'n' || s[2] != 'f') return false;
        s += 3;
        long long numbers[2];
        for (long long& n : numbers) {
            while (isSpace(*s)) ++s;
            bool negative = *s == '-';
            if (*s == '-' || *s == '+') ++s;
            if (!isDigit(*s)) return false;
            long long magnitude = 0;
            while (isDigit(*s)) {
                magnitude = magnitude * 10 + (*s++ - '0');
                if (magnitude > 2147483647) return false;
            }
            if (negative && magnitude != 0) return false;
            n = magnitude;
        }
        vars = int(numbers[0]);
        clauses = unsigned(numbers[1]);
        return true;
    }

    bool reject(Reading& r, Reading::Problem problem, long long line) {
        r.result = Reading::kRejected;
        r.problem = problem;
        r.line = line;
        return false;
    }

    bool readClause(Reading& r) {
        long long firstLine = line_;
        std::vector<int> lits;
        for (;;) {
            while (!atEnd() && isSpace(text_[pos_])) advance();
            if (atEnd()) return reject(r, Reading::kEndOfFile, firstLine);
            bool negative = false;
            if (text_[pos_] == '-' || text_[pos_] == '+') {
                negative = text_[pos_] == '-';
                ++pos_;
            }
            if (atEnd() || !isDigit(text_[pos_])) return reject(r, Reading::kNotAnInteger, line_);
            unsigned long long magnitude = 0;
            bool tooLarge = false;
            while (!atEnd() && isDigit(text_[pos_])) {
                if (!tooLarge) magnitude = magnitude * 10 + unsigned(text_[pos_] - '0');
                if (magnitude > (negative ? 2147483648ull : 2147483647ull)) tooLarge = true;
                ++pos_;
            }
            if (tooLarge) return reject(r, Reading::kOutOfRange, line_);
            long long value = negative ? -(long long)magnitude : (long long)magnitude;
            if (value == 0) break;
            long long variable = value < 0 ? -value : value;
            if (variable > r.varCount) return reject(r, Reading::kLiteralBeyondVariables, line_);
            lits.push_back(int(value));
        }
        // Position rule for duplicates; a tautology drops the clause.
        std::size_t n = lits.size();
        std::size_t j = 0;
        while (j < n) {
            bool duplicate = false;
            for (std::size_t k = 0; k < j; ++k) {
                if (lits[k] == lits[j]) {
                    duplicate = true;
                    break;
                }
                if (lits[k] == -lits[j]) return true;  // tautology: not kept
            }
            if (duplicate) {
                --n;
                lits[j] = lits[n];
            } else {
                ++j;
            }
        }
        lits.resize(n);
        r.clauses.push_back(lits);
        return true;
    }

    const std::string& text_;
    std::size_t pos_ = 0;
    long long line_ = 1;
};

inline Reading read(const std::string& text) {
    return Reader(text).read();
}

}  // namespace reference
