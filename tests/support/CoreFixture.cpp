/*
 * Builds clause databases from DIMACS text and lets tests read or set their internals directly.
 * Text and clause lists both pass through a temporary file, so each database comes from the same
 * reader. The state helpers rely on 0 as the end mark of literal lists and as the bottom of the
 * assignment stack. Separately, a listener and an exit handler share one flag that tells whether a
 * test is running.
 */
#include "support/CoreFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "cnf/Cnf.h"
#include "support/Run.h"

std::unique_ptr<CnfManager> buildManagerFromFile(const std::string& path) {
    Cnf cnf(path.c_str());
    return std::make_unique<CnfManager>(cnf);
}

std::unique_ptr<CnfManager> buildManager(const std::string& text) {
    // The file has to outlive the parse; it goes away only after the manager is built.
    TempFile file(text);
    return buildManagerFromFile(file.path());
}

std::unique_ptr<CnfManager> buildManager(int varCount,
                                         const std::vector<std::vector<int>>& clauses) {
    return buildManager(dimacs(varCount, clauses));
}

namespace {

bool insideTest = false;

// Without this, an exit(0) inside a test would look like a pass. _exit sets the failing code
// because exit must not be called again from an exit handler; it skips stdio's flushing, hence the
// fflush.
void failWhenExitingInsideATest() {
    if (!insideTest) return;
    std::fflush(stdout);
    std::fputs("the process exited in the middle of a test\n", stderr);
    _exit(1);
}

class ExitWatch : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { insideTest = true; }
    void OnTestEnd(const testing::TestInfo&) override { insideTest = false; }
};

// The initializer runs for its side effects, before the tests start. The listener list takes
// ownership of the ExitWatch.
const bool exitWatchInstalled = [] {
    std::atexit(failWhenExitingInsideATest);
    testing::UnitTest::GetInstance()->listeners().Append(new ExitWatch);
    return true;
}();

}  // namespace

void allowExitInThisProcess() {
    insideTest = false;
}

void redirectStdoutToStderr() {
    allowExitInThisProcess();
    // Flushed before dup2, or text still buffered would end up on standard error.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

int* stackBottom(const CnfManager& m) {
    // stackTop is one past the last literal: with slots 0, 3, -5 the scan goes from -5 down to the
    // 0, and stackTopSlot gives 3.
    int* slot = m.stackTop - 1;
    while (*slot != 0) --slot;
    return slot;
}

std::vector<int> stackLiterals(const CnfManager& m) {
    return std::vector<int>(stackBottom(m) + 1, m.stackTop);
}

std::ptrdiff_t stackTopSlot(const CnfManager& m) {
    return m.stackTop - stackBottom(m);
}

std::vector<int> literals(const int* list) {
    std::vector<int> result;
    while (*list != 0) result.push_back(*list++);
    return result;
}

int* inputClause(const CnfManager& m, std::size_t k) {
    // Clauses lie back to back: in 1 2 3 0 4 5 6 0, k = 1 skips four slots and lands on the 4. k
    // is not checked against the number of clauses.
    int* clause = m.poolBlocks.front();
    for (; k > 0; --k) {
        while (*clause != 0) ++clause;
        ++clause;
    }
    return clause;
}

int* implicationArray(const CnfManager& m, int lit) {
    return m.vars[variableOf(lit)].implications[polarity(lit)];
}

std::vector<int*>& watchList(CnfManager& m, int lit) {
    return m.watchList(lit);
}

unsigned& scoreOf(CnfManager& m, int lit) {
    return m.vars[variableOf(lit)].score[polarity(lit)];
}

bool isMarked(const CnfManager& m, unsigned var) {
    return m.vars[var].seen != 0;
}

bool noMarks(const CnfManager& m) {
    for (unsigned v = 0; v <= m.varCount; ++v)
        if (isMarked(m, v)) return false;
    return true;
}

bool decide(CnfManager& m, int lit) {
    ++m.decisionLevel;
    return m.assertLiteral(lit, nullptr);
}

void setOrder(CnfManager& m, const std::vector<unsigned>& order) {
    // Clears positions left from an earlier order. varOrder slots beyond order.size() keep their
    // old contents.
    for (unsigned v = 0; v <= m.varCount; ++v) m.varPosition[v] = 0;
    for (unsigned j = 0; j < order.size(); ++j) {
        m.varOrder[j] = order[j];
        m.varPosition[order[j]] = j;
    }
}

std::vector<unsigned> orderPrefix(const CnfManager& m, std::size_t size) {
    return std::vector<unsigned>(m.varOrder, m.varOrder + size);
}

bool positionsConsistent(const CnfManager& m, std::size_t size) {
    for (std::size_t j = 0; j < size; ++j)
        if (m.varPosition[m.varOrder[j]] != j) return false;
    return true;
}

void setTotal(CnfManager& m, unsigned var, unsigned total) {
    // An odd total still adds up: 7 is split into 3 and 4.
    m.vars[var].score[0] = total / 2;
    m.vars[var].score[1] = total - total / 2;
}

bool satisfiesAll(const CnfManager& m, const std::vector<std::vector<int>>& clauses) {
    for (const std::vector<int>& clause : clauses) {
        // An empty clause stays unsatisfied, while an empty clause list counts as satisfied.
        bool satisfied = false;
        for (int lit : clause) satisfied = satisfied || m.isTrue(lit);
        if (!satisfied) return false;
    }
    return true;
}
