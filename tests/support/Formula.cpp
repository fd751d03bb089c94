/*
 * Makes random and structured CNF formulas, writes them as deliberately irregular DIMACS text,
 * runs the solvers on them and judges the answers. The generators draw from an Rng passed in by
 * the caller, so the same engine state gives the same formula. toQuirkyDimacs returns the text
 * together with the clauses a reader has to keep, which lets reading be checked apart from
 * solving. LibrarySolve runs a solver inside the process on its own thread, while checkRunOutput
 * compares the printed lines and exit code of a separate run with a policy model computed here.
 * Checks return an empty string for success and a description of the first problem otherwise.
 */
#include "support/Formula.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "cnf/Cnf.h"
#include "modern/ModernSolver.h"
#include "search/SatSolver.h"
#include "support/ReferenceReader.h"

using namespace brelmox;

// ---------------------------------------------------------------------------
// Random numbers

std::uint64_t Rng::below(std::uint64_t n) {
    // Draws below 2^64 mod n would make the small residues more likely.
    const std::uint64_t reject = (0 - n) % n;
    // Unsigned wrap-around makes (0 - n) % n equal to 2^64 mod n. For n = 10 that is 6, so the
    // draws 0 to 5 are thrown away and the rest is an exact multiple of 10 long. Fewer than half
    // of all values are rejected, so the loop is short. n must not be 0, as it is a divisor.
    for (;;) {
        std::uint64_t r = next();
        if (r >= reject) return r % n;
    }
}

// Sums wrap modulo 2^64. The + 1 keeps seed 0 with index 0 away from z = 0, which the mixing steps
// below would map to 0 again.
std::uint64_t formulaSeed(std::uint64_t seed, std::uint64_t index) {
    // One splitmix64 step over the pair, so neighbouring indices get unrelated
    // engine states.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (index + 1);
    // Each xor-shift and each multiplication by an odd constant can be undone, so no two values of
    // z collide. For one seed, different indices therefore give different results.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// ---------------------------------------------------------------------------
// Generators

namespace {

// Draws variables until k different ones are found, so the clause holds no repeated literal and no
// opposite pair. The cap at varCount is what lets the loop end: with 2 variables, k = 3 gives a
// clause of 2 literals. With varCount 0 the clause is empty and no number is drawn.
Clause randomClause(Rng& rng, int varCount, int k) {
    k = std::min(k, varCount);
    Clause clause;
    while (int(clause.size()) < k) {
        int v = rng.between(1, varCount);
        bool fresh = true;
        for (int lit : clause) fresh = fresh && std::abs(lit) != v;
        if (fresh) clause.push_back(rng.chance(50) ? v : -v);
    }
    return clause;
}

// The name records the parameters in the order given, for example "random-k-sat k=3 vars=20
// clauses=85". Flags are converted to long and print as 0 or 1.
std::string familyName(const char* family,
                       std::initializer_list<std::pair<const char*, long>> params) {
    std::string text = family;
    for (const auto& [key, value] : params)
        text += " " + std::string(key) + "=" + std::to_string(value);
    return text;
}

// c = a ^ b as four clauses.
void addXor(Formula& f, int a, int b, int c) {
    // Each clause rules out one row of the truth table in which c differs from a ^ b. This one
    // forbids a = b = c = 1, the next a = b = 0 with c = 1, and the last two forbid c = 0 when
    // exactly one input is true.
    f.clauses.push_back({-a, -b, -c});
    f.clauses.push_back({a, b, -c});
    f.clauses.push_back({a, -b, c});
    f.clauses.push_back({-a, b, c});
}

}  // namespace

Formula randomKSat(Rng& rng, int varCount, int clauseCount, int k) {
    Formula f;
    f.varCount = varCount;
    f.name = familyName("random-k-sat", {{"k", k}, {"vars", varCount}, {"clauses", clauseCount}});
    // Clauses are drawn independently, so the same clause can occur twice. When k exceeds varCount
    // the clauses are shorter than the k recorded in the name.
    for (int i = 0; i < clauseCount; ++i) f.clauses.push_back(randomClause(rng, varCount, k));
    return f;
}

Formula randomMixedLengths(Rng& rng, int varCount, int clauseCount, int maxLength) {
    Formula f;
    f.varCount = varCount;
    f.name = familyName("mixed-lengths",
                        {{"vars", varCount}, {"clauses", clauseCount}, {"max-length", maxLength}});
    for (int i = 0; i < clauseCount; ++i) {
        unsigned r = unsigned(rng.below(100));
        // About 6% of the clauses are units and 34% binary; the other 60% have 3 to maxLength
        // literals. When maxLength is below 3 that last share becomes binary too, so between() is
        // not called with an empty range.
        int length = r < 6 ? 1 : r < 40 || maxLength < 3 ? 2 : rng.between(3, maxLength);
        f.clauses.push_back(randomClause(rng, varCount, length));
    }
    return f;
}

// Builds random clauses, then forces chosen variables to one sign throughout, so that they are
// pure. Up to three extra variables, numbered above varCount, each occur in a single unit clause
// and nowhere else.
Formula randomWithPureLiterals(Rng& rng, int varCount, int clauseCount, int k, int pureCount) {
    Formula f;
    const int unitOnly = rng.between(0, 3);
    f.varCount = varCount + unitOnly;
    f.name = familyName("pure-literals", {{"k", k},
                                          {"vars", varCount},
                                          {"clauses", clauseCount},
                                          {"pure", pureCount},
                                          {"unit-only", unitOnly}});
    std::vector<int> order(varCount);
    for (int v = 1; v <= varCount; ++v) order[v - 1] = v;
    rng.shuffle(order);
    // Indexed by variable: 0 leaves the signs as drawn, 1 or -1 is the only sign the variable may
    // have. The first pureCount entries of the shuffled order get a sign, so the chosen variables
    // are distinct.
    std::vector<int> sign(varCount + 1, 0);
    for (int i = 0; i < std::min(pureCount, varCount); ++i)
        sign[order[i]] = rng.chance(50) ? 1 : -1;
    for (int i = 0; i < clauseCount; ++i) {
        Clause clause = randomClause(rng, varCount, k);
        // Only the sign changes, not the variable, so the literals of a clause stay distinct. With
        // sign[5] = -1, both 5 and -5 become -5.
        for (int& lit : clause)
            if (sign[std::abs(lit)] != 0) lit = sign[std::abs(lit)] * std::abs(lit);
        f.clauses.push_back(clause);
    }
    // The units go in at random positions among the other clauses. The + 1 in the bound allows the
    // end of the list, and also makes the insertion valid when the list is empty.
    for (int v = varCount + 1; v <= f.varCount; ++v) {
        int lit = rng.chance(50) ? v : -v;
        f.clauses.insert(f.clauses.begin() + long(rng.below(f.clauses.size() + 1)), {lit});
    }
    return f;
}

Formula implicationChains(Rng& rng, int varCount, int binaryCount, int unitCount, int longCount) {
    Formula f;
    f.varCount = varCount;
    f.name = familyName(
        "implication-chains",
        {{"vars", varCount}, {"binary", binaryCount}, {"units", unitCount}, {"long", longCount}});
    // Mostly a chain v1 -> v2 -> ... in random order and sign, so that a
    // single unit propagates far, plus random binaries that close cycles.
    std::vector<int> chain(varCount);
    for (int v = 1; v <= varCount; ++v) chain[v - 1] = rng.chance(50) ? v : -v;
    rng.shuffle(chain);
    // A clause {-a, b} says a implies b. With chain = {3, -1, 2} and j = 0 the clause is {-3, -1},
    // so 3 implies -1. Links are drawn with repetition, so some may occur twice and others not at
    // all, which breaks the chain into pieces.
    for (int i = 0; i < binaryCount; ++i) {
        if (varCount >= 2 && rng.chance(60)) {
            // The upper end varCount - 2 keeps chain[j + 1] inside the vector, which is why at
            // least two variables are required above.
            int j = rng.between(0, varCount - 2);
            f.clauses.push_back({-chain[j], chain[j + 1]});
        } else {
            f.clauses.push_back(randomClause(rng, varCount, 2));
        }
    }
    for (int i = 0; i < unitCount; ++i) f.clauses.push_back(randomClause(rng, varCount, 1));
    for (int i = 0; i < longCount; ++i)
        f.clauses.push_back(randomClause(rng, varCount, rng.between(3, 5)));
    // Mixing the order keeps the units from standing together behind the binaries, so a solver
    // meets them at different stages of loading.
    rng.shuffle(f.clauses);
    return f;
}

// Each pigeon sits in some hole and no two share one, so the formula is unsatisfiable exactly when
// pigeons exceeds holes. Four pigeons and three holes give 4 long clauses and 3 * 6 = 18 binary
// ones.
Formula pigeonhole(int pigeons, int holes) {
    Formula f;
    f.varCount = pigeons * holes;
    f.name = familyName("pigeonhole", {{"pigeons", pigeons}, {"holes", holes}});
    // Numbers the pairs from 1 without gaps, row by row: with 3 holes, pigeon 1 in hole 2 is
    // variable 1 * 3 + 2 + 1 = 6. The + 1 is needed because 0 ends a clause in DIMACS.
    auto in = [holes](int pigeon, int hole) { return pigeon * holes + hole + 1; };
    for (int p = 0; p < pigeons; ++p) {
        Clause somewhere;
        for (int h = 0; h < holes; ++h) somewhere.push_back(in(p, h));
        f.clauses.push_back(somewhere);
    }
    for (int h = 0; h < holes; ++h)
        for (int p = 0; p < pigeons; ++p)
            for (int q = p + 1; q < pigeons; ++q) f.clauses.push_back({-in(p, h), -in(q, h)});
    return f;
}

// Each chain computes the parity of the same n variables through its own helper variables and
// fixes the result with a unit clause. n must be at least 1, since order[0] is read. For n = 4 and
// two chains there are 4 + 2 * 3 = 10 variables and 2 * (3 * 4 + 1) = 26 clauses.
Formula parityChains(Rng& rng, int n, int chains, bool satisfiable, bool shuffled) {
    Formula f;
    f.varCount = n;
    f.name = familyName(
        "parity-chains",
        {{"n", n}, {"chains", chains}, {"satisfiable", satisfiable}, {"shuffled", shuffled}});
    const bool parity = rng.chance(50);
    for (int c = 0; c < chains; ++c) {
        std::vector<int> order(n);
        for (int v = 1; v <= n; ++v) order[v - 1] = v;
        if (c > 0 && shuffled) rng.shuffle(order);
        // When satisfiable is false, every chain after the first claims the opposite parity. The
        // contradiction therefore needs at least two chains; a single chain is satisfiable
        // whatever the flag says.
        bool chainParity = c == 0 || satisfiable ? parity : !parity;
        int acc = order[0];
        for (int i = 1; i < n; ++i) {
            // varCount grows as helpers are handed out, so the chains share the inputs 1 to n but
            // no helper. After the loop acc stands for the parity of all inputs; for n = 1 it is
            // the input itself.
            int t = ++f.varCount;
            addXor(f, acc, order[i], t);
            acc = t;
        }
        f.clauses.push_back({chainParity ? acc : -acc});
    }
    return f;
}

Formula parityDirect(Rng& rng, int n) {
    Formula f;
    f.varCount = n;
    const unsigned parity = rng.chance(50) ? 1 : 0;
    f.name = familyName("parity-direct", {{"n", n}, {"parity", parity}});
    // Forbid every assignment of the wrong parity.
    for (unsigned bits = 0; bits < (1u << n); ++bits) {
        // Bit i of bits is the value of variable i + 1. Half of the 2^n assignments have the wrong
        // parity, so n >= 1 gives 2^(n-1) clauses; n has to stay below the width of unsigned for
        // the shift in the loop.
        if (unsigned(__builtin_popcount(bits)) % 2 == parity) continue;
        Clause clause;
        // The clause is false under exactly the assignment in bits, as every literal is the
        // opposite of its value. For n = 2 and parity 1, bits 0 gives {1, 2} and bits 3 gives {-1,
        // -2}.
        for (int i = 0; i < n; ++i) clause.push_back(bits >> i & 1 ? -(i + 1) : i + 1);
        f.clauses.push_back(clause);
    }
    rng.shuffle(f.clauses);
    return f;
}

Formula graphColouring(Rng& rng, int vertices, int edgeCount, int colours, bool atMostOne) {
    Formula f;
    f.varCount = vertices * colours;
    // A simple graph has no more than this many edges. Without the cap the loop that looks for new
    // edges below would not end.
    edgeCount = std::min(edgeCount, vertices * (vertices - 1) / 2);
    f.name = familyName("graph-colouring", {{"vertices", vertices},
                                            {"edges", edgeCount},
                                            {"colours", colours},
                                            {"at-most-one", atMostOne}});
    auto colour = [colours](int vertex, int c) { return vertex * colours + c + 1; };
    for (int v = 0; v < vertices; ++v) {
        Clause some;
        for (int c = 0; c < colours; ++c) some.push_back(colour(v, c));
        f.clauses.push_back(some);
        // These clauses do not change satisfiability: a vertex with several colours can drop all
        // but one without breaking an edge clause. They only change the shape of the search.
        if (atMostOne)
            for (int c = 0; c < colours; ++c)
                for (int d = c + 1; d < colours; ++d)
                    f.clauses.push_back({-colour(v, c), -colour(v, d)});
    }
    std::vector<std::pair<int, int>> edges;
    while (int(edges.size()) < edgeCount) {
        int a = rng.between(0, vertices - 1), b = rng.between(0, vertices - 1);
        if (a == b) continue;
        // Storing the smaller vertex first makes (2, 5) and (5, 2) the same pair, so the search
        // for duplicates below catches both.
        if (a > b) std::swap(a, b);
        if (std::find(edges.begin(), edges.end(), std::make_pair(a, b)) != edges.end()) continue;
        edges.push_back({a, b});
        for (int c = 0; c < colours; ++c) f.clauses.push_back({-colour(a, c), -colour(b, c)});
    }
    return f;
}

// ---------------------------------------------------------------------------
// DIMACS text

std::string toDimacs(const Formula& formula) {
    return dimacs(formula.varCount, formula.clauses);
}

namespace {

// Writes one clause line (or several, when the clause spans lines).
struct ClauseWriter {
    // The generator and the line end are held by reference, so both must outlive the writer. Every
    // call advances the caller's generator.
    Rng& rng;
    const std::string& nl;
    bool spanLines;
    bool plusSigns;
    int varCount;

    // With spanLines a quarter of the separators are line ends, so one clause may run over several
    // lines. Otherwise 1 in 20 is a tab, 1 in 20 is three spaces, and the rest are single spaces.
    std::string separator() {
        if (spanLines && rng.chance(25)) return nl + (rng.chance(30) ? "  " : "");
        unsigned r = unsigned(rng.below(20));
        return r == 0 ? "\t" : r == 1 ? "   " : " ";
    }

    // Writes the literals, the closing 0 and sometimes text behind it, then the line end. The
    // extra clause after the 0 is not reported to the caller, so mayAddSecondClause must only be
    // set where a reader is expected to skip the rest of the line.
    std::string line(const Clause& lits, bool mayAddSecondClause) {
        std::string text = rng.chance(8) ? (rng.chance(50) ? "  " : "\t") : "";
        for (std::size_t j = 0; j < lits.size(); ++j) {
            if (j > 0) text += separator();
            // The first literal gets no plus sign, because toQuirkyDimacs treats a line that
            // begins with + as one that does not start a clause.
            if (lits[j] > 0 && j > 0 && plusSigns && rng.chance(30)) text += "+";
            text += std::to_string(lits[j]);
        }
        // An empty clause has no separator before its 0; otherwise a line end could be written in
        // front of it.
        if (!lits.empty()) text += separator();
        text += "0";
        // A second clause after the 0 is not read.
        if (mayAddSecondClause && varCount > 0 && rng.chance(5)) {
            text += " ";
            for (int lit : randomClause(rng, varCount, rng.between(1, 3)))
                text += std::to_string(lit) + " ";
            text += "0";
        }
        if (rng.chance(5)) text += rng.chance(50) ? " " : "\t";
        return text + nl;
    }
};

}  // namespace

// The text and result.kept are built side by side: whatever a reader must keep is added to both,
// and the noise goes into the text only. A new kind of noise has to follow the same rule, or the
// declared clause count no longer matches.
DimacsText toQuirkyDimacs(const Formula& formula, Rng& rng) {
    DimacsText result;
    const std::string nl = rng.chance(10) ? "\r\n" : "\n";
    const int n = formula.varCount;
    // The two flags are drawn once, so they hold for the whole text. Initialisers in braces are
    // evaluated from left to right, which keeps the order of the draws fixed and the text
    // reproducible.
    ClauseWriter writer{rng, nl, rng.chance(25), rng.chance(15), n};

    std::string preamble;
    if (rng.chance(60)) preamble += "c " + formula.name + nl;
    if (rng.chance(20)) preamble += "c" + nl;
    if (rng.chance(15)) preamble += nl;
    if (rng.chance(8)) preamble += "1 -1 2 0" + nl;   // before the header: not a clause
    if (rng.chance(4)) preamble += "P cnf 1 1" + nl;  // upper case: not a header

    std::string body;
    const bool noisy = rng.chance(50);
    for (const Clause& clause : formula.clauses) {
        if (noisy) {
            if (rng.chance(6)) body += "c comment 1 2 0" + nl;
            if (rng.chance(3)) body += "c" + nl;
            if (rng.chance(4)) body += nl;
            if (rng.chance(2)) body += "+1 2 0" + nl;  // not the start of a clause
            if (rng.chance(2)) body += "%" + nl;
            // Without variables there is nothing to build a tautology from, and between(1, n)
            // would have an empty range.
            if (n > 0 && rng.chance(5)) {
                // A tautology: dropped, and not counted against the header.
                int v = rng.between(1, n);
                Clause taut =
                    randomClause(rng, n, rng.chance(80) ? rng.between(0, 3) : rng.between(12, 30));
                // The random part may already contain v or -v, so the tautology can also hold
                // repeated literals. After the shuffle the opposite pair can be anywhere, far
                // apart in the long variants.
                taut.push_back(v);
                taut.push_back(-v);
                rng.shuffle(taut);
                body += writer.line(taut, true);
            }
        }
        // A repeated clause is written and kept twice: a reader must count both copies and not
        // merge equal clauses.
        int copies = noisy && rng.chance(4) ? 2 : 1;
        for (int copy = 0; copy < copies; ++copy) {
            Clause lits = clause;
            // Clauses of ten or more literals get repeated literals far more often, 50% against
            // 12%, because they are rarer in the formulas. An empty clause has no literal to
            // repeat.
            if (!lits.empty() && noisy && rng.chance(clause.size() >= 10 ? 50 : 12)) {
                for (int d = rng.between(1, 3); d > 0; --d) {
                    int lit = rng.pick(clause);
                    lits.insert(lits.begin() + long(rng.below(lits.size() + 1)), lit);
                }
            }
            body += writer.line(lits, noisy);
            // The clause is kept without the added repetitions, so a reader has to remove them. A
            // copy may stand before its original, so the order of literals can differ from the one
            // kept here; normalised() evens that out.
            result.kept.push_back(clause);
        }
    }

    // The header may name more variables than the clauses use, and callers have to expect the
    // declared number, not formula.varCount.
    result.declaredVars = n + (rng.chance(15) ? rng.between(1, 5) : 0);
    // A header that promises 1 to 3 clauses too many makes the text incomplete. No trailer is
    // written in that case, since a reader still waiting for clauses would take it as part of the
    // formula.
    const bool declareMore = rng.chance(10);
    const std::size_t declared = result.kept.size() + (declareMore ? rng.between(1, 3) : 0);
    const std::string v = std::to_string(result.declaredVars), m = std::to_string(declared);
    std::string header;
    // Cases 0 to 5 have one chance in twelve each; the plain header takes the other half.
    switch (rng.below(12)) {
        case 0:
            header = "p  cnf   " + v + "  " + m;
            break;
        case 1:
            header = "p cnf " + v + " " + m + "  ";
            break;
        case 2:
            header = "   p cnf " + v + " " + m;
            break;
        case 3:
            header = "p cnf\t" + v + "\t" + m;
            break;
        case 4:
            header = "pcnf " + v + " " + m;
            break;
        case 5:  // text after the counts
            header = "p cnf " + v + " " + m + " 0";
            break;
        default:
            header = "p cnf " + v + " " + m;
            break;
    }

    std::string trailer;
    // The trailers would change the answer if they were read: "1 0" and "-1 0" contradict each
    // other, and a lone "0" is an empty clause. A reader that goes past the declared count is thus
    // noticed by its result.
    if (!declareMore) {
        unsigned r = unsigned(rng.below(100));
        // Text after the declared clauses is not read.
        if (r < 8)
            trailer = "%" + nl + "0" + nl;
        else if (r < 14 && result.declaredVars > 0)
            trailer = "1 0" + nl + "-1 0" + nl;
        else if (r < 17)
            trailer = "0" + nl;
    }
    result.text = preamble + header + nl + body + trailer;
    // Only the last line end is removed, and as a whole: with "\r\n" both characters go, so no
    // stray carriage return is left. With a trailer the text keeps its line end.
    if (trailer.empty() && rng.chance(10) && result.text.size() >= nl.size() &&
        result.text.compare(result.text.size() - nl.size(), nl.size(), nl) == 0)
        result.text.resize(result.text.size() - nl.size());  // no final line end
    return result;
}

// ---------------------------------------------------------------------------
// Independent reading: the one reference reader of the tests

ParsedDimacs parseDimacs(const std::string& text) {
    const reference::Reading reading = reference::read(text);
    ParsedDimacs parsed;
    parsed.valid = reading.result != reference::Reading::kInvalidHeader;
    parsed.complete = reading.result == reference::Reading::kAccepted;
    // After a bad header only the two flags are set. A text that breaks off later is valid but not
    // complete, and its counts and clauses are still filled in.
    if (!parsed.valid) return parsed;
    parsed.varCount = reading.varCount;
    parsed.declaredClauses = reading.declaredClauses;
    parsed.clauses = reading.clauses;
    return parsed;
}

// Sorts the literals within each clause but leaves the clauses in their order, so a comparison
// still notices clauses that were moved, lost or repeated.
std::vector<Clause> normalised(const std::vector<Clause>& clauses) {
    std::vector<Clause> result = clauses;
    for (Clause& clause : result) std::sort(clause.begin(), clause.end());
    return result;
}

// ---------------------------------------------------------------------------
// Model checks

std::string clauseText(const Clause& clause) {
    std::string text;
    for (int lit : clause) text += std::to_string(lit) + " ";
    return text + "0";
}

// values is indexed by variable, with entry 0 unused by any literal. Only 1 makes a positive
// literal true and only 0 a negative one, so any other value, or an index past the end, satisfies
// neither sign. An empty clause fails under every model.
std::string checkModel(const std::vector<Clause>& clauses,
                       const std::vector<std::uint8_t>& values) {
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        bool satisfied = false;
        for (int lit : clauses[i]) {
            std::size_t v = std::size_t(std::abs(lit));
            if (v < values.size() && values[v] == (lit > 0 ? 1 : 0)) satisfied = true;
        }
        if (satisfied) continue;
        std::string text = "clause " + std::to_string(i) + " (" + clauseText(clauses[i]) +
                           ") has no true literal; its values:";
        for (int lit : clauses[i]) {
            std::size_t v = std::size_t(std::abs(lit));
            text += " " + std::to_string(v) + "=" +
                    (v < values.size() ? std::to_string(values[v]) : std::string("missing"));
        }
        return text;
    }
    return "";
}

std::string checkModelLiterals(const std::vector<Clause>& clauses, const std::vector<int>& model) {
    std::vector<std::uint8_t> values;
    for (int lit : model) {
        std::size_t v = std::size_t(std::abs(lit));
        // Variables the model does not mention get 2, which checkModel takes as neither true nor
        // false. The model {1, -3} becomes {2, 1, 2, 0}. If a variable occurs twice, the later
        // literal wins.
        if (values.size() <= v) values.resize(v + 1, 2);
        values[v] = lit > 0 ? 1 : 0;
    }
    return checkModel(clauses, values);
}

// ---------------------------------------------------------------------------
// Restart arguments

const std::vector<RestartChoice>& restartChoices() {
    // Each entry pairs command-line arguments with the unit and factor they stand for. The first
    // must agree with the defaults in checkRunOutput, 32 and -1. A negative factor selects the
    // Luby sequence; the others cover growing, shrinking, constant and zero intervals.
    static const std::vector<RestartChoice> choices = {
        {{}, 32, -1.0f},
        {{"0"}, 0, -1.0f},
        {{"1"}, 1, -1.0f},
        {{"100", "1.5"}, 100, 1.5f},
        {{"100", "0.5"}, 100, 0.5f},
        {{"100", "0"}, 100, 0.0f},
        {{"10", "1.0"}, 10, 1.0f},
        {{"7", "-1"}, 7, -1.0f},
    };
    return choices;
}

std::string argsText(const std::vector<std::string>& args) {
    if (args.empty()) return "(no restart arguments)";
    std::string text;
    for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
    return "\"" + text + "\"";
}

// ---------------------------------------------------------------------------
// Solving through the library

namespace {

// CPU time of the calling thread, in seconds.
double threadCpuSeconds() {
    // Counts only the time this thread spends running, so a busy machine or solvers on other
    // threads do not use up its limit.
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Reads `path`, copies the clauses kept, builds the solver, spoils and
// releases the Cnf, and searches with the CPU time of the thread limited.
void solveModernInThisThread(Cnf& cnf, unsigned cpuSeconds, LibraryRun& run) {
    modern::ModernSolver solver;
    // As the program's single solve does by default.
    solver.simplify = true;
    solver.load(cnf);
    // Overwrites every literal up to the closing 0 of its clause, so a solver that still read the
    // Cnf after load() would meet nonsense and not pass by luck. This must come after load().
    for (unsigned i = 0; i < cnf.clauseCount; ++i)
        for (int* lit = cnf.clauses[i]; *lit != 0; ++lit) *lit = 0x7fffffff;
    // The clock of the thread is already running, so the limit is added to its present value;
    // reading and loading do not count against it. The lambda holds its own copy of the deadline.
    const double deadline = threadCpuSeconds() + cpuSeconds;
    solver.terminate = [deadline] { return threadCpuSeconds() > deadline; };
    const modern::ModernSolver::Answer answer = solver.solve();
    if (answer == modern::ModernSolver::kSatisfiable) {
        run.outcome = LibraryRun::kSat;
        // The entry for 0 keeps values indexed by variable number, as checkModel expects.
        run.values.push_back(kUnassigned);  // the sentinel variable 0
        for (int v = 1; v <= cnf.varCount; ++v)
            run.values.push_back(solver.value(v) > 0 ? kTrue : kFalse);
    } else if (answer == modern::ModernSolver::kUnsatisfiable) {
        // No answer leaves run.outcome untouched in the branches below. Only an interruption sets
        // outOfTime, so callers can tell the time limit from other reasons.
        run.outcome = LibraryRun::kUnsat;
    } else if (solver.unknownReason() == UnknownReason::Interrupted) {
        run.outOfTime = true;
        run.reason = "CPU-time limit";
    } else {
        run.reason = "reason " + std::to_string(int(solver.unknownReason()));
    }
}

void solveInThisThread(const std::string& path, unsigned unit, float factor, unsigned cpuSeconds,
                       bool modern, LibraryRun& run) {
    // An exception that left a thread function would end the whole process, so a rejected file and
    // lack of memory are turned into a reason in run.
    try {
        auto cnf = std::make_unique<Cnf>(path.c_str());
        run.varCount = cnf->varCount;
        // The clauses are copied before anything spoils them; this copy is what a model can later
        // be checked against.
        for (unsigned i = 0; i < cnf->clauseCount; ++i) {
            run.kept.emplace_back();
            for (const int* lit = cnf->clauses[i]; *lit != 0; ++lit)
                run.kept.back().push_back(*lit);
        }
        // Set only once the constructor has returned and all clauses are copied, so a run that
        // ends early in reading can be told from one that ends in solving.
        run.readerDone = true;
        if (modern) {
            solveModernInThisThread(*cnf, cpuSeconds, run);
            return;
        }

        SatSolver solver(*cnf);
        // The solver must not depend on the Cnf once it is built: spoil the
        // clauses before they are released, as the driver releases them.
        for (unsigned i = 0; i < cnf->clauseCount; ++i)
            for (int* lit = cnf->clauses[i]; *lit != 0; ++lit) *lit = 0x7fffffff;
        // The order matters: build the solver, spoil the clauses, release the Cnf, and only then
        // search. Using the Cnf after this line would follow a null pointer.
        cnf.reset();

        solver.setRestartPolicy(unit, factor);
        const double deadline = threadCpuSeconds() + cpuSeconds;
        solver.terminate = [deadline] { return threadCpuSeconds() > deadline; };
        const bool satisfiable = solver.run();
        // A false result from run() alone does not mean unsatisfiable: it also covers a search
        // that was stopped, so stopped has to be tested before kUnsat is reported.
        if (satisfiable) {
            run.outcome = LibraryRun::kSat;
            // Starts at 0 and includes varCount, so that position v of values belongs to variable
            // v.
            for (unsigned v = 0; v <= solver.varCount; ++v)
                run.values.push_back(solver.vars[v].value);
        } else if (!solver.stopped) {
            run.outcome = LibraryRun::kUnsat;
        } else if (solver.stopReason == UnknownReason::Interrupted) {
            run.outOfTime = true;
            run.reason = "CPU-time limit";
        } else {
            run.reason = "reason " + std::to_string(int(solver.stopReason));
        }
    } catch (const ReadError& error) {
        run.reason = std::string("rejected: ") + error.what();
    } catch (const std::bad_alloc&) {
        run.reason = "out of memory";
    }
}

}  // namespace

// The reason, when there is one, follows in brackets, as in "no answer (CPU-time limit)".
std::string LibraryRun::describe() const {
    std::string text;
    switch (outcome) {
        case kSat:
            text = "satisfiable";
            break;
        case kUnsat:
            text = "unsatisfiable";
            break;
        case kNoAnswer:
            text = "no answer";
            break;
    }
    if (!reason.empty()) text += " (" + reason + ")";
    return text;
}

// The thread starts while the object is still being built and writes to run_ through std::ref,
// since std::thread would otherwise copy the argument. run_ must therefore be initialised before
// thread_, and the object has to stay in place while the thread runs. The path is copied into the
// thread.
LibrarySolve::LibrarySolve(const std::string& path, unsigned unit, float factor,
                           unsigned cpuSeconds, bool modern)
    : thread_(solveInThisThread, path, unit, factor, cpuSeconds, modern, std::ref(run_)) {}

// Destroying a std::thread that is still joinable ends the process, and the thread writes to run_
// until it finishes, so the destructor waits.
LibrarySolve::~LibrarySolve() {
    if (thread_.joinable()) thread_.join();
}

// The result is read only after the join, so no write to run_ is still under way. A second call
// finds nothing to join and returns the same result.
LibraryRun LibrarySolve::wait() {
    if (thread_.joinable()) thread_.join();
    return run_;
}

// ---------------------------------------------------------------------------
// Checks of a run of the binary

namespace {

// t(n) of the Luby sequence, n >= 1, from its definition.
long luby(long n) {
    // For n = 2^k - 1 the value is 2^(k-1); otherwise n lies inside a block that repeats the
    // sequence from its start. For n = 6, k is 3, the call is luby(6 - 4 + 1) = luby(3), and the
    // value is 2. The sequence begins 1 1 2 1 1 2 4.
    for (int k = 1;; ++k) {
        long full = (1l << k) - 1;
        if (n == full) return 1l << (k - 1);
        if ((1l << (k - 1)) <= n && n < full) return luby(n - (1l << (k - 1)) + 1);
    }
}

// Conflict counts from 1 to `limit` at which the policy chosen by
// (unit, factor) restarts.
std::vector<long> restartPoints(unsigned unit, float factor, long limit) {
    std::vector<long> points;
    // With a factor of 0 or more and a unit, intervals form a geometric series. Unit 100 and
    // factor 1.5 have intervals 100, 150, 225, 337, so a limit of 500 gives the points 100, 250
    // and 475.
    if (factor >= 0 && unit != 0) {
        unsigned long interval = unit;
        long next = long(interval);
        // The interval is cut to a whole number at each step, so a factor below 1 brings it to 0.
        // The test for that ends the loop, as next would stop growing: unit 100 and factor 0.5
        // stop at 197.
        while (interval > 0 && next <= limit) {
            points.push_back(next);
            interval = (unsigned long)(double(interval) * double(factor));
            next += long(interval);
        }
        return points;
    }
    // A unit of 0 with a factor of 0 or more falls back to Luby with unit 32. With a negative
    // factor the unit is taken as signed, and 0 or less means no restarts at all. Unit 32 restarts
    // at 32, 64, 128, 160, 192, 256 and 384 conflicts.
    long lubyUnit = factor < 0 ? long(int(unit)) : 32;
    if (lubyUnit <= 0) return points;
    long next = 0;
    for (long n = 1;; ++n) {
        next += lubyUnit * luby(n);
        if (next > limit) return points;
        points.push_back(next);
    }
}

std::string expectedPolicyLine(unsigned unit, float factor) {
    char line[128];
    // The condition must match the one in restartPoints, or the line checked and the restarts
    // checked would belong to different policies. Unit 100 and factor 1.5 give "c restart policy:
    // 100, 1.500000".
    if (factor >= 0 && unit != 0)
        std::snprintf(line, sizeof line, "c restart policy: %d, %f", int(unit), double(factor));
    else
        std::snprintf(line, sizeof line, "c restart policy: Luby's, unit=%d",
                      factor < 0 ? int(unit) : 32);
    return line;
}

// The line the solver prints for the first unit clause that contradicts an
// earlier one, or "" when there is none.
std::string contradictionLine(const std::vector<Clause>& clauses) {
    // Holds 0 for a variable without a unit clause so far, else the sign of its first one. The
    // clauses {3} and {-3} give "c contradictory unit clauses -3, 3", with the later literal
    // first. A repeated unit of the same sign is no contradiction, and conflicts that need
    // propagation are not looked for.
    std::vector<int> value;
    for (const Clause& clause : clauses) {
        if (clause.size() != 1) continue;
        int lit = clause[0];
        std::size_t v = std::size_t(std::abs(lit));
        if (value.size() <= v) value.resize(v + 1, 0);
        int sign = lit > 0 ? 1 : -1;
        if (value[v] == 0)
            value[v] = sign;
        else if (value[v] != sign)
            return "c contradictory unit clauses " + std::to_string(lit) + ", " +
                   std::to_string(-lit);
    }
    return "";
}

// err must not be empty, since back() is called on it; checkRunOutput tests that first.
bool onlyWarnings(const std::string& err) {
    for (const std::string& line : splitLines(err))
        if (line.compare(0, 9, "Warning: ") != 0) return false;
    return err.back() == '\n';
}

// Accepts lines such as "c solved in 12.34s": digits, a dot, exactly two decimals and an s. The +
// 5 is the length of the shortest ending, "0.00s", and makes the substr below valid.
bool isTimeLine(const std::string& line) {
    const std::string prefix = "c solved in ";
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 5)
        return false;
    std::string number = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    std::size_t dot = number.find('.');
    if (line.back() != 's' || dot == std::string::npos || dot == 0 || number.size() - dot != 3)
        return false;
    for (std::size_t i = 0; i < number.size(); ++i)
        if (i != dot && (number[i] < '0' || number[i] > '9')) return false;
    return true;
}

}  // namespace

// Follows the run from its exit state through the output line by line and keeps only the first
// problem found, since later ones are often its consequences. What is expected after the third
// line depends on the clauses kept: an empty clause, two contradictory units, or a normal search.
std::string checkRunOutput(const RunResult& run, const ExpectedRun& expected) {
    std::string problem;
    const std::vector<std::string> lines = splitLines(run.out);
    unsigned unit = 32;
    float factor = -1.0f;
    if (!expected.args.empty()) {
        // A negative argument wraps around here and turns negative again where the unit is cast to
        // int. A second argument that is no number leaves the factor at -1, the Luby policy.
        unit = unsigned(std::atoi(expected.args[0].c_str()));
        if (expected.args.size() > 1 && std::sscanf(expected.args[1].c_str(), "%f", &factor) != 1)
            factor = -1.0f;
    }
    bool emptyClause = false;
    for (const Clause& clause : expected.kept) emptyClause = emptyClause || clause.empty();
    const std::string contradiction = contradictionLine(expected.kept);
    const std::string counts = "c " + std::to_string(expected.varCount) + " variables, " +
                               std::to_string(expected.kept.size()) + " clauses";

    // Does nothing once a problem is recorded, so calls can follow one another without tests
    // between them. i counts from 0, while the message counts lines from 1.
    auto expectLine = [&](std::size_t i, const std::string& text) {
        if (!problem.empty()) return;
        if (i >= lines.size())
            problem = "line " + std::to_string(i + 1) + " missing, expected \"" + text + "\"";
        else if (lines[i] != text)
            problem = "line " + std::to_string(i + 1) + " is \"" + lines[i] + "\", expected \"" +
                      text + "\"";
    };

    if (run.signal != 0)
        problem = "killed by signal " + std::to_string(run.signal);
    else if (!run.err.empty() && !(expected.warnings && onlyWarnings(run.err)))
        problem = "wrote on standard error: " + run.err;
    else if (run.out.empty() || run.out.back() != '\n')
        problem = "output does not end with a line end";
    expectLine(0, "c Brelmox 0.1");
    expectLine(1, "c solving " + expected.path);
    expectLine(2, counts);
    if (problem.empty() && emptyClause) {
        // How an empty clause is reported is the solver's own business, but
        // the answer is unsatisfiable.
        for (std::size_t i = 3; i + 1 < lines.size() && problem.empty(); ++i)
            if (lines[i].compare(0, 2, "c ") != 0) problem = "unexpected line \"" + lines[i] + "\"";
        if (problem.empty() && (lines.size() < 4 || lines.back() != "s UNSATISFIABLE"))
            problem = "an empty clause was read, but the run does not end with s UNSATISFIABLE";
        if (problem.empty() && run.exitCode != 20) problem = "exit code is not 20";
    } else if (problem.empty() && !contradiction.empty()) {
        // Here the search does not start, so the output is exactly five lines: the three common
        // ones, the contradiction and the status.
        expectLine(3, contradiction);
        expectLine(4, "s UNSATISFIABLE");
        if (problem.empty() && lines.size() != 5) problem = "lines after the status line";
        if (problem.empty() && run.exitCode != 20) problem = "exit code is not 20";
    } else if (problem.empty() &&
               std::find(lines.begin(), lines.end(), "s UNKOWN") != lines.end()) {
        problem = "the run ended without an answer (s UNKOWN)";
    } else if (problem.empty()) {
        expectLine(3, expected.modern ? "c search: modern" : expectedPolicyLine(unit, factor));
        // sscanf ignores text after the last number and accepts loose spacing. The line is
        // therefore rebuilt from the three numbers and compared as a whole.
        int decisions = -1, conflicts = -1, restarts = -1;
        if (problem.empty()) {
            if (lines.size() < 5 ||
                std::sscanf(lines[4].c_str(), "c %d decisions, %d conflicts, %d restarts",
                            &decisions, &conflicts, &restarts) != 3)
                problem = "line 5 is not the statistics line";
            else
                expectLine(4, "c " + std::to_string(decisions) + " decisions, " +
                                  std::to_string(conflicts) + " conflicts, " +
                                  std::to_string(restarts) + " restarts");
        }
        if (problem.empty() && (lines.size() < 6 || !isTimeLine(lines[5])))
            problem = "line 6 is not the time line";
        if (problem.empty() && lines.size() != 7) problem = "expected exactly 7 lines";
        if (problem.empty()) {
            // The exit codes are 10 for satisfiable and 20 for unsatisfiable. Reading lines[6] is
            // valid because the count of seven was checked just before.
            bool sat = lines[6] == "s SATISFIABLE";
            if (!sat && lines[6] != "s UNSATISFIABLE")
                problem = "line 7 is not a status line";
            else if (run.exitCode != (sat ? 10 : 20))
                problem =
                    "exit code " + std::to_string(run.exitCode) + " does not match the status line";
            // Restarts follow from the policy and the number of conflicts: every
            // restart point up to the last conflict is taken, except that a
            // conflict at the root ends the search before its restart.
            if (problem.empty() && decisions >= 0 && conflicts >= 0 && !expected.modern) {
                std::vector<long> points = restartPoints(unit, factor, conflicts);
                long all = long(points.size());
                bool lastIsPoint = !points.empty() && points.back() == conflicts;
                // With the default policy and 64 conflicts the points are 32 and 64. A satisfiable
                // run must show 2 restarts; an unsatisfiable one may show 1, if conflict 64 was at
                // the root. After 70 conflicts only 2 fits. Without decisions every conflict is at
                // the root, so no restart is possible.
                bool fine = sat ? restarts == all
                            : decisions == 0
                                ? restarts == 0
                                : restarts == all || (lastIsPoint && restarts == all - 1);
                if (!fine)
                    problem = std::to_string(restarts) + " restarts after " +
                              std::to_string(conflicts) + " conflicts do not fit the policy " +
                              argsText(expected.args) + " (" + std::to_string(all) +
                              " restart points)";
            }
        }
    }
    if (problem.empty()) return "";
    return problem + "\n--- standard output ---\n" + run.out + "--- standard error ---\n" +
           run.err + "--- exit code " + std::to_string(run.exitCode) + ", signal " +
           std::to_string(run.signal);
}

// ---------------------------------------------------------------------------
// The reference solver

std::string minisatPath() {
    // The search for the program happens on the first call only; later calls reuse the path, or
    // whatever findProgram returned when it found nothing.
    static const std::string path = findProgram("minisat");
    return path;
}

ReferenceRun runMinisat(const std::string& cnfPath, unsigned cpuSeconds) {
    ReferenceRun ref;
    // The result file is named after the input, so two runs on the same cnfPath must not overlap.
    // It is read and deleted before the function returns.
    const std::string outPath = cnfPath + ".minisat";
    RunResult run = runProgram(
        minisatPath(), {"-verb=0", "-cpu-lim=" + std::to_string(cpuSeconds), cnfPath, outPath});
    ref.exitCode = run.exitCode;
    ref.log = run.out + run.err;
    if (run.signal != 0) ref.log += "(killed by signal " + std::to_string(run.signal) + ")";
    std::istringstream result(readFile(outPath));
    unlink(outPath.c_str());
    std::string status;
    result >> status;
    int lit = 0;
    // The model is read only after the word SAT and ends at the closing 0. With any other status,
    // or an empty result file, the model stays empty and the exit code and log have to tell the
    // rest.
    if (status == "SAT")
        while (result >> lit && lit != 0) ref.model.push_back(lit);
    return ref;
}

std::string keepFailingFile(const std::string& name, const std::string& contents) {
    const char* keep = std::getenv("BRELMOX_KEEP_DIR");
    const char* tmp = std::getenv("TMPDIR");
    // A variable that is set but empty counts as unset. With neither set, the directory is
    // /tmp/brelmox-failures.
    std::string dir =
        keep && *keep ? keep : std::string(tmp && *tmp ? tmp : "/tmp") + "/brelmox-failures";
    // The return value is not used, as the directory usually exists from an earlier failure. Only
    // the last part of the path is created, and a file of the same name is overwritten.
    mkdir(dir.c_str(), 0777);
    std::string path = dir + "/" + name;
    std::ofstream file(path, std::ios::binary);
    file << contents;
    return path;
}
