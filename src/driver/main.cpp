// The brelmox command: reads a DIMACS CNF file, decides it, and reports the
// answer as text lines and as the exit code (10 satisfiable, 20 unsatisfiable,
// 0 no answer).

#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "cnf/Cnf.h"
#include "core/Interrupt.h"
#include "core/Memory.h"
#include "search/SatSolver.h"

static const char* const kVersion = "0.1";

// CPU time (user plus system) used so far by this process, in seconds.
static double _get_cpu_time() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    long seconds = long(usage.ru_utime.tv_sec) + long(usage.ru_stime.tv_sec);
    long micros = long(usage.ru_utime.tv_usec) + long(usage.ru_stime.tv_usec);
    return double(seconds) + double(micros) * 0.000001;
}

// Reads the restart unit like atoi (leading blanks, optional sign, digits,
// 0 for anything else), but clamps values beyond the int range instead of
// leaving them undefined.
static int readRestartUnit(const char* text) {
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

// The end of a run that was stopped before it found the answer.
[[noreturn]] static void endWithoutAnswer(double startTime) {
    std::printf("c solved in %.2fs\n", _get_cpu_time() - startTime);
    std::puts("s UNKOWN");
    std::exit(0);
}

int main(int argc, char** argv) {
    std::printf("c Brelmox %s\n", kVersion);
    if (argc < 2) std::exit(0);
    installOutOfMemoryHandler();
    installStopHandlers();

    double startTime = _get_cpu_time();
    Cnf* cnf = new Cnf(argv[1]);
    if (cnf->stopped) {
        std::puts("c 0 decisions, 0 conflicts, 0 restarts");
        endWithoutAnswer(startTime);
    }
    std::printf("c solving %s\n", argv[1]);
    std::printf("c %d variables, %d clauses\n", cnf->varCount, int(cnf->clauseCount));
    std::fflush(stdout);

    SatSolver solver(*cnf);
    delete cnf;

    int restartUnit = 32;
    float growthFactor = -1.0f;
    if (argc > 2) {
        restartUnit = readRestartUnit(argv[2]);
        if (argc > 3 && std::sscanf(argv[3], "%f", &growthFactor) != 1) growthFactor = -1.0f;
    }
    solver.setRestartPolicy(unsigned(restartUnit), growthFactor);

    bool satisfiable = solver.run();
    solver.printStats();
#ifdef BRELMOX_COUNT_WORK
    std::fprintf(stderr, "c %llu propagations, %llu watch visits\n",
                 (unsigned long long)solver.propagationCount,
                 (unsigned long long)solver.watchVisitCount);
#endif
    if (solver.stopped) endWithoutAnswer(startTime);
    std::printf("c solved in %.2fs\n", _get_cpu_time() - startTime);
    if (satisfiable) {
        std::puts("s SATISFIABLE");
        std::exit(10);
    }
    std::puts("s UNSATISFIABLE");
    std::exit(20);
}
