// A plugin: a shared object that solves a DIMACS file through the Brelmox
// library, for a host that loads it with dlopen and knows only the C entry
// below.

#include <brelmox/Solver.h>

#include <cstdio>
#include <exception>

// Decides the formula in the file `path`.  Returns 10 or 20, 0 for no
// answer, or -1 when the library threw (the message on standard error).  On
// 10, values[v - 1] is v or -v for each variable v up to `capacity`, and
// *variables is the variable count.
extern "C" int plugin_solve(const char* path, int* values, int capacity, int* variables) {
    try {
        brelmox::Solver solver;
        solver.read(path);
        const brelmox::Status status = solver.solve();
        *variables = solver.variables();
        if (status == brelmox::Status::Satisfiable) {
            for (int v = 1; v <= solver.variables() && v <= capacity; ++v) {
                values[v - 1] = solver.value(v);
            }
        }
        return static_cast<int>(status);
    } catch (const brelmox::ReadError& error) {
        // Caught by its type: the exception crossed from the library.
        std::fprintf(stderr, "read error on line %lld: %s\n", error.line(), error.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "other error: %s\n", error.what());
    }
    return -1;
}
