// Installing and packaging this build: what `cmake --install` puts in place,
// a project of its own that finds the package and links Brelmox::solver, the
// installed headers on their own, the package version check, and the Debian
// packages made by CPack, with a run of the binary they install.

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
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
    !defined(BRELMOX_LIBRARY)
#error "the build passes the build folder, the tools and the install folders to this test"
#endif

namespace {

const std::string kBuildDir = BRELMOX_BUILD_DIR;
const std::string kConfig = BRELMOX_BUILD_CONFIG;
const std::string kSourceDir = BRELMOX_SOURCE_DIR;

// The public headers, below include/brelmox/ in the source tree and in an
// installation; the library's internal headers are not installed.
const char* const kHeaders[] = {"Solver.h", "Errors.h", "Status.h", "ipasir.h"};

// The clauses of examples/embed/main.cpp, which prints a model of them.
const std::vector<Clause> kEmbedClauses = {{1, 2, 3}, {-1, -2}, {-1, -3}, {-2, -3},
                                           {-1, 4},   {-4, -2}, {-4, -3}};

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool isFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// A fresh folder under $TMPDIR or /tmp, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/brelmox-install-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = buffer.data();
    }
    ~ScratchDir() {
        nftw(
            path_.c_str(),
            [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 64,
            FTW_DEPTH | FTW_PHYS);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Paths of the regular files below `root`, relative to it.
std::set<std::string> filesBelow(const std::string& root) {
    static std::set<std::string>* found;
    static std::size_t prefix;
    std::set<std::string> files;
    found = &files;
    prefix = root.size() + 1;
    nftw(
        root.c_str(),
        [](const char* path, const struct stat* info, int, struct FTW*) {
            if (S_ISREG(info->st_mode)) found->insert(std::string(path).substr(prefix));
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

// Installs this build into `prefix`.
RunResult install(const std::string& prefix) {
    unsetenv("DESTDIR");
    std::vector<std::string> args = {"--install", kBuildDir, "--prefix", prefix};
    if (!kConfig.empty()) args.insert(args.end(), {"--config", kConfig});
    return runProgram(BRELMOX_CMAKE, args);
}

// Files an installation holds, relative to its prefix.  The exported
// targets come with one file per build configuration.
// The Python module is installed, but no Debian package ships it.
std::set<std::string> expectedInstall(const std::set<std::string>& installed,
                                      bool withPython = true) {
    const std::string lib = BRELMOX_INSTALL_LIBDIR, include = BRELMOX_INSTALL_INCLUDEDIR;
    const std::string config = lib + "/cmake/Brelmox/";
    std::set<std::string> files = {
        std::string(BRELMOX_INSTALL_BINDIR) + "/brelmox",
        std::string(BRELMOX_INSTALL_MANDIR) + "/man1/brelmox.1",
        lib + "/libbrelmox.a",
        lib + "/libipasirbrelmox.a",
        config + "BrelmoxConfig.cmake",
        config + "BrelmoxConfigVersion.cmake",
        config + "BrelmoxTargets.cmake",
    };
    for (const char* header : kHeaders) files.insert(include + "/brelmox/" + header);
    if (withPython) {
        for (const char* file : {"__init__.py", "_brelmox.so"}) {
            files.insert(std::string(BRELMOX_INSTALL_PYTHONDIR) + "/brelmox/" + file);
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
        {std::string(BRELMOX_INSTALL_MANDIR) + "/man1/brelmox.1", kSourceDir + "/man/brelmox.1"},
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
    run = runProgram(program, {});
    ASSERT_TRUE(succeeded(run)) << describe("examples/embed", run);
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

// `cpack -G DEB` makes brelmox (binary and manual page) and brelmox-dev
// (the rest of the installation); the binary unpacked from brelmox answers
// like the built one.  The packages come from a build of the solver alone in
// a scratch folder, so that packaging builds nothing in the tested build.
TEST(Package, DebianPackagesHoldTheInstallation) {
    std::string dpkgDeb = findProgram("dpkg-deb");
    if (dpkgDeb.empty()) GTEST_SKIP() << "dpkg-deb is not installed";
    if (access(BRELMOX_CPACK, X_OK) != 0) GTEST_SKIP() << "cpack is not installed";
    ScratchDir dir;
    RunResult run = runProgram(
        BRELMOX_CMAKE, {"-S", kSourceDir, "-B", dir / "build", "-DCMAKE_BUILD_TYPE=Release",
                        "-DCMAKE_CXX_COMPILER=" BRELMOX_CXX_COMPILER, "-DBRELMOX_BUILD_TESTS=OFF",
                        "-DBRELMOX_BUILD_BENCH=OFF"});
    ASSERT_TRUE(succeeded(run)) << describe("configuring", run);
    run = runProgram(BRELMOX_CMAKE, {"--build", dir / "build", "--parallel", "4"});
    ASSERT_TRUE(succeeded(run)) << describe("building", run);
    run = runProgram(BRELMOX_CPACK,
                     {"-G", "DEB", "--config", dir / "build/CPackConfig.cmake", "-B", dir / "out"});
    ASSERT_TRUE(succeeded(run)) << describe("cpack", run);

    std::set<std::string> packaged;
    for (const char* name : {"brelmox", "brelmox-dev"}) {
        SCOPED_TRACE(name);
        std::string deb = packageFile(dir / "out", name);
        ASSERT_NE(deb, "") << "no package in " << (dir / "out");
        run = runProgram(dpkgDeb, {"-f", deb, "Package", "Version"});
        ASSERT_TRUE(succeeded(run)) << describe("dpkg-deb -f", run);
        EXPECT_EQ(run.out, "Package: " + std::string(name) + "\nVersion: 0.1-1\n");
        std::string root = dir / (std::string("root-") + name);
        run = runProgram(dpkgDeb, {"-x", deb, root});
        ASSERT_TRUE(succeeded(run)) << describe("dpkg-deb -x", run);
        std::set<std::string> files = filesBelow(root);
        for (const std::string& file : files) {
            ASSERT_EQ(file.rfind("usr/", 0), 0u) << file;
            packaged.insert(file.substr(4));
        }
        if (std::string(name) == "brelmox") {
            EXPECT_EQ(files,
                      (std::set<std::string>{"usr/" BRELMOX_INSTALL_BINDIR "/brelmox",
                                             "usr/" BRELMOX_INSTALL_MANDIR "/man1/brelmox.1"}));
        }
    }
    EXPECT_EQ(packaged, expectedInstall(packaged, false));
    std::string root = dir / "root-brelmox/usr/";
    EXPECT_TRUE(readFile(root + BRELMOX_INSTALL_MANDIR "/man1/brelmox.1") ==
                readFile(kSourceDir + "/man/brelmox.1"));

    // The answers are checked by trying every assignment.
    for (const char* example : {"simple.cnf", "pigeonhole3.cnf"}) {
        SCOPED_TRACE(example);
        std::string path = kSourceDir + "/examples/" + example;
        ParsedDimacs formula = parseDimacs(readFile(path));
        ASSERT_TRUE(formula.valid);
        ASSERT_LE(formula.varCount, 16);
        bool satisfiable = satisfiableByEnumeration(formula.clauses, formula.varCount);
        RunResult installed = runProgram(root + BRELMOX_INSTALL_BINDIR "/brelmox", {path});
        EXPECT_EQ(installed.exitCode, satisfiable ? 10 : 20) << describe("brelmox", installed);
        EXPECT_NE(installed.out.find(satisfiable ? "\ns SATISFIABLE\n" : "\ns UNSATISFIABLE\n"),
                  std::string::npos)
            << installed.out;
        RunResult built = runBrelmox({path});
        EXPECT_EQ(withoutTimeLine(installed.out), withoutTimeLine(built.out));
        EXPECT_EQ(installed.err, built.err);
    }
}

TEST(ManualPage, RendersWithoutWarnings) {
    std::string groff = findProgram("groff");
    if (groff.empty()) GTEST_SKIP() << "groff is not installed";
    RunResult run =
        runProgram(groff, {"-man", "-Tutf8", "-ww", "-z", kSourceDir + "/man/brelmox.1"});
    EXPECT_TRUE(succeeded(run)) << describe("groff", run);
    EXPECT_EQ(run.err, "");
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
    if (cc.empty()) GTEST_SKIP() << "no C compiler (cc) on PATH";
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
                                     "-lm"};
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
    if (findProgram("cc").empty()) GTEST_SKIP() << "no C compiler (cc) on PATH";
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
