#!/usr/bin/env python3
"""Benchmark runner: Brelmox against the peers minisat and cadical.

Runs every selected solver on every instance of one or more folders, with a
time limit, and records per run the CPU time (user + system, from the child's
rusage), the wall time, the peak resident memory (ru_maxrss), the answer and,
for brelmox, its statistics line. Every answer is checked against the folder's
manifest.tsv and against the other solvers' answers.

Instances run in parallel on a pool of --jobs workers (one per core by
default). A worker takes one instance and runs the solvers on it back to back,
one solver process at a time, so at most --jobs solver processes run at once
and all solvers of an instance see the same machine load: the ratios between
them hold on a noisy machine. (The workers are threads of this script; each
only starts a process and waits for it.)

Outputs (in --out): results.tsv, summary.md, cactus.png (or .svg), run.json,
logs/. See bench/README.md.

Python 3 standard library only. The plot needs gnuplot (Debian: gnuplot-nox).
"""

import argparse
import concurrent.futures
import csv
import datetime
import json
import math
import os
import re
import resource
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(BENCH_DIR)
DEFAULT_BRELMOX = os.path.join(REPO_DIR, "build", "release", "brelmox")
DEFAULT_FOLDER = os.path.join(os.path.dirname(REPO_DIR), "shared", "bench", "quick")
CACTUS_GP = os.path.join(BENCH_DIR, "cactus.gp")

KNOWN_SOLVERS = ("brelmox", "minisat", "cadical")
# The two builds of an A/B run (--ab A_EXE B_EXE): A is the reference.
AB_NAMES = ("A", "B")
DEFINITE = ("SAT", "UNSAT")

# Times below this are treated as this when taking ratios per instance, so that
# process start-up noise on trivial instances does not dominate a mean ratio.
RATIO_FLOOR_S = 0.01

STATS_RE = re.compile(rb"^c (\d+) decisions, (\d+) conflicts, (\d+) restarts\s*$", re.M)

RESULT_COLUMNS = [
    "instance", "family", "status", "solver", "result", "solved", "cpu_s",
    "wall_s", "user_s", "sys_s", "maxrss_kb", "exit", "signal", "decisions",
    "conflicts", "restarts", "check", "input", "note",
]


# --------------------------------------------------------------------------
# Instances


class Instance:
    def __init__(self, name, path, family, status, ref_time, notes):
        self.name = name          # folder name + path inside the folder
        self.path = path          # absolute path of the original file
        self.family = family
        self.status = status      # SAT, UNSAT or UNKNOWN (from the manifest)
        self.ref_time = ref_time  # minisat seconds from the manifest (for ordering)
        self.notes = notes        # formatting notes of the folder, or ""


def _read_tsv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def _read_format_notes(folder):
    """Maps absolute file path -> note, from FORMAT_NOTES.tsv in the folder or
    its parent (its paths are relative to the folder that holds it)."""
    notes = {}
    for base in (folder, os.path.dirname(folder)):
        path = os.path.join(base, "FORMAT_NOTES.tsv")
        if os.path.isfile(path):
            for row in _read_tsv(path):
                if row.get("file"):
                    key = os.path.realpath(os.path.join(base, row["file"]))
                    notes[key] = row.get("notes", "") or ""
    return notes


def _parse_seconds(text):
    text = (text or "").strip()
    if text.startswith(">"):
        return math.inf
    try:
        return float(text)
    except ValueError:
        return None


def load_instances(folders, name_filter):
    instances = []
    seen = set()
    for folder in folders:
        folder = os.path.abspath(folder)
        if not os.path.isdir(folder):
            sys.exit(f"error: instance folder not found: {folder}")
        notes = _read_format_notes(folder)
        label = os.path.basename(folder.rstrip("/")) or folder
        manifest = os.path.join(folder, "manifest.tsv")
        if os.path.isfile(manifest):
            rows = _read_tsv(manifest)
        else:
            print(f"warning: {folder} has no manifest.tsv: answers are checked "
                  "only against each other", file=sys.stderr)
            rows = []
            for root, _dirs, files in os.walk(folder):
                for fn in files:
                    if fn.endswith(".cnf"):
                        rel = os.path.relpath(os.path.join(root, fn), folder)
                        rows.append({"file": rel, "family": os.path.dirname(rel) or "-"})
            rows.sort(key=lambda r: r["file"])
        for row in rows:
            rel = row["file"]
            path = os.path.join(folder, rel)
            name = f"{label}/{rel}"
            if name in seen:
                name = path
            if name_filter and not name_filter.search(name):
                continue
            if not os.path.isfile(path):
                print(f"warning: listed in the manifest but missing: {path}", file=sys.stderr)
                continue
            seen.add(name)
            status = (row.get("status") or "UNKNOWN").strip().upper()
            if status not in DEFINITE:
                status = "UNKNOWN"
            instances.append(Instance(
                name, path, row.get("family") or "-", status,
                _parse_seconds(row.get("minisat_s")),
                notes.get(os.path.realpath(path), "")))
    return instances


# --------------------------------------------------------------------------
# Peer input copies


def peer_input(instance, tmpdir):
    """Returns (path, how) of the file the peers should read.

    minisat and cadical reject a line beginning with "%" (an end marker some
    old instances carry), so they get a copy cut at that line. A final lone
    "0" line beyond the header's clause count (an empty clause if read) is also
    dropped from their copy. brelmox always reads the original file."""
    with open(instance.path, "rb") as f:
        data = f.read()
    how = []
    cut = None
    if data.startswith(b"%"):
        cut = 0
    else:
        pos = data.find(b"\n%")
        if pos >= 0:
            cut = pos + 1
    if cut is not None:
        data = data[:cut]
        how.append("cut-at-%")
    stripped = data.rstrip()
    last_nl = stripped.rfind(b"\n")
    if stripped[last_nl + 1:].strip() == b"0":
        declared, zeros = _count_clauses(stripped[:last_nl + 1])
        if declared is not None and zeros == declared:
            data = stripped[:last_nl + 1]
            how.append("drop-extra-0")
    if not how:
        return instance.path, "orig"
    safe = re.sub(r"[^A-Za-z0-9_.-]", "_", instance.name)
    path = os.path.join(tmpdir, safe)
    with open(path, "wb") as f:
        f.write(data)
    return path, "+".join(how)


def _count_clauses(data):
    """(declared clause count, number of clause-ending zeros) of DIMACS text."""
    declared = None
    zeros = 0
    for line in data.split(b"\n"):
        s = line.strip()
        if not s or s.startswith(b"c"):
            continue
        if s.startswith(b"p"):
            parts = s.split()
            if len(parts) >= 4:
                try:
                    declared = int(parts[3])
                except ValueError:
                    return None, 0
            continue
        zeros += s.split().count(b"0")
    return declared, zeros


# --------------------------------------------------------------------------
# Solvers


class Solver:
    def __init__(self, name, argv, reads_original, has_stats):
        self.name = name
        self.argv = argv                      # command without the file
        self.reads_original = reads_original  # False: gets the peer copy
        self.has_stats = has_stats

    def command(self, path):
        return self.argv + [path]


def build_solvers(args):
    if args.ab:
        solvers = []
        for name, exe in zip(AB_NAMES, args.ab):
            exe = os.path.abspath(exe)
            if not (os.path.isfile(exe) and os.access(exe, os.X_OK)):
                sys.exit(f"error: --ab: brelmox binary not found at {exe}")
            solvers.append(_BrelmoxSolver(exe, shlex.split(args.brelmox_args), name))
        return solvers
    names = [s.strip() for s in args.solvers.split(",") if s.strip()]
    for n in names:
        if n not in KNOWN_SOLVERS:
            sys.exit(f"error: unknown solver '{n}' (known: {', '.join(KNOWN_SOLVERS)})")
    if len(set(names)) != len(names):
        sys.exit("error: a solver is listed twice in --solvers")
    solvers = []
    for n in names:
        if n == "brelmox":
            exe = os.path.abspath(args.brelmox)
            if not (os.path.isfile(exe) and os.access(exe, os.X_OK)):
                sys.exit(
                    f"error: brelmox binary not found at {exe}\n"
                    "  build it:  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release"
                    " && cmake --build build/release --target brelmox -j\"$(nproc)\"\n"
                    "  or pass --brelmox PATH, or leave it out: --solvers minisat,cadical")
            # brelmox FILE [unit [factor]]: the file comes first.
            solvers.append(_BrelmoxSolver(exe, shlex.split(args.brelmox_args)))
        elif n == "minisat":
            solvers.append(Solver(n, [_which(args.minisat, n), "-verb=0"], False, False))
        elif n == "cadical":
            # -f: accept a header whose clause count does not match the file.
            solvers.append(Solver(n, [_which(args.cadical, n), "-q", "-n", "-f"], False, False))
    solvers += config_solvers(args, names)
    return solvers


def parse_config(text):
    """NAME=ARGS of --config: the run's name and the brelmox words. The file
    goes where the word FILE stands, else after all the words (which are then
    options)."""
    name, sep, words = text.partition("=")
    name = name.strip()
    if not sep or not re.fullmatch(r"[A-Za-z0-9_.+-]+", name):
        sys.exit(f"error: --config '{text}': expected NAME=ARGS with a name of letters, "
                 "digits and _.+-")
    words = shlex.split(words)
    if "FILE" in words:
        k = words.index("FILE")
        return name, words[:k], words[k + 1:]
    return name, words, []


def config_solvers(args, names):
    """One brelmox configuration per --config, beside the --solvers list."""
    solvers = []
    taken = set(names)
    for text in args.config or []:
        name, before, after = parse_config(text)
        if name in taken or name in KNOWN_SOLVERS:
            sys.exit(f"error: --config: the name '{name}' is taken")
        taken.add(name)
        exe = os.path.abspath(args.brelmox)
        if not (os.path.isfile(exe) and os.access(exe, os.X_OK)):
            sys.exit(f"error: brelmox binary not found at {exe} (for --config {name})")
        solvers.append(_BrelmoxSolver(exe, after, name, before))
    return solvers


class _BrelmoxSolver(Solver):
    def __init__(self, exe, extra, name="brelmox", options=()):
        super().__init__(name, [exe], True, True)
        self.extra = extra             # words after the file
        self.options = list(options)   # words before it

    def command(self, path):
        return [self.argv[0]] + self.options + [path] + self.extra


def _which(cmd, name):
    found = shutil.which(cmd)
    if not found:
        sys.exit(f"error: {name} not found ('{cmd}'); install it with "
                 f"'apt-get install {name}' or leave it out of --solvers")
    return found


# --------------------------------------------------------------------------
# One run


# Shell line that sets the limits, reports its own pid and becomes the solver.
# The solver is not forked from the runner, because Linux counts the parent's
# resident size at the fork into the child's ru_maxrss: forked straight from
# Python, every run would read as at least the runner's own ~15 MB. setsid
# forks the shell and exits at once; the runner, a child sub-reaper, inherits
# the solver and reaps it with wait4, so CPU time and peak memory are the
# solver's own.
SPAWN_SH = 'ulimit -t "$1" || exit 125; [ "$2" = 0 ] || ulimit -v "$2" || exit 125; ' \
           'shift 2; echo $$ >&2; exec "$@" 2>&1'

PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Makes this process the reaper of its orphaned descendants (Linux)."""
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    except (OSError, AttributeError):
        return False


class Runner:
    """Starts solver processes, each in its own process group, and kills them
    all on an interrupt."""

    def __init__(self, timeout, mem_limit_mb, log_dir, via_shell):
        self.timeout = timeout
        self.mem_limit_mb = mem_limit_mb
        self.log_dir = log_dir
        self.via_shell = via_shell
        # A CPU limit a little above the time limit backs up the wall-clock
        # kill; the optional address-space limit keeps a runaway solver from
        # taking the machine's memory.
        self.cpu_limit = int(math.ceil(timeout)) + 1
        self.stop = threading.Event()
        self._lock = threading.Lock()
        self._live = set()

    def kill_all(self):
        self.stop.set()
        with self._lock:
            for pgid in list(self._live):
                _killpg(pgid)

    def _spawn(self, argv, out):
        """Starts argv with output to out; returns (pid, process group id)."""
        if self.via_shell:
            kb = int(self.mem_limit_mb) * 1024 if self.mem_limit_mb else 0
            # setsid -f forks the shell and exits without waiting for it, so
            # the solver (the shell after its exec) is never reaped by anyone
            # but this runner, however soon it ends.
            sh = subprocess.Popen(
                ["setsid", "-f", "/bin/sh", "-c", SPAWN_SH, "sh", str(self.cpu_limit), str(kb)]
                + argv,
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE)
            text = sh.stderr.read()
            sh.stderr.close()
            code = sh.wait()
            try:
                pid = int(text.split()[-1])
            except (ValueError, IndexError):
                raise RuntimeError(f"could not start {argv[0]} (shell exit {code}): "
                                   + text.decode("utf-8", "replace").strip())
            return pid, pid
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)
        try:
            resource.prlimit(proc.pid, resource.RLIMIT_CPU, (self.cpu_limit, self.cpu_limit + 1))
            if self.mem_limit_mb:
                b = int(self.mem_limit_mb) * 1024 * 1024
                resource.prlimit(proc.pid, resource.RLIMIT_AS, (b, b))
        except OSError:
            pass
        proc.returncode = 0  # reaped below with wait4, not by Popen
        return proc.pid, proc.pid

    def run(self, solver, instance, path):
        """Runs one solver on one file; returns a dict of the run's fields."""
        log_path = os.path.join(self.log_dir, solver.name,
                                re.sub(r"[^A-Za-z0-9_.-]", "_", instance.name) + ".log")
        os.makedirs(os.path.dirname(log_path), exist_ok=True)
        argv = solver.command(path)
        with tempfile.TemporaryFile() as out:
            timed_out = threading.Event()
            done = threading.Event()
            with self._lock:
                if self.stop.is_set():
                    raise RuntimeError("interrupted")
                t0 = time.monotonic()
                pid, pgid = self._spawn(argv, out)
                self._live.add(pgid)

            def kill_late():
                with self._lock:
                    if not done.is_set():
                        _killpg(pgid)

            # At the limit a solver is asked to stop (brelmox then prints its
            # statistics) and killed if it is still there after a grace period.
            def on_timeout():
                with self._lock:
                    if not done.is_set():
                        timed_out.set()
                        _killpg(pgid, signal.SIGTERM)
                        grace = threading.Timer(STOP_GRACE_S, kill_late)
                        grace.daemon = True
                        grace.start()

            timer = threading.Timer(self.timeout - (time.monotonic() - t0), on_timeout)
            timer.daemon = True
            timer.start()
            # Wait for the exit without reaping, so the process group stays
            # ours until the timer is disarmed; then clear leftovers and reap.
            os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
            wall = time.monotonic() - t0
            with self._lock:
                done.set()
                _killpg(pgid)
                self._live.discard(pgid)
            timer.cancel()
            _, status, ru = os.wait4(pid, 0)
            out.seek(0)
            output = out.read()
        with open(log_path, "wb") as f:
            f.write(("$ " + " ".join(shlex.quote(a) for a in argv) + "\n").encode())
            f.write(output)

        user, system = ru.ru_utime, ru.ru_stime
        cpu = user + system
        exit_code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else ""
        sig = os.WTERMSIG(status) if os.WIFSIGNALED(status) else ""
        result, note = classify(output, exit_code, sig, timed_out.is_set(),
                                cpu, self.timeout, self.stop.is_set())
        row = {
            "result": result, "cpu_s": cpu, "wall_s": wall, "user_s": user,
            "sys_s": system, "maxrss_kb": ru.ru_maxrss, "exit": exit_code,
            "signal": sig, "decisions": "", "conflicts": "", "restarts": "",
            "note": note,
        }
        if solver.has_stats:
            m = None
            for m in STATS_RE.finditer(output):
                pass
            if m:
                row["decisions"], row["conflicts"], row["restarts"] = (int(g) for g in m.groups())
            elif result in DEFINITE:
                row["note"] = _join(row["note"], "no statistics line")
        return row


STOP_GRACE_S = 2.0


def _killpg(pid, sig=signal.SIGKILL):
    try:
        os.killpg(pid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def _join(a, b):
    return f"{a}; {b}" if a else b


def classify(output, exit_code, sig, timed_out, cpu, timeout, interrupted):
    """Result of a run: SAT, UNSAT, UNKNOWN (no answer), TIMEOUT or ERROR."""
    said = None
    for line in output.splitlines():
        s = line.strip()
        if s.startswith(b"s "):
            s = s[2:].strip()
        if s == b"SATISFIABLE":
            said = "SAT"
        elif s == b"UNSATISFIABLE":
            said = "UNSAT"
    if interrupted and (sig or timed_out):
        return "ERROR", "interrupted"
    if timed_out or sig in (signal.SIGXCPU,) or (sig and cpu >= timeout):
        return "TIMEOUT", ""
    if sig:
        return "ERROR", f"killed by signal {sig} ({signal.Signals(sig).name})"
    expected = {"SAT": 10, "UNSAT": 20}
    if said:
        if exit_code != expected[said]:
            return "ERROR", f"says {said} but exit code {exit_code}"
        if cpu > timeout:
            return "TIMEOUT", f"answered {said} after the time limit"
        return said, ""
    if exit_code in (10, 20):
        return "ERROR", f"exit code {exit_code} without a status line"
    if exit_code == 0:
        return "UNKNOWN", ""
    tail = output.strip().splitlines()[-1:] if output.strip() else [b""]
    return "ERROR", f"exit code {exit_code}: " + tail[0].decode("utf-8", "replace")[:120]


def run_instance(runner, solvers, instance, index, tmpdir, repeat=1, repeat_below=0.0):
    """All solvers on one instance, back to back; the order rotates with the
    instance index so that no solver always goes first.  With repeat > 1, an
    instance that every solver answered in under repeat_below CPU seconds is
    run repeat times in all, the order rotating each round, and each solver
    keeps its least CPU time (short runs are the noisiest)."""
    peer_path, how = None, "orig"
    if any(not s.reads_original for s in solvers):
        peer_path, how = peer_input(instance, tmpdir)
    else:
        with open(instance.path, "rb") as f:  # bring the file into the page cache
            f.read()
    rows = {}
    for round_ in range(max(repeat, 1)):
        if round_ > 0 and not all(r["cpu_s"] < repeat_below and r["result"] in ("SAT", "UNSAT")
                                  for r in rows.values()):
            break
        k = (index + round_) % len(solvers)
        for solver in solvers[k:] + solvers[:k]:
            if runner.stop.is_set():
                break
            path = instance.path if solver.reads_original else peer_path
            row = runner.run(solver, instance, path)
            row["input"] = "orig" if solver.reads_original else how
            kept = rows.get(solver.name)
            if kept is None or (row["result"] == kept["result"] and row["cpu_s"] < kept["cpu_s"]):
                rows[solver.name] = row
        if len(rows) < len(solvers):
            break
    if peer_path and peer_path != instance.path:
        try:
            os.unlink(peer_path)
        except OSError:
            pass
    return rows


# --------------------------------------------------------------------------
# Checking


def check_instance(instance, rows):
    """Sets each row's 'check' field; returns the disagreements found, as texts.

    check is "ok" (agrees with the manifest and every other answer), "WRONG"
    (contradicts the manifest: such a run does not count as solved),
    "MISMATCH" (the manifest has no answer and the solvers disagree),
    "unchecked" (nothing to compare with) or "-" (no answer)."""
    answers = {n: r["result"] for n, r in rows.items() if r["result"] in DEFINITE}
    problems = []
    if instance.status in DEFINITE:
        for n, a in sorted(answers.items()):
            if a != instance.status:
                problems.append(f"{n} says {a}, manifest says {instance.status}")
    if len(set(answers.values())) > 1:
        problems.append("solvers disagree: "
                        + ", ".join(f"{n} {a}" for n, a in sorted(answers.items())))
    problems += compare_ab_statistics(rows)
    for n, r in rows.items():
        a = r["result"]
        others = [b for m, b in answers.items() if m != n]
        if a not in DEFINITE:
            r["check"] = "-"
        elif instance.status in DEFINITE and a != instance.status:
            r["check"] = "WRONG"
        elif not others and instance.status not in DEFINITE:
            r["check"] = "unchecked"
        elif all(b == a for b in others):
            r["check"] = "ok"
        else:
            r["check"] = "MISMATCH"
        r["solved"] = int(a in DEFINITE and r["check"] != "WRONG")
    return problems


def _statistics(row):
    return tuple(str(row.get(c, "")) for c in ("decisions", "conflicts", "restarts"))


def compare_ab_statistics(rows):
    """The two builds of an A/B run must do the same search: when both answered,
    their statistics lines (decisions, conflicts, restarts: the line's only
    variable parts) must be the same. A timed-out run stops at a moment set by
    the clock, so it is not compared (the summary lists it)."""
    a, b = (rows.get(n) for n in AB_NAMES)
    if a is None or b is None or a["result"] not in DEFINITE or b["result"] not in DEFINITE:
        return []
    if _statistics(a) == _statistics(b):
        return []
    return ["statistics differ: A '{} decisions, {} conflicts, {} restarts', "
            "B '{} decisions, {} conflicts, {} restarts'".format(*_statistics(a), *_statistics(b))]


# --------------------------------------------------------------------------
# Results file


def _fmt(v):
    if isinstance(v, float):
        return f"{v:.4f}"
    return str(v)


def write_results(path, instances, all_rows, solvers):
    with open(path, "w", newline="") as f:
        w = csv.writer(f, delimiter="\t", lineterminator="\n")
        w.writerow(RESULT_COLUMNS)
        for inst in instances:
            rows = all_rows.get(inst.name)
            if rows is None:
                continue
            for s in solvers:
                r = rows.get(s.name)
                if r is None:
                    continue
                full = dict(r, instance=inst.name, family=inst.family, status=inst.status,
                            solver=s.name)
                w.writerow([_fmt(full.get(c, "")) for c in RESULT_COLUMNS])


def read_results(path):
    rows = _read_tsv(path)
    for r in rows:
        for c in ("cpu_s", "wall_s", "user_s", "sys_s"):
            r[c] = float(r[c])
        r["maxrss_kb"] = int(r["maxrss_kb"])
        r["solved"] = int(r["solved"])
    return rows


# --------------------------------------------------------------------------
# Summary


def _ratio(a, b):
    if b is None or a is None:
        return "-"
    if b == 0:
        return "-"
    return f"{a / b:.2f}"


def _geomean(xs):
    return math.exp(sum(math.log(x) for x in xs) / len(xs)) if xs else None


def summarize(rows, meta, problems):
    timeout = meta["timeout"]
    solvers = meta["solvers"]
    base = meta["baseline"]
    by = {s: {} for s in solvers}
    for r in rows:
        by.setdefault(r["solver"], {})[r["instance"]] = r
    instances = sorted({r["instance"] for r in rows})
    # Instances every solver ran on (an interrupted run may have gaps).
    complete = [i for i in instances if all(i in by[s] for s in solvers)]
    common = [i for i in complete if all(by[s][i]["solved"] for s in solvers)]

    stats = {}
    for s in solvers:
        runs = [by[s][i] for i in complete]
        solved = [r for r in runs if r["solved"]]
        stats[s] = {
            "n": len(runs),
            "solved": len(solved),
            "sat": sum(r["result"] == "SAT" for r in solved),
            "unsat": sum(r["result"] == "UNSAT" for r in solved),
            "cpu": sum(r["cpu_s"] for r in runs),
            "cpu_common": sum(by[s][i]["cpu_s"] for i in common),
            "wall": sum(r["wall_s"] for r in runs),
            "par2": sum(r["cpu_s"] if r["solved"] else 2 * timeout for r in runs),
            "rss_max": max((r["maxrss_kb"] for r in runs), default=0) / 1024,
            "rss_sum": sum(r["maxrss_kb"] for r in runs) / 1024,
            "timeouts": sum(r["result"] == "TIMEOUT" for r in runs),
            "unknown": sum(r["result"] == "UNKNOWN" for r in runs),
            "errors": sum(r["result"] == "ERROR" for r in runs),
            "wrong": sum(r["check"] == "WRONG" for r in runs),
        }
    for s in solvers:
        if s == base or base not in by:
            stats[s]["geo"] = None
            continue
        rs = [max(by[s][i]["cpu_s"], RATIO_FLOOR_S) / max(by[base][i]["cpu_s"], RATIO_FLOOR_S)
              for i in complete if by[s][i]["solved"] and by[base][i]["solved"]]
        stats[s]["geo"] = _geomean(rs)
        stats[s]["geo_n"] = len(rs)
    b = stats.get(base)

    L = []
    L.append("# Benchmark summary")
    L.append("")
    L.append(f"- started {meta['started']}, host {meta['host']} ({meta['cores']} cores), "
             f"{meta['jobs']} jobs, load average at start {meta['load_start']}, "
             f"at end {meta.get('load_end', '-')}")
    L.append(f"- folders: {', '.join(meta['folders'])}"
             + (f" (filter `{meta['filter']}`)" if meta.get("filter") else ""))
    L.append(f"- time limit {timeout:g} s per run"
             + (f", memory limit {meta['mem_limit_mb']} MB" if meta.get("mem_limit_mb") else ""))
    if meta.get("repeat", 1) > 1:
        L.append(f"- instances that every solver answered in under {meta['repeat_below']:g} s of "
                 f"CPU: best of {meta['repeat']} runs per solver")
    for s in solvers:
        L.append(f"- {s}: `{meta['commands'][s]}`")
    if meta.get("spawn") == "direct":
        L.append(f"- solvers were started directly (--spawn direct): peak RSS figures "
                 f"include the runner's own resident size as a floor")
    if meta.get("brelmox_build"):
        L.append(f"- brelmox build: {meta['brelmox_build']}")
    if meta.get("interrupted"):
        L.append("- **interrupted**: only the instances finished before the interrupt are counted")
    L.append(f"- instances: {len(complete)}; solved by every solver: {len(common)}")
    L.append("")
    L.append(f"Ratios are to {base} (×{base}); below 1 is better for time, PAR-2 "
             "and memory, above 1 better for solved.")
    L.append("")
    hdr = ["solver", "solved", f"×{base}", "SAT", "UNSAT", "wrong", "timeout", "unknown", "error",
           "CPU s", f"×{base}", "CPU s (common)", f"×{base}", "PAR-2 s", f"×{base}",
           "geomean CPU ×" + base, "peak RSS max MB", f"×{base}", "peak RSS sum MB", f"×{base}"]
    L.append("| " + " | ".join(hdr) + " |")
    L.append("|" + "|".join("---" if i == 0 else "---:" for i in range(len(hdr))) + "|")
    for s in solvers:
        t = stats[s]
        geo = "-" if t["geo"] is None else f"{t['geo']:.2f} (n={t['geo_n']})"
        cells = [
            s, f"{t['solved']}/{t['n']}", _ratio(t["solved"], b and b["solved"]),
            t["sat"], t["unsat"], t["wrong"], t["timeouts"], t["unknown"], t["errors"],
            f"{t['cpu']:.2f}", _ratio(t["cpu"], b and b["cpu"]),
            f"{t['cpu_common']:.2f}", _ratio(t["cpu_common"], b and b["cpu_common"]),
            f"{t['par2']:.2f}", _ratio(t["par2"], b and b["par2"]),
            geo,
            f"{t['rss_max']:.1f}", _ratio(t["rss_max"], b and b["rss_max"]),
            f"{t['rss_sum']:.1f}", _ratio(t["rss_sum"], b and b["rss_sum"]),
        ]
        L.append("| " + " | ".join(str(c) for c in cells) + " |")
    L.append("")
    L.append("solved: right answers within the limit (wrong: answers that contradict "
             "the manifest, not counted as solved). "
             "CPU s: sum over all instances (unsolved runs at what they used). "
             "CPU s (common): sum over the instances every solver solved. "
             f"PAR-2: CPU time of solved runs plus 2 × {timeout:g} s for each unsolved one. "
             f"geomean CPU: geometric mean of per-instance CPU ratios over the instances "
             f"both solved, times floored at {RATIO_FLOOR_S} s.")
    L.append("")

    # Per family.
    fams = {}
    for i in complete:
        fams.setdefault(by[solvers[0]][i]["family"], []).append(i)
    L.append("## By family")
    L.append("")
    hdr = ["family", "n"] + [f"{s} solved / CPU s" for s in solvers]
    L.append("| " + " | ".join(hdr) + " |")
    L.append("|---|---:|" + "---:|" * len(solvers))
    for fam in sorted(fams):
        cells = [fam, len(fams[fam])]
        for s in solvers:
            rs = [by[s][i] for i in fams[fam]]
            cells.append(f"{sum(r['solved'] for r in rs)} / {sum(r['cpu_s'] for r in rs):.2f}")
        L.append("| " + " | ".join(str(c) for c in cells) + " |")
    L.append("")

    # Where each solver loses most against the baseline.
    others = [s for s in solvers if s != base and base in by]
    if others:
        L.append(f"## Largest CPU ratios to {base}")
        L.append("")
        for s in others:
            both = [(max(by[s][i]["cpu_s"], RATIO_FLOOR_S) / max(by[base][i]["cpu_s"], RATIO_FLOOR_S), i)
                    for i in complete if by[s][i]["solved"] and by[base][i]["solved"]]
            both.sort(reverse=True)
            top = ", ".join(f"{i} {r:.1f}× ({by[s][i]['cpu_s']:.2f} s vs {by[base][i]['cpu_s']:.2f} s)"
                            for r, i in both[:5])
            L.append(f"- {s}: {top or '-'}")
            lost = [i for i in complete if by[base][i]["solved"] and not by[s][i]["solved"]]
            if lost:
                more = f" and {len(lost) - 10} more" if len(lost) > 10 else ""
                L.append(f"  - solved by {base} but not by {s} ({len(lost)}): "
                         + ", ".join(lost[:10]) + more)
        L.append("")

    if meta.get("ab"):
        L += summarize_ab(by, complete, timeout)

    L.append("## Disagreements")
    L.append("")
    if problems:
        L.append(f"**{len(problems)} INSTANCE(S) WITH DISAGREEMENTS** (an answer against "
                 "the manifest or between solvers):")
        L.append("")
        for name, texts, notes in problems:
            L.append(f"- {name}: " + "; ".join(texts))
            if notes:
                L.append(f"  - format notes: {notes}")
    else:
        L.append("none: every answer matched the manifest and the other solvers.")
    L.append("")
    errs = [r for r in rows if r["result"] == "ERROR"]
    if errs:
        L.append("## Errors")
        L.append("")
        for r in errs:
            L.append(f"- {r['instance']}: {r['solver']}: {r['note']}")
        L.append("")
    return "\n".join(L)


def _ab_cpu(row, timeout):
    """CPU seconds of a run for the A/B ratios: a run that did not answer in
    time counts at the limit."""
    return timeout if row["result"] == "TIMEOUT" else min(row["cpu_s"], timeout)


# Peak memory of B may exceed A's by this factor or by this many MB, whichever
# is larger, before the A/B summary flags it.
AB_RSS_FACTOR = 1.1
AB_RSS_SLACK_MB = 8


def _rss_over(a, b):
    """True when B's peak RSS exceeds the allowance over A's (runs that did not
    both answer are not compared: they stopped at different points)."""
    if a["result"] not in DEFINITE or b["result"] not in DEFINITE:
        return False
    allowed = max(a["maxrss_kb"] * AB_RSS_FACTOR, a["maxrss_kb"] + AB_RSS_SLACK_MB * 1024)
    return b["maxrss_kb"] > allowed


def summarize_ab(by, complete, timeout):
    """The A/B section: per instance CPU of both builds and their ratio B/A,
    the geometric mean of the ratios (times floored at RATIO_FLOOR_S), the
    totals, per family, peak memory, and the timeouts."""
    A, B = AB_NAMES
    L = ["## A/B: B against A", ""]
    if A not in by or B not in by:
        return L + ["(no A/B rows)", ""]

    def ratio(i):
        return (max(_ab_cpu(by[B][i], timeout), RATIO_FLOOR_S)
                / max(_ab_cpu(by[A][i], timeout), RATIO_FLOOR_S))

    def line(label, names):
        ta = sum(_ab_cpu(by[A][i], timeout) for i in names)
        tb = sum(_ab_cpu(by[B][i], timeout) for i in names)
        geo = _geomean([ratio(i) for i in names])
        ma = max(by[A][i]["maxrss_kb"] for i in names) / 1024
        mb = max(by[B][i]["maxrss_kb"] for i in names) / 1024
        worst = max(by[B][i]["maxrss_kb"] / max(by[A][i]["maxrss_kb"], 1) for i in names)
        return (f"| {label} | {len(names)} | {ta:.2f} | {tb:.2f} | {_ratio(tb, ta)} | "
                f"{geo:.3f} | {ma:.1f} | {mb:.1f} | {worst:.2f} |")

    hdr = ("| set | n | A CPU s | B CPU s | total B/A | geomean B/A | A peak RSS max MB "
           "| B peak RSS max MB | largest RSS B/A |")
    L += [hdr, "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    if complete:
        L.append(line("all", complete))
    fams = {}
    for i in complete:
        fams.setdefault(by[A][i]["family"], []).append(i)
    for fam in sorted(fams):
        L.append(line(fam, fams[fam]))
    L.append("")
    L.append(f"Timeouts count at the limit ({timeout:g} s). Ratios below 1: B is faster.")
    over = [i for i in complete if _rss_over(by[A][i], by[B][i])]
    L.append(f"Peak RSS of B above max({AB_RSS_FACTOR:g} × A, A + {AB_RSS_SLACK_MB} MB) on "
             "instances both answered: " + (", ".join(over) if over else "none") + ".")
    L.append("")
    L.append("| instance | A CPU s | B CPU s | B/A | A RSS MB | B RSS MB | statistics |")
    L.append("|---|---:|---:|---:|---:|---:|---|")
    for i in sorted(complete, key=lambda i: -_ab_cpu(by[A][i], timeout)):
        a, b = by[A][i], by[B][i]
        if a["result"] not in DEFINITE or b["result"] not in DEFINITE:
            same = "not compared (" + "/".join(r["result"] for r in (a, b)) + ")"
        else:
            same = "same" if _statistics(a) == _statistics(b) else "**DIFFERENT**"
        L.append(f"| {i} | {_ab_cpu(a, timeout):.2f} | {_ab_cpu(b, timeout):.2f} | "
                 f"{ratio(i):.3f} | {a['maxrss_kb'] / 1024:.1f} | {b['maxrss_kb'] / 1024:.1f} "
                 f"| {same} |")
    L.append("")
    outs = [(n, i) for i in complete for n in AB_NAMES if by[n][i]["result"] == "TIMEOUT"]
    L.append("Timeouts: " + (", ".join(f"{n} {i}" for n, i in outs) if outs else "none") + ".")
    L.append("")
    return L


def collect_problems(rows, notes_by_instance):
    """Disagreements recomputed from result rows: (instance, texts, notes)."""
    grouped = {}
    for r in rows:
        grouped.setdefault(r["instance"], {})[r["solver"]] = r
    problems = []
    for name in sorted(grouped):
        rs = grouped[name]
        any_row = next(iter(rs.values()))
        inst = Instance(name, "", any_row["family"], any_row["status"], None, "")
        found = check_instance(inst, rs)
        if found:
            problems.append((name, found, notes_by_instance.get(name, "")))
    return problems


# --------------------------------------------------------------------------
# Cactus plot


def write_cactus(out_dir, rows, meta, fmt):
    solvers = meta["solvers"]
    dat = os.path.join(out_dir, "cactus.dat")
    n_inst = len({r["instance"] for r in rows})
    with open(dat, "w") as f:
        f.write("# cpu_s solved_count, one block per solver in this order: "
                + " ".join(solvers) + "\n")
        for s in solvers:
            times = sorted(max(r["cpu_s"], 0.001) for r in rows
                           if r["solver"] == s and r["solved"])
            f.write(f"# {s}\n")
            if not times:
                f.write(f"{meta['timeout']:g} 0\n")
            for k, t in enumerate(times, 1):
                f.write(f"{t:.4f} {k}\n")
            f.write("\n\n")
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        print("note: gnuplot not found, so no cactus plot was drawn (results.tsv and "
              "summary.md are written). Install it with 'apt-get install gnuplot-nox' "
              f"(Debian) and redraw with: {sys.argv[0]} --report-only {out_dir}",
              file=sys.stderr)
        return None
    out = os.path.join(out_dir, f"cactus.{fmt}")
    title = (f"{n_inst} instances from {', '.join(os.path.basename(x) for x in meta['folders'])}, "
             f"limit {meta['timeout']:g} s")
    q = lambda t: "'" + str(t).replace("'", "''") + "'"  # gnuplot string literal
    defs = (f"datafile={q(dat)}; outfile={q(out)}; fmt={q(fmt)}; names={q(' '.join(solvers))}; "
            f"timeout={float(meta['timeout'])}; ninst={n_inst}; plottitle={q(title)}")
    p = subprocess.run([gnuplot, "-e", defs, CACTUS_GP], capture_output=True, text=True)
    if p.returncode != 0:
        print(f"warning: gnuplot failed:\n{p.stderr}", file=sys.stderr)
        return None
    return out


# --------------------------------------------------------------------------
# Run metadata


def brelmox_build_info(exe):
    """Build type and commit of the brelmox binary, when they can be read."""
    parts = []
    source = REPO_DIR
    cache = os.path.join(os.path.dirname(exe), "CMakeCache.txt")
    if os.path.isfile(cache):
        with open(cache, errors="replace") as f:
            text = f.read()
        m = re.search(r"^CMAKE_HOME_DIRECTORY:\w+=(.*)$", text, re.M)
        if m and os.path.isdir(m.group(1).strip()):
            source = m.group(1).strip()  # the sources the binary was built from
        m = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", text, re.M)
        bt = m.group(1).strip() if m else ""
        parts.append(f"build type {bt or '(none)'}")
        if bt.lower() not in ("release", "relwithdebinfo"):
            print(f"warning: {exe} is a '{bt or 'no build type'}' build: its times "
                  "are not representative", file=sys.stderr)
        m = re.search(r"^BRELMOX_SANITIZE:\w+=(.*)$", text, re.M)
        if m and m.group(1).strip().upper() in ("ON", "TRUE", "1", "YES"):
            parts.append("SANITIZERS ON")
            print(f"warning: {exe} was built with sanitizers", file=sys.stderr)
    mtime = datetime.datetime.fromtimestamp(os.path.getmtime(exe)).strftime("%Y-%m-%d %H:%M:%S")
    parts.append(f"binary modified {mtime}")
    try:
        rev = subprocess.run(["git", "-C", source, "rev-parse", "--short", "HEAD"],
                             capture_output=True, text=True, timeout=10)
        if rev.returncode == 0:
            parts.append(f"source HEAD {rev.stdout.strip()}")
    except (OSError, subprocess.SubprocessError):
        pass
    return ", ".join(parts)


def _load():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


# --------------------------------------------------------------------------
# Campaigns on a Dask cluster (--scheduler, --workers)
#
# One task per instance and solver.  Workers share no files with this script:
# each task gets the instance's bytes and the solver's command, writes the
# file into a folder of its own, runs the solver as the local pool does and
# returns the row and the log.  Rows go to results.tsv as they come, so an
# interrupted campaign keeps what it finished, and a later run with the same
# --out skips the rows that are there already.

CAMPAIGN_CONNECT_TIMEOUT_S = 5
CAMPAIGN_WORKER_WAIT_S = 60


def add_campaign_arguments(p):
    p.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                   help="run the campaign on the Dask cluster of this scheduler (one task per "
                        "instance and solver); resumes the rows an earlier run left in --out")
    p.add_argument("--workers", type=int, metavar="N",
                   help="run the campaign on a local Dask cluster of N worker processes "
                        "instead of the local pool")


def campaign_requested(args):
    return args.scheduler is not None or args.workers is not None


def _import_distributed():
    try:
        import distributed
    except ImportError:
        sys.exit("error: --scheduler and --workers need Dask's distributed module: install "
                 "Debian's python3-distributed and run this script with /usr/bin/python3")
    return distributed


def _campaign_client(args):
    distributed = _import_distributed()
    import logging
    for name in ("distributed", "tornado"):
        logging.getLogger(name).setLevel(logging.ERROR)
    if args.scheduler is not None:
        try:
            client = distributed.Client(args.scheduler, timeout=CAMPAIGN_CONNECT_TIMEOUT_S)
            client.wait_for_workers(1, timeout=CAMPAIGN_WORKER_WAIT_S)
        except (OSError, TimeoutError, ValueError) as e:
            sys.exit(f"error: cannot use the scheduler at {args.scheduler}: {e}")
        return client, None
    cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                       processes=True, dashboard_address=":0",
                                       silence_logs=logging.ERROR)
    return distributed.Client(cluster), cluster


def campaign_task(instance, data, solver, timeout, mem_limit):
    """Runs on a worker: one solver on one instance; returns (row, log text)."""
    import copy
    folder = tempfile.mkdtemp(prefix="brelmox-campaign-")
    try:
        local = copy.copy(instance)
        local.path = os.path.join(folder, os.path.basename(instance.path))
        with open(local.path, "wb") as f:
            f.write(data)
        via_shell = os.path.exists("/bin/sh") and become_subreaper()
        runner = Runner(timeout, mem_limit, os.path.join(folder, "logs"), via_shell)
        path, how = (local.path, "orig") if solver.reads_original else peer_input(local, folder)
        row = runner.run(solver, local, path)
        row["input"] = how
        log = ""
        for base, _dirs, files in os.walk(os.path.join(folder, "logs")):
            for name in files:
                with open(os.path.join(base, name), "rb") as f:
                    log = f.read().decode("utf-8", "replace")
        return row, log
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _rows_written(path):
    """{(instance, solver): row} of an earlier run's results.tsv, or {}."""
    if not os.path.isfile(path) or os.path.getsize(path) == 0:
        return {}
    return {(r["instance"], r["solver"]): r for r in _read_tsv(path)
            if r.get("instance") and r.get("solver")}


class _RowAppender:
    """Appends rows to results.tsv as they come, the header first when new."""

    def __init__(self, path):
        fresh = not os.path.isfile(path) or os.path.getsize(path) == 0
        self.file = open(path, "a", newline="")
        self.writer = csv.writer(self.file, delimiter="\t", lineterminator="\n")
        if fresh:
            self.writer.writerow(RESULT_COLUMNS)
            self.file.flush()

    def write(self, row):
        self.writer.writerow([_fmt(row.get(c, "")) for c in RESULT_COLUMNS])
        self.file.flush()

    def close(self):
        self.file.close()


def _write_campaign_log(out_dir, solver, instance, log):
    path = os.path.join(out_dir, "logs", solver.name,
                        re.sub(r"[^A-Za-z0-9_.-]", "_", instance.name) + ".log")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(log)


def run_campaign(args, solvers, instances, order, out_dir, meta):
    """Runs the missing rows on the cluster; returns the exit code as main does."""
    if args.repeat > 1:
        sys.exit("error: --repeat is for the local pool, not for --scheduler or --workers")
    if args.workers is not None and (args.workers < 1 or args.scheduler is not None):
        sys.exit("error: --workers needs a positive count and no --scheduler")
    results_path = os.path.join(out_dir, "results.tsv")
    earlier = _rows_written(results_path)
    all_rows = {}
    for (name, solver_name), row in earlier.items():
        all_rows.setdefault(name, {})[solver_name] = row
    wanted = [(instances[k], s) for k in order for s in solvers
              if (instances[k].name, s.name) not in earlier]
    print(f"campaign: {len(wanted)} runs to go, {len(earlier)} rows from an earlier run",
          file=sys.stderr)
    client, cluster = _campaign_client(args)
    meta["campaign"] = args.scheduler or f"local cluster of {args.workers} workers"
    from distributed import as_completed
    appender = _RowAppender(results_path)
    futures = {}
    try:
        link = client.dashboard_link if "dashboard" in client.scheduler_info().get(
            "services", {}) else None
        if link:
            print(f"dashboard at {link}", file=sys.stderr)
        data = {}
        for inst, solver in wanted:
            if inst.name not in data:
                with open(inst.path, "rb") as f:
                    data[inst.name] = client.scatter(f.read())
            fut = client.submit(campaign_task, inst, data[inst.name], solver, args.timeout,
                                args.mem_limit, pure=False)
            futures[fut] = (inst, solver)
        done = 0
        for fut in as_completed(list(futures)):
            inst, solver = futures[fut]
            row, log = fut.result()
            _write_campaign_log(out_dir, solver, inst, log)
            rows = all_rows.setdefault(inst.name, {})
            rows[solver.name] = dict(row, instance=inst.name, family=inst.family,
                                     status=inst.status, solver=solver.name)
            found = check_instance(inst, rows)
            appender.write(rows[solver.name])
            done += 1
            if not args.quiet:
                print(f"[{done:4d}/{len(wanted)}] {inst.name}  {solver.name} {row['result']} "
                      f"{row['cpu_s']:.2f}s", file=sys.stderr)
            if found:
                print(f"!!! DISAGREEMENT: {inst.name}: " + "; ".join(found), file=sys.stderr)
    except KeyboardInterrupt:
        print("\ninterrupted: the rows written so far stay; run again with the same --out "
              "to go on", file=sys.stderr)
        meta["interrupted"] = True
        for fut in futures:
            fut.cancel()
    finally:
        appender.close()
        client.close()
        if cluster is not None:
            cluster.close()

    for inst in instances:
        if inst.name in all_rows:
            check_instance(inst, all_rows[inst.name])
    meta["load_end"] = _load()
    with open(os.path.join(out_dir, "run.json"), "w") as f:
        json.dump(meta, f, indent=1)
    write_results(results_path, instances, all_rows, solvers)
    text, problems, rows, plot = report(out_dir, meta, args.plot_format)
    print(text)
    return finish(problems, rows, out_dir, plot)


# --------------------------------------------------------------------------
# Main


def parse_args(argv):
    p = argparse.ArgumentParser(
        description="Run brelmox, minisat and cadical on folders of CNF instances; "
                    "write results.tsv, summary.md and a cactus plot.",
        formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    p.add_argument("folders", nargs="*", default=[DEFAULT_FOLDER],
                   help="instance folders (each with a manifest.tsv, ideally)")
    p.add_argument("--timeout", type=float, default=120.0, help="time limit per run, seconds")
    p.add_argument("--jobs", "-j", type=int, default=len(os.sched_getaffinity(0)),
                   help="instances run at the same time")
    p.add_argument("--solvers", default=",".join(KNOWN_SOLVERS),
                   help="comma-separated subset of: " + ", ".join(KNOWN_SOLVERS))
    p.add_argument("--brelmox", default=DEFAULT_BRELMOX, help="brelmox binary")
    p.add_argument("--brelmox-args", default="",
                   help="extra brelmox arguments after the file, e.g. '100 1.5'")
    p.add_argument("--config", action="append", metavar="NAME=ARGS",
                   help="a brelmox configuration run beside the --solvers list under NAME "
                        "(repeatable), e.g. modern=--search=modern; ARGS stand before the "
                        "file, or around the word FILE where it is given")
    p.add_argument("--ab", nargs=2, metavar=("A_EXE", "B_EXE"),
                   help="A/B run of two brelmox builds (A the reference) instead of "
                        "--solvers: ratios B/A per instance, statistics lines compared")
    p.add_argument("--minisat", default="minisat", help="minisat command")
    p.add_argument("--cadical", default="cadical", help="cadical command")
    p.add_argument("--baseline", default="minisat",
                   help="solver the ratios are taken to (the first solver if not run)")
    p.add_argument("--filter", help="only instances whose name matches this regex")
    p.add_argument("--repeat", type=int, default=1, metavar="K",
                   help="run the instances that every solver answers in under --repeat-below "
                        "CPU seconds K times in all and keep each solver's least CPU time")
    p.add_argument("--repeat-below", type=float, default=10.0, metavar="S",
                   help="CPU seconds under which --repeat applies")
    p.add_argument("--mem-limit", type=int, metavar="MB",
                   help="address-space limit per run (none by default)")
    p.add_argument("--spawn", choices=("shell", "direct"), default="shell",
                   help="start each solver from a small shell (true peak memory) or "
                        "straight from this script (peak memory floored at its own size)")
    p.add_argument("--out", help="output folder (default build/bench/<timestamp> in the repo)")
    p.add_argument("--plot-format", choices=("png", "svg"), default="png")
    p.add_argument("--quiet", "-q", action="store_true", help="no line per instance")
    p.add_argument("--report-only", metavar="DIR",
                   help="run nothing: rewrite summary.md and the plot from DIR/results.tsv")
    add_campaign_arguments(p)
    return p.parse_args(argv)


def report(out_dir, meta, fmt):
    rows = read_results(os.path.join(out_dir, "results.tsv"))
    problems = collect_problems(rows, meta.get("notes", {}))
    text = summarize(rows, meta, problems)
    with open(os.path.join(out_dir, "summary.md"), "w") as f:
        f.write(text + "\n")
    plot = write_cactus(out_dir, rows, meta, fmt)
    return text, problems, rows, plot


def main(argv):
    args = parse_args(argv)
    if args.report_only:
        out_dir = os.path.abspath(args.report_only)
        with open(os.path.join(out_dir, "run.json")) as f:
            meta = json.load(f)
        text, problems, rows, plot = report(out_dir, meta, args.plot_format)
        print(text)
        return finish(problems, rows, out_dir, plot)

    if args.timeout <= 0 or args.jobs <= 0 or args.repeat <= 0:
        sys.exit("error: --timeout, --jobs and --repeat must be positive")
    name_filter = re.compile(args.filter) if args.filter else None
    solvers = build_solvers(args)
    instances = load_instances(args.folders, name_filter)
    if not instances:
        sys.exit("error: no instances found")
    names = [s.name for s in solvers]
    baseline = AB_NAMES[0] if args.ab else args.baseline if args.baseline in names else names[0]

    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    out_dir = os.path.abspath(args.out or os.path.join(REPO_DIR, "build", "bench", stamp))
    os.makedirs(out_dir, exist_ok=True)
    meta = {
        "started": datetime.datetime.now().isoformat(timespec="seconds"),
        "host": socket.gethostname(),
        "cores": os.cpu_count(),
        "jobs": args.jobs,
        "load_start": _load(),
        "timeout": args.timeout,
        "mem_limit_mb": args.mem_limit,
        "repeat": args.repeat,
        "repeat_below": args.repeat_below,
        "folders": [os.path.abspath(f) for f in args.folders],
        "filter": args.filter,
        "solvers": names,
        "baseline": baseline,
        "commands": {s.name: " ".join(shlex.quote(a) for a in s.command("FILE")) for s in solvers},
        "notes": {i.name: i.notes for i in instances if i.notes},
    }
    if "brelmox" in names:
        meta["brelmox_build"] = brelmox_build_info(solvers[names.index("brelmox")].argv[0])
    elif args.config:
        meta["brelmox_build"] = brelmox_build_info(os.path.abspath(args.brelmox))
    if args.ab:
        meta["ab"] = True
        meta["brelmox_build"] = "; ".join(
            f"{s.name}: {brelmox_build_info(s.argv[0])}" for s in solvers)

    # Longest first (by the manifest's minisat time), so the run does not end
    # waiting on one hard instance started last.
    order = sorted(range(len(instances)),
                   key=lambda k: -(instances[k].ref_time if instances[k].ref_time is not None else 0))
    print(f"{len(instances)} instances x {len(solvers)} solvers, {args.jobs} jobs, "
          f"limit {args.timeout:g} s -> {out_dir}", file=sys.stderr)
    if campaign_requested(args):
        return run_campaign(args, solvers, instances, order, out_dir, meta)

    via_shell = args.spawn == "shell" and os.path.exists("/bin/sh") and become_subreaper()
    if args.spawn == "shell" and not via_shell:
        print("warning: cannot start solvers through /bin/sh as a sub-reaper; starting "
              "them directly, so peak memory reads at least the runner's own size",
              file=sys.stderr)
    meta["spawn"] = "shell" if via_shell else "direct"
    runner = Runner(args.timeout, args.mem_limit, os.path.join(out_dir, "logs"), via_shell)

    def on_term(_sig, _frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, on_term)
    if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:  # started in the background
        signal.signal(signal.SIGINT, on_term)
    all_rows = {}
    runner_failures = []
    tmpdir = tempfile.mkdtemp(prefix="brelmox-bench-")
    done = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futs = {pool.submit(run_instance, runner, solvers, instances[k], k, tmpdir,
                                args.repeat, args.repeat_below): instances[k]
                    for k in order}
            try:
                for fut in concurrent.futures.as_completed(futs):
                    inst = futs[fut]
                    try:
                        rows = fut.result()
                    except Exception as e:  # a fault of the runner, not of a solver
                        msg = f"runner failed: {e!r}"
                        print(f"!!! {inst.name}: {msg}", file=sys.stderr)
                        runner_failures.append((inst.name, [msg], ""))
                        continue
                    if len(rows) < len(solvers):
                        continue  # interrupted half way
                    all_rows[inst.name] = rows
                    found = check_instance(inst, rows)
                    done += 1
                    if not args.quiet:
                        cells = "  ".join(f"{n} {rows[n]['result']} {rows[n]['cpu_s']:.2f}s"
                                          for n in names)
                        print(f"[{done:4d}/{len(instances)}] {inst.name}  {cells}",
                              file=sys.stderr)
                    if found:
                        print(f"!!! DISAGREEMENT: {inst.name}: " + "; ".join(found),
                              file=sys.stderr)
                        if inst.notes:
                            print(f"!!!   format notes: {inst.notes}", file=sys.stderr)
            except KeyboardInterrupt:
                print("\ninterrupted: stopping the solvers, writing what is finished",
                      file=sys.stderr)
                meta["interrupted"] = True
                runner.kill_all()
                for f in futs:
                    f.cancel()
    finally:
        shutil.rmtree(tmpdir, ignore_errors=True)

    meta["load_end"] = _load()
    with open(os.path.join(out_dir, "run.json"), "w") as f:
        json.dump(meta, f, indent=1)
    write_results(os.path.join(out_dir, "results.tsv"), instances, all_rows, solvers)
    text, problems, rows, plot = report(out_dir, meta, args.plot_format)
    print(text)
    return finish(problems + runner_failures, rows, out_dir, plot)


def finish(problems, rows, out_dir, plot):
    errors = [r for r in rows if r["result"] == "ERROR"]
    print(f"\nwritten: {out_dir}/results.tsv, summary.md"
          + (f", {os.path.basename(plot)}" if plot else ""), file=sys.stderr)
    if problems:
        bar = "!" * 72
        print(f"\n{bar}\n{len(problems)} INSTANCE(S) WITH DISAGREEMENTS:", file=sys.stderr)
        for name, texts, _notes in problems:
            print(f"  {name}: " + "; ".join(texts), file=sys.stderr)
        print(bar, file=sys.stderr)
    if errors:
        print(f"\n{len(errors)} run(s) ended in an error (crash, bad exit code, parse "
              "error): see the Errors section of summary.md", file=sys.stderr)
    return 1 if problems or errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
