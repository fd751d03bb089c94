// The brelmox command: reads a DIMACS CNF file, decides it, and reports the
// answer as text lines and as the exit code (10 satisfiable, 20 unsatisfiable,
// 0 no answer).  The library reports; this file prints and ends the process.

#include <brelmox/Solver.h>
#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "driver/StopSignals.h"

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

static void printLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

// The end of a run that was stopped before it found the answer.
[[noreturn]] static void endWithoutAnswer(double startTime) {
    std::printf("c solved in %.2fs\n", _get_cpu_time() - startTime);
    std::puts("s UNKOWN");
    std::exit(0);
}

// Each place memory can run out has its own words; none gives an answer.
[[noreturn]] static void endOutOfMemory(const brelmox::OutOfMemory& failure) {
    switch (failure.kind()) {
        case brelmox::OutOfMemory::Kind::InputPool:
            std::fprintf(stderr, "Unable to allocate %lu bytes of memory\n", failure.bytes());
            break;
        case brelmox::OutOfMemory::Kind::LearnedPool:
            std::printf("c unable to allocate %lu bytes of memory\n", failure.bytes());
            break;
        default:
            std::fputs("Out of memory\n", stderr);
    }
    std::puts("s UNKOWN");
    std::exit(0);
}

// Reads the file named on the command line and decides it; every way out
// ends the process.
[[noreturn]] static void runSolver(brelmox::Solver& solver, int argc, char** argv) {
    double startTime = _get_cpu_time();
    try {
        if (!solver.read(argv[1])) {
            printLine(solver.statisticsLine());
            endWithoutAnswer(startTime);
        }
    } catch (const brelmox::ReadError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        std::exit(0);
    }
    std::printf("c solving %s\n", argv[1]);
    std::printf("c %d variables, %d clauses\n", solver.variables(), int(solver.clauses()));
    std::fflush(stdout);

    solver.prepare();
    if (auto units = solver.contradictoryUnits()) {
        std::printf("c contradictory unit clauses %d, %d\n", units->first, units->second);
        std::puts("s UNSATISFIABLE");
        std::exit(20);
    }

    int restartUnit = 32;
    float growthFactor = -1.0f;
    if (argc > 2) {
        restartUnit = readRestartUnit(argv[2]);
        if (argc > 3 && std::sscanf(argv[3], "%f", &growthFactor) != 1) growthFactor = -1.0f;
    }
    solver.setRestartPolicy(unsigned(restartUnit), growthFactor);
    printLine(solver.restartPolicyLine());
    std::fflush(stdout);

    brelmox::Status status = solver.solve();
    if (solver.unknownReason() == brelmox::UnknownReason::ModelCheckFailed) {
        std::puts("s UNKOWN");
        std::exit(0);
    }
    printLine(solver.statisticsLine());
    if (status == brelmox::Status::Unknown) endWithoutAnswer(startTime);
    std::printf("c solved in %.2fs\n", _get_cpu_time() - startTime);
    if (status == brelmox::Status::Satisfiable) {
        std::puts("s SATISFIABLE");
        std::exit(10);
    }
    std::puts("s UNSATISFIABLE");
    std::exit(20);
}

int main(int argc, char** argv) {
    std::printf("c Brelmox %s\n", kVersion);
    if (argc < 2) std::exit(0);
    try {
        brelmox::Solver solver;
        installStopHandlers(solver);
        // The solver outlives the report: the handlers still point to it.
        try {
            runSolver(solver, argc, argv);
        } catch (const brelmox::OutOfMemory& failure) {
            endOutOfMemory(failure);
        } catch (const std::bad_alloc&) {
            endOutOfMemory(brelmox::OutOfMemory());
        }
    } catch (const std::bad_alloc&) {
        endOutOfMemory(brelmox::OutOfMemory());
    }
}
