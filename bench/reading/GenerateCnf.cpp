// Writes a large random CNF file for the reading benchmark.
//
//   generate_cnf [--no-huge-clause] PATH [MEGABYTES] [SEED]
//
// The formula is mostly random 3-clauses over a million variables, with a
// sprinkling of what real files hold: comment lines, longer clauses, clauses
// that repeat a literal, tautologies, a clause spread over two lines, and
// (unless --no-huge-clause is given) one clause of a million literals.  It
// ends with two contradictory unit clauses, so a solver that is run on it
// stops right after reading.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kVariables = 1000000;
const char* const kTitle = "c random formula for the reading benchmark\n";

// xorshift64*: fast and good enough to scatter literals.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 2685821657736338717ull;
    }
    int below(int bound) { return int((next() >> 33) % std::uint64_t(bound)); }
    int literal() {
        std::uint64_t bits = next();
        int variable = int((bits >> 33) % kVariables) + 1;
        return (bits & 1) ? variable : -variable;
    }

  private:
    std::uint64_t state_;
};

// Buffered writer with hand-rolled integer formatting.
class Writer {
  public:
    explicit Writer(std::FILE* file) : file_(file) {}
    ~Writer() { flush(); }
    void flush() {
        std::fwrite(buffer_, 1, used_, file_);
        written_ += used_;
        used_ = 0;
    }
    void put(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }
    void text(const char* s) {
        while (*s) put(*s++);
    }
    void number(int value) {
        char digits[12];
        int count = 0;
        unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
        do {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) put('-');
        while (count > 0) put(digits[--count]);
    }
    std::uint64_t size() const { return written_ + used_; }

  private:
    std::FILE* file_;
    char buffer_[1 << 16];
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    bool hugeClause = true;
    if (argc > 1 && std::strcmp(argv[1], "--no-huge-clause") == 0) {
        hugeClause = false;
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: generate_cnf [--no-huge-clause] PATH [MEGABYTES] [SEED]\n");
        return 2;
    }
    double megabytes = argc > 2 ? std::atof(argv[2]) : 200.0;
    std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::uint64_t target = std::uint64_t(megabytes * 1e6);
    Random random(seed);
    long clauses = 0;
    {
        Writer out(file);
        // Room for the header, written last once the clause count is known;
        // the blanks after the counts are ignored by DIMACS readers.
        out.text(kTitle);
        for (int i = 0; i < 40; ++i) out.put(' ');
        out.put('\n');

        // One clause of a million literals, a few of them repeated.
        auto withSign = [](int v) { return v % 7 == 0 ? -v : v; };
        for (int v = 1; hugeClause && v <= kVariables; ++v) {
            out.number(withSign(v));
            out.put(' ');
            if (v % 100000 == 0) {
                out.number(withSign(v - 1));
                out.put(' ');
            }
        }
        if (hugeClause) {
            out.text("0\n");
            ++clauses;
        }

        while (out.size() < target) {
            int kind = random.below(1000);
            if (kind == 0) {
                out.text("c a comment line between clauses\n");
                continue;
            }
            int length = 3;
            if (kind < 20)
                length = 2;
            else if (kind < 25)
                length = 10 + random.below(200);
            int first = random.literal();
            for (int i = 0; i < length; ++i) {
                int lit = i == 0 ? first : random.literal();
                out.number(lit);
                out.put(' ');
                if (kind == 25 && i == 0) out.put('\n');  // clause spread over two lines
            }
            if (kind == 26) {  // a repeated literal
                out.number(first);
                out.put(' ');
            } else if (kind == 27) {  // a tautology
                out.number(-first);
                out.put(' ');
            }
            out.text("0\n");
            ++clauses;
        }
        out.text("1 0\n-1 0\n");
        clauses += 2;
    }
    // The header counts every clause written, tautologies included, so a
    // reader that drops them reads on to the end of the file.
    char header[41];
    std::snprintf(header, sizeof header, "p cnf %d %ld", kVariables, clauses);
    std::fseek(file, long(std::strlen(kTitle)), SEEK_SET);
    std::fputs(header, file);
    std::fclose(file);
    return 0;
}
