// Installing and packaging this build: what `cmake --install` puts in place,
// projects of their own that find the package and link its shared and static
// targets, or use brelmox.pc, a plugin loaded with dlopen, the symbols the
// shared libraries export, the installed headers on their own, the package
// version check, and the Debian packages made by CPack, with a run of the
// binary they install, their multiarch paths, the library packages named
// after their SONAMEs, documentation and lintian's verdict.  Also the
// README's quick start: the binary builds without GoogleTest, and CI runs the
// README's test command.

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/Formula.h"
#include "support/Run.h"

#if !defined(BRELMOX_BUILD_DIR) || !defined(BRELMOX_CMAKE) || !defined(BRELMOX_CPACK) || \
    !defined(BRELMOX_CXX_COMPILER) || !defined(BRELMOX_INSTALL_LIBDIR) ||                \
    !defined(BRELMOX_LIBRARY) || !defined(BRELMOX_DOC_BUILD_DIR) ||                      \
    !defined(BRELMOX_VERSION_HEADER) || !defined(BRELMOX_INSTALL_DATAROOTDIR)
#error "the build passes the build folder, the tools and the install folders to this test"
#endif

namespace {

const std::string kBuildDir = BRELMOX_BUILD_DIR;
const std::string kConfig = BRELMOX_BUILD_CONFIG;
const std::string kSourceDir = BRELMOX_SOURCE_DIR;
const std::string kDocDir = BRELMOX_DOC_BUILD_DIR;
const std::string kDefaultMaintainer = "Brelmox developers <brelmox@example.org>";

// The public headers, below include/brelmox/ in the source tree and in an
// installation; the library's internal headers are not installed.
const char* const kHeaders[] = {"Solver.h", "Errors.h", "Status.h", "ReadWarning.h",
                                "Proof.h",  "ipasir.h", "Cuber.h"};

// The shared libraries by their SONAME: major and minor version, since before
// 1.0 a new minor version may break the interface.
const std::string kSolverSoname = "libbrelmox.so.0.1";
const std::string kIpasirSoname = "libipasirbrelmox.so.0.1";

// The clauses of examples/embed/main.cpp, which prints a model of them.
const std::vector<Clause> kEmbedClauses = {{1, 2, 3}, {-1, -2}, {-1, -3}, {-2, -3},
                                           {-1, 4},   {-4, -2}, {-4, -3}};

bool isFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// What the symbolic link at `path` points to, or "" when it is none.
std::string linkTarget(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, std::size_t(length)) : "";
}

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// Paths of the regular files and symbolic links below `root`, relative to it.
std::set<std::string> filesBelow(const std::string& root) {
    static std::set<std::string>* found;
    static std::size_t prefix;
    std::set<std::string> files;
    found = &files;
    prefix = root.size() + 1;
    nftw(
        root.c_str(),
        [](const char* path, const struct stat* info, int, struct FTW*) {
            if (S_ISREG(info->st_mode) || S_ISLNK(info->st_mode)) {
                found->insert(std::string(path).substr(prefix));
            }
            return 0;
        },
        64, FTW_PHYS);
    return files;
}

std::string describe(const std::string& what, const RunResult& run) {
    return what + ": exit code " + std::to_string(run.exitCode) + ", signal " +
           std::to_string(run.signal) + "\n--- stdout\n" + run.out + "\n--- stderr\n" + run.err;
}

bool succeeded(const RunResult& run) {
    return run.exitCode == 0 && run.signal == 0;
}

// The dynamic section of an ELF file as readelf shows it: its SONAME and the
// shared libraries it needs.
struct DynamicSection {
    std::string soname;
    std::set<std::string> needed;
    std::string error;  // what went wrong reading it; "" when nothing did
};

DynamicSection dynamicSection(const std::string& path) {
    DynamicSection section;
    const std::string readelf = findProgram("readelf");
    if (readelf.empty()) {
        section.error = notInstalled("readelf", "binutils");
        return section;
    }
    RunResult run = runProgram(readelf, {"-d", "-W", path});
    if (!succeeded(run)) {
        section.error = describe("readelf -d " + path, run);
        return section;
    }
    // ... (NEEDED)  Shared library: [libz.so.1]   ... (SONAME)  Library soname: [libx.so.1]
    for (const std::string& line : splitLines(run.out)) {
        const std::size_t open = line.find('['), close = line.rfind(']');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        if (line.find("(NEEDED)") != std::string::npos) section.needed.insert(name);
        if (line.find("(SONAME)") != std::string::npos) section.soname = name;
    }
    return section;
}

// Installs this build into `prefix`.
RunResult install(const std::string& prefix) {
    unsetenv("DESTDIR");
    std::vector<std::string> args = {"--install", kBuildDir, "--prefix", prefix};
    if (!kConfig.empty()) args.insert(args.end(), {"--config", kConfig});
    return runProgram(BRELMOX_CMAKE, args);
}

// The files of the brelmox package (the command) that every installation
// holds, relative to the prefix: the command, its compressed manual page,
// the licence and changelog.
std::set<std::string> runtimeFiles() {
    const std::string share = BRELMOX_INSTALL_DATAROOTDIR;
    return {std::string(BRELMOX_INSTALL_BINDIR) + "/brelmox",
            std::string(BRELMOX_INSTALL_MANDIR) + "/man1/brelmox.1.gz",
            share + "/doc/brelmox/copyright", share + "/doc/brelmox/changelog.Debian.gz"};
}

// The Debian packages: the command, the development files, and one package
// per shared library, named after its SONAME.
const char* const kPackages[] = {"brelmox", "brelmox-dev", "libbrelmox0.1", "libipasirbrelmox0.1"};

// What only the package `name` holds, not a plain installation: lintian's
// overrides, and for a library package its documentation folder.
std::set<std::string> debianOnlyFiles(const std::string& name) {
    const std::string share = BRELMOX_INSTALL_DATAROOTDIR;
    std::set<std::string> files = {share + "/lintian/overrides/" + name};
    if (name.rfind("lib", 0) == 0) {
        files.insert({share + "/doc/" + name + "/copyright",
                      share + "/doc/" + name + "/changelog.Debian.gz"});
    }
    return files;
}

// Files an installation holds, relative to its prefix, with the libraries
// and the CMake package under `lib`.  The exported targets come with one
// file per build configuration.  The Python module and the cube-and-conquer
// programs (brelmox-cube, and brelmox-cluster, which runs on the module) are
// installed, but no Debian package ships them.
std::set<std::string> expectedInstall(const std::set<std::string>& installed,
                                      const std::string& lib = BRELMOX_INSTALL_LIBDIR,
                                      bool withUnpackaged = true) {
    const std::string include = BRELMOX_INSTALL_INCLUDEDIR, share = BRELMOX_INSTALL_DATAROOTDIR;
    const std::string config = lib + "/cmake/Brelmox/";
    std::set<std::string> files = runtimeFiles();
    files.insert({
        lib + "/libbrelmox.a",
        lib + "/libipasirbrelmox.a",
        lib + "/" + kSolverSoname,
        lib + "/libbrelmox.so",
        lib + "/" + kIpasirSoname,
        lib + "/libipasirbrelmox.so",
        lib + "/pkgconfig/brelmox.pc",
        config + "BrelmoxConfig.cmake",
        config + "BrelmoxConfigVersion.cmake",
        config + "BrelmoxTargets.cmake",
        include + "/brelmox/version.h",
        share + "/doc/brelmox-dev/copyright",
        share + "/doc/brelmox-dev/changelog.Debian.gz",
    });
    for (const char* header : kHeaders) files.insert(include + "/brelmox/" + header);
    if (withUnpackaged) {
        for (const char* file : {"__init__.py", "cluster.py", "_brelmox.so"}) {
            files.insert(std::string(BRELMOX_INSTALL_PYTHONDIR) + "/brelmox/" + file);
        }
        for (const char* program : {"brelmox-cube", "brelmox-cluster"}) {
            files.insert(std::string(BRELMOX_INSTALL_BINDIR) + "/" + program);
        }
    }
    for (const std::string& file : installed) {
        if (file.rfind(config + "BrelmoxTargets-", 0) == 0) files.insert(file);
    }
    return files;
}

TEST(Install, PutsTheBuildsFilesInPlace) {
    ScratchDir dir;
    RunResult run = install(dir / "prefix");
    ASSERT_TRUE(succeeded(run)) << describe("cmake --install", run);
    std::set<std::string> installed = filesBelow(dir / "prefix");
    EXPECT_EQ(installed, expectedInstall(installed));
    EXPECT_EQ(installed.size(), expectedInstall({}).size() + 1)
        << "one file of exported targets for the build configuration";

    struct Copy {
        std::string installed, original;
    };
    std::vector<Copy> copies = {
        {std::string(BRELMOX_INSTALL_BINDIR) + "/brelmox", BRELMOX_BINARY},
        {std::string(BRELMOX_INSTALL_LIBDIR) + "/libbrelmox.a", BRELMOX_LIBRARY},
        {std::string(BRELMOX_INSTALL_MANDIR) + "/man1/brelmox.1.gz", kDocDir + "/brelmox.1.gz"},
        {std::string(BRELMOX_INSTALL_INCLUDEDIR) + "/brelmox/version.h", BRELMOX_VERSION_HEADER},
    };
    for (const char* header : kHeaders) {
        copies.push_back({std::string(BRELMOX_INSTALL_INCLUDEDIR) + "/brelmox/" + header,
                          kSourceDir + "/include/brelmox/" + header});
    }
    for (const Copy& copy : copies) {
        SCOPED_TRACE(copy.installed);
        ASSERT_TRUE(isFile(copy.original));
        EXPECT_TRUE(readFile(dir / ("prefix/" + copy.installed)) == readFile(copy.original))
            << "differs from " << copy.original;
    }
    // Each shared library is the file named by its SONAME; the link-time
    // name points to it.
    const std::string lib = dir / ("prefix/" BRELMOX_INSTALL_LIBDIR "/");
    for (const std::string& soname : {kSolverSoname, kIpasirSoname}) {
        SCOPED_TRACE(soname);
        EXPECT_TRUE(isFile(lib + soname));
        EXPECT_EQ(linkTarget(lib + soname), "") << "a file, not a link";
        EXPECT_EQ(linkTarget(lib + soname.substr(0, soname.find(".so.") + 3)), soname);
    }
}

// Runs a build of examples/embed/main.cpp, which prints a model of its
// clauses, and checks the model.
void checkEmbedProgram(const std::string& program) {
    RunResult run = runProgram(program, {});
    ASSERT_TRUE(succeeded(run)) << describe(program, run);
    EXPECT_EQ(run.err, "");

    // The library prints nothing of its own: the first line is the model.
    std::istringstream lines(run.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    ASSERT_EQ(line.rfind("model:", 0), 0u) << line;
    std::istringstream literals(line.substr(6));
    std::vector<int> model;
    for (int lit; literals >> lit;) model.push_back(lit);
    EXPECT_EQ(model.size(), 4u);
    EXPECT_EQ(checkModelLiterals(kEmbedClauses, model), "") << line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "every clause is satisfied");
    EXPECT_FALSE(std::getline(lines, line)) << "more output: " << line;
}

// The installed cube-and-conquer programs run from the installation alone:
// brelmox-cluster finds the installed module (its misuse message comes from
// the module), brelmox-cube cubes a formula.
TEST(Install, CubeAndConquerProgramsRunFromTheInstallation) {
    ScratchDir dir;
    RunResult run = install(dir / "prefix");
    ASSERT_TRUE(succeeded(run)) << describe("cmake --install", run);
    const std::string bin = dir / ("prefix/" BRELMOX_INSTALL_BINDIR);
    unsetenv("PYTHONPATH");
    run = runProgram(bin + "/brelmox-cluster", {});
    EXPECT_EQ(run.exitCode, 1) << describe("brelmox-cluster", run);
    EXPECT_EQ(run.err.rfind("brelmox-cluster: a command is needed", 0), 0u) << run.err;

    TempFile formula("p cnf 2 3\n1 2 0\n-1 2 0\n-2 0\n");
    run = runProgram(bin + "/brelmox-cube", {formula.path()});
    EXPECT_EQ(run.exitCode, 20) << describe("brelmox-cube", run);
    EXPECT_EQ(run.out, "p inccnf\n1 2 0\n-1 2 0\n-2 0\n");
}

// examples/embed, configured against the installed copy alone, builds, runs
// and prints a model of its clauses.
TEST(Install, EmbeddingExampleBuildsAgainstTheInstalledPackage) {
    ScratchDir dir;
    RunResult run = install(dir / "prefix");
    ASSERT_TRUE(succeeded(run)) << describe("cmake --install", run);

    run = runProgram(
        BRELMOX_CMAKE,
        {"-S", kSourceDir + "/examples/embed", "-B", dir / "build", "-DCMAKE_BUILD_TYPE=Release",
         "-DCMAKE_PREFIX_PATH=" + (dir / "prefix"), "-DCMAKE_CXX_COMPILER=" BRELMOX_CXX_COMPILER,
         "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"});
    ASSERT_TRUE(succeeded(run)) << describe("configuring examples/embed", run);
    std::string cache = readFile(dir / "build/CMakeCache.txt");
    std::string found = "Brelmox_DIR:PATH=";
    std::size_t at = cache.find(found);
    ASSERT_NE(at, std::string::npos);
    std::string configDir =
        cache.substr(at + found.size(), cache.find('\n', at) - at - found.size());
    EXPECT_EQ(realPath(configDir),
              realPath(dir / "prefix/" BRELMOX_INSTALL_LIBDIR "/cmake/Brelmox"));

    run = runProgram(BRELMOX_CMAKE, {"--build", dir / "build", "--config", "Release"});
    ASSERT_TRUE(succeeded(run)) << describe("building examples/embed", run);
    std::string program = dir / "build/embed";
    if (!isFile(program)) program = dir / "build/Release/embed";
    checkEmbedProgram(program);
}

// The fenced blocks of the README's "## API" section, in order, each with
// the word after its opening fence ("cpp", "cmake", "sh", "").
std::vector<std::pair<std::string, std::string>> apiSectionBlocks() {
    std::vector<std::pair<std::string, std::string>> found;
    bool inSection = false, inBlock = false;
    for (const std::string& line : splitLines(readFile(kSourceDir + "/README.md"))) {
        if (line.rfind("## ", 0) == 0 && !inBlock) inSection = line == "## API";
        if (!inSection) continue;
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            if (inBlock) found.emplace_back(line.substr(3), "");
        } else if (inBlock) {
            found.back().second += line + "\n";
        }
    }
    return found;
}

// The README's API example is a consumer project: its solve.cpp and
// CMakeLists.txt, taken from the README, build against the installed prefix
// alone (find_package(Brelmox), Brelmox::solver, <brelmox/Solver.h>) and
// print what the README shows for its commands.
TEST(Install, ReadmeApiExampleBuildsAgainstTheInstalledPackageAndSolves) {
    std::string source, cmakeLists, session;
    for (const auto& block : apiSectionBlocks()) {
        if (block.first == "cpp") source = block.second;
        if (block.first == "cmake") cmakeLists = block.second;
        if (block.first.empty() && block.second.rfind("$ build/solve", 0) == 0) {
            session = block.second;
        }
    }
    ASSERT_NE(source, "") << "no C++ example in the README's API section";
    ASSERT_NE(cmakeLists, "") << "no CMakeLists.txt in the README's API section";
    ASSERT_NE(session, "") << "no shown run of the example";
    EXPECT_NE(source.find("#include <brelmox/Solver.h>"), std::string::npos);
    EXPECT_NE(cmakeLists.find("find_package(Brelmox"), std::string::npos);
    EXPECT_NE(cmakeLists.find("Brelmox::solver"), std::string::npos);

    ScratchDir dir;
    RunResult run = install(dir / "prefix");
    ASSERT_TRUE(succeeded(run)) << describe("cmake --install", run);
    ASSERT_EQ(mkdir((dir / "solve").c_str(), 0700), 0);
    std::ofstream(dir / "solve/solve.cpp") << source;
    std::ofstream(dir / "solve/CMakeLists.txt") << cmakeLists;
    run = runProgram(
        BRELMOX_CMAKE,
        {"-S", dir / "solve", "-B", dir / "solve/build", "-DCMAKE_BUILD_TYPE=Release",
         "-DCMAKE_PREFIX_PATH=" + (dir / "prefix"), "-DCMAKE_CXX_COMPILER=" BRELMOX_CXX_COMPILER,
         "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"});
    ASSERT_TRUE(succeeded(run)) << describe("configuring the README's example", run);
    run = runProgram(BRELMOX_CMAKE, {"--build", dir / "solve/build", "--config", "Release"});
    ASSERT_TRUE(succeeded(run)) << describe("building the README's example", run);
    std::string program = dir / "solve/build/solve";
    if (!isFile(program)) program = dir / "solve/build/Release/solve";

    // Each "$ build/solve ARGS" line, run from the repository, prints the
    // lines shown after it.
    ASSERT_EQ(chdir(kSourceDir.c_str()), 0);
    std::vector<std::string> lines = splitLines(session);
    int commands = 0;
    for (std::size_t i = 0; i < lines.size();) {
        ASSERT_EQ(lines[i].rfind("$ build/solve", 0), 0u) << lines[i];
        std::istringstream words(lines[i].substr(std::string("$ build/solve").size()));
        std::vector<std::string> args;
        for (std::string word; words >> word;) args.push_back(word);
        std::string shown;
        for (++i; i < lines.size() && lines[i].rfind("$ ", 0) != 0; ++i) shown += lines[i] + "\n";
        SCOPED_TRACE(args.empty() ? "build/solve" : "build/solve " + args[0]);
        RunResult solved = runProgram(program, args);
        EXPECT_EQ(solved.out, shown);
        EXPECT_EQ(solved.err, "");
        const bool satisfiable = shown.rfind("satisfiable", 0) == 0;
        EXPECT_EQ(solved.exitCode, satisfiable ? 10 : 20);
        ++commands;
    }
    EXPECT_GE(commands, 2);
}

// Each installed header compiles as the only include of a file, twice over,
// included as <brelmox/...> with nothing but the installed include folder on
// the include path.
TEST(Install, EachHeaderCompilesOnItsOwn) {
    ScratchDir dir;
    RunResult run = install(dir / "prefix");
    ASSERT_TRUE(succeeded(run)) << describe("cmake --install", run);
    for (const char* header : kHeaders) {
        SCOPED_TRACE(header);
        std::string source = dir / "check.cpp";
        std::ofstream(source) << "#include <brelmox/" << header << ">\n#include <brelmox/" << header
                              << ">\n";
        run =
            runProgram(BRELMOX_CXX_COMPILER,
                       {"-std=c++17", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-fsyntax-only",
                        "-I", dir / ("prefix/" BRELMOX_INSTALL_INCLUDEDIR), source});
        EXPECT_TRUE(succeeded(run)) << describe("compiling", run);
    }
    // The version header is included with its folder, from the include root.
    std::string source = dir / "version.cpp";
    std::ofstream(source)
        << "#include <brelmox/version.h>\n#include <brelmox/version.h>\n"
           "static_assert(BRELMOX_VERSION_MAJOR == 0 && BRELMOX_VERSION_MINOR == 1);\n"
           "constexpr char kVersion[] = BRELMOX_VERSION_STRING;\n"
           "static_assert(sizeof kVersion == 4 && kVersion[0] == '0' &&\n"
           "              kVersion[1] == '.' && kVersion[2] == '1');\n";
    run = runProgram(BRELMOX_CXX_COMPILER,
                     {"-std=c++17", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-fsyntax-only",
                      "-I", dir / "prefix/" BRELMOX_INSTALL_INCLUDEDIR, source});
    EXPECT_TRUE(succeeded(run)) << describe("compiling brelmox/version.h", run);
}

struct VersionRequest {
    const char* version;
    bool found;
};

void PrintTo(const VersionRequest& r, std::ostream* out) {
    *out << r.version;
}

class PackageVersion : public ::testing::TestWithParam<VersionRequest> {};

// Version 0.1 satisfies requests for 0.1 only: before 1.0 a new minor
// version may change the interface.
TEST_P(PackageVersion, IsCheckedByFindPackage) {
    ScratchDir dir;
    RunResult run = install(dir / "prefix");
    ASSERT_TRUE(succeeded(run)) << describe("cmake --install", run);
    std::ofstream(dir / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.16)\n"
                                             "project(VersionCheck LANGUAGES NONE)\n"
                                             "find_package(Brelmox "
                                          << GetParam().version
                                          << " REQUIRED)\n"
                                             "if(NOT TARGET Brelmox::solver)\n"
                                             "    message(FATAL_ERROR \"no Brelmox::solver\")\n"
                                             "endif()\n";
    run = runProgram(BRELMOX_CMAKE, {"-S", dir / "", "-B", dir / "build",
                                     "-DCMAKE_PREFIX_PATH=" + (dir / "prefix"),
                                     "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"});
    EXPECT_EQ(succeeded(run), GetParam().found) << describe("configuring", run);
}

INSTANTIATE_TEST_SUITE_P(Install, PackageVersion,
                         ::testing::Values(VersionRequest{"0.0", false},
                                           VersionRequest{"0.1", true},
                                           VersionRequest{"0.1.0", true},
                                           VersionRequest{"0.2", false},
                                           VersionRequest{"1.0", false}),
                         [](const auto& info) {
                             std::string name = info.param.version;
                             for (char& c : name) c = c == '.' ? '_' : c;
                             return "Requested_" + name;
                         });

// Decides a formula of a few variables by trying every assignment.
bool satisfiableByEnumeration(const std::vector<Clause>& clauses, int varCount) {
    for (std::uint32_t bits = 0; bits < (std::uint32_t(1) << varCount); ++bits) {
        std::vector<std::uint8_t> values(std::size_t(varCount) + 1, 0);
        for (int v = 1; v <= varCount; ++v) values[v] = (bits >> (v - 1)) & 1;
        if (checkModel(clauses, values).empty()) return true;
    }
    return false;
}

std::string withoutTimeLine(const std::string& out) {
    std::istringstream lines(out);
    std::string kept, line;
    while (std::getline(lines, line)) {
        if (line.rfind("c solved in ", 0) != 0) kept += line + "\n";
    }
    return kept;
}

// The package whose file name begins with `name` and an underscore.
std::string packageFile(const std::string& dir, const std::string& name) {
    for (const std::string& file : filesBelow(dir)) {
        if (file.find('/') == std::string::npos && file.rfind(name + "_", 0) == 0 &&
            file.size() > 4 && file.compare(file.size() - 4, 4, ".deb") == 0) {
            return dir + "/" + file;
        }
    }
    return "";
}

// The multiarch triplet of the compiler's target, as the compiler names it
// ("" when it names none).
std::string multiarchTriplet() {
    RunResult run = runProgram(BRELMOX_CXX_COMPILER, {"-print-multiarch"});
    std::string triplet = succeeded(run) ? run.out : "";
    while (!triplet.empty() && std::isspace(static_cast<unsigned char>(triplet.back())))
        triplet.pop_back();
    return triplet;
}

// `gzip -9n` output: maximum compression (extra flags 2), no file name
// (flag bit 3) and no time stamp.
std::string checkGzip9n(const std::string& bytes) {
    if (bytes.size() < 10 || static_cast<unsigned char>(bytes[0]) != 0x1f ||
        static_cast<unsigned char>(bytes[1]) != 0x8b)
        return "not gzip";
    if (bytes[3] & 0x08) return "records a file name";
    if (bytes[4] || bytes[5] || bytes[6] || bytes[7]) return "records a time stamp";
    if (bytes[8] != 2) return "not compressed with -9";
    return "";
}

std::string gunzip(const std::string& path) {
    RunResult run = runProgram(findProgram("gzip"), {"-dc", path});
    return succeeded(run) ? run.out : "(gzip -dc failed: " + run.err + ")";
}

// The maintainer of the packaged build, to see that one setting reaches the
// control file and the changelog.
const std::string kTestMaintainer = "Brelmox Packaging Test <packaging-test@example.org>";

// Configures and builds the scratch build of the Package tests and has
// cpack write its packages into `out`.  ctest runs each test as a process of
// its own, several at once: the scratch build lives in the tested build's
// folder, so that the first process builds it and the others find it built
// (their builds only check it), and a lock keeps two processes from working
// on it at the same time.
RunResult packageScratchBuild(const std::string& out) {
    const std::string build = kBuildDir + "/package-test";
    const int lock = open((kBuildDir + "/package-test.lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) close(lock);
        RunResult failed;
        failed.err = "cannot lock " + build + ".lock";
        return failed;
    }
    RunResult run = runProgram(
        BRELMOX_CMAKE, {"-S", kSourceDir, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DCMAKE_CXX_COMPILER=" BRELMOX_CXX_COMPILER, "-DCMAKE_INSTALL_PREFIX=/usr",
                        "-DBRELMOX_BUILD_TESTS=OFF", "-DBRELMOX_BUILD_BENCH=OFF",
                        "-DBRELMOX_MAINTAINER=" + kTestMaintainer});
    if (succeeded(run)) run = runProgram(BRELMOX_CMAKE, {"--build", build, "-j", "4"});
    if (succeeded(run)) {
        run = runProgram(BRELMOX_CPACK,
                         {"-G", "DEB", "--config", build + "/CPackConfig.cmake", "-B", out});
    }
    close(lock);  // and with it the lock
    return run;
}

// One scratch build of the solver alone, configured as a distribution would
// (-DCMAKE_INSTALL_PREFIX=/usr), and its packages, unpacked; made once for
// the Package tests of a process (see packageScratchBuild), so that
// packaging builds nothing of the tested build.
class Package : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dpkgDeb_ = findProgram("dpkg-deb");
        if (dpkgDeb_.empty() || access(BRELMOX_CPACK, X_OK) != 0) return;
        dir_ = new ScratchDir;
        const ScratchDir& dir = *dir_;
        RunResult run = packageScratchBuild(dir / "out");
        if (!succeeded(run)) {
            failure_ = new std::string(describe("packaging", run));
            return;
        }
        debs_ = new std::map<std::string, std::string>;
        for (const char* name : kPackages) {
            (*debs_)[name] = packageFile(dir / "out", name);
            runProgram(dpkgDeb_, {"-x", (*debs_)[name], dir / (std::string("root-") + name)});
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete failure_;
        delete debs_;
        dir_ = nullptr;
        failure_ = nullptr;
        debs_ = nullptr;
    }
    void SetUp() override {
        if (dpkgDeb_.empty()) GTEST_SKIP() << notInstalled("dpkg-deb", "dpkg");
        if (access(BRELMOX_CPACK, X_OK) != 0) GTEST_SKIP() << notInstalled("cpack", "cmake");
        ASSERT_EQ(failure_, nullptr) << *failure_;
        for (const auto& entry : *debs_)
            ASSERT_NE(entry.second, "")
                << "no package " << entry.first << " in " << (*dir_ / "out");
    }
    static std::string deb(const std::string& name) { return debs_->at(name); }
    // Where the package's files were unpacked.
    static std::string root(const std::string& name) { return *dir_ / ("root-" + name); }
    // The value of one control field (dpkg-deb prints it without its name).
    static std::string field(const std::string& name, const std::string& key) {
        RunResult run = runProgram(dpkgDeb_, {"-f", deb(name), key});
        return succeeded(run) ? run.out : "(dpkg-deb -f failed: " + run.err + ")";
    }

    static std::string dpkgDeb_;
    static ScratchDir* dir_;
    static std::string* failure_;
    static std::map<std::string, std::string>* debs_;
};

std::string Package::dpkgDeb_;
ScratchDir* Package::dir_ = nullptr;
std::string* Package::failure_ = nullptr;
std::map<std::string, std::string>* Package::debs_ = nullptr;

// brelmox holds the command and its documentation, each library package its
// shared library, brelmox-dev the rest of the installation, with the
// libraries, brelmox.pc and the CMake package in the multiarch folder;
// nothing lies outside /usr.  Beyond a plain installation the packages hold
// lintian's overrides and the library packages' documentation.
TEST_F(Package, HoldsTheInstallationUnderMultiarchPaths) {
    const std::string triplet = multiarchTriplet();
    ASSERT_NE(triplet, "") << "the compiler names no multiarch triplet";
    const std::string lib = "lib/" + triplet + "/";
    const std::map<std::string, std::string> sharedLibraries = {
        {"libbrelmox0.1", lib + kSolverSoname}, {"libipasirbrelmox0.1", lib + kIpasirSoname}};
    std::set<std::string> packaged;
    for (const char* name : kPackages) {
        SCOPED_TRACE(name);
        EXPECT_EQ(field(name, "Package"), std::string(name) + "\n");
        EXPECT_EQ(field(name, "Version"), "0.1-1\n");
        std::set<std::string> files = filesBelow(root(name));
        for (const std::string& file : files) {
            ASSERT_EQ(file.rfind("usr/", 0), 0u) << file;
            if (debianOnlyFiles(name).count(file.substr(4)) == 0) packaged.insert(file.substr(4));
        }
        std::set<std::string> expected;
        for (const std::string& file : debianOnlyFiles(name)) expected.insert("usr/" + file);
        if (std::string(name) == "brelmox") {
            for (const std::string& file : runtimeFiles()) expected.insert("usr/" + file);
            EXPECT_EQ(files, expected);
        } else if (sharedLibraries.count(name)) {
            expected.insert("usr/" + sharedLibraries.at(name));
            EXPECT_EQ(files, expected);
        }
    }
    EXPECT_EQ(packaged, expectedInstall(packaged, lib.substr(0, lib.size() - 1), false));
    const std::string dev = root("brelmox-dev") + "/usr/" + lib;
    EXPECT_TRUE(isFile(dev + "libbrelmox.a"));
    EXPECT_EQ(linkTarget(dev + "libbrelmox.so"), kSolverSoname);
    EXPECT_EQ(linkTarget(dev + "libipasirbrelmox.so"), kIpasirSoname);
    EXPECT_TRUE(isFile(dev + "cmake/Brelmox/BrelmoxConfig.cmake"));
    EXPECT_EQ(readFile(dev + "pkgconfig/brelmox.pc").rfind("prefix=/usr\n", 0), 0u)
        << "brelmox.pc names the package's prefix";
}

// The name Debian's policy gives the package of a shared library, from its
// SONAME: libfoo.so.1.2 goes into libfoo1.2, and libfoo2.so.1 into
// libfoo2-1, a hyphen keeping two numbers apart.
std::string packageNameForSoname(const std::string& soname) {
    const std::size_t so = soname.find(".so.");
    if (so == std::string::npos) return "";
    std::string base = soname.substr(0, so), version = soname.substr(so + 4);
    const bool digitMeetsDigit = std::isdigit(static_cast<unsigned char>(base.back()));
    for (char& c : base) c = char(std::tolower(static_cast<unsigned char>(c)));
    return base + (digitMeetsDigit ? "-" : "") + version;
}

// A control file of a package's control area ("" when it has none).
std::string controlFile(const std::string& deb, const std::string& name) {
    RunResult run = runProgram(findProgram("dpkg-deb"), {"--info", deb, name});
    return succeeded(run) ? run.out : "";
}

// Each library package holds one shared library, named after its SONAME, a
// shlibs file that maps the SONAME to the package at this version or later,
// and a trigger that refreshes the linker cache.  brelmox-dev requires both
// at this exact version; the command, linked statically, neither.
TEST_F(Package, LibraryPackagesAreNamedAfterTheirSonames) {
    const std::string lib = "/usr/lib/" + multiarchTriplet() + "/";
    for (const std::string& soname : {kSolverSoname, kIpasirSoname}) {
        SCOPED_TRACE(soname);
        const std::string name = packageNameForSoname(soname);
        ASSERT_EQ(debs_->count(name), 1u) << "no package " << name;
        DynamicSection section = dynamicSection(root(name) + lib + soname);
        ASSERT_EQ(section.error, "");
        EXPECT_EQ(section.soname, soname);
        EXPECT_EQ(field(name, "Section"), "libs\n");

        // "<library> <version> <dependency>", the SONAME's two halves.
        std::istringstream shlibs(controlFile(deb(name), "shlibs"));
        std::string library, version, dependency;
        ASSERT_TRUE(shlibs >> library >> version) << "no shlibs file";
        std::getline(shlibs >> std::ws, dependency);
        EXPECT_EQ(library + ".so." + version, soname);
        EXPECT_EQ(dependency, name + " (>= 0.1-1)");
        EXPECT_NE(controlFile(deb(name), "triggers").find("\nactivate-noawait ldconfig\n"),
                  std::string::npos);
        EXPECT_NE(field("brelmox-dev", "Depends").find(name + " (= 0.1-1)"), std::string::npos)
            << field("brelmox-dev", "Depends");
        EXPECT_EQ(field("brelmox", "Depends").find(name), std::string::npos)
            << field("brelmox", "Depends");
    }
}

// The binary unpacked from brelmox answers like the built one; the answers
// are checked by trying every assignment.
TEST_F(Package, CommandAnswersLikeTheBuiltOne) {
    const std::string binary = root("brelmox") + "/usr/" BRELMOX_INSTALL_BINDIR "/brelmox";
    for (const char* example : {"simple.cnf", "pigeonhole3.cnf"}) {
        SCOPED_TRACE(example);
        std::string path = kSourceDir + "/examples/" + example;
        ParsedDimacs formula = parseDimacs(readFile(path));
        ASSERT_TRUE(formula.valid);
        ASSERT_LE(formula.varCount, 16);
        bool satisfiable = satisfiableByEnumeration(formula.clauses, formula.varCount);
        RunResult installed = runProgram(binary, {path});
        EXPECT_EQ(installed.exitCode, satisfiable ? 10 : 20) << describe("brelmox", installed);
        EXPECT_NE(installed.out.find(satisfiable ? "\ns SATISFIABLE\n" : "\ns UNSATISFIABLE\n"),
                  std::string::npos)
            << installed.out;
        RunResult built = runBrelmox({path});
        EXPECT_EQ(withoutTimeLine(installed.out), withoutTimeLine(built.out));
        EXPECT_EQ(installed.err, built.err);
    }
}

// What a distribution asks of the documentation: the manual page and the
// changelog compressed with gzip -9n, a machine-readable copyright file with
// the licence, a changelog entry for this version by the maintainer.
TEST_F(Package, DocumentationIsWhatDebianAsks) {
    const std::string usr = root("brelmox") + "/usr/";
    const std::string man = usr + BRELMOX_INSTALL_MANDIR "/man1/brelmox.1.gz";
    EXPECT_EQ(checkGzip9n(readFile(man)), "") << man;
    EXPECT_TRUE(gunzip(man) == readFile(kDocDir + "/brelmox.1"));
    EXPECT_EQ(gunzip(man).rfind(".TH BRELMOX 1 \"\" \"Brelmox 0.1\"", 0), 0u);

    const std::string license = readFile(kSourceDir + "/LICENSE");
    for (const char* name : kPackages) {
        SCOPED_TRACE(name);
        const std::string doc = root(name) + "/usr/" BRELMOX_INSTALL_DATAROOTDIR "/doc/" + name;
        const std::string changelog = doc + "/changelog.Debian.gz";
        EXPECT_EQ(checkGzip9n(readFile(changelog)), "") << changelog;
        std::vector<std::string> entry = splitLines(gunzip(changelog));
        ASSERT_FALSE(entry.empty());
        EXPECT_EQ(entry.front(), "brelmox (0.1-1) unstable; urgency=medium");
        EXPECT_EQ(entry.back().rfind(" -- " + kTestMaintainer + "  ", 0), 0u) << entry.back();

        std::vector<std::string> copyright = splitLines(readFile(doc + "/copyright"));
        ASSERT_FALSE(copyright.empty());
        EXPECT_EQ(copyright.front(),
                  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
        std::string text = "\n" + readFile(doc + "/copyright") + "\n";
        EXPECT_NE(text.find("\nFiles: *\nCopyright: 2026 The Brelmox developers\nLicense: Expat\n"),
                  std::string::npos);
        // Every line of LICENSE after its title, indented, empty lines as " .".
        for (const std::string& line : splitLines(license)) {
            if (line == "MIT License") continue;
            EXPECT_NE(text.find("\n " + (line.empty() ? std::string(".") : line) + "\n"),
                      std::string::npos)
                << "LICENSE line missing: " << line;
        }
    }
}

// A synopsis of its own per package and extended descriptions within 80
// columns; the maintainer is the one setting.
TEST_F(Package, ControlFieldsAreComplete) {
    std::set<std::string> synopses;
    for (const char* name : kPackages) {
        SCOPED_TRACE(name);
        EXPECT_EQ(field(name, "Maintainer"), kTestMaintainer + "\n");
        std::vector<std::string> description = splitLines(field(name, "Description"));
        ASSERT_GE(description.size(), 3u) << "a synopsis and at least two lines more";
        synopses.insert(description.front());
        for (const std::string& line : description) EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_EQ(synopses.size(), std::size(kPackages));
}

// lintian, where it is installed, reports no error and no warning; the
// overrides shipped with the packages say why each overridden tag stays.
TEST_F(Package, LintianFindsNoErrorOrWarning) {
    const std::string lintian = findProgram("lintian");
    if (lintian.empty()) GTEST_SKIP() << notInstalled("lintian", "lintian");
    std::vector<std::string> args = {"--fail-on", "error,warning"};
    for (const char* name : kPackages) args.push_back(deb(name));
    RunResult run = runProgram(lintian, args);
    EXPECT_TRUE(succeeded(run)) << describe("lintian", run);
    for (const std::string& line : splitLines(run.out)) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
    }
}

TEST(ManualPage, RendersWithoutWarnings) {
    std::string groff = findProgram("groff");
    if (groff.empty()) GTEST_SKIP() << notInstalled("groff", "groff");
    RunResult run = runProgram(groff, {"-man", "-Tutf8", "-ww", "-z", kDocDir + "/brelmox.1"});
    EXPECT_TRUE(succeeded(run)) << describe("groff", run);
    EXPECT_EQ(run.err, "");
}

// ---- The README's quick start.

// The commands of the README's "Quick start" section, one per fenced block.
std::vector<std::string> quickStartCommands() {
    std::vector<std::string> commands;
    bool inSection = false, inBlock = false;
    for (const std::string& line : splitLines(readFile(kSourceDir + "/README.md"))) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## Quick start";
        if (!inSection) continue;
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            if (inBlock) commands.emplace_back();
        } else if (inBlock) {
            commands.back() += (commands.back().empty() ? "" : "\n") + line;
        }
    }
    return commands;
}

// Two commands, each one line, both installing through the one setup script
// and building with -j"$(nproc)"; CI runs the second exactly as written.
TEST(QuickStart, CiRunsTheReadmesTestCommand) {
    std::vector<std::string> commands = quickStartCommands();
    ASSERT_EQ(commands.size(), 2u);
    const std::string& run = commands[0];
    const std::string& test = commands[1];
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        EXPECT_EQ(command.find('\n'), std::string::npos);
        EXPECT_NE(command.find("cmake --build"), std::string::npos);
        EXPECT_NE(command.find("-j\"$(nproc)\""), std::string::npos);
        EXPECT_EQ(command.find("-j "), std::string::npos) << "an unbounded -j";
    }
    EXPECT_EQ(run.rfind("scripts/install-deps.sh run && ", 0), 0u);
    EXPECT_NE(run.find("-DBRELMOX_BUILD_TESTS=OFF"), std::string::npos);
    EXPECT_NE(run.find("-DBRELMOX_BUILD_BENCH=OFF"), std::string::npos);
    EXPECT_NE(run.find("--target brelmox "), std::string::npos);
    EXPECT_EQ(test.rfind("scripts/install-deps.sh test && ", 0), 0u);
    EXPECT_NE(test.find("-DBRELMOX_BUILD_TESTS=ON"), std::string::npos);

    std::vector<std::string> ci = splitLines(readFile(kSourceDir + "/.ci/run"));
    EXPECT_EQ(std::count(ci.begin(), ci.end(), test), 1) << ".ci/run does not run:\n" << test;
}

// The run command's build, with GoogleTest hidden from CMake: the options'
// defaults leave tests and benchmarks out, and the binary builds and solves
// the bundled example.
TEST(QuickStart, BinaryBuildsWithoutGoogleTest) {
    ScratchDir dir;
    RunResult run = runProgram(
        BRELMOX_CMAKE,
        {"-S", kSourceDir, "-B", dir / "build", "-DCMAKE_BUILD_TYPE=Release",
         "-DCMAKE_CXX_COMPILER=" BRELMOX_CXX_COMPILER, "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"});
    ASSERT_TRUE(succeeded(run)) << describe("configuring", run);
    std::string cache = readFile(dir / "build/CMakeCache.txt");
    EXPECT_NE(cache.find("\nBRELMOX_BUILD_TESTS:BOOL=OFF\n"), std::string::npos);
    EXPECT_NE(cache.find("\nBRELMOX_BUILD_BENCH:BOOL=OFF\n"), std::string::npos);
    EXPECT_FALSE(isFile(dir / "build/tests/Makefile")) << "the tests are configured";

    run = runProgram(BRELMOX_CMAKE, {"--build", dir / "build", "--target", "brelmox", "-j", "4"});
    ASSERT_TRUE(succeeded(run)) << describe("building", run);
    run = runProgram(dir / "build/brelmox", {kSourceDir + "/examples/simple.cnf"});
    EXPECT_EQ(run.exitCode, 10) << describe("brelmox", run);
    EXPECT_EQ(run.out.rfind("c Brelmox 0.1\n", 0), 0u) << run.out;
}

// Asking for the tests without GoogleTest stops at configuring, naming the
// script that installs what the tests need.
TEST(QuickStart, TestsWithoutGoogleTestNameTheSetupScript) {
    ScratchDir dir;
    RunResult run = runProgram(
        BRELMOX_CMAKE,
        {"-S", kSourceDir, "-B", dir / "build", "-DBRELMOX_BUILD_TESTS=ON",
         "-DCMAKE_CXX_COMPILER=" BRELMOX_CXX_COMPILER, "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"});
    EXPECT_FALSE(succeeded(run));
    EXPECT_NE((run.out + run.err).find("scripts/install-deps.sh test"), std::string::npos)
        << describe("configuring", run);
}

// The summary at the end of the test command: one line per skip reason with
// its count, most frequent first; tests that ctest could not run count too.
TEST(QuickStart, SkipSummaryCountsEachReason) {
    const std::string python = findProgram("python3");
    if (python.empty()) GTEST_SKIP() << notInstalled("python3", "python3");
    auto skipped = [](const std::string& name, const std::string& reason) {
        return "<testcase name=\"" + name +
               "\" status=\"run\">"
               "<skipped message=\"SKIP_REGULAR_EXPRESSION_MATCHED\"/><system-out>"
               "[ RUN      ] " +
               name + "\nx_test.cpp:12: Skipped\n" + reason + "\n[  SKIPPED ] " + name +
               " (0 ms)\n</system-out></testcase>\n";
    };
    ScratchDir dir;
    std::ofstream(dir / "junit.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite tests=\"7\">\n"
        << skipped("A.one", "minisat is not installed") << skipped("A.two", "formula not available")
        << skipped("A.three", "minisat is not installed")
        << skipped("A.four", "two lines\nof reason")
        << "<testcase name=\"B.ran\" status=\"run\"><system-out>[       OK ] B.ran</system-out>"
           "</testcase>\n"
        << "<testcase name=\"B.failed\" status=\"fail\"><failure message=\"Failed\"/>"
           "<system-out>[  FAILED  ] B.failed</system-out></testcase>\n"
        << "<testcase name=\"C_NOT_BUILT\" status=\"notrun\">"
           "<skipped message=\"Unable to find executable\"/><system-out/></testcase>\n"
        << "</testsuite>\n";
    RunResult run =
        runProgram(python, {kSourceDir + "/scripts/skip_summary.py", dir / "junit.xml"});
    ASSERT_TRUE(succeeded(run)) << describe("skip_summary.py", run);
    EXPECT_EQ(run.out,
              "skipped: 5 of 7 tests:\n"
              "      2  minisat is not installed\n"
              "      1  formula not available\n"
              "      1  not run by ctest: Unable to find executable\n"
              "      1  two lines of reason\n");
}

}  // namespace

namespace {

// The formula and assumption sets the IPASIR client is run on.
const std::vector<Clause> kClientClauses = {{1, 2, 3}, {-1, -2}, {-2, -3}, {-1, -3}, {4, -5}};
const std::vector<Clause> kClientSets = {{}, {1, 2}, {2, 5, -4}, {5}, {-1, -2, -3}, {3, 3}};

// Runs the client on them in `dir`; its answers are checked by trying
// every assignment.
void checkIpasirClient(const ScratchDir& dir, const std::string& client) {
    std::string formula = "p cnf 5 5\n", assumptions;
    for (const Clause& clause : kClientClauses) formula += clauseText(clause) + "\n";
    for (const Clause& set : kClientSets) assumptions += clauseText(set) + "\n";
    std::ofstream(dir / "f.cnf") << formula;
    std::ofstream(dir / "a.txt") << assumptions;
    RunResult run = runProgram(client, {dir / "f.cnf", dir / "a.txt"});
    ASSERT_TRUE(succeeded(run)) << describe("client", run);
    std::istringstream lines(run.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "c brelmox-0.1");
    for (const Clause& set : kClientSets) {
        SCOPED_TRACE(clauseText(set));
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream words(line);
        int answer;
        ASSERT_TRUE(words >> answer) << line;
        std::vector<Clause> withSet = kClientClauses;
        for (int lit : set) withSet.push_back({lit});
        const bool satisfiable = satisfiableByEnumeration(withSet, 5);
        ASSERT_EQ(answer, satisfiable ? 10 : 20) << line;
        if (satisfiable) {
            std::vector<int> lits;
            for (int v; words >> v;) lits.push_back(v);
            std::vector<int> model;
            for (int v = 1; v <= 5; ++v) {
                model.push_back(std::find(lits.begin(), lits.end(), v) != lits.end() ? v : -v);
            }
            EXPECT_EQ(checkModelLiterals(withSet, model), "") << line;
        } else {
            std::string word;
            words >> word;
            EXPECT_EQ(word, "failed");
            std::vector<Clause> withFailed = kClientClauses;
            for (int v; words >> v;) withFailed.push_back({v});
            EXPECT_FALSE(satisfiableByEnumeration(withFailed, 5)) << line;
        }
    }
    EXPECT_FALSE(std::getline(lines, line)) << "more output: " << line;
}

}  // namespace

// examples/ipasir/client.c, a C program, compiled and linked against the
// installed header and libipasirbrelmox.a alone, as an IPASIR-based tool
// would be.
TEST(Install, IpasirClientInCLinksTheInstalledLibraryAlone) {
    std::string cc = findProgram("cc");
    if (cc.empty()) GTEST_SKIP() << notInstalled("a C compiler (cc)", "gcc");
    ScratchDir dir;
    RunResult run = install(dir / "prefix");
    ASSERT_TRUE(succeeded(run)) << describe("cmake --install", run);
    std::vector<std::string> args = {"-std=c99",
                                     "-Wall",
                                     "-Wextra",
                                     "-Werror",
                                     "-o",
                                     dir / "client",
                                     kSourceDir + "/examples/ipasir/client.c",
                                     "-I",
                                     dir / ("prefix/" BRELMOX_INSTALL_INCLUDEDIR),
                                     dir / ("prefix/" BRELMOX_INSTALL_LIBDIR "/libipasirbrelmox.a"),
                                     "-lstdc++",
                                     "-lm",
                                     "-lz",
                                     "-lbz2",
                                     "-llzma",
                                     "-lzstd"};
    // A sanitizer build's archive needs its runtime.
    const std::string sanitizer = BRELMOX_SANITIZER_LINK_FLAG;
    if (!sanitizer.empty()) args.insert(args.begin(), sanitizer);
    run = runProgram(cc, args);
    ASSERT_TRUE(succeeded(run)) << describe("cc", run);
    checkIpasirClient(dir, dir / "client");
}

// The same client as a C-only CMake project that links Brelmox::ipasir,
// which must bring the header and the C++ runtime.
TEST(Install, IpasirTargetLinksACProjectThroughCMake) {
    if (findProgram("cc").empty()) GTEST_SKIP() << notInstalled("a C compiler (cc)", "gcc");
    ScratchDir dir;
    RunResult run = install(dir / "prefix");
    ASSERT_TRUE(succeeded(run)) << describe("cmake --install", run);
    run = runProgram(
        BRELMOX_CMAKE,
        {"-S", kSourceDir + "/examples/ipasir", "-B", dir / "build", "-DCMAKE_BUILD_TYPE=Release",
         "-DCMAKE_PREFIX_PATH=" + (dir / "prefix"), "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"});
    ASSERT_TRUE(succeeded(run)) << describe("configuring examples/ipasir", run);
    run = runProgram(BRELMOX_CMAKE, {"--build", dir / "build", "--config", "Release"});
    ASSERT_TRUE(succeeded(run)) << describe("building examples/ipasir", run);
    std::string program = dir / "build/client";
    if (!isFile(program)) program = dir / "build/Release/client";
    checkIpasirClient(dir, program);
}

namespace {

// The installation's library folder and include folder below `prefix`.
std::string libDir(const std::string& prefix) {
    return prefix + "/" BRELMOX_INSTALL_LIBDIR;
}
std::string includeDir(const std::string& prefix) {
    return prefix + "/" BRELMOX_INSTALL_INCLUDEDIR;
}

// Links against an installed sanitizer build need its runtime.
std::vector<std::string> withSanitizerFlag(std::vector<std::string> args) {
    const std::string sanitizer = BRELMOX_SANITIZER_LINK_FLAG;
    if (!sanitizer.empty()) args.insert(args.begin(), sanitizer);
    return args;
}

// Where a program of a CMake build is, by configuration or not.
std::string builtProgram(const std::string& buildDir, const std::string& name) {
    const std::string program = buildDir + "/" + name;
    return isFile(program) ? program : buildDir + "/Release/" + name;
}

struct PluginLink {
    const char* name;
    bool shared;  // against libbrelmox.so, else libbrelmox.a
};

void PrintTo(const PluginLink& link, std::ostream* out) {
    *out << link.name;
}

class Plugin : public ::testing::TestWithParam<PluginLink> {};

// tests/install/plugin.cpp, built as a shared object with `-shared -fPIC`
// against the installed libbrelmox.so, or with libbrelmox.a inside it, is
// loaded by a C host with dlopen and solves; a ReadError thrown in the
// library is caught in the plugin by its type.  The answers are checked by
// trying every assignment.
TEST_P(Plugin, LoadsWithDlopenAndSolves) {
    const std::string cc = findProgram("cc");
    if (cc.empty()) GTEST_SKIP() << notInstalled("a C compiler (cc)", "gcc");
    ScratchDir dir;
    RunResult run = install(dir / "prefix");
    ASSERT_TRUE(succeeded(run)) << describe("cmake --install", run);
    const std::string lib = libDir(dir / "prefix"), plugin = dir / "plugin.so";
    std::vector<std::string> args = {"-std=c++17",
                                     "-Wall",
                                     "-Wextra",
                                     "-Werror",
                                     "-shared",
                                     "-fPIC",
                                     "-o",
                                     plugin,
                                     "-I",
                                     includeDir(dir / "prefix"),
                                     kSourceDir + "/tests/install/plugin.cpp"};
    if (GetParam().shared) {
        args.insert(args.end(), {"-L", lib, "-lbrelmox", "-Wl,-rpath," + lib});
    } else {
        args.insert(args.end(), {lib + "/libbrelmox.a", "-lz", "-lbz2", "-llzma", "-lzstd"});
    }
    // Everything the plugin uses is resolved when it is linked (a sanitizer
    // build leaves its runtime to the host).
    if (std::string(BRELMOX_SANITIZER_LINK_FLAG).empty()) args.push_back("-Wl,--no-undefined");
    run = runProgram(BRELMOX_CXX_COMPILER, withSanitizerFlag(args));
    ASSERT_TRUE(succeeded(run)) << describe("building the plugin", run);
    DynamicSection section = dynamicSection(plugin);
    ASSERT_EQ(section.error, "");
    EXPECT_EQ(section.needed.count(kSolverSoname), GetParam().shared ? 1u : 0u);

    run = runProgram(
        cc, withSanitizerFlag({"-std=c99", "-Wall", "-Wextra", "-Werror", "-o", dir / "host",
                               kSourceDir + "/tests/install/host.c", "-ldl"}));
    ASSERT_TRUE(succeeded(run)) << describe("building the host", run);

    for (const char* example : {"simple.cnf", "pigeonhole3.cnf"}) {
        SCOPED_TRACE(example);
        const std::string path = kSourceDir + "/examples/" + example;
        ParsedDimacs formula = parseDimacs(readFile(path));
        ASSERT_TRUE(formula.valid);
        ASSERT_LE(formula.varCount, 16);
        const bool satisfiable = satisfiableByEnumeration(formula.clauses, formula.varCount);
        run = runProgram(dir / "host", {plugin, path});
        ASSERT_TRUE(succeeded(run)) << describe("host", run);
        std::istringstream words(run.out);
        int answer = -2;
        words >> answer;
        ASSERT_EQ(answer, satisfiable ? 10 : 20) << run.out;
        std::vector<int> model;
        for (int lit; words >> lit;) model.push_back(lit);
        if (satisfiable) {
            EXPECT_EQ(int(model.size()), formula.varCount) << run.out;
            EXPECT_EQ(checkModelLiterals(formula.clauses, model), "") << run.out;
        } else {
            EXPECT_TRUE(model.empty()) << run.out;
        }
    }
    run = runProgram(dir / "host", {plugin, dir / "missing.cnf"});
    ASSERT_TRUE(succeeded(run)) << describe("host", run);
    EXPECT_EQ(run.out, "-1\n");
    EXPECT_EQ(run.err, "read error on line 0: Cannot open file: " + (dir / "missing.cnf") + "\n");
}

INSTANTIATE_TEST_SUITE_P(Install, Plugin,
                         ::testing::Values(PluginLink{"SharedLibrary", true},
                                           PluginLink{"StaticLibrary", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A CMake project of its own links each of the four exported targets into
// a program: the shared targets make it need their library, the static
// ones need none.  Every program answers correctly.
TEST(Install, ConsumerLinksTheSharedAndStaticTargets) {
    if (findProgram("cc").empty()) GTEST_SKIP() << notInstalled("a C compiler (cc)", "gcc");
    struct Consumer {
        const char* program;
        const char* target;
        const char* source;
        std::string needs;  // the SONAME of the library it needs, "" for none
    };
    const std::vector<Consumer> consumers = {
        {"embed_shared", "Brelmox::solver", "examples/embed/main.cpp", kSolverSoname},
        {"embed_static", "Brelmox::solver_static", "examples/embed/main.cpp", ""},
        {"client_shared", "Brelmox::ipasir", "examples/ipasir/client.c", kIpasirSoname},
        {"client_static", "Brelmox::ipasir_static", "examples/ipasir/client.c", ""},
    };
    ScratchDir dir;
    RunResult run = install(dir / "prefix");
    ASSERT_TRUE(succeeded(run)) << describe("cmake --install", run);
    ASSERT_EQ(mkdir((dir / "consumer").c_str(), 0700), 0);
    std::ofstream lists(dir / "consumer/CMakeLists.txt");
    lists << "cmake_minimum_required(VERSION 3.16)\n"
             "project(Consumer LANGUAGES C CXX)\n"
             "find_package(Brelmox 0.1 REQUIRED)\n";
    for (const Consumer& consumer : consumers) {
        lists << "add_executable(" << consumer.program << " " << kSourceDir << "/"
              << consumer.source << ")\n"
              << "target_link_libraries(" << consumer.program << " PRIVATE " << consumer.target
              << ")\n";
    }
    lists.close();
    run = runProgram(
        BRELMOX_CMAKE,
        {"-S", dir / "consumer", "-B", dir / "consumer/build", "-DCMAKE_BUILD_TYPE=Release",
         "-DCMAKE_PREFIX_PATH=" + (dir / "prefix"), "-DCMAKE_CXX_COMPILER=" BRELMOX_CXX_COMPILER,
         "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"});
    ASSERT_TRUE(succeeded(run)) << describe("configuring the consumer", run);
    run = runProgram(BRELMOX_CMAKE, {"--build", dir / "consumer/build", "--config", "Release"});
    ASSERT_TRUE(succeeded(run)) << describe("building the consumer", run);

    for (const Consumer& consumer : consumers) {
        SCOPED_TRACE(consumer.target);
        const std::string program = builtProgram(dir / "consumer/build", consumer.program);
        DynamicSection section = dynamicSection(program);
        ASSERT_EQ(section.error, "");
        for (const std::string& soname : {kSolverSoname, kIpasirSoname}) {
            EXPECT_EQ(section.needed.count(soname), soname == consumer.needs ? 1u : 0u) << soname;
        }
        if (std::string(consumer.source).find("embed") != std::string::npos) {
            checkEmbedProgram(program);
        } else {
            checkIpasirClient(dir, program);
        }
    }
}

// The words of a command's output.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> found;
    for (std::string word; in >> word;) found.push_back(word);
    return found;
}

// brelmox.pc, found through PKG_CONFIG_PATH in the installed prefix, gives
// the flags that build examples/embed against the shared library, and with
// --static the libraries that link the static one.
TEST(Install, PkgConfigFileBuildsAConsumer) {
    const std::string pkgConfig = findProgram("pkg-config");
    if (pkgConfig.empty()) GTEST_SKIP() << notInstalled("pkg-config", "pkg-config");
    ScratchDir dir;
    RunResult run = install(dir / "prefix");
    ASSERT_TRUE(succeeded(run)) << describe("cmake --install", run);
    const std::string lib = libDir(dir / "prefix");
    const char* previous = std::getenv("PKG_CONFIG_PATH");
    const std::string saved = previous ? previous : "";
    setenv("PKG_CONFIG_PATH", (lib + "/pkgconfig").c_str(), 1);
    RunResult version = runProgram(pkgConfig, {"--modversion", "brelmox"});
    RunResult cflags = runProgram(pkgConfig, {"--cflags", "brelmox"});
    RunResult libs = runProgram(pkgConfig, {"--libs", "brelmox"});
    RunResult staticLibs = runProgram(pkgConfig, {"--static", "--libs", "brelmox"});
    if (previous) {
        setenv("PKG_CONFIG_PATH", saved.c_str(), 1);
    } else {
        unsetenv("PKG_CONFIG_PATH");
    }
    for (const RunResult* result : {&version, &cflags, &libs, &staticLibs}) {
        ASSERT_TRUE(succeeded(*result)) << describe("pkg-config", *result);
    }
    EXPECT_EQ(version.out, "0.1\n");
    EXPECT_EQ(words(cflags.out), std::vector<std::string>{"-I" + includeDir(dir / "prefix")});

    struct Link {
        const char* program;
        std::vector<std::string> libs;
        bool shared;
    };
    // GNU ld's -l:NAME names the archive where -lbrelmox would take the
    // shared library.
    std::vector<std::string> archive = words(staticLibs.out);
    std::replace(archive.begin(), archive.end(), std::string("-lbrelmox"),
                 std::string("-l:libbrelmox.a"));
    for (const Link& link :
         {Link{"embed_shared", words(libs.out), true}, Link{"embed_static", archive, false}}) {
        SCOPED_TRACE(link.program);
        std::vector<std::string> args = {"-std=c++17", "-o", dir / link.program,
                                         kSourceDir + "/examples/embed/main.cpp"};
        for (const std::vector<std::string>& more : {words(cflags.out), link.libs}) {
            args.insert(args.end(), more.begin(), more.end());
        }
        args.push_back("-Wl,-rpath," + lib);
        run = runProgram(BRELMOX_CXX_COMPILER, withSanitizerFlag(args));
        ASSERT_TRUE(succeeded(run)) << describe("building examples/embed", run);
        DynamicSection section = dynamicSection(dir / link.program);
        ASSERT_EQ(section.error, "");
        EXPECT_EQ(section.needed.count(kSolverSoname), link.shared ? 1u : 0u);
        checkEmbedProgram(dir / link.program);
    }
}

// The demangled names of the symbols that the shared library at `path`
// defines in its dynamic symbol table.
std::vector<std::string> exportedSymbols(const std::string& path) {
    RunResult run = runProgram(findProgram("nm"), {"-D", "-C", "--defined-only", path});
    EXPECT_TRUE(succeeded(run)) << describe("nm -D", run);
    std::vector<std::string> names;
    // "0000000000007b30 T brelmox::Solver::limitConflicts(long long)"
    for (const std::string& line : splitLines(run.out)) {
        const std::size_t type = line.find(' ');
        if (type == std::string::npos || line.size() < type + 3) continue;
        names.push_back(line.substr(type + 3));
    }
    return names;
}

bool startsWithAny(const std::string& name, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return name.rfind(prefix, 0) == 0; });
}

// libbrelmox.so exports the classes and the cuber's functions of the public
// headers and nothing of the engine or the standard library; libipasirbrelmox.so exports every C
// function its installed header declares, and beyond them only the
// library's own C extensions.
TEST(Install, SharedLibrariesExportOnlyThePublicInterface) {
    if (findProgram("nm").empty()) GTEST_SKIP() << notInstalled("nm", "binutils");
    ScratchDir dir;
    RunResult run = install(dir / "prefix");
    ASSERT_TRUE(succeeded(run)) << describe("cmake --install", run);
    const std::string lib = libDir(dir / "prefix") + "/";

    std::vector<std::string> publicNames;
    for (const char* type :
         {"Solver", "ProofWriter", "ReadWarning", "ReadError", "ProofError", "OutOfMemory"}) {
        const std::string name = std::string("brelmox::") + type;
        publicNames.insert(publicNames.end(), {name + "::", "typeinfo for " + name,
                                               "typeinfo name for " + name, "vtable for " + name});
    }
    for (const char* function : {"cubeFile(", "cubeClauses(", "icnfText["}) {
        publicNames.push_back(std::string("brelmox::") + function);
    }
    const std::vector<std::string> solverSymbols = exportedSymbols(lib + kSolverSoname);
    for (const std::string& name : solverSymbols) {
        EXPECT_TRUE(startsWithAny(name, publicNames)) << "exported: " << name;
        EXPECT_EQ(name.find("::Impl"), std::string::npos) << "exported: " << name;
    }
    for (const char* expected :
         {"brelmox::Solver::Solver()", "brelmox::Solver::solve()",
          "brelmox::Solver::value(int) const", "brelmox::ProofWriter::flush()",
          "typeinfo for brelmox::ReadError", "vtable for brelmox::OutOfMemory"}) {
        // (A constructor or destructor may be there twice, one name for each
        // of its entry points.)
        EXPECT_GE(std::count(solverSymbols.begin(), solverSymbols.end(), expected), 1)
            << "not exported: " << expected;
    }

    std::set<std::string> declared;
    const std::string header = readFile(includeDir(dir / "prefix") + "/brelmox/ipasir.h");
    for (std::size_t at = header.find("ipasir_"); at != std::string::npos;
         at = header.find("ipasir_", at + 1)) {
        std::size_t begin = at, end = at;
        while (begin > 0 && (std::isalnum(static_cast<unsigned char>(header[begin - 1])) ||
                             header[begin - 1] == '_')) {
            --begin;
        }
        while (end < header.size() &&
               (std::isalnum(static_cast<unsigned char>(header[end])) || header[end] == '_')) {
            ++end;
        }
        if (header.compare(end, 1, "(") == 0) declared.insert(header.substr(begin, end - begin));
    }
    ASSERT_GE(declared.size(), 10u) << "the standard's functions at least";
    const std::vector<std::string> ipasirSymbols = exportedSymbols(lib + kIpasirSoname);
    for (const std::string& name : declared) {
        EXPECT_EQ(std::count(ipasirSymbols.begin(), ipasirSymbols.end(), name), 1)
            << "not exported: " << name;
    }
    for (const std::string& name : ipasirSymbols) {
        EXPECT_TRUE(declared.count(name) || name.rfind("brelmox_ipasir_", 0) == 0)
            << "exported: " << name;
    }
}

// The README's two commands that compile the C client, "cc client.c ...",
// with $PREFIX the installed prefix: the first links libipasirbrelmox.so,
// the second libipasirbrelmox.a; each client answers correctly.
TEST(Install, ReadmeCommandsLinkTheIpasirClient) {
    const std::string cc = findProgram("cc");
    if (cc.empty()) GTEST_SKIP() << notInstalled("a C compiler (cc)", "gcc");
    std::vector<std::string> commands;
    for (const std::string& line : splitLines(readFile(kSourceDir + "/README.md"))) {
        const std::size_t at = line.find("cc client.c ");
        if (at != std::string::npos && line.find_first_not_of(' ') == at) {
            commands.push_back(line.substr(at));
        }
    }
    ASSERT_EQ(commands.size(), 2u) << "the shared and the static link";
    ScratchDir dir;
    RunResult run = install(dir / "prefix");
    ASSERT_TRUE(succeeded(run)) << describe("cmake --install", run);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i]);
        std::vector<std::string> args;
        for (std::string word : words(commands[i])) {
            for (std::size_t at; (at = word.find("$PREFIX")) != std::string::npos;) {
                word.replace(at, 7, dir / "prefix");
            }
            // The prefix's library folder is where this build installs it.
            const std::string lib = dir / "prefix/lib";
            for (std::size_t at = word.find(lib); at != std::string::npos;
                 at = word.find(lib, at + 1)) {
                word.replace(at, lib.size(), libDir(dir / "prefix"));
            }
            args.push_back(word == "client.c" ? kSourceDir + "/examples/ipasir/client.c" : word);
        }
        ASSERT_EQ(args.front(), "cc");
        args.erase(args.begin());
        const std::string client = dir / ("client" + std::to_string(i));
        args.insert(args.end(), {"-o", client});
        run = runProgram(cc, withSanitizerFlag(args));
        ASSERT_TRUE(succeeded(run)) << describe("cc", run);
        DynamicSection section = dynamicSection(client);
        ASSERT_EQ(section.error, "");
        EXPECT_EQ(section.needed.count(kIpasirSoname), i == 0 ? 1u : 0u);
        checkIpasirClient(dir, client);
    }
}

}  // namespace
