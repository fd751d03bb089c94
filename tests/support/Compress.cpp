/*
 * Runs the installed compression programs as child processes to turn a string or a file into
 * compressed data. Strings go in through the child's input and come back as its captured output,
 * while files go through a shell redirection. Either way a nonzero exit code becomes an exception.
 * missingTool is to be asked first, since the compressing functions look the program up without
 * testing that it was found.
 */
#include "support/Compress.h"

#include <stdexcept>

#include "support/Run.h"

const std::vector<CompressionTool>& compressionTools() {
    static const std::vector<CompressionTool> tools = {
        {"gzip", ".gz"}, {"bzip2", ".bz2"}, {"xz", ".xz"}, {"zstd", ".zst"}};
    return tools;
}

std::string missingTool(const CompressionTool& tool) {
    if (!findProgram(tool.name).empty()) return "";
    return tool.name + " is not installed (Debian package " +
           (tool.name == "xz" ? std::string("xz-utils") : tool.name) + ")";
}

namespace {

RunResult runTool(const CompressionTool& tool, std::vector<std::string> args,
                  const std::string& input) {
    // zstd talks on standard error unless told not to.
    if (tool.name == "zstd") args.insert(args.begin(), "-q");
    RunResult run = runProgram(findProgram(tool.name), args, input);
    if (run.exitCode != 0) throw std::runtime_error(tool.name + " failed: " + run.err);
    return run;
}

}  // namespace

std::string compressWith(const CompressionTool& tool, const std::string& data,
                         const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    args.push_back("-c");
    return runTool(tool, args, data).out;
}

void compressFile(const CompressionTool& tool, const std::string& from, const std::string& to,
                  const std::vector<std::string>& options) {
    // sh -c 'out=$1; shift; exec "$@" > "$out"' names the output without
    // quoting troubles.
    std::vector<std::string> args = {"-c", "out=$1; shift; exec \"$@\" > \"$out\"", "sh", to,
                                     findProgram(tool.name)};
    // In the script "sh" is $0 and `to` is $1, so after the shift "$@" is the tool followed by the
    // arguments appended here.
    if (tool.name == "zstd") args.push_back("-q");
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-c");
    args.push_back(from);
    RunResult run = runProgram("/bin/sh", args);
    // Because of exec this is the tool's own exit code, or the shell's when `to` cannot be opened.
    if (run.exitCode != 0)
        throw std::runtime_error(tool.name + " failed on " + from + ": " + run.err);
}
