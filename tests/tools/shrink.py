#!/usr/bin/env python3
"""Shrinks a formula on which brelmox fails to a small one that fails the same way.

    shrink.py BRELMOX FORMULA.cnf [RESTART-ARGS...] [-o OUT.cnf]

FORMULA.cnf should be plain DIMACS (the differential test keeps one, named
*-kept.cnf, beside every failing formula).  A failure is one of:

    crash        brelmox was killed by a signal
    no-answer    brelmox ended with an exit code other than 10 or 20
    wrong-sat    brelmox answers satisfiable, minisat unsatisfiable
    wrong-unsat  brelmox answers unsatisfiable, minisat satisfiable

The script keeps the kind of failure of the original and shrinks in three
passes, each repeated until nothing changes: drop clauses (halves, quarters,
... down to single clauses), drop literals, and renumber the variables
1..n in order of first occurrence.  A wrong model behind a "satisfiable"
answer is invisible to the binary (it prints no model); the library-based
tests report those.
"""

import argparse
import os
import subprocess
import sys
import tempfile


def read_dimacs(path):
    clauses, current, var_count = [], [], 0
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0] in ("c", "%"):
                continue
            if words[0] == "p":
                var_count = int(words[2])
                continue
            for word in words:
                lit = int(word)
                if lit == 0:
                    clauses.append(current)
                    current = []
                else:
                    current.append(lit)
    return var_count, clauses


def dimacs(var_count, clauses):
    lines = ["p cnf %d %d" % (var_count, len(clauses))]
    lines += [" ".join(str(l) for l in c + [0]) for c in clauses]
    return "\n".join(lines) + "\n"


class Judge:
    def __init__(self, brelmox, minisat, args, timeout):
        self.brelmox, self.minisat, self.args, self.timeout = brelmox, minisat, args, timeout
        self.scratch = tempfile.TemporaryDirectory(prefix="brelmox-shrink-")
        self.dir = self.scratch.name
        self.runs = 0

    def kind(self, var_count, clauses):
        """The kind of failure on this formula, or None."""
        self.runs += 1
        path = os.path.join(self.dir, "try.cnf")
        with open(path, "w") as f:
            f.write(dimacs(var_count, clauses))
        try:
            mine = subprocess.run([self.brelmox, path] + self.args, capture_output=True,
                                  timeout=self.timeout)
        except subprocess.TimeoutExpired:
            return None  # a hang is not the failure being shrunk
        if mine.returncode < 0:
            return "crash"
        if mine.returncode not in (10, 20):
            return "no-answer"
        ref = subprocess.run([self.minisat, "-verb=0", path], capture_output=True)
        if ref.returncode not in (10, 20) or ref.returncode == mine.returncode:
            return None
        return "wrong-sat" if mine.returncode == 10 else "wrong-unsat"


def drop_clauses(judge, target, var_count, clauses):
    chunk = max(1, len(clauses) // 2)
    while chunk >= 1:
        i, changed = 0, False
        while i < len(clauses):
            trial = clauses[:i] + clauses[i + chunk:]
            if judge.kind(var_count, trial) == target:
                clauses, changed = trial, True
            else:
                i += chunk
        if not changed:
            chunk //= 2
    return clauses


def drop_literals(judge, target, var_count, clauses):
    for ci in range(len(clauses)):
        li = 0
        while li < len(clauses[ci]):
            trial = [list(c) for c in clauses]
            del trial[ci][li]
            if judge.kind(var_count, trial) == target:
                clauses = trial
            else:
                li += 1
    return clauses


def renumber(judge, target, var_count, clauses):
    names = {}
    for c in clauses:
        for lit in c:
            names.setdefault(abs(lit), len(names) + 1)
    trial = [[names[abs(l)] * (1 if l > 0 else -1) for l in c] for c in clauses]
    if judge.kind(len(names), trial) == target:
        return len(names), trial
    return var_count, clauses


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("brelmox")
    parser.add_argument("formula")
    parser.add_argument("restart", nargs="*", help="restart arguments, as given to brelmox")
    parser.add_argument("-o", "--out", help="where to write the result (default: stdout)")
    parser.add_argument("--minisat", default="minisat")
    parser.add_argument("--timeout", type=float, default=20.0, help="seconds per brelmox run")
    options = parser.parse_args()

    judge = Judge(options.brelmox, options.minisat, options.restart, options.timeout)
    var_count, clauses = read_dimacs(options.formula)
    target = judge.kind(var_count, clauses)
    if target is None:
        sys.exit("brelmox does not fail on %s" % options.formula)
    print("failure: %s; %d variables, %d clauses" % (target, var_count, len(clauses)),
          file=sys.stderr)
    while True:
        before = (var_count, clauses)
        clauses = drop_clauses(judge, target, var_count, clauses)
        clauses = drop_literals(judge, target, var_count, clauses)
        var_count, clauses = renumber(judge, target, var_count, clauses)
        if (var_count, clauses) == before:
            break
    print("shrunk to %d variables, %d clauses after %d runs" % (var_count, len(clauses), judge.runs),
          file=sys.stderr)
    text = dimacs(var_count, clauses)
    if options.out:
        with open(options.out, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
