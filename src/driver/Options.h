#pragma once

// The command line of the brelmox program: options before FILE, then FILE
// and the restart words exactly as before options existed.

#include <string>
#include <vector>

#ifdef BRELMOX_ABLATION
#include "modern/Ablation.h"
#endif

struct Options {
    bool help = false;
    bool version = false;
    bool model = false;
    bool verbose = false;
    bool binaryProof = false;
    bool modernSearch = false;   // --search=modern (else the classic search)
    bool simplify = true;        // --simplify=on|off (the modern search only)
    bool simplifyGiven = false;  // --simplify=... was given
    bool proof = false;          // --proof=PATH was given
    std::string proofPath;       // its PATH
    int fileIndex = 0;           // argv index of FILE; 0 when there is none
    std::string error;           // a misused option, "" when none
    bool missingFile = false;    // the error: options but no FILE after them
    bool anyOption = false;      // at least one word before FILE was an option
    bool endOfOptions = false;   // FILE came after "--"
#ifdef BRELMOX_ABLATION
    // --ablate=PART,...: the modern search's parts switched off
    brelmox::modern::Ablation ablation;
    bool ablationGiven = false;
#endif
};

// Reads the options in front of FILE.  Only the listed words and "--" are
// options; any other word, "-" and unlisted "-x" included, is FILE.  Reading
// stops at the first error, at --help and at --version.
Options parseOptions(int argc, char** argv);

// True when `word` looks like an option although it was taken as FILE.
bool looksLikeOption(const std::string& word);

// The usage text, ending with a newline.
std::string usageText();

// A model as "v" lines of at most 80 characters, the last one ending " 0";
// each line with its newline.
std::string modelLines(const std::vector<int>& model);
