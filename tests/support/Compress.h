#pragma once

// Compressed copies of test data, made by each format's own command-line
// tool, so that the reader is judged against data it did not write itself.

#include <string>
#include <vector>

struct CompressionTool {
    std::string name;    // gzip, bzip2, xz, zstd: the program too
    std::string suffix;  // of its files: .gz, .bz2, .xz, .zst
};

// The four formats the reader recognises.
const std::vector<CompressionTool>& compressionTools();

// "" when the tool is installed, else a reason to skip.
std::string missingTool(const CompressionTool& tool);

// `data` compressed by `tool` with `options` (a level, say); throws when the
// tool fails.
std::string compressWith(const CompressionTool& tool, const std::string& data,
                         const std::vector<std::string>& options = {});

// Compresses the file `from` into the file `to`.
void compressFile(const CompressionTool& tool, const std::string& from, const std::string& to,
                  const std::vector<std::string>& options = {});
