#pragma once

#include <brelmox/Status.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace brelmox {

class SatSolver;

// A solver that takes clauses and assumptions between any number of solves.
//
// The clauses given before the first solve are loaded as the command loads
// a file (units on the stack, binaries in the implication arrays, longer
// clauses in the pool), except that pure literals stay free; later clauses
// join the pool under the root assignment.  Learned clauses are kept from
// solve to solve, but for the older ones dropped once many have piled up.
// Every clause is also kept as given (but for the order of its literals), so
// that each model is checked against all of them and against the assumptions
// before it is reported.
class IncrementalSolver {
  public:
    enum Answer { kUnknown = 0, kSatisfiable = 10, kUnsatisfiable = 20 };
    // `interrupt`, when given, is polled like the terminate callback and must
    // outlive the solver.
    explicit IncrementalSolver(const std::atomic<bool>* interrupt = nullptr);
    ~IncrementalSolver();
    IncrementalSolver(const IncrementalSolver&) = delete;
    IncrementalSolver& operator=(const IncrementalSolver&) = delete;

    // A clause of nonzero literals other than INT_MIN (std::invalid_argument
    // otherwise), kept as the reader keeps it: duplicate literals removed, a
    // tautology dropped.  An empty clause makes every later solve answer 20.
    // Returns false for a dropped tautology.
    bool addClause(const int* lits, std::size_t size);
    bool addClause(const std::vector<int>& lits) { return addClause(lits.data(), lits.size()); }
    // Variables 1..count exist even where no clause names them.
    void declareVariables(unsigned count);
    // An assumption for the next solve only.
    void assume(int lit);

    Answer solve();
    UnknownReason unknownReason() const { return unknown_; }
    Answer lastAnswer() const { return answer_; }
    // After the answer 10, until the next add or assume: lit when it is
    // true, -lit when false (a variable never seen is false); 0 otherwise.
    int value(int lit) const;
    // After the answer 20, until the next add or assume: whether the final
    // conflict analysis reached assumption `lit`.
    bool failed(int lit) const;
    const std::vector<int>& failedAssumptions() const { return failed_; }

    // Polled at each decision and conflict; true ends the solve with 0.
    void setTerminate(std::function<bool()> terminate) { terminate_ = std::move(terminate); }
    // Sees every learned clause, 0-terminated, valid during the call.
    void setLearn(std::function<void(const int*)> learn) { learn_ = std::move(learn); }
    void setProgress(std::function<void(const Progress&)> progress) {
        progress_ = std::move(progress);
    }
    // Sees every learned clause that is dropped between solves, 0-terminated,
    // valid during the call.
    void setDeleted(std::function<void(const int*)> deleted) { deleted_ = std::move(deleted); }
    // Conflicts and decisions the next solve may make; negative: no limit.
    void setBudgets(long long conflicts, long long decisions) {
        conflictBudget_ = conflicts;
        decisionBudget_ = decisions;
    }
    // Takes effect at the first solve only: later ones go on with its schedule.
    void setRestartPolicy(unsigned unit, float factor) {
        restartUnit_ = unit;
        restartFactor_ = factor;
    }

    int variables() const { return int(maxVar_); }
    // The kept clauses, each ended by 0, and the assumptions for the next
    // solve: what another engine needs to take over before the first solve.
    const std::vector<int>& keptClauses() const { return clauses_; }
    const std::vector<int>& pendingAssumptions() const { return assumptions_; }
    // Null before the first solve.
    const SatSolver* engine() const { return engine_.get(); }

  private:
    void noteVariable(int lit);
    void load();
    void feedNewClauses();
    void dropLearnedClausesOnSchedule();
    bool modelSatisfiesAll(bool dropSatisfied);
    bool modelTrue(int lit) const;
    void endAnswer();
    void configureSearch();

    std::vector<int> clauses_;         // every kept clause, each ended by 0
    std::size_t loadedEnd_ = 0;        // clauses_[0, loadedEnd_) are in the engine
    std::size_t rootAtLastDrop_ = 0;   // root assignments when satisfied clauses were dropped
    std::vector<int> assumptions_;     // for the next solve, without duplicates
    std::vector<std::uint8_t> marks_;  // per variable, for duplicate removal
    std::unique_ptr<SatSolver> engine_;
    std::function<bool()> terminate_;
    std::function<void(const int*)> learn_;
    std::function<void(const Progress&)> progress_;
    std::function<void(const int*)> deleted_;
    // Learned clauses beyond which the older ones are dropped before a solve.
    static constexpr std::size_t kReductionPoint = 10000;
    const std::atomic<bool>* interrupt_;
    long long conflictBudget_ = -1, decisionBudget_ = -1;
    unsigned restartUnit_ = 32;
    float restartFactor_ = -1.0f;
    std::vector<int> failed_;  // sorted, after the answer 20
    unsigned maxVar_ = 0;
    Answer answer_ = kUnknown;
    UnknownReason unknown_ = UnknownReason::None;
};

}  // namespace brelmox
