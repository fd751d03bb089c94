#!/usr/bin/env python3
"""What writing a DRAT proof costs: brelmox side by side without a proof, with
a text proof (--proof=F) and with a binary one (--binary-proof --proof=F).

For every instance of a folder (default ../shared/bench/perf) one worker runs
the three modes back to back, in an order that rotates from instance to
instance, so that all three see the same machine load. Per run it records the
CPU time (user + system, from the child's rusage), the answer, the statistics
line (which a proof must not change) and the proof's size. --timeout is a
limit of CPU seconds per run; instances that did not answer within it in
every mode are left out of the ratios, and so are those that took less than
--min-cpu seconds without a proof (start-up dominates them). --args passes
options to every run (--args=--search=modern measures the modern search);
--folder may be given several times; --repeat N runs each mode N times (the
order rotating again) and takes the median CPU time.

Prints a table per instance and a summary: CPU time of each proof mode as a
ratio to the run without a proof (geometric mean over the instances, and of
the totals) and the proof sizes. With --check PROGRAM (build/tests/check_drat)
the binary proofs of unsatisfiable instances are checked as well. With
--baseline BINARY (a build from before a change) a fourth run per instance
measures the run without options against that binary.

Python 3 standard library only.
"""

import argparse
import concurrent.futures
import math
import os
import re
import resource
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import threading

MODES = ("none", "text", "binary")  # plus "baseline" with --baseline
STATS = re.compile(rb"^c (\d+ decisions, \d+ conflicts, \d+ restarts)$", re.M)


def run_limited(args, timeout):
    """Runs `args` under a CPU limit; returns (exit code, CPU seconds, stdout)."""
    def limit_cpu():
        # SIGXCPU at the limit makes brelmox wind down and report; the hard
        # limit a few seconds later ends any program in any case.
        resource.setrlimit(resource.RLIMIT_CPU, (int(timeout), int(timeout) + 5))

    with open(os.devnull, "rb") as stdin:
        child = subprocess.Popen(args, stdin=stdin, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, start_new_session=True,
                                 preexec_fn=limit_cpu)
    # A wall-clock guard well beyond the CPU limit, for a run that hangs.
    timer = threading.Timer(10 * timeout, lambda: os.killpg(child.pid, signal.SIGKILL))
    timer.start()
    try:
        out = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
    finally:
        timer.cancel()
    return os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime, out


def run_once(binary, options, cnf, mode, proof, timeout):
    args = [binary] + options
    if mode == "binary":
        args.append("--binary-proof")
    if mode in ("text", "binary"):
        args.append("--proof=" + proof)
    args.append(cnf)
    code, cpu, out = run_limited(args, timeout)
    stats = STATS.search(out)
    size = os.path.getsize(proof) if mode in ("text", "binary") and os.path.exists(proof) else 0
    return {
        "cpu": cpu,
        "code": code,
        "stats": stats.group(1).decode() if stats else "",
        "bytes": size,
    }


def measure(binary, options, baseline, cnf, name, index, timeout, check, repeat, text, tmp):
    modes = tuple(m for m in MODES if text or m != "text") + (("baseline",) if baseline else ())
    runs = {mode: [] for mode in modes}
    for round in range(repeat):
        start = (index + round) % len(modes)
        for mode in modes[start:] + modes[:start]:
            proof = os.path.join(tmp, "%d.%s.drat" % (index, mode))
            program = baseline if mode == "baseline" else binary
            run = run_once(program, options, cnf, mode, proof, timeout)
            if check and mode == "binary" and run["code"] == 20 and round == 0:
                verdict = subprocess.run([check, cnf, proof, "--binary"], capture_output=True)
                run["checked"] = verdict.returncode == 0
            if os.path.exists(proof):
                os.unlink(proof)
            runs[mode].append(run)
    results = {}
    for mode, repeats in runs.items():
        # The median CPU time; a run that answered differently or printed other
        # statistics than the first makes its mode's statistics "differ".
        results[mode] = dict(repeats[0])
        results[mode]["cpu"] = statistics.median(run["cpu"] for run in repeats)
        if len({(run["stats"], run["code"]) for run in repeats}) != 1:
            results[mode]["stats"] = "differ between repeats"
    return name, results


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default="build/release/brelmox")
    parser.add_argument("--folder", action="append", default=[],
                        help="a folder with a manifest.tsv (repeatable; default ../shared/bench/perf)")
    parser.add_argument("--args", default="", help="options for every run, e.g. --search=modern")
    parser.add_argument("--repeat", type=int, default=1, help="runs per mode; the median counts")
    parser.add_argument("--no-text", action="store_true", help="leave out the text proofs")
    parser.add_argument("--min-cpu", type=float, default=0.0,
                        help="leave instances faster than this without a proof out of the ratios")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--check", default="", help="check_drat program for the binary proofs")
    parser.add_argument("--baseline", default="", help="an older brelmox, run without options")
    args = parser.parse_args()

    folders = args.folder or ["../shared/bench/perf"]
    instances = []  # (path, name shown)
    for folder in folders:
        with open(os.path.join(folder, "manifest.tsv")) as manifest:
            next(manifest)
            for line in manifest:
                fields = line.rstrip("\n").split("\t")
                if fields and fields[0]:
                    shown = fields[0] if len(folders) == 1 else "%s/%s" % (
                        os.path.basename(os.path.normpath(folder)), fields[0])
                    instances.append((os.path.join(folder, fields[0]), shown))
    options = shlex.split(args.args)

    with tempfile.TemporaryDirectory(prefix="brelmox-proof-bench-") as tmp:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            jobs = [pool.submit(measure, args.binary, options, args.baseline, cnf, name, i,
                                args.timeout, args.check, max(1, args.repeat), not args.no_text, tmp)
                    for i, (cnf, name) in enumerate(instances)]
            rows = [job.result() for job in jobs]

    print("| instance | answer | CPU s none | text | binary | text MB | binary MB | same statistics |"
          + (" baseline |" if args.baseline else "") + (" proof checked |" if args.check else ""))
    print("|---|---|---:|---:|---:|---:|---:|---|" + ("---:|" if args.baseline else "")
          + ("---|" if args.check else ""))
    proof_modes = ("binary",) if args.no_text else ("text", "binary")
    modes = ("none",) + proof_modes + (("baseline",) if args.baseline else ())
    ratios = {"text": [], "binary": [], "baseline": []}
    totals = {mode: 0.0 for mode in modes}
    sizes = {"text": 0, "binary": 0}
    failures = 0
    for name, r in rows:
        if args.no_text:
            r["text"] = {"cpu": float("nan"), "bytes": 0}
        answered = all(r[m]["code"] in (10, 20) for m in modes)
        same = len({r[m]["stats"] for m in modes}) == 1 and len({r[m]["code"] for m in modes}) == 1
        if answered and not same:
            failures += 1
        checked = r["binary"].get("checked")
        if checked is False:
            failures += 1
        answer = {10: "SAT", 20: "UNSAT"}.get(r["none"]["code"], "-")
        text_cpu, text_mb = (("-", "-") if args.no_text else
                             ("%.2f" % r["text"]["cpu"], "%.1f" % (r["text"]["bytes"] / 1e6)))
        print("| %s | %s | %.2f | %s | %.2f | %s | %.1f | %s |%s" % (
            name, answer, r["none"]["cpu"], text_cpu, r["binary"]["cpu"],
            text_mb, r["binary"]["bytes"] / 1e6,
            "yes" if same else "NO",
            (" %.2f |" % r["baseline"]["cpu"] if args.baseline else "")
            + ((" %s |" % ("-" if checked is None else "yes" if checked else "NO"))
               if args.check else "")))
        if not answered or r["none"]["cpu"] < args.min_cpu:
            continue
        for mode in modes:
            totals[mode] += r[mode]["cpu"]
        for mode in proof_modes:
            ratios[mode].append(max(r[mode]["cpu"], 0.01) / max(r["none"]["cpu"], 0.01))
            sizes[mode] += r[mode]["bytes"]
        if args.baseline:
            ratios["baseline"].append(max(r["none"]["cpu"], 0.01) / max(r["baseline"]["cpu"], 0.01))

    counted = len(ratios["binary"])
    print()
    print("Instances answered in all modes%s: %d of %d" % (
        " in at least %g s" % args.min_cpu if args.min_cpu else "", counted, len(rows)))
    for mode in proof_modes:
        print("%-6s proof: CPU geomean x%.3f, total x%.3f (%.1f s vs %.1f s), proofs %.1f MB" % (
            mode, geomean(ratios[mode]), totals[mode] / totals["none"] if totals["none"] else float("nan"),
            totals[mode], totals["none"], sizes[mode] / 1e6))
    if args.baseline:
        print("no options, this build / baseline: CPU geomean x%.3f, total x%.3f (%.1f s vs %.1f s)" % (
            geomean(ratios["baseline"]), totals["none"] / totals["baseline"], totals["none"],
            totals["baseline"]))
    if sizes["text"]:
        print("binary proof size / text proof size: %.3f" % (sizes["binary"] / sizes["text"]))
    if failures:
        print("FAILURES: %d (statistics differ between modes, or a proof failed its check)" % failures)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
