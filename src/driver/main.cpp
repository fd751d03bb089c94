// The brelmox command: reads a DIMACS CNF file, decides it, and reports the
// answer as text lines and as the exit code (10 satisfiable, 20 unsatisfiable,
// 0 no answer).  The library reports; this file prints and ends the process.

#include <brelmox/Solver.h>
#include <brelmox/version.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#ifdef BRELMOX_ABLATION
#include "api/BenchmarkAccess.h"
#endif
#include "driver/Files.h"
#include "driver/Options.h"
#include "driver/Printable.h"
#include "driver/StopSignals.h"

static const char* const kVersion = BRELMOX_VERSION_STRING;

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

// True when `text` is what readRestartUnit reads wholly: leading blanks, an
// optional sign and decimal digits, and nothing else.
static bool isWholeInteger(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    if (*text == '+' || *text == '-') ++text;
    if (*text < '0' || *text > '9') return false;
    while (*text >= '0' && *text <= '9') ++text;
    return *text == '\0';
}

// The restart words are read as they always were; a word that is not what
// it should be wholly (an option written after FILE, most often) is read
// all the same, with a warning on standard error.  `words` are the `count`
// words after FILE: UNIT, FACTOR, and any further ones.
static void warnAboutRestartWords(int count, char** words) {
    if (count > 0 && !isWholeInteger(words[0])) {
        std::fprintf(stderr,
                     "Warning: the restart unit '%s' is not an integer and is read as %d; "
                     "options stand before FILE\n",
                     printable(words[0]).c_str(), readRestartUnit(words[0]));
    }
    if (count > 1) {
        float factor = -1.0f;
        int used = 0;
        bool read = std::sscanf(words[1], "%f%n", &factor, &used) == 1;
        if (!read || words[1][used] != '\0') {
            std::fprintf(stderr,
                         "Warning: the growth factor '%s' is not a number and is read as %g; "
                         "options stand before FILE\n",
                         printable(words[1]).c_str(), read ? double(factor) : -1.0);
        }
    }
}

static void printReadWarnings(const brelmox::Solver& solver) {
    for (const brelmox::ReadWarning& warning : solver.warnings()) {
        std::fprintf(stderr, "Warning: %s\n", warning.message().c_str());
    }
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

// Resident memory of the process in MB: /proc where there is one, else the
// peak that getrusage reports.
static double memoryInUseMB() {
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long size = 0, resident = 0;
        const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
        std::fclose(statm);
        if (read == 2) return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// -v: a line of counters once a CPU second, under a header line; the
// modern search has columns of its own.
class ProgressPrinter {
  public:
    ProgressPrinter(double startTime, bool modern)
        : startTime_(startTime), last_(startTime), modern_(modern) {}
    void operator()(const brelmox::Progress& progress) {
        const double now = _get_cpu_time();
        if (now - last_ < 1.0) return;
        last_ = now;
        if (modern_) {
            printModern(progress, now);
            return;
        }
        if (!headerPrinted_) {
            std::printf("c %8s %10s %11s %8s %9s %7s %8s %8s\n", "seconds", "conflicts",
                        "decisions", "restarts", "learned", "length", "interval", "MB");
            headerPrinted_ = true;
        }
        const double length = progress.learnedClauses == 0 ? 0.0
                                                           : double(progress.learnedLiterals) /
                                                                 double(progress.learnedClauses);
        std::printf("c %8.2f %10lld %11lld %8lld %9lld %7.1f %8lld %8.1f\n", now - startTime_,
                    progress.conflicts, progress.decisions, progress.restarts,
                    progress.learnedClauses, length, progress.restartInterval, memoryInUseMB());
        std::fflush(stdout);
    }

  private:
    void printModern(const brelmox::Progress& progress, double now) {
        if (!headerPrinted_) {
            std::printf("c %8s %10s %8s %6s %8s %8s %8s %6s %8s\n", "seconds", "conflicts",
                        "restarts", "mode", "tier1", "tier2", "tier3", "shrunk", "MB");
            headerPrinted_ = true;
        }
        // The share of the learned literals that shrinking took out, in percent.
        const long long before = progress.learnedLiteralsTotal + progress.shrunkLiterals;
        const double shrunk =
            before == 0 ? 0.0 : 100.0 * double(progress.shrunkLiterals) / double(before);
        std::printf("c %8.2f %10lld %8lld %6s %8lld %8lld %8lld %6.1f %8.1f\n", now - startTime_,
                    progress.conflicts, progress.restarts, progress.stable ? "stable" : "focus",
                    progress.tier1, progress.tier2, progress.tier3, shrunk, memoryInUseMB());
        std::fflush(stdout);
    }

    double startTime_;
    double last_;
    bool modern_;
    bool headerPrinted_ = false;
};

// A failed proof write is reported; the answer stands.
static void reportProofFailure(brelmox::ProofWriter* proof, const Options& options) {
    if (proof == nullptr) return;
    try {
        proof->flush();
    } catch (const brelmox::ProofError& error) {
        std::fprintf(stderr, "%s\n", withPrintableName(error.what(), options.proofPath).c_str());
    }
}

// Prints the model as "v" lines.
static void printModel(const brelmox::Solver& solver) {
    std::vector<int> model;
    solver.model(model);
    std::fputs(modelLines(model).c_str(), stdout);
}

// The proof path is checked before anything is read, so that a run never
// solves a formula only to find that its proof cannot be written; the file
// itself is created or truncated only once the input has been read in full,
// so that a run that ends sooner (a missing input, a stop) leaves it alone.

[[noreturn]] static void endWithProofMisuse(const std::string& message) {
    std::fprintf(stderr, "brelmox: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] static void endWithUnwritableProof(const ProofFile& file) {
    endWithProofMisuse("Cannot write proof to " + printable(file.path()) + ": " +
                       std::strerror(file.error()));
}

[[noreturn]] static void endWithProofOnInput(const ProofFile& file, const char* input) {
    const std::string where = std::strcmp(input, "-") == 0
                                  ? "the file on standard input"
                                  : "the input file " + printable(input) + " itself";
    endWithProofMisuse("the proof path " + printable(file.path()) + " is " + where +
                       "; the proof must go to another file");
}

// Before reading: ends the run when the proof could not be written to
// `file`; returns false when a stop signal came while it waited for a FIFO's
// reader.
static bool checkProofFile(const ProofFile::Check check, const ProofFile& file, const char* input) {
    switch (check) {
        case ProofFile::Check::Usable:
            return true;
        case ProofFile::Check::IsTheInput:
            endWithProofOnInput(file, input);
        case ProofFile::Check::Unwritable:
            endWithUnwritableProof(file);
        case ProofFile::Check::Interrupted:
            break;
    }
    return false;
}

// Opens the checked proof file for writing, once the input has been read.
static std::unique_ptr<brelmox::ProofWriter> openProof(ProofFile& file, const FileIdentity& input,
                                                       const Options& options, const char* path) {
    int fd = -1;
    const ProofFile::Check opened = file.openForWriting(input, fd);
    if (opened == ProofFile::Check::IsTheInput) endWithProofOnInput(file, path);
    if (opened != ProofFile::Check::Usable) endWithUnwritableProof(file);
    return std::make_unique<brelmox::ProofWriter>(
        fd, options.proofPath,
        options.binaryProof ? brelmox::ProofFormat::Binary : brelmox::ProofFormat::Text);
}

// The modern search's simplification before its search, under -v.
static void printSimplification(const brelmox::Simplification& done) {
    if (!done.ran) return;
    std::printf(
        "c simplified in %.2fs: %lld failed literals, %lld variables substituted, "
        "%lld eliminated, %lld clauses subsumed, %lld strengthened; %lld of %lld clauses left\n",
        done.seconds, done.failedLiterals, done.substitutedVariables, done.eliminatedVariables,
        done.subsumedClauses, done.strengthenedClauses, done.clausesAfter, done.clausesBefore);
    std::fflush(stdout);
}

// The rounds of simplification during the search in sum, under -v.
static void printSimplificationRounds(const brelmox::Simplification& done) {
    if (!done.ran || done.rounds == 0) return;
    std::printf("c simplified during the search in %.2fs, %lld rounds\n", done.roundSeconds,
                done.rounds);
}

// A round of the modern search's simplification during its search, under -v.
static void printSimplificationRound(const brelmox::Simplification& round) {
    std::printf(
        "c simplified at %lld conflicts in %.2fs: %lld of %lld clauses vivified (%lld literals, "
        "%.2fs), "
        "%lld failed literals, %lld variables substituted, %lld eliminated, %lld clauses "
        "subsumed, %lld strengthened, %lld learned dropped, %lld promoted, %lld ternary "
        "resolvents; %lld of %lld clauses left\n",
        round.conflicts, round.seconds, round.vivifiedClauses, round.vivifyTried,
        round.vivifiedLiterals, round.vivifySeconds, round.failedLiterals,
        round.substitutedVariables, round.eliminatedVariables, round.subsumedClauses,
        round.strengthenedClauses, round.droppedLearned, round.promotedLearned,
        round.ternaryResolvents, round.clausesAfter, round.clausesBefore);
    std::fflush(stdout);
}

// A walk of the modern search, under -v.
static void printWalk(const brelmox::Walk& walk) {
    std::printf(
        "c walked at %lld conflicts in %.2fs: %lld flips over %lld clauses, %lld unsatisfied "
        "at best, %lld at the start\n",
        walk.conflicts, walk.seconds, walk.flips, walk.clauses, walk.bestUnsatisfied,
        walk.initialUnsatisfied);
    std::fflush(stdout);
}

// The lines -v adds while the search runs.  The simplification before the
// search is told once it is over, so it comes before the first line the
// search prints, or after solve() when the search printed none.
class VerboseLines {
  public:
    VerboseLines(const brelmox::Solver& solver, double startTime, bool modern)
        : solver_(solver), progress_(startTime, modern) {}

    void listenTo(brelmox::Solver& solver) {
        solver.setProgressCallback([this](const brelmox::Progress& progress) {
            simplificationOnce();
            progress_(progress);
        });
        solver.setSimplificationCallback([this](const brelmox::Simplification& round) {
            simplificationOnce();
            printSimplificationRound(round);
        });
        solver.setWalkCallback([this](const brelmox::Walk& walk) {
            simplificationOnce();
            printWalk(walk);
        });
    }

    // After solve().
    void finish() {
        simplificationOnce();
        printSimplificationRounds(solver_.simplification());
    }

  private:
    void simplificationOnce() {
        if (simplificationPrinted_) return;
        simplificationPrinted_ = true;
        printSimplification(solver_.simplification());
    }

    const brelmox::Solver& solver_;
    ProgressPrinter progress_;
    bool simplificationPrinted_ = false;
};

// Reads the file named on the command line and decides it; every way out
// ends the process.  `proof` receives the proof writer, which must outlive
// the solver.
[[noreturn]] static void runSolver(brelmox::Solver& solver, const Options& options, int argc,
                                   char** argv, const StandardDescriptors& standard,
                                   std::unique_ptr<brelmox::ProofWriter>& proof) {
    const char* path = argv[options.fileIndex];
    const int restartWords = argc - options.fileIndex - 1;
    double startTime = _get_cpu_time();
    if (standard.reachesClosed(path)) {
        // Closed when the program started: /dev/null stands in for it only
        // so that no other file takes its number.
        std::fprintf(stderr, "Cannot open file: %s\n", printable(path).c_str());
        std::exit(0);
    }
    const FileIdentity input = identityOfPath(path);
    std::unique_ptr<ProofFile> proofFile;
    if (options.proof) {
        proofFile = std::make_unique<ProofFile>(options.proofPath);
        if (!checkProofFile(proofFile->check(input, standard), *proofFile, path)) {
            printLine(solver.statisticsLine());
            endWithoutAnswer(startTime);
        }
    }
    try {
        if (!solver.read(path)) {
            printLine(solver.statisticsLine());
            endWithoutAnswer(startTime);
        }
    } catch (const brelmox::ReadError& error) {
        std::fprintf(stderr, "%s\n", withPrintableName(error.what(), path).c_str());
        if (looksLikeOption(path) && !options.endOfOptions) {
            std::fprintf(stderr,
                         "brelmox: %s is no option, so it was read as FILE; see brelmox --help\n",
                         printable(path).c_str());
        }
        std::exit(0);
    }
    if (proofFile) {
        proof = openProof(*proofFile, input, options, path);
        solver.attachProof(proof.get());
    }
    printReadWarnings(solver);
    warnAboutRestartWords(restartWords, argv + options.fileIndex + 1);
    std::printf("c solving %s\n", printable(path).c_str());
    std::printf("c %d variables, %d clauses\n", solver.variables(), int(solver.clauses()));
    std::fflush(stdout);

    solver.prepare();
    if (auto units = solver.contradictoryUnits()) {
        // The answer needs no search; solve() still ends the proof.
        if (proof != nullptr) solver.solve();
        reportProofFailure(proof.get(), options);
        std::printf("c contradictory unit clauses %d, %d\n", units->first, units->second);
        std::puts("s UNSATISFIABLE");
        std::exit(20);
    }

    if (!options.modernSearch) {
        int restartUnit = 32;
        float growthFactor = -1.0f;
        if (restartWords > 0) {
            restartUnit = readRestartUnit(argv[options.fileIndex + 1]);
            if (restartWords > 1 &&
                std::sscanf(argv[options.fileIndex + 2], "%f", &growthFactor) != 1)
                growthFactor = -1.0f;
        }
        solver.setRestartPolicy(unsigned(restartUnit), growthFactor);
    }
    // The policy line, or under the modern search "c search: modern".
    printLine(solver.restartPolicyLine());

    // Lives until the process ends: this function never returns.
    VerboseLines verbose(solver, startTime, options.modernSearch);
    if (options.verbose) verbose.listenTo(solver);
    // Everything so far is out before the search, however it ends.
    std::fflush(stdout);
    brelmox::Status status = solver.solve();
    reportProofFailure(proof.get(), options);
    if (options.verbose) verbose.finish();
    if (solver.unknownReason() == brelmox::UnknownReason::ModelCheckFailed) {
        std::puts("s UNKOWN");
        std::exit(0);
    }
    printLine(solver.statisticsLine());
    if (status == brelmox::Status::Unknown) endWithoutAnswer(startTime);
    std::printf("c solved in %.2fs\n", _get_cpu_time() - startTime);
    if (status == brelmox::Status::Satisfiable) {
        std::puts("s SATISFIABLE");
        if (options.model) printModel(solver);
        std::exit(10);
    }
    std::puts("s UNSATISFIABLE");
    std::exit(20);
}

// Options that cannot be followed: a message (and for a missing FILE the
// usage) on standard error, exit code 1.
[[noreturn]] static void endWithMisuse(const Options& options) {
    std::fprintf(stderr, "brelmox: %s\n", options.error.c_str());
    if (options.missingFile) {
        std::fputs(usageText().c_str(), stderr);
    } else {
        std::fputs("See brelmox --help.\n", stderr);
    }
    std::exit(1);
}

int main(int argc, char** argv) {
    // Before anything is opened.
    const StandardDescriptors standard = StandardDescriptors::fillClosed();
    std::printf("c Brelmox %s\n", kVersion);
    // Out before the input is read, which may take long or be cut short.
    std::fflush(stdout);
    if (argc < 2) std::exit(0);
    const Options options = parseOptions(argc, argv);
    if (!options.error.empty()) endWithMisuse(options);
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        std::exit(0);
    }
    if (options.version) std::exit(0);
    try {
        // Never destroyed: every way out ends the process, and the stop
        // handlers and the solver point to them until then.
        std::unique_ptr<brelmox::ProofWriter> proof;
        brelmox::Solver solver;
        installStopHandlers(solver);
        if (options.modernSearch) {
            solver.setSearch(brelmox::Search::Modern);
            solver.setSimplify(options.simplify);
#ifdef BRELMOX_ABLATION
            brelmox::BenchmarkAccess::setAblation(solver, options.ablation);
#endif
        }
        try {
            runSolver(solver, options, argc, argv, standard, proof);
        } catch (const brelmox::OutOfMemory& failure) {
            reportProofFailure(proof.get(), options);
            endOutOfMemory(failure);
        } catch (const std::bad_alloc&) {
            reportProofFailure(proof.get(), options);
            endOutOfMemory(brelmox::OutOfMemory());
        }
    } catch (const std::bad_alloc&) {
        endOutOfMemory(brelmox::OutOfMemory());
    }
}
