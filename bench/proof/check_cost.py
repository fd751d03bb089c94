#!/usr/bin/env python3
"""What checking brelmox's proofs costs: for every unsatisfiable instance of
the given folders (their manifest.tsv says UNSAT), each search writes a binary
DRAT proof (--search=modern, then the default classic search), and the tests'
checker (build/.../tests/check_drat, backward) checks it.

Per instance and search it records the proof's size, the lemmas the checker
read, checked and the deletions it applied, and the checker's CPU time (user
+ system, from the child's rusage): the median of --repeat runs. A proof that
fails its check is a failure (exit 1). An instance a search does not answer
within --timeout CPU seconds has no proof for that search.

With --proofs DIR the proofs are kept there (NAME.SEARCH.drat, with the
solver's exit code and CPU time in NAME.SEARCH.solve), and a later run with
the same DIR checks them again without solving: to time another checker on
the same proofs.

Prints a TSV line per instance as it finishes (to --tsv when given) and at
the end a Markdown table, with the ratio of the modern proof's checking time
to the classic one's where both exist.

Python 3 standard library only.
"""

import argparse
import concurrent.futures
import os
import re
import statistics
import sys
import tempfile

from proof_cost import run_limited as run  # the same CPU-limited run

SEARCHES = ("modern", "classic")
SUMMARY = re.compile(rb"c (?:NOT )?verified: (\d+) lemmas \((\d+) checked, \d+ RAT\), (\d+) deletions")


def solve(args, cnf, proof, search):
    """(exit code, CPU s) of a solve writing `proof`, or of the kept one."""
    kept = proof[:-len(".drat")] + ".solve"
    if args.proofs and os.path.exists(kept):
        with open(kept) as record:
            code, cpu = record.read().split()
        return int(code), float(cpu)
    code, cpu, _ = run([args.brelmox, "--search=" + search, "--binary-proof",
                        "--proof=" + proof, cnf], args.timeout)
    if args.proofs:
        with open(kept, "w") as record:
            record.write("%d %.3f\n" % (code, cpu))
    return code, cpu


def measure(args, cnf, name, tmp, index):
    row = {}
    for search in SEARCHES:
        if args.proofs:
            proof = os.path.join(args.proofs, "%s.%s.drat" % (name.replace("/", "_"), search))
        else:
            proof = os.path.join(tmp, "%d.%s.drat" % (index, search))
        code, solve_cpu = solve(args, cnf, proof, search)
        entry = {"answer": {10: "SAT", 20: "UNSAT"}.get(code, "-"), "solve": solve_cpu}
        if code == 20:
            entry["mb"] = os.path.getsize(proof) / 1e6
            times = []
            for _ in range(max(1, args.repeat)):
                verdict, cpu, out = run([args.checker, cnf, proof, "--binary"],
                                        args.check_timeout)
                times.append(cpu)
                if verdict != 0:
                    break
            counts = SUMMARY.search(out)
            entry["verified"] = verdict == 0
            entry["check"] = statistics.median(times)
            entry["lemmas"], entry["checked"], entry["deletions"] = (
                (int(counts.group(1)), int(counts.group(2)), int(counts.group(3)))
                if counts else (0, 0, 0))
        if os.path.exists(proof) and not args.proofs:
            os.unlink(proof)
        row[search] = entry
    return row


def unsatisfiable(folder):
    with open(os.path.join(folder, "manifest.tsv")) as manifest:
        header = next(manifest).rstrip("\n").split("\t")
        status = header.index("status")
        for line in manifest:
            fields = line.rstrip("\n").split("\t")
            if len(fields) > status and fields[status] == "UNSAT":
                yield os.path.join(folder, fields[0]), "%s/%s" % (
                    os.path.basename(os.path.normpath(folder)), fields[0])


def tsv_line(name, row):
    fields = [name]
    for search in SEARCHES:
        e = row[search]
        if "check" in e:
            fields += ["%.3f" % e["mb"], str(e["lemmas"]), str(e["checked"]), str(e["deletions"]),
                       "%.3f" % e["check"], "%.2f" % e["solve"],
                       "ok" if e["verified"] else "FAILED"]
        else:
            fields += ["", "", "", "", "", "%.2f" % e["solve"], e["answer"]]
    return "\t".join(fields)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folders", nargs="+", help="folders with a manifest.tsv")
    parser.add_argument("--brelmox", default="build/release/brelmox")
    parser.add_argument("--checker", default="build/test/tests/check_drat")
    parser.add_argument("--timeout", type=float, default=120, help="CPU s per solve")
    parser.add_argument("--check-timeout", type=float, default=600, help="CPU s per check")
    parser.add_argument("--repeat", type=int, default=3, help="checker runs; the median counts")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--proofs", default="", help="keep the proofs here, or check those kept")
    parser.add_argument("--tsv", default="", help="also write the TSV lines to this file")
    args = parser.parse_args()
    if args.proofs:
        os.makedirs(args.proofs, exist_ok=True)

    instances = [item for folder in args.folders for item in unsatisfiable(folder)]
    header = "\t".join(["instance"] + ["%s_%s" % (s, f) for s in SEARCHES for f in (
        "mb", "lemmas", "checked", "deletions", "check_s", "solve_s", "verdict")])
    tsv = open(args.tsv, "w") if args.tsv else None
    print(header, flush=True)
    if tsv:
        print(header, file=tsv, flush=True)
    rows = {}
    with tempfile.TemporaryDirectory(prefix="brelmox-check-bench-") as tmp:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            jobs = {pool.submit(measure, args, cnf, name, tmp, i): name
                    for i, (cnf, name) in enumerate(instances)}
            for job in concurrent.futures.as_completed(jobs):
                name = jobs[job]
                rows[name] = job.result()
                print(tsv_line(name, rows[name]), flush=True)
                if tsv:
                    print(tsv_line(name, rows[name]), file=tsv, flush=True)

    print()
    print("| instance | modern proof MB | lemmas | checked | deletions | check s | "
          "classic proof MB | check s | modern / classic |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    failures = 0
    ratios = []
    for _, name in instances:
        m, c = rows[name]["modern"], rows[name]["classic"]
        failures += sum(1 for e in (m, c) if "check" in e and not e["verified"])
        cells = [name]
        cells += (["%.2f" % m["mb"], str(m["lemmas"]), str(m["checked"]), str(m["deletions"]),
                   "%.2f" % m["check"]] if "check" in m else ["not solved"] + [""] * 4)
        cells += (["%.2f" % c["mb"], "%.2f" % c["check"]] if "check" in c else ["not solved", ""])
        if "check" in m and "check" in c:
            ratio = max(m["check"], 0.01) / max(c["check"], 0.01)
            ratios.append(ratio)
            cells.append("%.2f" % ratio)
        else:
            cells.append("")
        print("| " + " | ".join(cells) + " |")
    if ratios:
        print()
        print("Checked both: %d; modern slower than classic on %d (ratio > 1.0), "
              "median ratio %.2f" % (len(ratios), sum(1 for r in ratios if r > 1.0),
                                     statistics.median(ratios)))
    if failures:
        print("FAILURES: %d proofs did not check" % failures)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
