// A C entry to the cuber for programs that load the solver as a shared
// object (the Python module's brelmox-cluster): the iCNF text of a file's
// cubes in one call.

#include <brelmox/Cuber.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

void copyMessage(const char* message, char* error, size_t errorSize) {
    if (error == nullptr || errorSize == 0) return;
    std::strncpy(error, message, errorSize - 1);
    error[errorSize - 1] = '\0';
}

}  // namespace

extern "C" {

// Cubes the DIMACS CNF file at `path` to at most `depth` decisions per cube.
// Returns the iCNF text (see brelmox::icnfText), NUL-terminated, allocated
// with malloc and freed with brelmox_cube_free(); counts[0..3] receive the
// cubes, the cubes refuted while cubing, the look-aheads and the variables
// of the header.  Returns NULL
// for a file that cannot be read, invalid input or exhausted memory, with
// the message in `error` (at most errorSize bytes with the NUL).
char* brelmox_cube_file(const char* path, int depth, long long* counts, char* error,
                        size_t errorSize) {
    try {
        brelmox::CubeSettings settings;
        settings.depth = depth;
        const brelmox::Cubes cubes = brelmox::cubeFile(path, settings);
        const std::string text = brelmox::icnfText(cubes);
        char* out = static_cast<char*>(std::malloc(text.size() + 1));
        if (out == nullptr) {
            copyMessage("Out of memory", error, errorSize);
            return nullptr;
        }
        std::memcpy(out, text.c_str(), text.size() + 1);
        counts[0] = static_cast<long long>(cubes.cubes.size());
        counts[1] = static_cast<long long>(cubes.refuted.size());
        counts[2] = cubes.lookAheads;
        counts[3] = cubes.variables;
        return out;
    } catch (const std::exception& failure) {
        copyMessage(failure.what(), error, errorSize);
        return nullptr;
    }
}

void brelmox_cube_free(char* text) {
    std::free(text);
}
}
