#include "support/DratChecker.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "support/Run.h"

// ---------------------------------------------------------------------------
// Parsing

bool looksBinary(const std::string& proof) {
    const std::size_t probe = std::min<std::size_t>(proof.size(), 1024);
    for (std::size_t i = 0; i < probe; ++i) {
        const unsigned char c = static_cast<unsigned char>(proof[i]);
        if (c == '\n' || c == '\r' || c == '\t') continue;
        if (c < 32 || c > 126) return true;
    }
    return false;
}

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void parseText(const std::string& text, ParsedDrat& parsed) {
    std::size_t i = 0, line = 1;
    DratStep step;
    bool inStep = false;
    auto fail = [&](const std::string& what) {
        parsed.error = what;
        parsed.errorLine = inStep ? step.line : line;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (isSpace(c)) {
            ++i;
            continue;
        }
        if (c == 'c' && !inStep) {  // comment line
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == 'd' && !inStep) {
            step = DratStep();
            step.deletion = true;
            step.line = line;
            inStep = true;
            ++i;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            fail(std::string("unexpected character '") + c + "'");
            return;
        }
        if (!inStep) {
            step = DratStep();
            step.line = line;
            inStep = true;
        }
        bool negative = c == '-';
        if (negative) ++i;
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            fail("a '-' without digits");
            return;
        }
        long long value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + (text[i++] - '0');
            if (value > 0x7fffffffLL) {
                fail("a literal beyond the 32-bit range");
                return;
            }
        }
        if (i < text.size() && !isSpace(text[i])) {
            fail("a number followed by '" + std::string(1, text[i]) + "'");
            return;
        }
        if (value == 0) {
            step.lits.shrink_to_fit();
            parsed.steps.push_back(std::move(step));
            inStep = false;
        } else {
            step.lits.push_back(int(negative ? -value : value));
        }
    }
    if (inStep) fail("the last step has no terminating 0 (truncated proof)");
}

void parseBinary(const std::string& bytes, ParsedDrat& parsed) {
    std::size_t i = 0;
    Clause lits;  // the step's literals, reused: each step's vector is allocated once
    while (i < bytes.size()) {
        DratStep step;
        step.offset = i;
        lits.clear();
        const unsigned char kind = static_cast<unsigned char>(bytes[i++]);
        if (kind != 'a' && kind != 'd') {
            parsed.error = "a step begins with byte " + std::to_string(kind) + ", not 'a' or 'd'";
            parsed.errorOffset = step.offset;
            return;
        }
        step.deletion = kind == 'd';
        for (;;) {
            std::uint64_t u = 0;
            unsigned shift = 0;
            unsigned char byte = 0x80;
            while (i < bytes.size() && (byte & 0x80)) {
                byte = static_cast<unsigned char>(bytes[i++]);
                u |= std::uint64_t(byte & 0x7f) << shift;
                shift += 7;
                if (shift > 35 || u > 0xffffffffULL) {
                    parsed.error = "a literal beyond the 32-bit range";
                    parsed.errorOffset = step.offset;
                    return;
                }
            }
            if (byte & 0x80) {
                parsed.error = "the proof ends inside a step (truncated proof)";
                parsed.errorOffset = step.offset;
                return;
            }
            if (u == 0) break;
            if (u == 1 || (u >> 1) > 0x7fffffffULL) {
                parsed.error = "an encoded literal " + std::to_string(u) + " is no literal";
                parsed.errorOffset = step.offset;
                return;
            }
            const int var = int(u >> 1);
            lits.push_back((u & 1) ? -var : var);
        }
        step.lits.assign(lits.begin(), lits.end());
        parsed.steps.push_back(std::move(step));
    }
}

}  // namespace

ParsedDrat parseDrat(const std::string& proof, DratFormat format) {
    ParsedDrat parsed;
    parsed.binary =
        format == DratFormat::Binary || (format == DratFormat::Detect && looksBinary(proof));
    if (parsed.binary) {
        parseBinary(proof, parsed);
    } else {
        parseText(proof, parsed);
    }
    return parsed;
}

std::string encodeBinaryDrat(const std::vector<DratStep>& steps) {
    std::string out;
    for (const DratStep& step : steps) {
        out += step.deletion ? 'd' : 'a';
        for (int lit : step.lits) {
            std::uint64_t u =
                lit > 0 ? 2 * std::uint64_t(lit) : 2 * std::uint64_t(-(long long)lit) + 1;
            while (u > 0x7f) {
                out += char((u & 0x7f) | 0x80);
                u >>= 7;
            }
            out += char(u);
        }
        out += '\0';
    }
    return out;
}

std::string encodeTextDrat(const std::vector<DratStep>& steps) {
    std::string out;
    for (const DratStep& step : steps) {
        if (step.deletion) out += "d ";
        for (int lit : step.lits) out += std::to_string(lit) + " ";
        out += "0\n";
    }
    return out;
}

// ---------------------------------------------------------------------------
// Checking

namespace {

constexpr std::uint32_t kNoClause = 0xffffffffu;

// Inside the checker a literal is a code: twice its variable, plus one when
// it is negative.  A literal's negation is then `code ^ 1`, and values,
// watches and stamps are arrays indexed by code.
using Code = std::uint32_t;
Code encode(int lit) {
    return 2 * Code(std::abs(lit)) + Code(lit < 0);
}
int decode(Code code) {
    return (code & 1) ? -int(code >> 1) : int(code >> 1);
}

// A hash of a clause's codes, sorted (as `prepare` leaves them): the
// database reorders a clause's literals for its watches, so the hash is taken
// once, when the clause is added.
std::uint32_t hashOfCodes(const Code* codes, std::size_t size) {
    std::uint64_t sum = size;
    for (std::size_t k = 0; k < size; ++k) {
        std::uint64_t x = codes[k] + 0x9e3779b97f4a7c15ULL;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        sum += x ^ (x >> 31);
    }
    return std::uint32_t(sum ^ (sum >> 32));
}

bool isTautology(Clause lits) {
    std::sort(lits.begin(), lits.end());
    for (int lit : lits) {
        if (lit > 0 && std::binary_search(lits.begin(), lits.end(), -lit)) return true;
    }
    return false;
}

// The clause database with a persistent root assignment.  RUP checks assign
// the negated lemma above the root, propagate, and undo to the root again;
// the watches stay valid across the undo, as in any CDCL solver.
//
// For backward checking the database can also run the proof in reverse:
// `withdraw` takes a lemma out again and cuts the root assignment back to
// what it was before the lemma, and `restore` puts a deleted clause back.
// Both leave the watches valid because the root assignment is only ever cut
// at a point where propagation had reached its fixpoint (the end of a step),
// the same argument that makes backtracking safe in a CDCL solver.  Every
// assignment remembers the clause that implied it, so that a successful
// check can mark the clauses it rested on (`marking`).
class Checker {
  public:
    // `restorable` (for backward checking): deletions unhook the clause's
    // watches at once (instead of when a propagation meets them), so that
    // `restore` can hook it again; and propagation is core first (below).
    explicit Checker(int varCount, bool restorable)
        : restorable_(restorable), coreFirst_(restorable) {
        ensureVariable(varCount);
    }

    // Adds a clause (any literal order, duplicates allowed) and propagates
    // whatever it makes unit at the root.  Returns its id, or kNoClause for a
    // tautology, which is not stored.
    std::uint32_t add(const Clause& input) {
        if (!prepare(input)) return kNoClause;
        const std::uint32_t id = std::uint32_t(records_.size());
        records_.push_back({std::uint32_t(arena_.size()), std::uint32_t(scratch_.size()),
                            hashOfCodes(scratch_.data(), scratch_.size()), false, false});
        arena_.insert(arena_.end(), scratch_.begin(), scratch_.end());
        if (indexed_) index(id);
        if (refuted_) return id;
        if (scratch_.empty()) {
            refute(id);
        } else if (scratch_.size() == 1) {
            assignAtRoot(scratch_[0], id);
        } else {
            attach(id);
        }
        return id;
    }

    enum class Deletion { Applied, Ignored, Missing };
    struct Removal {
        Deletion kind;
        std::uint32_t id;  // the clause taken away, when applied
    };
    Removal remove(const Clause& input) {
        buildIndex();
        if (!prepare(input)) return {Deletion::Missing, kNoClause};  // tautologies are not kept
        const std::uint32_t id = findIndexed();
        if (id == kNoClause) return {Deletion::Missing, kNoClause};
        // A clause that is unit under the root assignment may be the reason of
        // a root literal.  Common checkers ignore such deletions, since solvers
        // delete these clauses once the literal is fixed without meaning to
        // take the literal back; deleting them here would unassign it.  So a
        // reason is never deleted, which backward checking relies on.
        if (refuted_ || nonFalseCount(records_[id]) <= 1) return {Deletion::Ignored, kNoClause};
        records_[id].deleted = true;
        if (restorable_) detach(id);
        unindex(id);
        return {Deletion::Applied, id};
    }

    bool refuted() const { return refuted_; }
    std::size_t rootSize() const { return trail_.size(); }
    bool isMarked(std::uint32_t id) const { return records_[id].marked; }

    // Takes clause `id` out again (it never comes back) and the root
    // assignment back to its first `rootSize` literals: the state before the
    // clause was added.  The index of clauses is not kept up to date from
    // here on: once the proof runs in reverse nothing is deleted by content.
    void withdraw(std::uint32_t id, std::size_t rootSize) {
        if (restorable_) detach(id);
        records_[id].deleted = true;
        undoTo(rootSize);
        refuted_ = false;
    }

    // Puts a clause back that `remove` took away, in the state in which it
    // was removed: it had two literals that are not false at the root.
    void restore(std::uint32_t id) {
        records_[id].deleted = false;
        attach(id);
    }

    // Marks the clauses the root conflict rests on.
    void markRefutation() { markCone(refutation_); }

    // By reverse unit propagation; with `marking`, a success marks the
    // clauses it used.
    bool implies(const Clause& lemma, bool marking) {
        if (refuted_) {
            if (marking) markCone(refutation_);
            return true;
        }
        const std::size_t mark = trail_.size();
        bool conflicting = false;
        for (int lit : lemma) {
            ensureVariable(std::abs(lit));
            const Code code = encode(lit);
            if (value(code) > 0) {
                // True at the root (or the lemma is a tautology): the reasons of
                // the literal are what the lemma rests on.
                conflicting = true;
                if (marking) markLiteral(code);
                break;
            }
            if (value(code) == 0) assign(code ^ 1, kNoClause);
        }
        if (!conflicting) {
            const std::uint32_t conflict = propagate();
            conflicting = conflict != kNoClause;
            if (conflicting && marking) markCone(conflict);
        }
        undoTo(mark);
        return conflicting;
    }

    // RAT on the lemma's first literal p: every resolvent with a clause that
    // holds -p is a RUP consequence (or a tautology).  The clauses with -p
    // are all those present, used or not: leaving one out would be unsound.
    bool isRat(const Clause& lemma, bool marking) {
        if (lemma.empty()) return false;
        const Code against = encode(lemma[0]) ^ 1;
        for (std::uint32_t id = 0; id < records_.size(); ++id) {
            const Record& rec = records_[id];
            if (rec.deleted) continue;
            const Code* lits = &arena_[rec.start];
            if (std::find(lits, lits + rec.size, against) == lits + rec.size) continue;
            Clause resolvent = lemma;
            for (std::uint32_t k = 0; k < rec.size; ++k) {
                if (lits[k] != against) resolvent.push_back(decode(lits[k]));
            }
            if (isTautology(resolvent)) continue;
            if (!implies(resolvent, marking)) return false;
        }
        return true;
    }

  private:
    struct Record {
        std::uint32_t start;
        std::uint32_t size;
        std::uint32_t hash;  // hashOfCodes of its literals
        bool deleted;
        bool marked;  // a check used it: a lemma that must be checked itself
    };
    // A watch with a literal of its clause: while that literal is true the
    // clause need not be looked at.
    struct Watch {
        std::uint32_t id;
        Code blocker;
    };

    // The literals of `input` as codes in `scratch_`, sorted and without
    // duplicates; false for a tautology (a literal next to its negation).
    bool prepare(const Clause& input) {
        scratch_.clear();
        for (int lit : input) {
            ensureVariable(std::abs(lit));
            scratch_.push_back(encode(lit));
        }
        std::sort(scratch_.begin(), scratch_.end());
        scratch_.erase(std::unique(scratch_.begin(), scratch_.end()), scratch_.end());
        for (std::size_t k = 1; k < scratch_.size(); ++k) {
            if ((scratch_[k - 1] ^ 1) == scratch_[k]) return false;
        }
        return true;
    }

    // Deletions find their clause by content in a hash table of chains
    // (`buckets_`, linked through `nextInBucket_`).  Proofs without deletions
    // need no index: it is built at the first deletion and kept from then on.
    // A chain lists later clauses first, so that of several copies of a clause
    // a deletion takes the one added last.
    void buildIndex() {
        if (indexed_) return;
        indexed_ = true;
        rehash(2 * records_.size());
    }
    void rehash(std::size_t minimum) {
        std::size_t buckets = 64;
        while (buckets < minimum) buckets *= 2;
        buckets_.assign(buckets, kNoClause);
        nextInBucket_.assign(records_.size(), kNoClause);
        indexedCount_ = 0;
        for (std::uint32_t id = 0; id < records_.size(); ++id) {
            if (!records_[id].deleted) link(id);
        }
    }
    void index(std::uint32_t id) {
        nextInBucket_.resize(records_.size(), kNoClause);
        if (indexedCount_ + 1 > buckets_.size()) {
            rehash(2 * buckets_.size());  // links `id` too
        } else {
            link(id);
        }
    }
    void link(std::uint32_t id) {
        std::uint32_t& head = buckets_[records_[id].hash & (buckets_.size() - 1)];
        nextInBucket_[id] = head;
        head = id;
        ++indexedCount_;
    }
    void unindex(std::uint32_t id) {
        std::uint32_t* at = &buckets_[records_[id].hash & (buckets_.size() - 1)];
        while (*at != id) at = &nextInBucket_[*at];
        *at = nextInBucket_[id];
        --indexedCount_;
    }
    // The clause whose literals are those of `scratch_` (as `prepare` left
    // them), added last; kNoClause when there is none.
    std::uint32_t findIndexed() {
        const std::uint32_t hash = hashOfCodes(scratch_.data(), scratch_.size());
        if (++stampNow_ == 0) {  // wrapped around: old stamps could match again
            std::fill(stamps_.begin(), stamps_.end(), 0);
            stampNow_ = 1;
        }
        for (Code code : scratch_) stamps_[code] = stampNow_;
        for (std::uint32_t id = buckets_[hash & (buckets_.size() - 1)]; id != kNoClause;
             id = nextInBucket_[id]) {
            const Record& rec = records_[id];
            if (rec.hash != hash || rec.size != scratch_.size()) continue;
            // Both sides are free of duplicates: same size and every literal
            // of the clause among those asked for is the same set.
            const Code* lits = &arena_[rec.start];
            if (std::all_of(lits, lits + rec.size,
                            [this](Code code) { return stamps_[code] == stampNow_; })) {
                return id;
            }
        }
        return kNoClause;
    }

    int value(Code code) const { return values_[code]; }

    void ensureVariable(int var) {
        const std::size_t needed = 2 * std::size_t(var) + 2;
        if (values_.size() >= needed) return;
        values_.resize(needed, 0);
        watches_.resize(needed);
        coreWatches_.resize(needed);
        stamps_.resize(needed, 0);
        reasons_.resize(std::size_t(var) + 1, kNoClause);
        seen_.resize(std::size_t(var) + 1, 0);
    }

    void assign(Code code, std::uint32_t reason) {
        values_[code] = 1;
        values_[code ^ 1] = -1;
        reasons_[code >> 1] = reason;
        trail_.push_back(code);
    }
    void undoTo(std::size_t mark) {
        while (trail_.size() > mark) {
            const Code code = trail_.back();
            trail_.pop_back();
            values_[code] = values_[code ^ 1] = 0;
            seen_[code >> 1] = 0;
        }
        head_ = coreHead_ = mark;
    }

    void refute(std::uint32_t conflict) {
        refuted_ = true;
        refutation_ = conflict;
    }

    void assignAtRoot(Code code, std::uint32_t reason) {
        if (value(code) > 0) return;
        if (value(code) < 0) {
            refute(reason);
            return;
        }
        assign(code, reason);
        const std::uint32_t conflict = propagate();
        if (conflict != kNoClause) refute(conflict);
    }

    std::size_t nonFalseCount(const Record& rec) const {
        std::size_t count = 0;
        for (std::uint32_t k = 0; k < rec.size; ++k) count += value(arena_[rec.start + k]) >= 0;
        return count;
    }

    // Marks clause `conflict` and, through the reasons of its literals, every
    // clause the conflict was derived from.  A variable whose reasons are
    // marked is `seen_` until it is unassigned: root literals stay assigned
    // across many checks, so their cones are walked once.
    void markCone(std::uint32_t conflict) {
        if (conflict != kNoClause) pending_.push_back(conflict);
        markPending();
    }
    void markLiteral(Code code) {
        const std::size_t var = code >> 1;
        if (seen_[var]) return;
        seen_[var] = 1;
        if (reasons_[var] != kNoClause) pending_.push_back(reasons_[var]);
        markPending();
    }
    void markPending() {
        while (!pending_.empty()) {
            Record& rec = records_[pending_.back()];
            pending_.pop_back();
            rec.marked = true;
            for (std::uint32_t k = 0; k < rec.size; ++k) {
                const std::size_t var = arena_[rec.start + k] >> 1;
                if (seen_[var]) continue;
                seen_[var] = 1;
                if (reasons_[var] != kNoClause) pending_.push_back(reasons_[var]);
            }
        }
    }

    // Watches the two best literals: non-false ones first.  A clause with a
    // single non-false literal is unit (or satisfied) at the root and is
    // watched on it and a root-false literal, which never triggers again.
    void attach(std::uint32_t id) {
        const Record& rec = records_[id];
        Code* lits = &arena_[rec.start];
        std::uint32_t front = 0;
        for (std::uint32_t k = 0; k < rec.size && front < 2; ++k) {
            if (value(lits[k]) >= 0) std::swap(lits[front++], lits[k]);
        }
        std::vector<std::vector<Watch>>& lists = rec.marked && coreFirst_ ? coreWatches_ : watches_;
        lists[lits[0]].push_back({id, lits[1]});
        lists[lits[1]].push_back({id, lits[0]});
        if (front == 0) {
            refute(id);
        } else if (front == 1 && value(lits[0]) == 0) {
            assignAtRoot(lits[0], id);
        }
    }

    void detach(std::uint32_t id) {
        const Record& rec = records_[id];
        if (rec.size < 2) return;  // units and the empty clause are not watched
        for (std::uint32_t k = 0; k < 2; ++k) {
            const Code watched = arena_[rec.start + k];
            // A marked clause may still be watched among the others (below).
            if (!dropWatch(coreWatches_[watched], id)) dropWatch(watches_[watched], id);
        }
    }
    static bool dropWatch(std::vector<Watch>& list, std::uint32_t id) {
        auto found = std::find_if(list.begin(), list.end(),
                                  [id](const Watch& watch) { return watch.id == id; });
        if (found == list.end()) return false;  // dropped already, or in the other list
        *found = list.back();
        list.pop_back();
        return true;
    }

    // The clause found false, or kNoClause.  With `coreFirst_`, the clauses
    // marked already (which must be checked anyway) are propagated to their
    // fixpoint before each literal's other clauses are looked at: conflicts
    // are then found among them where they can be, which keeps the set of
    // lemmas to check small.
    std::uint32_t propagate() {
        if (!coreFirst_) {
            while (head_ < trail_.size()) {
                const std::uint32_t conflict = visit(trail_[head_++] ^ 1, Clauses::All);
                if (conflict != kNoClause) return conflict;
            }
            return kNoClause;
        }
        for (;;) {
            while (coreHead_ < trail_.size()) {
                const std::uint32_t conflict = visit(trail_[coreHead_++] ^ 1, Clauses::Marked);
                if (conflict != kNoClause) return conflict;
            }
            if (head_ == trail_.size()) return kNoClause;
            const std::uint32_t conflict = visit(trail_[head_++] ^ 1, Clauses::Unmarked);
            if (conflict != kNoClause) return conflict;
        }
    }

    enum class Clauses { All, Marked, Unmarked };

    // Visits the clauses watched on `falsified` (of the kind asked for):
    // moves their watches, assigns their units; the clause found false, or
    // kNoClause.
    //
    // With `coreFirst_` the watches of marked clauses are lists of their own
    // (`coreWatches_`), so that neither pass looks at the other's clauses.  A
    // clause is marked while its watches are among the others: the pass over
    // those visits it still (so no clause is missed) and moves each of its
    // watches over as it meets it.
    std::uint32_t visit(Code falsified, Clauses kind) {
        std::vector<Watch>& list =
            kind == Clauses::Marked ? coreWatches_[falsified] : watches_[falsified];
        std::size_t keep = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Watch watch = list[i];
            // A true blocker satisfies the clause, whatever its kind: it
            // is passed without looking at the clause.
            if (value(watch.blocker) > 0) {
                list[keep++] = watch;
                continue;
            }
            const Record& rec = records_[watch.id];
            if (rec.deleted) continue;  // dropped from the list lazily
            const bool movesOver = kind == Clauses::Unmarked && rec.marked;
            std::vector<std::vector<Watch>>& lists =
                kind == Clauses::Marked || movesOver ? coreWatches_ : watches_;
            auto stay = [&](Watch kept) {
                if (movesOver) {
                    coreWatches_[falsified].push_back(kept);
                } else {
                    list[keep++] = kept;
                }
            };
            Code* lits = &arena_[rec.start];
            if (lits[0] == falsified) std::swap(lits[0], lits[1]);
            if (value(lits[0]) > 0) {
                stay({watch.id, lits[0]});
                continue;
            }
            bool moved = false;
            for (std::uint32_t k = 2; k < rec.size; ++k) {
                if (value(lits[k]) >= 0) {
                    std::swap(lits[1], lits[k]);
                    lists[lits[1]].push_back({watch.id, lits[0]});
                    moved = true;
                    break;
                }
            }
            if (moved) continue;
            stay({watch.id, lits[0]});
            if (value(lits[0]) < 0) {
                for (++i; i < list.size(); ++i) list[keep++] = list[i];
                list.resize(keep);
                return watch.id;
            }
            assign(lits[0], watch.id);
        }
        list.resize(keep);
        return kNoClause;
    }

    const bool restorable_;
    const bool coreFirst_;
    std::vector<Code> arena_;
    std::vector<Record> records_;
    std::vector<Code> scratch_;  // the clause `prepare` made last
    // The index of clauses by content, for deletions (see buildIndex).
    bool indexed_ = false;
    std::vector<std::uint32_t> buckets_;
    std::vector<std::uint32_t> nextInBucket_;  // by clause id
    std::size_t indexedCount_ = 0;
    std::vector<std::uint32_t> stamps_;  // by code: stampNow_ marks a deletion's literals
    std::uint32_t stampNow_ = 0;
    std::vector<signed char> values_;              // by code: 1 true, -1 false, 0 unassigned
    std::vector<std::vector<Watch>> watches_;      // by code
    std::vector<std::vector<Watch>> coreWatches_;  // by code: of marked clauses (coreFirst_)
    std::vector<std::uint32_t> reasons_;           // by variable: the clause that implied it
    std::vector<std::uint8_t> seen_;               // by variable: its reasons are marked
    std::vector<std::uint32_t> pending_;           // clauses to mark
    std::vector<Code> trail_;
    std::size_t head_ = 0;      // the next root literal to propagate
    std::size_t coreHead_ = 0;  // the same for marked clauses, with coreFirst_
    bool refuted_ = false;
    std::uint32_t refutation_ = kNoClause;  // the clause found false at the root
};

void markFailure(DratResult& result, std::size_t lemma, const DratStep& step,
                 const std::string& message) {
    result.valid = false;
    result.failedLemma = lemma;
    result.failedLine = step.line;
    result.failedOffset = step.offset;
    result.message = message;
}

bool namesVariable(const Clause& clause, int lit) {
    return std::any_of(clause.begin(), clause.end(),
                       [lit](int other) { return std::abs(other) == std::abs(lit); });
}

void countDeletion(DratResult& result, Checker::Deletion kind) {
    switch (kind) {
        case Checker::Deletion::Applied:
            ++result.deletions;
            break;
        case Checker::Deletion::Ignored:
            ++result.ignoredDeletions;
            break;
        case Checker::Deletion::Missing:
            ++result.missingDeletions;
            break;
    }
}

// Checks one lemma against the database as it stands; false (with the
// failure written to `result`) when it is neither RUP nor a RAT the goal
// allows.
bool checkLemma(Checker& checker, const DratStep& step, std::size_t position, const Clause* goal,
                bool marking, DratResult& result) {
    if (checker.implies(step.lits, marking)) return true;
    if (!checker.isRat(step.lits, marking)) {
        markFailure(result, position, step,
                    "lemma " + std::to_string(position) + " (" + clauseText(step.lits) +
                        ") is neither RUP nor RAT on its first literal");
        return false;
    }
    if (goal != nullptr && namesVariable(*goal, step.lits[0])) {
        markFailure(result, position, step,
                    "lemma " + std::to_string(position) + " (" + clauseText(step.lits) +
                        ") is RAT on a variable of the goal clause");
        return false;
    }
    ++result.ratLemmas;
    return true;
}

// The end of a proof that neither failed nor added the empty clause: a read
// error, or the goal checked against the database as it stands.
void judgeEnd(Checker& checker, const ParsedDrat& proof, const Clause* goal, bool marking,
              DratResult& result) {
    DratStep end;
    end.line = proof.errorLine;
    end.offset = proof.errorOffset;
    if (!proof.error.empty()) {
        markFailure(result, result.lemmas + 1, end,
                    "step after lemma " + std::to_string(result.lemmas) +
                        " cannot be read: " + proof.error);
    } else if (goal != nullptr) {
        result.valid = checker.implies(*goal, marking);
        if (!result.valid) {
            markFailure(result, result.lemmas + 1, end,
                        "the goal clause (" + clauseText(*goal) +
                            ") does not follow by unit propagation at the end of the proof");
        }
    } else {
        markFailure(result, result.lemmas + 1, end, "the proof ends without the empty clause");
    }
}

DratResult checkForward(int varCount, const std::vector<Clause>& formula, const ParsedDrat& proof,
                        const Clause* goal) {
    DratResult result;
    Checker checker(varCount, false);
    for (const Clause& clause : formula) checker.add(clause);

    for (const DratStep& step : proof.steps) {
        if (step.deletion) {
            countDeletion(result, checker.remove(step.lits).kind);
            continue;
        }
        const std::size_t position = ++result.lemmas;
        ++result.checkedLemmas;
        if (!checkLemma(checker, step, position, goal, false, result)) return result;
        if (step.lits.empty()) {
            result.valid = true;  // later steps do not matter
            return result;
        }
        checker.add(step.lits);
    }
    judgeEnd(checker, proof, goal, false, result);
    return result;
}

// What the forward pass of a backward check keeps of a step, to undo it.
struct StepTrace {
    std::uint32_t id = kNoClause;  // the clause added, or deleted when applied
    std::uint32_t position = 0;    // additions: the lemma's 1-based position
    std::size_t rootSize = 0;      // additions: root literals before the step
};

// Runs the proof forward without checking, up to the empty clause (or the
// end), then walks back from the refutation: a lemma is checked only when a
// later check (or the refutation itself) used it, so lemmas the refutation
// never needed cost nothing.  Each check sees the database as the proof had
// it at that point: lemmas after it withdrawn, deletions after it undone.
DratResult checkBackward(int varCount, const std::vector<Clause>& formula, const ParsedDrat& proof,
                         const Clause* goal) {
    const std::vector<DratStep>& steps = proof.steps;
    const auto empty = std::find_if(steps.begin(), steps.end(), [](const DratStep& step) {
        return !step.deletion && step.lits.empty();
    });
    // Without a refutation there is nothing to walk back from: checking every
    // lemma names the first one that fails, as forward checking does.
    if (empty == steps.end() && (goal == nullptr || !proof.error.empty())) {
        return checkForward(varCount, formula, proof, goal);
    }
    const std::size_t end = std::size_t(empty - steps.begin());  // steps.size() for a goal

    DratResult result;
    Checker checker(varCount, true);
    for (const Clause& clause : formula) checker.add(clause);
    std::vector<StepTrace> trace(end);
    std::size_t walkFrom = checker.refuted() ? 0 : end;  // steps before it are walked back
    for (std::size_t i = 0; i < end; ++i) {
        const DratStep& step = steps[i];
        if (step.deletion) {
            const Checker::Removal removal = checker.remove(step.lits);
            countDeletion(result, removal.kind);
            trace[i].id = removal.id;
            continue;
        }
        trace[i].position = std::uint32_t(++result.lemmas);
        if (checker.refuted()) continue;  // follows from anything now
        trace[i].rootSize = checker.rootSize();
        trace[i].id = checker.add(step.lits);
        if (checker.refuted()) walkFrom = i + 1;
    }

    if (empty != steps.end()) {
        const std::size_t position = ++result.lemmas;
        ++result.checkedLemmas;
        if (!checkLemma(checker, *empty, position, goal, true, result)) return result;
    } else {
        judgeEnd(checker, proof, goal, true, result);
        if (!result.valid) return result;
    }

    for (std::size_t i = walkFrom; i-- > 0;) {
        const DratStep& step = steps[i];
        const StepTrace& undo = trace[i];
        if (undo.id == kNoClause) continue;  // a tautology, or a deletion not applied
        if (step.deletion) {
            checker.restore(undo.id);
            continue;
        }
        checker.withdraw(undo.id, undo.rootSize);
        if (!checker.isMarked(undo.id)) continue;
        ++result.checkedLemmas;
        result.core.push_back(undo.position);
        if (!checkLemma(checker, step, undo.position, goal, true, result)) return result;
    }
    std::reverse(result.core.begin(), result.core.end());
    result.valid = true;
    return result;
}

}  // namespace

Clause goalOfFailedAssumptions(const std::vector<int>& failed) {
    Clause goal;
    for (int lit : failed) goal.push_back(-lit);
    return goal;
}

DratResult checkDratSteps(int varCount, const std::vector<Clause>& formula, const ParsedDrat& proof,
                          const Clause* goal, DratMode mode) {
    return mode == DratMode::Forward ? checkForward(varCount, formula, proof, goal)
                                     : checkBackward(varCount, formula, proof, goal);
}

DratResult checkDrat(int varCount, const std::vector<Clause>& formula, const std::string& proof,
                     DratFormat format, const Clause* goal, DratMode mode) {
    return checkDratSteps(varCount, formula, parseDrat(proof, format), goal, mode);
}

DratResult checkDratFiles(const std::string& cnfPath, const std::string& proofPath,
                          DratFormat format, const Clause* goal, DratMode mode) {
    const ParsedDimacs cnf = parseDimacs(readFile(cnfPath));
    if (!cnf.valid || !cnf.complete) {
        DratResult result;
        result.message = cnfPath + ": not a complete DIMACS CNF file";
        return result;
    }
    return checkDrat(cnf.varCount, cnf.clauses, readFile(proofPath), format, goal, mode);
}

std::string DratResult::describe() const {
    std::ostringstream text;
    text << (valid ? "verified" : "NOT verified") << ": " << lemmas << " lemmas (" << checkedLemmas
         << " checked, " << ratLemmas << " RAT), " << deletions << " deletions ("
         << ignoredDeletions << " of root-unit clauses ignored, " << missingDeletions
         << " of absent clauses)";
    if (!valid) {
        text << "; failed at lemma " << failedLemma;
        if (failedLine != 0) text << ", line " << failedLine;
        if (failedOffset != 0) text << ", byte " << failedOffset;
        text << ": " << message;
    }
    return text.str();
}
