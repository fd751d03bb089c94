#!/usr/bin/env python3
"""What writing a DRAT proof costs: brelmox side by side without a proof, with
a text proof (--proof=F) and with a binary one (--binary-proof --proof=F).

For every instance of a folder (default ../shared/bench/perf) one worker runs
the three modes back to back, in an order that rotates from instance to
instance, so that all three see the same machine load. Per run it records the
CPU time (user + system, from the child's rusage), the answer, the statistics
line (which a proof must not change) and the proof's size. --timeout is a
limit of CPU seconds per run; instances that did not answer within it in
every mode are left out of the ratios.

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
import signal
import subprocess
import sys
import tempfile
import threading

MODES = ("none", "text", "binary")  # plus "baseline" with --baseline
STATS = re.compile(rb"^c (\d+ decisions, \d+ conflicts, \d+ restarts)$", re.M)


def run_once(binary, cnf, mode, proof, timeout):
    args = [binary]
    if mode == "binary":
        args.append("--binary-proof")
    if mode in ("text", "binary"):
        args.append("--proof=" + proof)
    args.append(cnf)
    def limit_cpu():
        # SIGXCPU at the limit makes brelmox wind down and report; the hard
        # limit a few seconds later ends it in any case.
        resource.setrlimit(resource.RLIMIT_CPU, (int(timeout), int(timeout) + 5))

    with open(os.devnull, "rb") as stdin:
        child = subprocess.Popen(args, stdin=stdin, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, start_new_session=True,
                                 preexec_fn=limit_cpu)
    timer = None
    try:
        # A wall-clock guard well beyond the CPU limit, for a run that hangs.
        timer = threading.Timer(10 * timeout, lambda: os.killpg(child.pid, signal.SIGKILL))
        timer.start()
        out = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
    finally:
        if timer:
            timer.cancel()
    code = os.waitstatus_to_exitcode(status)
    stats = STATS.search(out)
    size = os.path.getsize(proof) if mode in ("text", "binary") and os.path.exists(proof) else 0
    return {
        "cpu": usage.ru_utime + usage.ru_stime,
        "code": code,
        "stats": stats.group(1).decode() if stats else "",
        "bytes": size,
    }


def measure(binary, baseline, folder, name, index, timeout, check, tmp):
    cnf = os.path.join(folder, name)
    modes = MODES + (("baseline",) if baseline else ())
    order = modes[index % len(modes):] + modes[:index % len(modes)]
    results = {}
    for mode in order:
        proof = os.path.join(tmp, "%d.%s.drat" % (index, mode))
        program = baseline if mode == "baseline" else binary
        results[mode] = run_once(program, cnf, mode, proof, timeout)
        if check and mode == "binary" and results[mode]["code"] == 20:
            verdict = subprocess.run([check, cnf, proof, "--binary"], capture_output=True)
            results[mode]["checked"] = verdict.returncode == 0
        if os.path.exists(proof):
            os.unlink(proof)
    return name, results


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default="build/release/brelmox")
    parser.add_argument("--folder", default="../shared/bench/perf")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--check", default="", help="check_drat program for the binary proofs")
    parser.add_argument("--baseline", default="", help="an older brelmox, run without options")
    args = parser.parse_args()

    names = []
    with open(os.path.join(args.folder, "manifest.tsv")) as manifest:
        next(manifest)
        for line in manifest:
            fields = line.rstrip("\n").split("\t")
            if fields and fields[0]:
                names.append(fields[0])

    with tempfile.TemporaryDirectory(prefix="brelmox-proof-bench-") as tmp:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            jobs = [pool.submit(measure, args.binary, args.baseline, args.folder, name, i,
                                args.timeout, args.check, tmp) for i, name in enumerate(names)]
            rows = [job.result() for job in jobs]

    print("| instance | answer | CPU s none | text | binary | text MB | binary MB | same statistics |"
          + (" baseline |" if args.baseline else "") + (" proof checked |" if args.check else ""))
    print("|---|---|---:|---:|---:|---:|---:|---|" + ("---:|" if args.baseline else "")
          + ("---|" if args.check else ""))
    modes = MODES + (("baseline",) if args.baseline else ())
    ratios = {"text": [], "binary": [], "baseline": []}
    totals = {mode: 0.0 for mode in modes}
    sizes = {"text": 0, "binary": 0}
    failures = 0
    for name, r in rows:
        answered = all(r[m]["code"] in (10, 20) for m in modes)
        same = len({r[m]["stats"] for m in modes}) == 1 and len({r[m]["code"] for m in modes}) == 1
        if answered and not same:
            failures += 1
        checked = r["binary"].get("checked")
        if checked is False:
            failures += 1
        answer = {10: "SAT", 20: "UNSAT"}.get(r["none"]["code"], "-")
        print("| %s | %s | %.2f | %.2f | %.2f | %.1f | %.1f | %s |%s" % (
            name, answer, r["none"]["cpu"], r["text"]["cpu"], r["binary"]["cpu"],
            r["text"]["bytes"] / 1e6, r["binary"]["bytes"] / 1e6,
            "yes" if same else "NO",
            (" %.2f |" % r["baseline"]["cpu"] if args.baseline else "")
            + ((" %s |" % ("-" if checked is None else "yes" if checked else "NO"))
               if args.check else "")))
        if not answered:
            continue
        for mode in modes:
            totals[mode] += r[mode]["cpu"]
        for mode in ("text", "binary"):
            ratios[mode].append(max(r[mode]["cpu"], 0.01) / max(r["none"]["cpu"], 0.01))
            sizes[mode] += r[mode]["bytes"]
        if args.baseline:
            ratios["baseline"].append(max(r["none"]["cpu"], 0.01) / max(r["baseline"]["cpu"], 0.01))

    counted = len(ratios["text"])
    print()
    print("Instances answered in all three modes: %d of %d" % (counted, len(rows)))
    for mode in ("text", "binary"):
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
