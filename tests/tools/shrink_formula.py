#!/usr/bin/env python3
"""Shrinks a failing input to a small one that still fails (delta debugging).

    shrink_formula.py INPUT [-o OUT] [--timeout S] -- COMMAND [ARG...]
    shrink_formula.py INPUT [-o OUT] --crash PROGRAM [ARG...]
    shrink_formula.py INPUT [-o OUT] --hang SECONDS PROGRAM [ARG...]
    shrink_formula.py INPUT [-o OUT] --differential BRELMOX [OPTIONS] [RESTART-ARGS...]

The failure is a predicate on a candidate file, given last on the command
line (everything after --, --crash, --hang or --differential belongs to it):

    -- COMMAND      COMMAND exits with status 0 ("still fails").  An argument
                    {} stands for the candidate's path; without one the path
                    is appended.
    --crash         PROGRAM, run on the candidate, is killed by a signal or
                    reports a failure: an AddressSanitizer, LeakSanitizer or
                    UndefinedBehaviorSanitizer error, a libFuzzer crash, or a
                    failed check of a fuzz target (tests/fuzz).
    --hang          PROGRAM does not finish within SECONDS.
    --differential  BRELMOX and minisat both answer (exit code 10 or 20) and
                    the answers differ.  Restart arguments go to BRELMOX.

Passes, each repeated until nothing changes:

 1. Text (only while the input is not plain DIMACS, e.g. a fuzzer's crash
    input whose failure depends on its bytes): drop runs of lines, then runs
    of bytes, halving the run length down to one.
 2. Once the input reads as plain DIMACS and the same file rewritten cleanly
    ("p cnf V C", one clause per line) still fails: drop clauses (halves,
    quarters, ... down to single clauses), then literals, then renumber the
    variables 1..n in order of first occurrence and lower the declared
    variable count.

The result goes to OUT (default: standard output); progress to standard
error.  Candidates are written into a temporary folder, removed at the end.
"""

import argparse
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

# What sanitizers, libFuzzer and the fuzz targets' own checks print on failure.
CRASH_REPORT = re.compile(
    rb"ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer|ERROR: libFuzzer|fuzz check failed")


class Predicate:
    """Runs the failure test on candidates, with a cache by content."""

    def __init__(self, options):
        self.options = options
        self.dir = tempfile.mkdtemp(prefix="shrink-formula-")
        self.cache = {}
        self.runs = 0

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def fails(self, data):
        key = hashlib.sha1(data).digest()
        if key not in self.cache:
            self.runs += 1
            path = os.path.join(self.dir, "candidate.cnf")
            with open(path, "wb") as f:
                f.write(data)
            self.cache[key] = self._test(path)
        return self.cache[key]

    def _run(self, command, timeout):
        try:
            return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=timeout, start_new_session=True)
        except subprocess.TimeoutExpired:
            return None

    def _test(self, path):
        o = self.options
        if o.crash:
            done = self._run(o.crash + [path], o.timeout)
            if done is None:
                return False
            return done.returncode < 0 or bool(CRASH_REPORT.search(done.stderr))
        if o.hang:
            seconds, program = float(o.hang[0]), o.hang[1:]
            return self._run(program + [path], seconds) is None
        if o.differential:
            brelmox, args = o.differential[0], o.differential[1:]
            # Options ("--search=modern") stand before the file, restart
            # words after it.
            options = [a for a in args if a.startswith("--")]
            words = [a for a in args if not a.startswith("--")]
            mine = self._run([brelmox] + options + [path] + words, o.timeout)
            if mine is None or mine.returncode not in (10, 20):
                return False
            ref = self._run(["minisat", "-verb=0", path], o.timeout)
            return ref is not None and ref.returncode in (10, 20) and ref.returncode != mine.returncode
        command = [path if arg == "{}" else arg for arg in o.command]
        if "{}" not in o.command:
            command.append(path)
        done = self._run(command, o.timeout)
        return done is not None and done.returncode == 0


# ---- Plain DIMACS

def parse_dimacs(data):
    """(declared variables, clauses) when `data` is plain DIMACS: comment
    lines, one header "p cnf V C", then integers ending each clause with 0
    and nothing else.  None otherwise."""
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        return None
    if "\0" in text:
        return None
    var_count, clauses, current, header = None, [], [], False
    for line in text.splitlines():
        words = line.split()
        if not words or words[0] == "c" or line.startswith("c"):
            continue
        if words[0] == "p":
            if header or len(words) != 4 or words[1] != "cnf":
                return None
            try:
                var_count, _ = int(words[2]), int(words[3])
            except ValueError:
                return None
            header = True
            continue
        if not header:
            return None
        for word in words:
            if not re.fullmatch(r"-?\d+", word):
                return None
            lit = int(word)
            if lit == 0:
                clauses.append(current)
                current = []
            else:
                current.append(lit)
    if not header or current or var_count is None or var_count < 0:
        return None
    return var_count, clauses


def dimacs(var_count, clauses):
    lines = ["p cnf %d %d" % (var_count, len(clauses))]
    lines += [" ".join(str(lit) for lit in clause + [0]) for clause in clauses]
    return ("\n".join(lines) + "\n").encode()


# ---- Passes

def drop_runs(fails, items, join):
    """Removes runs of items (halving the run length) while `fails` holds."""
    chunk = max(1, len(items) // 2)
    while True:
        i, changed = 0, False
        while i < len(items):
            trial = items[:i] + items[i + chunk:]
            if trial != items and fails(join(trial)):
                items, changed = trial, True
            else:
                i += chunk
        if chunk == 1 and not changed:
            return items
        if not changed:
            chunk = max(1, chunk // 2)


def shrink_text(predicate, data, log):
    while True:
        before = data
        lines = data.splitlines(keepends=True)
        data = b"".join(drop_runs(predicate.fails, lines, b"".join))
        log("text: %d lines, %d bytes" % (len(data.splitlines()), len(data)))
        if parse_dimacs(data) is not None:
            return data
        data = bytes(drop_runs(predicate.fails, list(data), bytes))
        log("text: %d bytes" % len(data))
        if data == before or parse_dimacs(data) is not None:
            return data


def shrink_clauses(predicate, var_count, clauses, log):
    def fails(v, cs):
        return predicate.fails(dimacs(v, cs))

    while True:
        before = (var_count, clauses)
        clauses = drop_runs(lambda cs: fails(var_count, cs), clauses, lambda cs: cs)
        log("clauses: %d left" % len(clauses))
        for ci in range(len(clauses)):
            li = 0
            while li < len(clauses[ci]):
                trial = [list(c) for c in clauses]
                del trial[ci][li]
                if fails(var_count, trial):
                    clauses = trial
                else:
                    li += 1
        log("literals: %d left" % sum(len(c) for c in clauses))
        names = {}
        for clause in clauses:
            for lit in clause:
                names.setdefault(abs(lit), len(names) + 1)
        renamed = [[names[abs(l)] * (1 if l > 0 else -1) for l in c] for c in clauses]
        if fails(len(names), renamed):
            var_count, clauses = len(names), renamed
        else:
            used = max([abs(l) for c in clauses for l in c], default=0)
            if used < var_count and fails(used, clauses):
                var_count = used
        log("variables: %d declared" % var_count)
        if (var_count, clauses) == before:
            return var_count, clauses


def main():
    argv = sys.argv[1:]
    command = []
    if "--" in argv:
        at = argv.index("--")
        argv, command = argv[:at], argv[at + 1:]
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n", 1)[1])
    parser.add_argument("input")
    parser.add_argument("-o", "--out", help="where to write the result (default: stdout)")
    parser.add_argument("--timeout", type=float, default=60.0,
                        help="seconds allowed for one run of the test (default 60)")
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--crash", nargs=argparse.REMAINDER, metavar="PROGRAM")
    group.add_argument("--hang", nargs=argparse.REMAINDER, metavar="SECONDS PROGRAM")
    group.add_argument("--differential", nargs=argparse.REMAINDER, metavar="BRELMOX")
    options = parser.parse_args(argv)
    options.command = command
    if not (command or options.crash or options.hang or options.differential):
        parser.error("give a failure test: -- COMMAND, --crash, --hang or --differential")
    if options.differential and shutil.which("minisat") is None:
        parser.error("--differential needs minisat on PATH")

    def log(message):
        print(message, file=sys.stderr)

    with open(options.input, "rb") as f:
        data = f.read()
    predicate = Predicate(options)
    try:
        if not predicate.fails(data):
            sys.exit("the input does not fail the test: %s" % options.input)
        log("input: %d bytes" % len(data))
        parsed = parse_dimacs(data)
        if parsed is None or not predicate.fails(dimacs(*parsed)):
            data = shrink_text(predicate, data, log)
            parsed = parse_dimacs(data)
        if parsed is not None and predicate.fails(dimacs(*parsed)):
            var_count, clauses = shrink_clauses(predicate, parsed[0], parsed[1], log)
            data = dimacs(var_count, clauses)
            log("result: %d variables, %d clauses after %d runs" %
                (var_count, len(clauses), predicate.runs))
        else:
            log("result: %d bytes (not plain DIMACS) after %d runs" % (len(data), predicate.runs))
    finally:
        predicate.close()
    if options.out:
        with open(options.out, "wb") as f:
            f.write(data)
    else:
        sys.stdout.buffer.write(data)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    main()
