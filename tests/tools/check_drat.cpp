// check_drat FORMULA.cnf PROOF [--text|--binary] [--failed=LITS] [--forward]:
// checks a DRAT proof of unsatisfiability with the tests' own checker.  Prints
// "s VERIFIED" and exits 0, or "s NOT VERIFIED" with the first failing lemma
// and exits 1; exit 2 on a usage error.
//
// --failed=LITS checks a refutation under assumptions instead: LITS are the
// failed assumptions, separated by commas (e.g. --failed=3,-7), and the proof
// must imply the clause of their negations at its end rather than add the
// empty clause.  --failed= with no literal asks for the empty clause.
//
// Checking is backward (only the lemmas the refutation uses); --forward
// checks every lemma in order instead.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "support/DratChecker.h"

namespace {

const char kUsage[] =
    "usage: %s FORMULA.cnf PROOF [--text|--binary] [--failed=LIT,LIT,...] [--forward]\n";

// The literals of "3,-7"; nothing for a list that holds anything else.
std::optional<Clause> parseLiterals(const char* text) {
    Clause lits;
    while (*text != '\0') {
        char* end = nullptr;
        const long lit = std::strtol(text, &end, 10);
        if (end == text || lit == 0 || lit > 2147483647L || lit < -2147483647L) return std::nullopt;
        lits.push_back(int(lit));
        text = end;
        if (*text == ',')
            ++text;
        else if (*text != '\0')
            return std::nullopt;
    }
    return lits;
}

}  // namespace

int main(int argc, char** argv) {
    DratFormat format = DratFormat::Detect;
    std::optional<Clause> goal;
    DratMode mode = DratMode::Backward;
    bool usable = argc >= 3;
    for (int i = 3; i < argc && usable; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "--text") == 0 && format == DratFormat::Detect) {
            format = DratFormat::Text;
        } else if (std::strcmp(option, "--binary") == 0 && format == DratFormat::Detect) {
            format = DratFormat::Binary;
        } else if (std::strcmp(option, "--forward") == 0 && mode == DratMode::Backward) {
            mode = DratMode::Forward;
        } else if (std::strncmp(option, "--failed=", 9) == 0 && !goal) {
            std::optional<Clause> failed = parseLiterals(option + 9);
            usable = failed.has_value();
            if (usable) goal = goalOfFailedAssumptions(*failed);
        } else {
            usable = false;
        }
    }
    if (!usable) {
        std::fprintf(stderr, kUsage, argv[0]);
        return 2;
    }
    const DratResult result =
        checkDratFiles(argv[1], argv[2], format, goal ? &*goal : nullptr, mode);
    std::printf("c %s\n", result.describe().c_str());
    std::puts(result.valid ? "s VERIFIED" : "s NOT VERIFIED");
    return result.valid ? 0 : 1;
}
