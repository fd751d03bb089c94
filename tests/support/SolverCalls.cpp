/*
 * Tries calls on a solver that is already busy and reports those it did not refuse. calls() holds
 * one table of names and ready-made calls; callsNotRefused() runs through it in order, comparing
 * each exception with the message expected for the call and the one in progress. A call that is
 * taken adds a line and the loop goes on, so one pass shows every failure.
 */
#include "support/SolverCalls.h"

#include <functional>
#include <sstream>
#include <stdexcept>

namespace {

struct Call {
    const char* name;  // as the message names it
    std::function<void(brelmox::Solver&)> make;
};

// Built on first use and constant afterwards. Initialization of a local static is thread-safe, so
// several test threads may ask for the list at once.
const std::vector<Call>& calls() {
    static const std::vector<Call> list = {
        {"solve()", [](brelmox::Solver& s) { s.solve(); }},
        {"prepare()", [](brelmox::Solver& s) { s.prepare(); }},
        {"addClause()", [](brelmox::Solver& s) { s.addClause({}); }},
        {"assume()", [](brelmox::Solver& s) { s.assume(1); }},
        {"assume()", [](brelmox::Solver& s) { s.assume(-1); }},
        {"startIncremental()", [](brelmox::Solver& s) { s.startIncremental(); }},
        {"addClauses()",
         [](brelmox::Solver& s) {
             // Contradicting units: if the call were taken, the formula would become
             // unsatisfiable.
             s.addClauses(1, {{1}, {-1}});
         }},
        {"read()", [](brelmox::Solver& s) { s.read("/nonexistent/formula.cnf"); }},
        {"read()",
         [](brelmox::Solver& s) {
             std::istringstream text("p cnf 1 2\n1 0\n-1 0\n");
             s.read(text, "text");
         }},
        {"readString()", [](brelmox::Solver& s) { s.readString("p cnf 1 1\n0\n", "text"); }},
        {"setRestartPolicy()", [](brelmox::Solver& s) { s.setRestartPolicy(1, 0.0f); }},
        {"setSearch()", [](brelmox::Solver& s) { s.setSearch(brelmox::Search::Classic); }},
        {"limitConflicts()", [](brelmox::Solver& s) { s.limitConflicts(0); }},
        {"limitDecisions()", [](brelmox::Solver& s) { s.limitDecisions(0); }},
        {"setTerminate()", [](brelmox::Solver& s) { s.setTerminate([] { return true; }); }},
        {"setLearnCallback()", [](brelmox::Solver& s) { s.setLearnCallback(nullptr); }},
        {"setProgressCallback()", [](brelmox::Solver& s) { s.setProgressCallback(nullptr); }},
        {"setUnsatisfiableCallback()",
         [](brelmox::Solver& s) { s.setUnsatisfiableCallback(nullptr); }},
        {"attachProof()", [](brelmox::Solver& s) { s.attachProof(nullptr); }},
    };
    return list;
}

}  // namespace

std::vector<std::string> callsNotRefused(brelmox::Solver& solver, const std::string& running) {
    std::vector<std::string> wrong;
    for (const Call& call : calls()) {
        const std::string expected = std::string("brelmox::Solver: ") + call.name + " during " +
                                     running + " of the same solver";
        try {
            call.make(solver);
            wrong.push_back(std::string(call.name) + " was taken");
        } catch (const std::logic_error& error) {
            // Standard exceptions such as std::invalid_argument are logic errors too, so the type
            // alone does not prove a refusal. The message must begin with the expected text and
            // may go on after it.
            const std::string message = error.what();
            if (message.rfind(expected, 0) != 0) {
                wrong.push_back(std::string(call.name) + ": " + message);
            }
        } catch (const std::exception& error) {
            wrong.push_back(std::string(call.name) + " threw another exception: " + error.what());
        }
    }
    return wrong;
}

// Counts table entries, not distinct methods: assume() and read() are in it twice.
std::size_t refusableCallCount() {
    return calls().size();
}

// The entry for variable v is at index v - 1.
std::vector<int> modelOf(const brelmox::Solver& solver) {
    std::vector<int> model;
    for (int v = 1; v <= solver.variables(); ++v) model.push_back(solver.value(v));
    return model;
}
