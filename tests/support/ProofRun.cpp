#include "support/ProofRun.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "support/Run.h"

std::string cadicalPath() {
    static const std::string path = [] {
        const char* env = std::getenv("PATH");
        const std::string dirs = env ? env : "/usr/bin:/bin";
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
