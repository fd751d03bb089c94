/*
 * Runs cadical to obtain proofs, checks the model lines of a solver run, and compares runs through
 * the golden statistics table and the text of their output. The cadical path and the table are
 * worked out on first use and kept in function statics, so later changes to PATH or the table
 * files go unnoticed by the process.
 */
#include "support/ProofRun.h"

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <vector>

#include "support/Run.h"

std::string cadicalPath() {
    static const std::string path = [] {
        const char* env = std::getenv("PATH");
        const std::string dirs = env ? env : "/usr/bin:/bin";
        // After the last entry, start becomes dirs.size() + 1, which ends the loop. In "/a::/b"
        // the middle entry has end == start and is skipped, so "/cadical" in the root folder is
        // not tried for it.
        for (std::size_t start = 0; start <= dirs.size();) {
            std::size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            const std::string candidate = dirs.substr(start, end - start) + "/cadical";
            if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
        return std::string();
    }();
    return path;
}

int runCadicalWithProof(const std::string& cnfPath, const std::string& proofPath, bool text) {
    std::vector<std::string> args = {"-q"};
    if (text) args.push_back("--no-binary");
    args.push_back(cnfPath);
    args.push_back(proofPath);
    return runProgram(cadicalPath(), args).exitCode;
}

// ---------------------------------------------------------------------------

std::string readModelLines(const std::string& out, int varCount,
                           std::vector<std::uint8_t>& values) {
    const std::vector<std::string> lines = splitLines(out);
    std::size_t first = 0;
    while (first < lines.size() && lines[first] != "s SATISFIABLE") ++first;
    if (first == lines.size()) return "no line \"s SATISFIABLE\"";
    ++first;
    if (first == lines.size()) return "no \"v\" line";
    // 2 marks a variable not seen yet, which serves both the duplicate check and the final search
    // for gaps. Index 0 stays 2. A fault found after this point leaves the vector partly filled.
    values.assign(std::size_t(varCount) + 1, 2);
    bool ended = false;
    for (std::size_t i = first; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string where = "line " + std::to_string(i + 1) + " (\"" + line + "\")";
        if (line.compare(0, 2, "v ") != 0) return where + " is no \"v\" line";
        if (line.size() > 80) return where + " is longer than 80 characters";
        if (ended) return where + " follows the terminating 0";
        std::istringstream words(line.substr(2));
        std::string word;
        while (words >> word) {
            if (ended) return where + ": words after the terminating 0";
            // Refuses "-0", "+5" and "007", so a value of 0 below can only be the terminator.
            static const std::regex literal("-?[1-9][0-9]*|0");
            if (!std::regex_match(word, literal)) {
                return where + ": \"" + word + "\" is no literal";
            }
            const long long lit = std::stoll(word);
            if (lit == 0) {
                ended = true;
                continue;
            }
            const long long var = lit < 0 ? -lit : lit;
            if (var > varCount)
                return where + ": variable " + word + " beyond " + std::to_string(varCount);
            if (values[std::size_t(var)] != 2)
                return where + ": variable " + std::to_string(var) + " twice";
            values[std::size_t(var)] = lit > 0 ? 1 : 0;
        }
        if (!ended && i + 1 == lines.size()) return "the last \"v\" line does not end with 0";
    }
    if (!ended) return "no terminating 0";
    // Reading by words ignores trailing blanks, so a last line "v 1 0 " gets through the loop and
    // is refused here.
    if (lines.back().size() < 3 || lines.back().compare(lines.back().size() - 2, 2, " 0") != 0) {
        return "the last \"v\" line does not end with \" 0\"";
    }
    // With varCount 3, "v 1 -3 0" leaves values as 2, 1, 2, 0, and variable 2 is reported.
    for (int v = 1; v <= varCount; ++v) {
        if (values[std::size_t(v)] == 2) return "variable " + std::to_string(v) + " is missing";
    }
    return "";
}

const std::map<std::string, std::string>& goldenStatistics() {
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> rows;
        for (const char* table : {BRELMOX_SOURCE_DIR "/tests/golden/statistics.tsv",
                                  BRELMOX_SOURCE_DIR "/tests/golden/statistics-modern.tsv"}) {
            std::istringstream text(readFile(table));
            std::string line;
            std::getline(text, line);  // column names
            while (std::getline(text, line)) {
                std::vector<std::string> fields;
                std::istringstream columns(line);
                for (std::string field; std::getline(columns, field, '\t');)
                    fields.push_back(field);
                // An empty args column between two tabs still counts as a field, giving a key such
                // as "quick/name/" with a trailing slash. Lines with any other number of fields
                // are skipped, and a repeated key takes the later row.
                if (fields.size() == 4)
                    rows[fields[0] + "/" + fields[1] + "/" + fields[2]] = fields[3];
            }
        }
        return rows;
    }();
    return table;
}

std::string statisticsOf(const std::string& out) {
    // The match must be a whole line ended by a newline; group 2 leaves out the leading "c ".
    static const std::regex statsLine(
        "(^|\n)c ([0-9]+ decisions, [0-9]+ conflicts, [0-9]+ restarts)\n");
    std::smatch match;
    return std::regex_search(out, match, statsLine) ? std::string(match[2]) : std::string();
}

std::string withoutTimeLine(const std::string& out) {
    // The line is replaced by a fixed one, not removed, so an output that lacks it still compares
    // as different.
    return std::regex_replace(out, std::regex("\nc solved in [0-9.]+s\n"), "\nc solved in -\n");
}
