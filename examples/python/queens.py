#!/usr/bin/env python3
"""Counts the solutions of the n-queens puzzle with brelmox's Python module:
solve, block the solution found with a clause, solve again; then shows that
a queen in a corner leaves how many, using an assumption instead of a clause.

    cmake --build build/release --target brelmox_python_native
    PYTHONPATH=build/release/python python3 examples/python/queens.py 8
"""

import sys

import brelmox


def queens(n):
    var = lambda row, col: row * n + col + 1
    clauses = [[var(r, c) for c in range(n)] for r in range(n)]  # a queen in every row
    cells = [(r, c) for r in range(n) for c in range(n)]
    for i, (r1, c1) in enumerate(cells):
        for r2, c2 in cells[i + 1:]:
            if r1 == r2 or c1 == c2 or abs(r1 - r2) == abs(c1 - c2):
                clauses.append([-var(r1, c1), -var(r2, c2)])
    return clauses, var


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 8
    clauses, var = queens(n)
    with brelmox.Solver() as solver:
        for clause in clauses:
            solver.add_clause(clause)
        corner = var(0, 0)
        print("queen in the corner possible:", solver.solve(assumptions=[corner]))
        count = 0
        while solver.solve():
            queens_placed = [lit for lit in solver.model() if lit > 0]
            solver.add_clause([-lit for lit in queens_placed])  # not this one again
            count += 1
        print("solutions:", count)


if __name__ == "__main__":
    main()
