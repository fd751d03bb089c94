// check_drat FORMULA.cnf PROOF [--text|--binary]: checks a DRAT proof of
// unsatisfiability with the tests' own checker.  Prints "s VERIFIED" and
// exits 0, or "s NOT VERIFIED" with the first failing lemma and exits 1;
// exit 2 on a usage error.

#include <cstdio>
#include <cstring>
#include <string>

#include "support/DratChecker.h"

int main(int argc, char** argv) {
    DratFormat format = DratFormat::Detect;
    if (argc == 4 && std::strcmp(argv[3], "--text") == 0) format = DratFormat::Text;
    if (argc == 4 && std::strcmp(argv[3], "--binary") == 0) format = DratFormat::Binary;
    if (argc != 3 && !(argc == 4 && format != DratFormat::Detect)) {
        std::fprintf(stderr, "usage: %s FORMULA.cnf PROOF [--text|--binary]\n", argv[0]);
        return 2;
    }
    const DratResult result = checkDratFiles(argv[1], argv[2], format);
    std::printf("c %s\n", result.describe().c_str());
    std::puts(result.valid ? "s VERIFIED" : "s NOT VERIFIED");
    return result.valid ? 0 : 1;
}
