/*
 * Turns the command line into an Options record and builds two texts, the usage message and the
 * model lines. parseOptions() first walks the words in front of FILE, where each word is judged
 * alone, and then checks the combinations, which needs all options to be known. Misuse is not
 * printed or thrown but left as a message in `error`, so the caller must look there before using
 * the other fields.
 */
#include "driver/Options.h"

Options parseOptions(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            options.anyOption = true;
            // Stepping past "--" makes the next word FILE whatever it looks like, even "--help".
            options.endOfOptions = true;
            ++i;
            break;
        }
        if (word == "-h" || word == "--help") {
            options.help = true;
        } else if (word == "--version") {
            options.version = true;
        } else if (word == "-m" || word == "--model") {
            options.model = true;
        } else if (word == "-v" || word == "--verbose") {
            options.verbose = true;
        } else if (word == "--binary-proof") {
            options.binaryProof = true;
        } else if (word.compare(0, 8, "--proof=") == 0) {
            // Kept apart from the path, so that the later checks need not judge by the path's
            // text.
            options.proof = true;
            options.proofPath = word.substr(8);
        } else if (word.compare(0, 9, "--search=") == 0) {
            const std::string name = word.substr(9);
            if (name == "modern" || name == "classic") {
                // A repeated option overrides the earlier one: modern followed by classic selects
                // classic.
                options.modernSearch = name == "modern";
            } else {
                options.error = "option --search takes modern or classic, not '" + name + "'";
            }
        } else if (word.compare(0, 11, "--simplify=") == 0) {
            const std::string value = word.substr(11);
            if (value == "on" || value == "off") {
                options.simplify = value == "on";
                // Recorded because "on" equals the default; without it, --simplify=on with the
                // classic search would go unnoticed.
                options.simplifyGiven = true;
            } else {
                options.error = "option --simplify takes on or off, not '" + value + "'";
            }
#ifdef BRELMOX_ABLATION
        } else if (word.compare(0, 9, "--ablate=") == 0) {
            const std::string message =
                brelmox::modern::switchOff(options.ablation, word.substr(9));
            if (!message.empty()) {
                options.error = "option --ablate: " + message + "; the parts are " +
                                brelmox::modern::partNames();
            }
            options.ablationGiven = true;
#endif
        } else if (word == "--simplify") {
            // Without this case the bare word would be taken as FILE and its value as UNIT; the
            // same goes for the two below.
            options.error = "option --simplify needs its value in the same word: --simplify=off";
        } else if (word == "--search") {
            options.error = "option --search needs its name in the same word: --search=modern";
        } else if (word == "--proof") {
            options.error = "option --proof needs its path in the same word: --proof=PATH";
        } else {
            // Leaves `i` on the word and skips the anyOption line below, so a command line with
            // FILE alone counts as having no options.
            break;  // FILE
        }
        options.anyOption = true;
        // Help and version return before the combination checks, so they work without FILE and
        // beside options that do not fit together.
        if (options.help || options.version || !options.error.empty()) return options;
    }
    // argv[0] is the program, so index 0 is free to mean that there is no FILE.
    if (i < argc) options.fileIndex = i;
    // Checked after the loop because options may come in any order: --simplify=off before
    // --search=modern is valid. The chain reports the first problem only, and a bad combination
    // comes before a missing FILE.
    if (options.binaryProof && !options.proof) {
        options.error = "option --binary-proof needs --proof=PATH";
    } else if (options.simplifyGiven && !options.modernSearch) {
        options.error = "option --simplify belongs to the modern search: add --search=modern";
#ifdef BRELMOX_ABLATION
    } else if (options.ablationGiven && !options.modernSearch) {
        options.error = "option --ablate belongs to the modern search: add --search=modern";
#endif
    } else if (options.fileIndex == 0 && options.anyOption) {
        options.error = "no FILE after the options";
        // Reached only when options were given; a command line with no words at all returns with
        // no error and fileIndex 0.
        options.missingFile = true;
    } else if (options.modernSearch && options.fileIndex != 0 && options.fileIndex + 1 < argc) {
        // For "--search=modern f.cnf 32", argc is 4 and fileIndex 2; 3 < 4 shows that a word
        // follows FILE.
        options.error =
            "UNIT and FACTOR set the classic search's restarts; "
            "the modern search chooses its own";
    }
    return options;
}

bool looksLikeOption(const std::string& word) {
    // The size test keeps "-", which names standard input, from counting as an option, and covers
    // the empty word.
    return word.size() > 1 && word[0] == '-';
}

std::string usageText() {
    // Written by hand apart from parseOptions(), so a new option or a changed default must be
    // entered here as well.
    return "usage: brelmox [OPTION]... FILE [UNIT [FACTOR]]\n"
           "Decides whether the DIMACS CNF formula in FILE ('-': standard input) is\n"
           "satisfiable.  Exit code 10: satisfiable, 20: unsatisfiable, 0: no answer,\n"
           "1: an option misused.\n"
           "\n"
           "Options (only before FILE):\n"
           "  -h, --help          print this text\n"
           "      --version       print the version line\n"
           "  -m, --model         print a satisfying assignment as \"v\" lines\n"
           "      --proof=PATH    write a DRAT proof of unsatisfiability to PATH\n"
           "      --binary-proof  write that proof in binary DRAT instead of text\n"
           "  -v, --verbose       print a progress line once a CPU second\n"
           "      --search=NAME   classic (default): the specified search, the\n"
           "                      reproducible baseline that keeps every learned\n"
           "                      clause; modern: for answers fast (forgets learned\n"
           "                      clauses, adaptive restarts)\n"
           "      --simplify=WHEN\n"
           "                      with --search=modern: on (default) simplifies the\n"
           "                      formula first (failed and equivalent literals,\n"
           "                      subsumption, variable elimination); off does not\n"
           "      --              end of the options (for a FILE named like one)\n"
           "\n"
           "UNIT and FACTOR choose the classic search's restarts: with FACTOR negative\n"
           "(default -1), Luby's sequence times UNIT (default 32) conflicts; otherwise\n"
           "a first interval of UNIT conflicts that grows by FACTOR at each restart.\n"
           "With --search=modern they are not allowed.\n";
}

std::string modelLines(const std::vector<int>& model) {
    constexpr std::size_t kWidth = 80;
    std::string out;
    std::string line = "v";
    auto append = [&](const std::string& token) {
        // The token brings its leading space and the newline is not counted. A line of 78
        // characters cannot take " -12" (82), so it is closed and the next begins "v -12"; one of
        // exactly 80 is kept.
        if (line.size() + token.size() > kWidth) {
            out += line + "\n";
            line = "v";
        }
        line += token;
    };
    for (int lit : model) append(" " + std::to_string(lit));
    // The closing 0 wraps like any literal, so the last line may be just "v 0", as it is for an
    // empty model.
    append(" 0");
    return out + line + "\n";
}
