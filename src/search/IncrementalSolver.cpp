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
    model_.clear();
    failed_.clear();
}

// The clauses given so far become the engine's formula, loaded as the
// command loads a file but with the pure literals left free.
void IncrementalSolver::load() {
    std::vector<std::vector<int>> clauses;
    for (std::size_t i = 0; i < clauses_.size(); ++i) {
        std::vector<int> clause;
        for (; clauses_[i] != 0; ++i) clause.push_back(clauses_[i]);
        clauses.push_back(std::move(clause));
    }
    Cnf cnf(int(maxVar_), clauses);
    clauses.clear();
    engine_.reset(new SatSolver(cnf, interrupt_, false));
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

IncrementalSolver::Answer IncrementalSolver::solve() {
    endAnswer();
    if (!engine_) {
        load();
    }
    feedNewClauses();
    std::vector<int> assumptions;
    assumptions.swap(assumptions_);

    configureSearch();
    const int answer = engine_->solveUnder(assumptions);
    if (answer == kSatisfiable) {
        model_.assign(std::size_t(maxVar_) + 1, kFalse);
        for (unsigned v = 1; v <= maxVar_; ++v) model_[v] = engine_->vars[v].value;
        engine_->backToRoot();
        bool valid = modelSatisfiesAll();
        for (int lit : assumptions) valid = valid && modelTrue(lit);
        if (!valid) {
            model_.clear();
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
    const std::uint8_t value = model_[variableOf(lit)];
    return lit > 0 ? value == kTrue : value == kFalse;
}

bool IncrementalSolver::modelSatisfiesAll() const {
    for (std::size_t i = 0; i < clauses_.size(); ++i) {
        bool satisfied = false;
        for (; clauses_[i] != 0; ++i) satisfied = satisfied || modelTrue(clauses_[i]);
        if (!satisfied) return false;
    }
    return true;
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
