#pragma once

// Preprocessing for the modern search: the formula is shrunk before the
// first solve, in this order, each step within an effort budget counted in
// literal visits (clause visits and propagations), so that the same input
// always gives the same result:
//
//   1. failed-literal probing on the roots of the binary implication graph
//      (a literal that implies a conflict by propagation is false);
//   2. equivalent literals: the strongly connected components of the
//      binary implication graph (Tarjan), each substituted by its literal
//      of the lowest variable;
//   3. hyper-ternary resolution, where asked for: the resolvents of two
//      clauses of three literals that have two or three literals, are no
//      tautology and are not subsumed by a clause present, added as
//      redundant clauses (a binary one subsumes its antecedents);
//   4. subsumption and self-subsuming strengthening, each clause checked
//      against the occurrences of its rarest literal only;
//   5. bounded variable elimination by clause distribution: a variable goes
//      when its non-tautological resolvents are no more than the clauses
//      they replace (or a few more, where the caller allows it), within
//      limits on occurrences, resolvent size and the growth in literals
//      (at most twice those of the clauses replaced).  Where an AND/OR gate, an
//      equivalence, an XOR or an if-then-else defining the variable is
//      among its clauses, only the resolvents of a gate clause with another
//      clause are added (the rest are tautologies or follow from them).
//      Each resolvent subsumes and strengthens the clauses it can, units
//      found are applied at once, and every variable whose clauses changed
//      is tried again, until nothing changes or the effort is spent.
//
// Between the steps the root assignment is propagated and every clause
// cleaned of assigned literals.
//
// Proof.  Every change is written to the DRAT proof as it happens, added
// clauses before the ones they replace are deleted: a strengthened clause,
// a resolvent and a failed literal are reverse-unit-propagation
// consequences of the clauses present when they are written; a
// substitution first adds the two binary clauses of each equivalence (each
// follows by propagation along the component's binary clauses), then the
// rewritten clauses, then deletes the old ones and last the equivalences.
// The proof therefore checks against the formula as given.
//
// Model.  Eliminated and substituted variables are in no clause of the
// result; Reconstruction gives them values from a model of the result.
//
// Frozen variables stay: the caller will name them again (in assumptions or
// later clauses), so they are neither eliminated nor substituted.
//
// Redundant clauses.  Clauses the search learned may be given as redundant:
// implied by the others, so they may be dropped at any time.  They take
// part in probing, equivalences and subsumption (a redundant clause that
// subsumes an irredundant one becomes irredundant, or a reduction could
// drop the only copy of a constraint), but never in elimination: its
// occurrence counts and resolvents are over the irredundant clauses, and
// the redundant clauses over an eliminated variable are dropped.
//
// The component holds no global state and prints nothing.

#include <brelmox/Proof.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "modern/simplify/Reconstruction.h"

namespace brelmox {
namespace modern {
namespace simplify {

struct Counts {
    long long failedLiterals = 0;
    long long substituted = 0;  // variables replaced by an equivalent literal
    long long subsumed = 0;     // clauses deleted as subsumed
    long long strengthened = 0;
    long long eliminated = 0;  // variables eliminated
    long long units = 0;       // root-assigned variables at the end
    long long clausesBefore = 0, clausesAfter = 0;
    long long effort = 0;             // literal visits spent
    long long redundantDropped = 0;   // redundant clauses over eliminated variables
    long long promoted = 0;           // redundant clauses made irredundant
    long long gates = 0;              // eliminations over a gate's clauses
    long long ternaryResolvents = 0;  // resolvents added by hyper-ternary resolution
    long long ternarySubsumed = 0;    // clauses of three deleted as subsumed by one of them
};

// The steps to run (all by default), for comparisons and tests.
struct Steps {
    bool probing = true;
    bool equivalences = true;
    bool subsumption = true;
    bool elimination = true;
    bool gates = true;  // elimination resolves only gate with non-gate clauses
    // Off unless asked for: it only pays once the search has run a while,
    // as a step of its rounds.
    bool ternary = false;
};

class Simplifier {
  public:
    // Variables 1..variables.  `proof` may be nullptr.  `effortPerStep`
    // bounds the literal visits of each of the four steps (elimination, which
    // runs to a fixpoint, may spend twice that).
    Simplifier(unsigned variables, ProofWriter* proof, long long effortPerStep,
               Steps steps = Steps());

    // A clause without duplicate literals and not a tautology; literals may
    // be assigned by earlier units.  The empty clause refutes.
    void addClause(const Lit* lits, std::size_t size);
    // A variable that must stay in the formula: it is never eliminated nor
    // substituted (it may still be fixed, or stand for the other members of
    // its equivalence class).  Before run().
    void freeze(unsigned variable) { frozen_[variable] = 1; }
    // Writes no deletion for the clauses that leave with an eliminated or
    // substituted variable, so that they stay in the proof: should the
    // variable come back (a later clause names it), its clauses are there
    // already, and restoring them needs no step the proof could not check.
    void keepRemovedInProof() { keepRemovedInProof_ = true; }
    // Lets elimination add up to `clauses` more resolvents than the clauses
    // they replace (0 by default: the formula never grows).  Before run().
    void allowEliminationGrowth(std::size_t clauses) { eliminationGrowth_ = clauses; }
    // The same for a redundant clause; `tag` is the caller's and comes back
    // with the clause (a redundant unit is kept as a unit).
    void addRedundantClause(const Lit* lits, std::size_t size, std::uint64_t tag);
    // The tags the resolvents of hyper-ternary resolution come back with,
    // by their size (2 or 3).  Before run().
    void tagTernaryResolvents(std::uint64_t binary, std::uint64_t ternary) {
        ternaryTags_[0] = binary;
        ternaryTags_[1] = ternary;
    }
    void run();

    bool refuted() const { return refuted_; }
    // The root assignment, in the order found.
    const std::vector<Lit>& units() const { return trail_; }
    // The irredundant clauses of two or more literals that remain, none
    // assigned.
    template <class Visit>
    void forEachClause(Visit visit) const {
        for (ClauseIndex i = 0; i < starts_.size(); ++i) {
            const Clause c = clause(i);
            if (!c.garbage() && !c.redundant()) visit(c.begin(), c.size());
        }
    }
    // The redundant ones, visit(lits, size, tag).
    template <class Visit>
    void forEachRedundantClause(Visit visit) const {
        for (ClauseIndex i = 0; i < starts_.size(); ++i) {
            const Clause c = clause(i);
            if (!c.garbage() && c.redundant()) visit(c.begin(), c.size(), c.tag());
        }
    }
    // The irredundant clauses to keep(lits, size), then the redundant ones
    // to keepRedundant(lits, size, tag), each block of the store freed once
    // nothing in it is left to visit, so that a caller who stores the
    // clauses anew never holds two copies of the formula.  The simplifier
    // holds no clause afterwards.
    template <class Keep, class KeepRedundant>
    void handOverClauses(Keep keep, KeepRedundant keepRedundant);
    // The clauses that remain, redundant ones included, and their literals.
    void countClauses(std::size_t& clauses, std::size_t& literals) const;
    // Eliminated or substituted: in no clause of the result.
    bool removed(unsigned variable) const { return removed_[variable] != 0; }
    Reconstruction& reconstruction() { return reconstruction_; }
    const Counts& counts() const { return counts_; }

  private:
    using ClauseIndex = std::uint32_t;

    // The clause store.  Clauses live in blocks of 32-bit words, one after
    // the other in the order stored, none across two blocks: a header word
    // (the size, shifted, and the flags), for a clause given with a tag the
    // tag in two more words, then the literals.  A clause is named by its
    // index in the order stored, and starts_ holds the address of its
    // literals.  Blocks never move, so an address stays valid while clauses
    // are added.  A clause is only ever replaced by a shorter one, in its
    // place, so the blocks hold the clauses in the order of their indices.
    // Deleted clauses keep their words until the store is handed over: the
    // steps delete few of them, and indices never change.
    static constexpr std::uint32_t kGarbageBit = 1, kRedundantBit = 2, kTaggedBit = 4;
    static constexpr unsigned kSizeShift = 3;
    static constexpr std::size_t kBlockWords = std::size_t(1) << 18;
    // A view of a stored clause; cheap to copy.
    class Clause {
      public:
        explicit Clause(Lit* lits) : lits_(lits) {}
        std::size_t size() const { return lits_[-1] >> kSizeShift; }
        Lit* begin() const { return lits_; }
        Lit* end() const { return lits_ + size(); }
        Lit& operator[](std::size_t i) const { return lits_[i]; }
        bool garbage() const { return (lits_[-1] & kGarbageBit) != 0; }
        bool redundant() const { return (lits_[-1] & kRedundantBit) != 0; }
        std::uint64_t tag() const {
            if (!(lits_[-1] & kTaggedBit)) return 0;
            return (std::uint64_t(lits_[-3]) << 32) | lits_[-2];
        }
        void markGarbage() const { lits_[-1] |= kGarbageBit; }
        void makeIrredundant() const { lits_[-1] &= ~kRedundantBit; }
        // Shorter only: the words beyond stay unused.
        void shrink(std::size_t size) const {
            lits_[-1] =
                (std::uint32_t(size) << kSizeShift) | (lits_[-1] & ((1u << kSizeShift) - 1));
        }

      private:
        Lit* lits_;
    };
    struct Block {
        std::unique_ptr<std::uint32_t[]> words;
        std::size_t capacity = 0, used = 0;
        ClauseIndex first = 0;  // the index of its first clause
    };
    Clause clause(ClauseIndex index) const { return Clause(starts_[index]); }
    ClauseIndex clauseCount() const { return ClauseIndex(starts_.size()); }
    std::uint32_t* allocateWords(std::size_t words);
    void releaseBlocks();

    // ---- Proof and clause store
    void writeAdded(const Lit* lits, std::size_t size);
    void writeDeleted(const Lit* lits, std::size_t size);
    ClauseIndex storeClause(const Lit* lits, std::size_t size, bool redundant = false,
                            std::uint64_t tag = 0);
    void deleteClause(ClauseIndex index);
    // A clause leaving with its variable (see keepRemovedInProof).
    void dropWithVariable(ClauseIndex index);
    // `lits` (not in the clause's own words) are fewer than the clause's.
    void replaceClause(ClauseIndex index, const Lit* lits, std::size_t size);
    // A unit written to the proof and assigned; its propagation waits.
    void addUnit(Lit lit);

    // ---- Root propagation
    std::int8_t valueOf(Lit lit) const { return values_[lit]; }
    void assign(Lit lit);
    void buildWatches();
    // Returns false on a conflict.
    bool propagate();
    // Propagates the root assignment and cleans every clause of it.
    void settle();

    // ---- Steps
    bool withinBudget() const { return stepEffort_ < effortPerStep_; }
    void probeFailedLiterals();
    void substituteEquivalences();
    std::vector<Lit> findRepresentatives();
    void subsume();
    bool trySubsume(ClauseIndex subsuming, ClauseIndex candidate);
    // The literal of `lits` whose variable has the fewest occurrences in
    // both signs (the first of those, on a tie): the candidates a clause can
    // subsume or strengthen all hold it or its negation.
    Lit rarestLiteral(const Clause& lits) const;
    std::size_t occurrencesOfVariable(Lit lit) const {
        return occurrences_[lit].size() + occurrences_[lit ^ 1].size();
    }
    void buildOccurrences();
    void addOccurrence(Lit lit, ClauseIndex index);
    std::vector<ClauseIndex>& cleanOccurrences(Lit lit);
    void eliminateVariables();
    bool tryEliminate(unsigned variable);
    bool withinOccurrenceLimit(Lit pivot);
    std::size_t literalsOf(const std::vector<ClauseIndex>& clauses) const;
    void touch(const Clause& c);
    void subsumeBackward(ClauseIndex index);
    void applyUnits();
    // The kind of definition findGate finds for a variable.
    enum class Gate { None, And, Xor, Ite };
    Gate findGate(Lit pivot, const std::vector<ClauseIndex>& positive,
                  const std::vector<ClauseIndex>& negative, std::vector<std::uint8_t>& positiveGate,
                  std::vector<std::uint8_t>& negativeGate);
    bool findAndGate(Lit sign, const std::vector<ClauseIndex>& own,
                     const std::vector<ClauseIndex>& other, std::vector<std::uint8_t>& ownGate,
                     std::vector<std::uint8_t>& otherGate);
    bool findXorGate(const std::vector<ClauseIndex>& positive,
                     const std::vector<ClauseIndex>& negative,
                     std::vector<std::uint8_t>& positiveGate,
                     std::vector<std::uint8_t>& negativeGate);
    bool findIteGate(Lit pivot, const std::vector<ClauseIndex>& positive,
                     const std::vector<ClauseIndex>& negative,
                     std::vector<std::uint8_t>& positiveGate,
                     std::vector<std::uint8_t>& negativeGate);
    // The resolvent of two clauses on `pivot` (in `positive`) into
    // `resolvent_`; false for a tautology.
    bool resolve(Clause positive, Clause negative, Lit pivot);
    // Hyper-ternary resolution (Ternary.cpp).
    void resolveTernaries();
    void buildShortOccurrences(long long& ternaries);
    std::vector<ClauseIndex> ternariesWith(Lit lit);
    bool subsumedByPresent(const std::vector<Lit>& lits);
    void addTernaryResolvent();
    void subsumeTernariesBy(ClauseIndex binary);

    ProofWriter* proof_;
    long long effortPerStep_;
    Steps steps_;
    long long stepEffort_ = 0;
    unsigned variables_;
    bool refuted_ = false;

    std::vector<Block> blocks_;
    // A deque: resolvents are appended while the clauses are many, and a
    // vector's growth would hold the old and the new array at once.
    std::deque<Lit*> starts_;
    std::vector<std::int8_t> values_;  // by literal
    std::vector<Lit> trail_;
    std::size_t propagated_ = 0;
    std::vector<std::vector<ClauseIndex>> watches_;      // by literal
    std::vector<std::vector<ClauseIndex>> occurrences_;  // by literal
    std::vector<std::uint64_t> signatures_;              // by clause, while subsuming
    std::vector<std::uint8_t> marks_;                    // by literal
    std::vector<std::uint8_t> removed_;                  // by variable
    std::vector<std::uint8_t> frozen_;                   // by variable
    // While eliminating: the variables to try again, and the binary clause
    // of a literal while gates are looked for.
    std::vector<std::uint8_t> touched_;  // by variable
    std::vector<unsigned> touchedList_;
    std::vector<std::uint32_t> binaryAt_;  // by literal
    std::size_t unitsApplied_ = 0;         // trail position
    bool keepRemovedInProof_ = false;
    std::size_t eliminationGrowth_ = 0;
    std::vector<Lit> resolvent_;
    std::uint64_t ternaryTags_[2] = {0, 0};
    std::vector<int> dimacs_;
    Reconstruction reconstruction_;
    Counts counts_;
};

template <class Keep, class KeepRedundant>
void Simplifier::handOverClauses(Keep keep, KeepRedundant keepRedundant) {
    // A block is freed in the first pass once it holds no redundant clause
    // still to be handed over, else in the second.
    std::vector<std::uint8_t> holdsRedundant(blocks_.size(), 0);
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const ClauseIndex end = b + 1 < blocks_.size() ? blocks_[b + 1].first : clauseCount();
        for (ClauseIndex i = blocks_[b].first; i < end && !holdsRedundant[b]; ++i) {
            holdsRedundant[b] = !clause(i).garbage() && clause(i).redundant();
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            if (!blocks_[b].words) continue;
            const ClauseIndex end = b + 1 < blocks_.size() ? blocks_[b + 1].first : clauseCount();
            for (ClauseIndex i = blocks_[b].first; i < end; ++i) {
                const Clause c = clause(i);
                if (c.garbage() || c.redundant() != (pass == 1)) continue;
                if (pass == 0) {
                    keep(c.begin(), c.size());
                } else {
                    keepRedundant(c.begin(), c.size(), c.tag());
                }
            }
            if (pass == 1 || !holdsRedundant[b]) blocks_[b].words.reset();
        }
    }
    releaseBlocks();
}

}  // namespace simplify
}  // namespace modern
}  // namespace brelmox
