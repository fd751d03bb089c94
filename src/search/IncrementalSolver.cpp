#include "search/IncrementalSolver.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

#include "cnf/Cnf.h"
#include "search/SatSolver.h"

namespace brelmox {

namespace {

// marks_ of a variable while a clause is being kept: which signs it has.
constexpr std::uint8_t kSeenPositive = 1, kSeenNegative = 2;

std::uint8_t signMark(int lit) {
    return lit > 0 ? kSeenPositive : kSeenNegative;
}

void checkLiteral(int lit) {
    if (lit == 0 || lit == INT_MIN) {
        throw std::invalid_argument("invalid literal " + std::to_string(lit));
    }
}

}  // namespace

IncrementalSolver::IncrementalSolver(const std::atomic<bool>* interrupt) : interrupt_(interrupt) {}
IncrementalSolver::~IncrementalSolver() = default;

void IncrementalSolver::noteVariable(int lit) {
    const unsigned v = variableOf(lit);
    if (v > maxVar_) {
        marks_.resize(std::size_t(v) + 1, 0);
        maxVar_ = v;
    }
}

void IncrementalSolver::declareVariables(unsigned count) {
    if (count > maxVar_) noteVariable(int(count));
}

bool IncrementalSolver::addClause(const int* lits, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) checkLiteral(lits[i]);
    endAnswer();
    for (std::size_t i = 0; i < size; ++i) noteVariable(lits[i]);

    const std::size_t start = clauses_.size();
    bool tautology = false;
    for (std::size_t i = 0; i < size && !tautology; ++i) {
        std::uint8_t& mark = marks_[variableOf(lits[i])];
        if (mark & signMark(lits[i])) continue;  // duplicate
        if (mark & signMark(-lits[i])) tautology = true;
        mark |= signMark(lits[i]);
        clauses_.push_back(lits[i]);
    }
    for (std::size_t i = 0; i < size; ++i) marks_[variableOf(lits[i])] = 0;
    if (tautology) {
        clauses_.resize(start);
        return false;
    }
    clauses_.push_back(0);
    return true;
}

void IncrementalSolver::assume(int lit) {
    checkLiteral(lit);
    endAnswer();
    noteVariable(lit);
    if (std::find(assumptions_.begin(), assumptions_.end(), lit) == assumptions_.end()) {
        assumptions_.push_back(lit);
    }
}

// An add or assume ends what the last answer allowed to ask.
void IncrementalSolver::endAnswer() {
    answer_ = kUnknown;
    unknown_ = UnknownReason::None;
    failed_.clear();
}

// The clauses given so far become the engine's formula, loaded as the
// command loads a file but with the pure literals left free.  The engine
// takes them from a Cnf whose tables point into clauses_ instead of copies:
// only the engine's own structures are built beside them.
void IncrementalSolver::load() {
    Cnf view(int(maxVar_), {});
    std::vector<int*> starts;
    std::vector<unsigned> lengths;
    std::size_t literals = 0;
    for (std::size_t i = 0; i < clauses_.size(); ++i) {
        starts.push_back(&clauses_[i]);
        const std::size_t first = i;
        while (clauses_[i] != 0) ++i;
        lengths.push_back(unsigned(i - first));
        literals += i - first;
    }
    // The engine's pool holds twice the literals and ends, in 32-bit
    // indices; a formula beyond that cannot be loaded, as from a file.
    if (literals > std::size_t(INT_MAX)) {
        throw OutOfMemory(OutOfMemory::Kind::InputPool,
                          (unsigned long)(2 * (literals + starts.size()) * sizeof(int)));
    }
    view.literalCount = int(literals);
    view.clauseCount = unsigned(starts.size());
    view.clauses = starts.data();
    view.clauseLengths = lengths.data();
    struct Unborrow {
        Cnf& cnf;
        ~Unborrow() {
            cnf.clauseCount = 0;
            cnf.clauses = nullptr;
            cnf.clauseLengths = nullptr;
        }
    } unborrow{view};
    engine_.reset(new SatSolver(view, interrupt_, false));
    engine_->orderEveryVariable();
    engine_->setRestartPolicy(restartUnit_, restartFactor_);
    loadedEnd_ = clauses_.size();
}

namespace {

long long limitAfter(long long done, long long budget) {
    if (budget < 0 || budget > LLONG_MAX - done) return LLONG_MAX;
    return done + budget;
}

}  // namespace

void IncrementalSolver::configureSearch() {
    SatSolver& s = *engine_;
    s.terminate = terminate_;
    s.onLearned = learn_;
    s.onProgress = progress_;
    s.conflictLimit = limitAfter(s.conflictCount, conflictBudget_);
    s.decisionLimit = limitAfter(s.decisionCount, decisionBudget_);
}

void IncrementalSolver::feedNewClauses() {
    engine_->addVariables(maxVar_);
    std::vector<int> clause;
    for (std::size_t i = loadedEnd_; i < clauses_.size(); ++i) {
        clause.clear();
        for (; clauses_[i] != 0; ++i) clause.push_back(clauses_[i]);
        engine_->addClauseAtRoot(clause);
    }
    loadedEnd_ = clauses_.size();
}

// Each solve keeps every clause it learns, as the single search does; in
// between, the older ones go once there are more than kReductionPoint.  On a
// hard formula under changing assumptions the clauses of earlier solves
// mostly hold assumptions that are gone: uuf250-0100 under 3 random
// assumptions a solve took 10.3 s a solve keeping all, 5.2 s dropping the
// older half with a point that grows with the clauses kept, 2.9 s with this
// point fixed, 1.9 s dropping three quarters (bench/incremental, 10 solves).
void IncrementalSolver::dropLearnedClausesOnSchedule() {
    if (engine_->decisionLevel == 0 || engine_->learnedClauses.size() <= kReductionPoint) return;
    engine_->dropOlderLearnedClauses(deleted_);
}

IncrementalSolver::Answer IncrementalSolver::solve() {
    endAnswer();
    if (!engine_) {
        load();
    }
    // The last model is held until here.
    engine_->backToRoot();
    feedNewClauses();
    dropLearnedClausesOnSchedule();
    // Units learned or added since the last check may satisfy clauses for
    // good; the check then drops them.
    const std::size_t root = engine_->rootAssignments();
    const bool dropSatisfied = root > rootAtLastDrop_;
    std::vector<int> assumptions;
    assumptions.swap(assumptions_);

    configureSearch();
    const int answer = engine_->solveUnder(assumptions);
    if (answer == kSatisfiable) {
        // The engine keeps the model as its assignment until the next solve,
        // which goes back to the root first.
        if (dropSatisfied) rootAtLastDrop_ = root;
        bool valid = modelSatisfiesAll(dropSatisfied);
        for (int lit : assumptions) valid = valid && modelTrue(lit);
        if (!valid) {
            unknown_ = UnknownReason::ModelCheckFailed;
            return answer_ = kUnknown;
        }
        return answer_ = kSatisfiable;
    }
    if (answer == kUnsatisfiable) {
        failed_ = engine_->failedAssumptions;
        std::sort(failed_.begin(), failed_.end());
        return answer_ = kUnsatisfiable;
    }
    unknown_ = engine_->stopReason;
    return answer_ = kUnknown;
}

bool IncrementalSolver::modelTrue(int lit) const {
    return engine_->isTrue(lit);
}

// Each clause's true literal moves to its front: successive models tend to
// keep it true, so that most clauses cost one look the next time.  With
// `dropSatisfied` the clauses that a root literal satisfies are dropped: the
// root assignment is never taken back (only a refutation ends it, and then
// there is no model to check), so every later model satisfies them.
bool IncrementalSolver::modelSatisfiesAll(bool dropSatisfied) {
    int* lits = clauses_.data();
    const std::size_t end = clauses_.size();
    std::size_t kept = 0;  // with dropSatisfied: clauses_[0, kept) stay
    bool satisfiesAll = true;
    for (std::size_t start = 0; start < end; ++start) {
        std::size_t i = start;
        while (lits[i] != 0 && !modelTrue(lits[i])) ++i;
        bool forGood = false;
        if (lits[i] == 0) {
            if (!dropSatisfied) return false;
            satisfiesAll = false;  // the walk goes on to leave the clauses whole
        } else {
            std::swap(lits[start], lits[i]);
            forGood = dropSatisfied && engine_->vars[variableOf(lits[start])].level == 1;
            while (lits[i] != 0) ++i;
        }
        if (dropSatisfied && !forGood) {
            std::copy(lits + start, lits + i + 1, lits + kept);
            kept += i + 1 - start;
        }
        start = i;
    }
    if (dropSatisfied) {
        clauses_.resize(kept);
        loadedEnd_ = kept;
    }
    return satisfiesAll;
}

int IncrementalSolver::value(int lit) const {
    if (answer_ != kSatisfiable || lit == 0 || lit == INT_MIN) return 0;
    if (variableOf(lit) > maxVar_) return lit > 0 ? -lit : lit;
    return modelTrue(lit) ? lit : -lit;
}

bool IncrementalSolver::failed(int lit) const {
    return answer_ == kUnsatisfiable && std::binary_search(failed_.begin(), failed_.end(), lit);
}

}  // namespace brelmox
