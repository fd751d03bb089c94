#pragma once

// Answers and counters of a Brelmox solver (see <brelmox/Solver.h>).

namespace brelmox {

// The answer of Solver::solve(); the values are the exit codes the brelmox
// program uses for them.
enum class Status { Unknown = 0, Satisfiable = 10, Unsatisfiable = 20 };

// Why an answer is Unknown.
enum class UnknownReason {
    None,              // there is an answer, or solve() has not run yet
    ConflictLimit,     // the limit set with limitConflicts() was reached
    DecisionLimit,     // the limit set with limitDecisions() was reached
    Interrupted,       // interrupt() was called or the terminate callback said so
    ModelCheckFailed,  // every variable was assigned, yet a clause is false
    OutOfMemory,       // an OutOfMemory exception was thrown
};

// Search counters since the solver was created.
struct Statistics {
    long long decisions = 0;
    long long conflicts = 0;
    long long restarts = 0;
};

// What the modern search's simplification before its first solve did (see
// Solver::setSimplify), or one of its rounds during the search (see
// Solver::setSimplificationCallback).
struct Simplification {
    bool ran = false;
    long long failedLiterals = 0;        // literals found false by probing
    long long substitutedVariables = 0;  // replaced by an equivalent literal
    long long subsumedClauses = 0;
    long long strengthenedClauses = 0;  // a literal removed by self-subsumption
    long long eliminatedVariables = 0;
    long long units = 0;          // variables fixed at the root afterwards
    long long clausesBefore = 0;  // the clauses given (units included)
    long long clausesAfter = 0;   // the clauses left, root units counted
    // In INCREMENTAL: removed variables brought back since, because a later
    // clause or assumption named them or freeze() was called for them.
    long long restoredVariables = 0;
    double seconds = 0.0;  // wall-clock time it took

    // Rounds during the search also count learned clauses in clausesBefore
    // and clausesAfter, and report these.
    long long conflicts = 0;          // the conflict count the round ran at
    double vivifySeconds = 0.0;       // of seconds, the time vivification took
    long long vivifyTried = 0;        // learned clauses vivification tried
    long long vivifiedClauses = 0;    // of which it shortened
    long long vivifiedLiterals = 0;   // the literals they lost
    long long droppedLearned = 0;     // learned clauses over eliminated variables
    long long promotedLearned = 0;    // learned clauses made irredundant by subsumption
    long long ternaryResolvents = 0;  // learned clauses added by resolving clauses of three
    // Before the first solve's report only: the rounds during the search
    // so far and their wall-clock time.
    long long rounds = 0;
    double roundSeconds = 0.0;
};

// What one walk of the modern search did (see Solver::setWalkCallback): a
// local search over the irredundant clauses whose best assignment became
// the phases of the decisions.
struct Walk {
    long long conflicts = 0;           // the conflict count it ran at
    long long clauses = 0;             // the clauses not satisfied at the root
    long long flips = 0;               // variables flipped
    long long initialUnsatisfied = 0;  // clauses false under the phases it began from
    long long bestUnsatisfied = 0;     // under the assignment it kept (0: a model)
    double seconds = 0.0;              // wall-clock time it took
};

// What the progress callback receives.
struct Progress {
    long long decisions = 0;
    long long conflicts = 0;
    long long restarts = 0;
    long long learnedClauses = 0;   // learned clauses of two or more literals kept
    long long learnedLiterals = 0;  // the literals of those clauses
    long long restartInterval = 0;  // conflicts from the last restart to the next one
    bool restart = false;           // reported because of a restart (else a conflict count)

    // The modern search (Search::Modern) reports every 4096 conflicts and at
    // each switch between its modes, with `restart` true for a switch (also
    // when a search starts in another mode than the last report names: the
    // tries before and after the simplification, see Solver::setSimplify,
    // report as they search, and their counts run on into the search's).  In
    // its focused mode restartInterval is 0 (restarts follow the learned
    // clauses' glue, not a schedule); in the stable mode it is the current
    // Luby interval.  The classic search leaves these fields as they are.
    bool stable = false;  // the modern search is in its stable mode
    long long tier1 = 0;  // kept learned clauses of glue <= 2
    long long tier2 = 0;  // of glue 3 to 6
    long long tier3 = 0;  // of glue 7 or more
    // Literals of the learned clauses as they were learned, in all, and
    // those of them that shrinking (one literal for the several of a
    // decision level) took out before; both since the first solve.
    long long learnedLiteralsTotal = 0;
    long long shrunkLiterals = 0;
};

}  // namespace brelmox
