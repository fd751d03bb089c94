#pragma once

// Every call of brelmox::Solver that must be refused while another call of
// the same object runs, for the tests that make them from a callback and
// from another thread.

#include <brelmox/Solver.h>

#include <string>
#include <vector>

// Makes each such call on `solver` once, with arguments that would change
// what the running solve does or what the next one answers if the call were
// taken (a terminate that stops at once, a limit of 0, the empty clause,
// contradicting assumptions, another formula).  Returns one line for each
// call that did not throw std::logic_error with the message of a call
// during `running` (e.g. "solve()"); empty when every call was refused.
std::vector<std::string> callsNotRefused(brelmox::Solver& solver, const std::string& running);

// The number of calls callsNotRefused() makes.
std::size_t refusableCallCount();

// The solver's value of each variable 1..variables() after a satisfiable
// answer, as literals (v or -v), for checking against the clauses.
std::vector<int> modelOf(const brelmox::Solver& solver);
