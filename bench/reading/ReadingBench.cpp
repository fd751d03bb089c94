// Times reading one DIMACS CNF file into a Cnf.
//
//   reading_bench PATH
//
// Prints the CPU time the Cnf constructor took (user plus system, and the
// two parts) and the throughput in megabytes (10^6 bytes) of input per CPU
// second.  The file is
// read once per process, as the solver reads it: a second read in the same
// process would find its memory already mapped and look faster than any real
// run.  Run it on a file that is already in the page cache to measure the
// reader rather than the disk.

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>

#include "cnf/Cnf.h"

static double seconds(const struct timeval& time) {
    return double(time.tv_sec) + double(time.tv_usec) * 1e-6;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
        return 2;
    }
    struct stat info;
    if (stat(argv[1], &info) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    double megabytes = double(info.st_size) / 1e6;

    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    brelmox::Cnf cnf(argv[1]);
    getrusage(RUSAGE_SELF, &after);
    double user = seconds(after.ru_utime) - seconds(before.ru_utime);
    double system = seconds(after.ru_stime) - seconds(before.ru_stime);
    std::printf(
        "%.1f MB, %d variables, %u clauses, %d literals: "
        "%.3f s CPU (%.3f user, %.3f system), %.1f MB/s\n",
        megabytes, cnf.varCount, cnf.clauseCount, cnf.literalCount, user + system, user, system,
        megabytes / (user + system));
    return 0;
}
