#pragma once

// What both fuzz targets need around the library: the input as a file, a
// hash to derive run parameters from, and a failure report that libFuzzer
// keeps the input for.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzinput {

// A path naming a file that holds exactly `size` bytes of `data`; the same
// in-memory file is rewritten on every call.
inline const char* asFile(const std::uint8_t* data, std::size_t size) {
    static int fd = -1;
    static char path[64];
    if (fd < 0) {
        fd = memfd_create("fuzz-input", 0);
        if (fd < 0) std::abort();
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    if (ftruncate(fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) std::abort();
        done += std::size_t(n);
    }
    return path;
}

// 64-bit FNV-1a.
inline std::uint64_t hashBytes(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

// Open file descriptors of the process, to show that a run closes what it opens.
inline int openDescriptors() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) != -1;
    return count;
}

// Prints `what` and the input (escaped, shortened) and aborts, which
// libFuzzer reports as a crash and saves the input.
[[noreturn]] inline void fail(const std::string& what, const std::uint8_t* data, std::size_t size) {
    std::fprintf(stderr, "\n==== fuzz check failed: %s\n==== input (%zu bytes): ", what.c_str(),
                 size);
    for (std::size_t i = 0; i < size && i < 4000; ++i) {
        unsigned char c = data[i];
        if (c == '\n') {
            std::fputs("\\n\n", stderr);
        } else if (c >= ' ' && c < 0x7f && c != '\\') {
            std::fputc(c, stderr);
        } else {
            std::fprintf(stderr, "\\x%02x", c);
        }
    }
    std::fputs(size > 4000 ? "...\n" : "\n", stderr);
    std::abort();
}

}  // namespace fuzzinput
