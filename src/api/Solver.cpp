#include <brelmox/Solver.h>

#include <atomic>
#include <climits>
#include <exception>
#include <istream>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "api/BenchmarkAccess.h"
#include "cnf/Cnf.h"
#include "modern/ModernSolver.h"
#include "search/IncrementalSolver.h"
#include "search/SatSolver.h"

namespace brelmox {

// A signal handler may call interrupt(); that is only safe with a flag that
// needs no lock.
static_assert(std::atomic<bool>::is_always_lock_free, "interrupt() needs a lock-free flag");

namespace {

// The bytes of a string as a stream, without a copy; nothing is ever written.
class StringBuffer : public std::streambuf {
  public:
    explicit StringBuffer(const std::string& data) {
        char* begin = const_cast<char*>(data.data());
        setg(begin, begin, begin + data.size());
    }
};

// 0 and INT_MIN (which has no negation) are no literals; `call` names the
// call in the message.
void requireLiteral(const char* call, int lit) {
    if (lit == 0) throw std::invalid_argument(std::string("brelmox::Solver: ") + call + " of 0");
    if (lit == INT_MIN) {
        throw std::invalid_argument(std::string("brelmox::Solver: ") + call +
                                    " of INT_MIN, which has no negation");
    }
}

// Variables are 1 or more.
void requireVariable(const char* call, int var) {
    if (var < 1) {
        throw std::invalid_argument(std::string("brelmox::Solver: ") + call + " of " +
                                    std::to_string(var) + ", which is no variable");
    }
}

// A simplifier's counts as the facade reports them.
Simplification reportOf(const modern::simplify::Counts& counts) {
    Simplification report;
    report.ran = true;
    report.failedLiterals = counts.failedLiterals;
    report.substitutedVariables = counts.substituted;
    report.subsumedClauses = counts.subsumed;
    report.strengthenedClauses = counts.strengthened;
    report.eliminatedVariables = counts.eliminated;
    report.units = counts.units;
    report.clausesBefore = counts.clausesBefore;
    report.clausesAfter = counts.clausesAfter;
    report.droppedLearned = counts.redundantDropped;
    report.promotedLearned = counts.promoted;
    report.ternaryResolvents = counts.ternaryResolvents;
    return report;
}

}  // namespace

struct Solver::Impl {
    std::atomic<bool> interrupted{false};

    // The call of this object that is running, by name, for the message of
    // a call refused meanwhile; null between calls.
    std::atomic<const char*> runningCall{nullptr};

    // Marks a call as running for its lifetime.  A call that finds another
    // one running (it comes from a callback of that call, or from another
    // thread) throws std::logic_error before it touches anything, so that no
    // callback can free or change what the running solve is using.
    class Running {
      public:
        Running(Impl& impl, const char* call) : impl_(impl) {
            const char* idle = nullptr;
            if (!impl.runningCall.compare_exchange_strong(idle, call, std::memory_order_acquire)) {
                throw std::logic_error(std::string("brelmox::Solver: ") + call + " during " + idle +
                                       " of the same solver (from its callback or another "
                                       "thread); only interrupt() and the const accessors may "
                                       "be called then");
            }
        }
        ~Running() { impl_.runningCall.store(nullptr, std::memory_order_release); }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

      private:
        Impl& impl_;
    };

    // The first exception that a callback of the running solve threw.  The
    // search does not see it: the callback returns normally and the search
    // stops at its next poll, as for a terminate request, so that it is left
    // in the state of any stop; solve() throws the exception afterwards.
    std::exception_ptr callbackFailure;

    // The formula until the database is built from it, then the search.
    std::unique_ptr<Cnf> cnf;
    std::unique_ptr<SatSolver> search;
    // Instead of both in state INCREMENTAL.
    std::unique_ptr<IncrementalSolver> incremental;
    // Under Search::Modern the one engine, for a single solve and for
    // incremental use (modernIncremental) alike.
    Search searchKind = Search::Classic;
    std::unique_ptr<modern::ModernSolver> modern;
    bool modernIncremental = false;
    bool simplify = true;
    // The modern search's try of the formula before simplifying it.
    bool trial = true;
    // Clauses learned by other solves, for the modern search (see
    // LibraryAccess::setImport).
    std::function<void(std::vector<int>&)> importer;
    // Learned clauses with their glue, for the modern search (see
    // LibraryAccess::setLearnedGlue).
    std::function<void(const int*, unsigned)> learnedGlue;
    // freeze() minus melt() calls, by variable, whatever the search; the
    // modern engine keeps the same counts.
    std::vector<unsigned> frozenCounts;
    // Read by the engine only in a benchmark build.
    modern::Ablation ablation;
    int varCount = 0;
    unsigned clauseCount = 0;
    bool readCutShort = false;
    std::vector<ReadWarning> warnings;

    unsigned restartUnit = 32;
    float restartFactor = -1.0f;
    long long conflictBudget = -1;
    long long decisionBudget = -1;
    std::function<bool()> terminate;
    std::function<void(const int*)> learned;
    std::function<void()> unsatisfiable;
    std::function<void(const Progress&)> progress;
    std::function<void(const Simplification&)> simplificationRound;
    std::function<void(const Walk&)> walkReport;
    ProofWriter* proof = nullptr;

    // A single solve has run (the restart policy and the proof are fixed).
    bool solved = false;
    // The single path has its final answer: an answer, a failed model check
    // or a cut-short read.  A stop for a limit or an interruption is not final.
    bool answered = false;
    // The proof holds the empty clause: the clauses alone are refuted.
    bool proofRefuted = false;
    bool broken = false;
    Status status = Status::Unknown;
    UnknownReason reason = UnknownReason::None;

    modern::ModernSolver* newModern() {
        modern::ModernSolver* made = new modern::ModernSolver(&interrupted);
#ifdef BRELMOX_ABLATION
        made->ablation = ablation;
#endif
        return made;
    }

    void requireUsable() const {
        if (broken) throw std::logic_error("brelmox::Solver: unusable after OutOfMemory");
    }
    void requireEmpty() const {
        requireUsable();
        if (cnf || search || incremental || modern || readCutShort) {
            throw std::logic_error("brelmox::Solver: the solver already holds a formula");
        }
    }

    // Runs `step`; memory exhaustion of any kind leaves the object BROKEN
    // and leaves it as OutOfMemory.
    template <class Step>
    auto guarded(Step step) -> decltype(step()) {
        try {
            return step();
        } catch (const OutOfMemory&) {
            breakDown();
            throw;
        } catch (const std::bad_alloc&) {
            breakDown();
            throw OutOfMemory();
        }
    }

    void breakDown() {
        flushProof();
        broken = true;
        solved = true;
        answered = true;
        status = Status::Unknown;
        reason = UnknownReason::OutOfMemory;
    }

    void keep(std::unique_ptr<Cnf> formula) {
        varCount = formula->varCount;
        clauseCount = formula->clauseCount;
        warnings = formula->warnings;
        if (formula->stopped) {
            readCutShort = true;
            spendInterrupt();
            return;
        }
        cnf = std::move(formula);
    }

    void prepare() {
        requireUsable();
        if (incremental || modernIncremental) {
            throw std::logic_error(
                "brelmox::Solver: prepare() in the incremental state, where each solve() builds "
                "what it needs");
        }
        if (search || modern || readCutShort) return;
        if (!cnf) cnf.reset(new Cnf(0, std::vector<std::vector<int>>()));
        if (searchKind == Search::Modern) {
            modern.reset(newModern());
            modern->load(*cnf);
            cnf.reset();
            return;
        }
        search.reset(new SatSolver(*cnf, &interrupted));
        cnf.reset();
    }

    static long long limitAfter(long long done, long long budget) {
        if (budget < 0 || budget > LLONG_MAX - done) return LLONG_MAX;
        return done + budget;
    }

    // EMPTY or READ (with the formula) to INCREMENTAL.
    IncrementalSolver& goIncremental() {
        requireUsable();
        if (incremental) return *incremental;
        if (search || solved || readCutShort) {
            throw std::logic_error(
                "brelmox::Solver: addClause(), assume() or startIncremental() after prepare() or "
                "solve() of a formula given whole; the incremental state must begin before");
        }
        incremental.reset(new IncrementalSolver(&interrupted));
        if (cnf) {
            incremental->declareVariables(unsigned(cnf->varCount));
            for (unsigned i = 0; i < cnf->clauseCount; ++i) {
                incremental->addClause(cnf->clauses[i], cnf->clauseLengths[i]);
            }
            cnf.reset();
        }
        return *incremental;
    }

    // An interrupt request ends the one read or solve that it stops; a
    // request made in between waits for the next.
    void spendInterrupt() {
        interrupted.store(false, std::memory_order_relaxed);
    }

    Status solveIncremental() {
        IncrementalSolver& s = *incremental;
        s.setRestartPolicy(restartUnit, restartFactor);
        s.setBudgets(conflictBudget, decisionBudget);
        s.setTerminate(searchTerminate());
        s.setLearn(searchLearned());
        ProofWriter* writer = proof;
        s.setDeleted(writer == nullptr ? std::function<void(const int*)>()
                                       : [writer](const int* lits) { writer->deleteClause(lits); });
        s.setProgress(searchProgress());
        const IncrementalSolver::Answer found = s.solve();
        varCount = s.variables();
        if (found == IncrementalSolver::kSatisfiable) {
            return answer(Status::Satisfiable, UnknownReason::None);
        }
        if (found == IncrementalSolver::kUnsatisfiable) {
            // Under assumptions the proof ends with the lemmas: the failed
            // assumptions, not the clauses, are refuted.
            return answer(Status::Unsatisfiable, UnknownReason::None,
                          s.failedAssumptions().empty());
        }
        if (s.unknownReason() == UnknownReason::Interrupted) spendInterrupt();
        return answer(Status::Unknown, s.unknownReason());
    }

    // ---- Search::Modern

    // EMPTY or READ (with the formula) to INCREMENTAL.
    modern::ModernSolver& goModernIncremental() {
        requireUsable();
        if (modernIncremental) return *modern;
        if (modern || solved || readCutShort) {
            throw std::logic_error(
                "brelmox::Solver: addClause/assume after a single solve; call them before");
        }
        modern.reset(newModern());
        modernIncremental = true;
        if (cnf) {
            modern->declareVariables(unsigned(cnf->varCount));
            for (unsigned i = 0; i < cnf->clauseCount; ++i) {
                modern->addClause(cnf->clauses[i], cnf->clauseLengths[i]);
            }
            cnf.reset();
        }
        return *modern;
    }

    // The clauses and assumptions of an incremental solver that has not
    // solved yet, handed to an engine of the other search.
    void changeIncrementalEngine(Search to) {
        if (to == Search::Modern && incremental) {
            std::unique_ptr<modern::ModernSolver> next(newModern());
            next->declareVariables(unsigned(incremental->variables()));
            feed(*next, incremental->keptClauses(), incremental->pendingAssumptions());
            for (unsigned v = 1; v < frozenCounts.size(); ++v) {
                for (unsigned k = 0; k < frozenCounts[v]; ++k) next->freeze(v);
            }
            incremental.reset();
            modern = std::move(next);
            modernIncremental = true;
        } else if (to == Search::Classic && modernIncremental) {
            std::unique_ptr<IncrementalSolver> next(new IncrementalSolver(&interrupted));
            next->declareVariables(modern->variables());
            feed(*next, modern->givenClauses(), modern->pendingAssumptions());
            modern.reset();
            modernIncremental = false;
            incremental = std::move(next);
        }
    }

    template <class Engine>
    static void feed(Engine& engine, const std::vector<int>& clauses,
                     const std::vector<int>& assumptions) {
        for (std::size_t start = 0, i = 0; i < clauses.size(); ++i) {
            if (clauses[i] != 0) continue;
            engine.addClause(clauses.data() + start, i - start);
            start = i + 1;
        }
        for (int lit : assumptions) engine.assume(lit);
    }

    // One engine for both paths.  A single solve stopped by a limit or an
    // interruption is not final: the next solve() goes on from there, as
    // on the classic path.
    Status solveModern() {
        if (readCutShort) {
            answered = true;
            return answer(Status::Unknown, UnknownReason::Interrupted);
        }
        if (!modern) prepare();
        modern::ModernSolver& m = *modern;
        if (!modernIncremental) solved = true;
        m.conflictLimit = limitAfter(m.conflicts, conflictBudget);
        m.decisionLimit = limitAfter(m.decisions, decisionBudget);
        m.terminate = searchTerminate();
        m.onLearned = userLearned();
        m.onProgress = searchProgress();
        m.onImport = importer;
        m.onLearnedGlue = learnedGlue;
        m.proof = proof;
        m.simplify = simplify;
        if (!trial) m.trialConflicts = 0;
        m.incremental = modernIncremental;
        m.onRound = roundReport();
        m.onWalk = walkReports();
        const modern::ModernSolver::Answer found = m.solve();
        if (modernIncremental) varCount = int(m.variables());
        if (found == modern::ModernSolver::kUnknown &&
            m.unknownReason() != UnknownReason::ModelCheckFailed) {
            if (m.unknownReason() == UnknownReason::Interrupted) spendInterrupt();
            return answer(Status::Unknown, m.unknownReason());
        }
        if (!modernIncremental) answered = true;
        if (found == modern::ModernSolver::kSatisfiable) {
            return answer(Status::Satisfiable, UnknownReason::None);
        }
        if (found == modern::ModernSolver::kUnsatisfiable) {
            // Under assumptions the proof ends with the lemmas: the failed
            // assumptions, not the clauses, are refuted.
            return answer(Status::Unsatisfiable, UnknownReason::None,
                          m.failedAssumptions().empty());
        }
        return answer(Status::Unknown, m.unknownReason());
    }

    // Enters INCREMENTAL and ends the last answer, as assume() does; the
    // classic engine only learns of the variable.
    void freeze(int var) {
        requireUsable();
        requireVariable("freeze()", var);
        if (searchKind == Search::Modern) {
            modern::ModernSolver& m = goModernIncremental();
            m.freeze(unsigned(var));
            varCount = int(m.variables());
        } else {
            IncrementalSolver& s = goIncremental();
            s.declareVariables(unsigned(var));
            varCount = s.variables();
        }
        if (frozenCounts.size() <= unsigned(var)) frozenCounts.resize(std::size_t(var) + 1, 0);
        ++frozenCounts[unsigned(var)];
        status = Status::Unknown;
        reason = UnknownReason::None;
    }

    bool frozen(int var) const {
        return var >= 1 && unsigned(var) < frozenCounts.size() && frozenCounts[unsigned(var)] > 0;
    }

    void melt(int var) {
        requireVariable("melt()", var);
        if (!frozen(var)) {
            throw std::logic_error("brelmox::Solver: melt() of " + std::to_string(var) +
                                   ", which is not frozen");
        }
        --frozenCounts[unsigned(var)];
        if (modernIncremental) modern->melt(unsigned(var));
    }

    const SatSolver* engine() const {
        return search ? search.get() : incremental ? incremental->engine() : nullptr;
    }

    Status solve() {
        // No answer while the search runs: value() and failed() refuse.
        status = Status::Unknown;
        reason = UnknownReason::None;
        callbackFailure = nullptr;
        if (searchKind == Search::Modern) return solveModern();
        if (incremental) return solveIncremental();
        if (readCutShort) {
            answered = true;
            return answer(Status::Unknown, UnknownReason::Interrupted);
        }
        prepare();
        SatSolver& s = *search;
        // A stopped search goes on with the schedule it has.
        if (!solved) s.setRestartPolicy(restartUnit, restartFactor);
        solved = true;
        s.conflictLimit = limitAfter(s.conflictCount, conflictBudget);
        s.decisionLimit = limitAfter(s.decisionCount, decisionBudget);
        s.terminate = searchTerminate();
        s.onLearned = searchLearned();
        s.onProgress = searchProgress();
        const bool satisfiable = s.run();
        if (s.stopped && s.stopReason != UnknownReason::ModelCheckFailed) {
            if (s.stopReason == UnknownReason::Interrupted) spendInterrupt();
            return answer(Status::Unknown, s.stopReason);
        }
        answered = true;
        if (satisfiable) return answer(Status::Satisfiable, UnknownReason::None);
        if (s.stopped) return answer(Status::Unknown, s.stopReason);
        return answer(Status::Unsatisfiable, UnknownReason::None);
    }

    // ---- The callbacks as the search calls them.  They call the members
    // above, which no call can change while a solve runs; after a callback
    // failed, the user's callbacks are not called again in this solve.

    template <class Callback>
    void keepFailure(Callback callback) noexcept {
        if (callbackFailure) return;
        try {
            callback();
        } catch (...) {
            callbackFailure = std::current_exception();
        }
    }

    // Also stops the search after another callback failed; without any
    // callback the search polls nothing but the interrupt flag.
    std::function<bool()> searchTerminate() {
        if (!terminate && !learned && !progress) return nullptr;
        return [this] {
            bool stop = false;
            if (terminate) keepFailure([&] { stop = terminate(); });
            return stop || bool(callbackFailure);
        };
    }

    // The modern search writes its learned clauses to the proof itself.
    std::function<void(const int*)> userLearned() {
        if (!learned) return nullptr;
        return [this](const int* lits) { keepFailure([&] { learned(lits); }); };
    }

    // The proof writer, when one is attached, sees every clause first.
    std::function<void(const int*)> searchLearned() {
        if (!learned && proof == nullptr) return nullptr;
        return [this](const int* lits) {
            if (proof != nullptr) proof->addLemma(lits);
            if (learned) keepFailure([&] { learned(lits); });
        };
    }

    std::function<void(const modern::ModernSolver::Round&)> roundReport() {
        if (!simplificationRound) return nullptr;
        return [this](const modern::ModernSolver::Round& round) {
            Simplification report = reportOf(round.counts);
            report.seconds = round.seconds;
            report.conflicts = round.conflicts;
            report.vivifySeconds = round.vivifySeconds;
            report.vivifyTried = round.vivifyTried;
            report.vivifiedClauses = round.vivified;
            report.vivifiedLiterals = round.vivifiedLiterals;
            keepFailure([&] { simplificationRound(report); });
        };
    }

    std::function<void(const modern::ModernSolver::WalkReport&)> walkReports() {
        if (!walkReport) return nullptr;
        return [this](const modern::ModernSolver::WalkReport& walk) {
            Walk report;
            report.conflicts = walk.conflicts;
            report.clauses = walk.clauses;
            report.flips = walk.flips;
            report.initialUnsatisfied = walk.initialUnsatisfied;
            report.bestUnsatisfied = walk.bestUnsatisfied;
            report.seconds = walk.seconds;
            keepFailure([&] { walkReport(report); });
        };
    }

    std::function<void(const Progress&)> searchProgress() {
        if (!progress) return nullptr;
        return [this](const Progress& counts) { keepFailure([&] { progress(counts); }); };
    }

    void throwCallbackFailure() {
        if (!callbackFailure) return;
        std::exception_ptr failure = callbackFailure;
        callbackFailure = nullptr;
        std::rethrow_exception(failure);
    }

    // A failed write is kept by the writer and thrown by its next flush();
    // the answer stands either way.
    void flushProof() noexcept {
        if (proof == nullptr) return;
        try {
            proof->flush();
        } catch (const ProofError&) {
        }
    }

    // `refuted`: an Unsatisfiable answer for the clauses alone, which the
    // proof ends with the empty clause (once).
    Status answer(Status found, UnknownReason why, bool refuted = true) {
        status = found;
        reason = why;
        if (found == Status::Unsatisfiable && refuted && proof != nullptr && !proofRefuted) {
            proof->addEmptyClause();
            proofRefuted = true;
        }
        flushProof();
        return found;
    }
};

Solver::Solver() : impl_(new Impl) {}
Solver::~Solver() = default;
Solver::Solver(Solver&&) noexcept = default;
Solver& Solver::operator=(Solver&&) noexcept = default;

bool Solver::read(const std::string& path) {
    Impl::Running running(*impl_, "read()");
    impl_->requireEmpty();
    return impl_->guarded([&] {
        impl_->keep(std::make_unique<Cnf>(path.c_str(), &impl_->interrupted));
        return !impl_->readCutShort;
    });
}

bool Solver::read(std::istream& stream, const std::string& name) {
    Impl::Running running(*impl_, "read()");
    impl_->requireEmpty();
    return impl_->guarded([&] {
        impl_->keep(std::make_unique<Cnf>(stream, name.c_str(), &impl_->interrupted));
        return !impl_->readCutShort;
    });
}

bool Solver::readString(const std::string& data, const std::string& name) {
    Impl::Running running(*impl_, "readString()");
    impl_->requireEmpty();
    StringBuffer buffer(data);
    std::istream stream(&buffer);
    return impl_->guarded([&] {
        impl_->keep(std::make_unique<Cnf>(stream, name.c_str(), &impl_->interrupted));
        return !impl_->readCutShort;
    });
}

void Solver::addClauses(int varCount, const std::vector<std::vector<int>>& clauses) {
    Impl::Running running(*impl_, "addClauses()");
    impl_->requireEmpty();
    impl_->guarded([&] { impl_->keep(std::make_unique<Cnf>(varCount, clauses)); });
}

std::vector<ReadWarning> Solver::warnings() const {
    return impl_->warnings;
}

int Solver::variables() const {
    return impl_->varCount;
}

unsigned Solver::clauses() const {
    return impl_->clauseCount;
}

void Solver::setSearch(Search search) {
    Impl::Running running(*impl_, "setSearch()");
    impl_->requireUsable();
    Impl& s = *impl_;
    const bool modernStarted = s.modern && (!s.modernIncremental || s.modern->hasSolved());
    if (s.solved || s.search || (s.incremental && s.incremental->engine()) || modernStarted) {
        throw std::logic_error("brelmox::Solver: setSearch after prepare() or solve()");
    }
    if (search == Search::Modern && (s.restartUnit != 32 || s.restartFactor != -1.0f)) {
        throw std::logic_error("brelmox::Solver: the restart policy is the classic search's");
    }
    s.changeIncrementalEngine(search);
    s.searchKind = search;
}

void Solver::setSimplify(bool on) {
    Impl::Running running(*impl_, "setSimplify()");
    impl_->requireUsable();
    if (impl_->solved || (impl_->modern && impl_->modern->hasSolved()) ||
        (impl_->incremental && impl_->incremental->engine() != nullptr)) {
        throw std::logic_error("brelmox::Solver: setSimplify() after solve()");
    }
    impl_->simplify = on;
}

bool Solver::simplify() const {
    return impl_->simplify;
}

Simplification Solver::simplification() const {
    const modern::ModernSolver* m = impl_->modern.get();
    if (m == nullptr || !m->simplified) return Simplification();
    Simplification report = reportOf(m->simplification);
    report.restoredVariables = m->restoredVariables;
    report.seconds = m->simplificationSeconds;
    report.rounds = m->rounds;
    report.roundSeconds = m->roundSeconds;
    return report;
}

void Solver::setSimplificationCallback(std::function<void(const Simplification&)> round) {
    Impl::Running running(*impl_, "setSimplificationCallback()");
    impl_->requireUsable();
    impl_->simplificationRound = std::move(round);
}

void Solver::setWalkCallback(std::function<void(const Walk&)> walk) {
    Impl::Running running(*impl_, "setWalkCallback()");
    impl_->requireUsable();
    impl_->walkReport = std::move(walk);
}

Search Solver::search() const {
    return impl_->searchKind;
}

void Solver::setRestartPolicy(unsigned unit, float factor) {
    Impl::Running running(*impl_, "setRestartPolicy()");
    impl_->requireUsable();
    if (impl_->searchKind == Search::Modern) {
        throw std::logic_error("brelmox::Solver: setRestartPolicy() on the modern search");
    }
    // The incremental search keeps the schedule of its first solve.
    if (impl_->solved || (impl_->incremental && impl_->incremental->engine() != nullptr)) {
        throw std::logic_error("brelmox::Solver: setRestartPolicy() after the first solve()");
    }
    impl_->restartUnit = unit;
    impl_->restartFactor = factor;
}

std::string Solver::restartPolicyLine() const {
    if (impl_->searchKind == Search::Modern) return "c search: modern";
    return describeRestartPolicy(impl_->restartUnit, impl_->restartFactor);
}

void Solver::limitConflicts(long long n) {
    Impl::Running running(*impl_, "limitConflicts()");
    impl_->requireUsable();
    impl_->conflictBudget = n;
}

void Solver::limitDecisions(long long n) {
    Impl::Running running(*impl_, "limitDecisions()");
    impl_->requireUsable();
    impl_->decisionBudget = n;
}

void Solver::setTerminate(std::function<bool()> terminate) {
    Impl::Running running(*impl_, "setTerminate()");
    impl_->requireUsable();
    impl_->terminate = std::move(terminate);
}

void Solver::interrupt() noexcept {
    impl_->interrupted.store(true, std::memory_order_relaxed);
}

void Solver::setLearnCallback(std::function<void(const int*)> learned) {
    Impl::Running running(*impl_, "setLearnCallback()");
    impl_->requireUsable();
    impl_->learned = std::move(learned);
}

void Solver::setUnsatisfiableCallback(std::function<void()> unsatisfiable) {
    Impl::Running running(*impl_, "setUnsatisfiableCallback()");
    impl_->requireUsable();
    impl_->unsatisfiable = std::move(unsatisfiable);
}

void Solver::setProgressCallback(std::function<void(const Progress&)> progress) {
    Impl::Running running(*impl_, "setProgressCallback()");
    impl_->requireUsable();
    impl_->progress = std::move(progress);
}

void Solver::prepare() {
    Impl::Running running(*impl_, "prepare()");
    impl_->guarded([&] { impl_->prepare(); });
}

std::optional<std::pair<int, int>> Solver::contradictoryUnits() const {
    if (impl_->modern) {
        const int lit = impl_->modern->contradictoryUnit();
        if (lit == 0) return std::nullopt;
        return std::make_pair(lit, -lit);
    }
    if (!impl_->search || impl_->search->contradictoryUnit == 0) return std::nullopt;
    int lit = impl_->search->contradictoryUnit;
    return std::make_pair(lit, -lit);
}

Status Solver::solve() {
    Impl::Running running(*impl_, "solve()");
    impl_->requireUsable();
    if (impl_->answered) return impl_->status;
    const Status found = impl_->guarded([&] { return impl_->solve(); });
    // Outside guarded(): what a callback throws, std::bad_alloc included,
    // leaves the solver as it is.
    impl_->throwCallbackFailure();
    if (found == Status::Unsatisfiable && impl_->unsatisfiable) impl_->unsatisfiable();
    return found;
}

bool Solver::running() const noexcept {
    return impl_->runningCall.load(std::memory_order_acquire) != nullptr;
}

void Solver::startIncremental() {
    Impl::Running running(*impl_, "startIncremental()");
    impl_->guarded([&] {
        if (impl_->searchKind == Search::Modern) {
            impl_->goModernIncremental();
        } else {
            impl_->goIncremental();
        }
    });
}

void Solver::addClause(const std::vector<int>& lits) {
    Impl::Running running(*impl_, "addClause()");
    impl_->guarded([&] {
        if (impl_->searchKind == Search::Modern) {
            modern::ModernSolver& m = impl_->goModernIncremental();
            if (m.addClause(lits.data(), lits.size())) ++impl_->clauseCount;
            impl_->varCount = int(m.variables());
            impl_->status = Status::Unknown;
            impl_->reason = UnknownReason::None;
            return;
        }
        if (impl_->goIncremental().addClause(lits)) ++impl_->clauseCount;
        impl_->varCount = impl_->incremental->variables();
        impl_->status = Status::Unknown;
        impl_->reason = UnknownReason::None;
    });
}

void Solver::assume(int lit) {
    Impl::Running running(*impl_, "assume()");
    impl_->guarded([&] {
        if (impl_->searchKind == Search::Modern) {
            modern::ModernSolver& m = impl_->goModernIncremental();
            m.assume(lit);
            impl_->varCount = int(m.variables());
            impl_->status = Status::Unknown;
            impl_->reason = UnknownReason::None;
            return;
        }
        impl_->goIncremental().assume(lit);
        impl_->varCount = impl_->incremental->variables();
        impl_->status = Status::Unknown;
        impl_->reason = UnknownReason::None;
    });
}

void Solver::freeze(int var) {
    Impl::Running running(*impl_, "freeze()");
    impl_->guarded([&] { impl_->freeze(var); });
}

void Solver::melt(int var) {
    Impl::Running running(*impl_, "melt()");
    impl_->requireUsable();
    impl_->melt(var);
}

bool Solver::frozen(int var) const {
    return impl_->frozen(var);
}

bool Solver::failed(int lit) const {
    if (impl_->modernIncremental && impl_->status == Status::Unsatisfiable) {
        requireLiteral("failed()", lit);
        return impl_->modern->failed(lit);
    }
    if (!impl_->incremental || impl_->status != Status::Unsatisfiable) {
        throw std::logic_error(
            "brelmox::Solver: failed() without an unsatisfiable incremental answer");
    }
    requireLiteral("failed()", lit);
    return impl_->incremental->failed(lit);
}

UnknownReason Solver::unknownReason() const {
    return impl_->reason;
}

int Solver::value(int lit) const {
    if (impl_->status != Status::Satisfiable) {
        throw std::logic_error("brelmox::Solver: value() without a satisfiable answer");
    }
    requireLiteral("value()", lit);
    if (variableOf(lit) > unsigned(impl_->varCount)) {
        throw std::invalid_argument("brelmox::Solver: value() of a literal beyond the variables");
    }
    if (impl_->incremental) return impl_->incremental->value(lit);
    if (impl_->modern) return impl_->modern->value(lit);
    // A free variable counts as false, for both of its literals alike.
    const bool variableTrue = impl_->search->isTrue(int(variableOf(lit)));
    return (lit > 0) == variableTrue ? lit : -lit;
}

void Solver::model(std::vector<int>& literals) const {
    if (impl_->status != Status::Satisfiable) {
        throw std::logic_error("brelmox::Solver: model() without a satisfiable answer");
    }
    literals.resize(std::size_t(impl_->varCount));
    for (int v = 1; v <= impl_->varCount; ++v) literals[std::size_t(v - 1)] = value(v);
}

void Solver::attachProof(ProofWriter* proof) {
    Impl::Running running(*impl_, "attachProof()");
    impl_->requireUsable();
    // A writer attached later would lack the lemmas learned before it.
    const bool searched = impl_->solved ||
                          (impl_->incremental && impl_->incremental->engine() != nullptr) ||
                          (impl_->modern && impl_->modern->hasSolved());
    if (searched && proof != nullptr) {
        throw std::logic_error("brelmox::Solver: attachProof after solve()");
    }
    impl_->proof = proof;
}

Statistics Solver::statistics() const {
    Statistics counts;
    if (const modern::ModernSolver* m = impl_->modern.get()) {
        counts.decisions = m->decisions;
        counts.conflicts = m->conflicts;
        counts.restarts = m->restarts;
        return counts;
    }
    if (const SatSolver* s = impl_->engine()) {
        counts.decisions = s->decisionCount;
        counts.conflicts = s->conflictCount;
        counts.restarts = s->restartCount;
    }
    return counts;
}

std::vector<int> Solver::activeVariables(int count) const {
    if (count < 0)
        throw std::invalid_argument("brelmox::Solver: activeVariables() of a negative count");
    if (impl_->broken) return {};
    if (const modern::ModernSolver* m = impl_->modern.get()) {
        if (!m->hasSolved()) return {};
        return m->activeVariables(std::size_t(count));
    }
    if (const SatSolver* s = impl_->engine()) return s->activeVariables(std::size_t(count));
    return {};
}

std::string Solver::statisticsLine() const {
    if (impl_->modern) return impl_->modern->statisticsLine();
    if (const SatSolver* s = impl_->engine()) return s->statisticsLine();
    return "c 0 decisions, 0 conflicts, 0 restarts";
}

void LibraryAccess::skipTrial(Solver& solver) {
    solver.impl_->trial = false;
}

void LibraryAccess::setImport(Solver& solver, std::function<void(std::vector<int>&)> importer) {
    solver.impl_->importer = std::move(importer);
}

void LibraryAccess::setLearnedGlue(Solver& solver,
                                   std::function<void(const int*, unsigned)> learned) {
    solver.impl_->learnedGlue = std::move(learned);
}

long long LibraryAccess::importedClauses(const Solver& solver) {
    return solver.impl_->modern ? solver.impl_->modern->importedClauses : 0;
}

#ifdef BRELMOX_ABLATION
void BenchmarkAccess::setAblation(Solver& solver, const modern::Ablation& ablation) {
    Solver::Impl& s = *solver.impl_;
    s.ablation = ablation;
    if (s.modern) s.modern->ablation = ablation;
}
#endif

}  // namespace brelmox
