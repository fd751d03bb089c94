// The brelmox-cube command: splits a DIMACS CNF formula into cubes by
// look-ahead and writes them in iCNF ("p inccnf", the clauses, one
// "a LIT... 0" line per cube) to standard output.  Exit code 20 when every
// cube was refuted (the formula is unsatisfiable), 0 otherwise, 1 for a
// misused command line or a file that cannot be read.

#include <brelmox/Cuber.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kUsage =
    "usage: brelmox-cube [--depth D] [--candidates K] FILE\n"
    "Splits the formula in FILE (DIMACS CNF) into cubes by look-ahead and\n"
    "writes them as iCNF to standard output: \"p inccnf\", the clauses, then\n"
    "one \"a LIT... 0\" line per cube.  Cubes refuted while cubing are left\n"
    "out and counted on standard error.\n"
    "  --depth D       decisions per cube at most (default 6)\n"
    "  --candidates K  variables looked ahead on per split (default 100)\n"
    "Exit code: 20 when every cube is refuted, 0 otherwise, 1 on misuse.\n";

// Shared exit for command-line mistakes. It never returns, so callers go on as if their check had
// passed.
[[noreturn]] void endWithMisuse(const std::string& message) {
    std::fprintf(stderr, "brelmox-cube: %s\n%s", message.c_str(), kUsage);
    std::exit(1);
}

// A whole non-negative decimal number, or -1.
long readCount(const char* text) {
    // strtol alone would skip leading blanks and take a sign, so the first character must be a
    // digit. This turns away "", " 5", "+5" and "-1".
    if (*text < '0' || *text > '9') return -1;
    // strtol sets errno on overflow but doesn't clear it on success, so an older error would
    // otherwise be taken for one of its own.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // "12x" fails because `end` stops at the x. The INT_MAX bound keeps the cast in
    // readOptionValue lossless where long is wider than int.
    if (*end != '\0' || errno != 0 || value > INT_MAX) return -1;
    return value;
}

// Moves `index` on to the value word, so the loop in main doesn't read that word again as an
// option or as FILE.
int readOptionValue(int argc, char** argv, int& index) {
    const char* name = argv[index];
    // Must come before the read: past the last word argv holds a null pointer, which readCount
    // would dereference.
    if (index + 1 >= argc) endWithMisuse(std::string(name) + " needs a number");
    const long value = readCount(argv[++index]);
    if (value < 0)
        endWithMisuse(std::string(name) + " needs a whole number, not '" + argv[index] + "'");
    return int(value);
}

}  // namespace

int main(int argc, char** argv) {
    brelmox::CubeSettings settings;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Words are handled from left to right, so a mistake before --help still ends the run with
        // 1.
        if (word == "--help" || word == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (word == "--depth") {
            settings.depth = readOptionValue(argc, argv, i);
        } else if (word == "--candidates") {
            settings.candidates = readOptionValue(argc, argv, i);
            // Only this option refuses 0; --depth 0 is passed on to the library.
            if (settings.candidates == 0) endWithMisuse("--candidates needs at least 1");
        } else if (word.size() > 1 && word[0] == '-' && path == nullptr) {
            // A lone "-" is not an option here and becomes FILE. Once FILE is set, an unknown
            // dashed word gets the "one FILE only" message instead, while the known options still
            // work.
            endWithMisuse("unknown option '" + word + "'");
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            endWithMisuse("one FILE only");
        }
    }
    if (path == nullptr) endWithMisuse("FILE is missing");

    brelmox::Cubes cubes;
    try {
        cubes = brelmox::cubeFile(path, settings);
    } catch (const brelmox::ReadError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fputs("Out of memory\n", stderr);
        return 1;
    }
    const std::string text = brelmox::icnfText(cubes);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "brelmox-cube: cannot write the cubes: %s\n", std::strerror(errno));
        return 1;
    }
    // The counts go to standard error so that standard output holds nothing but the iCNF text.
    std::fprintf(stderr, "c %zu cubes, %zu refuted, %lld look-aheads\n", cubes.cubes.size(),
                 cubes.refuted.size(), cubes.lookAheads);
    return cubes.allRefuted() ? 20 : 0;
}
