#!/usr/bin/env python3
"""Scale benchmark: load time and peak memory of brelmox beside minisat's.

    bench/scale/run_scale.py [--brelmox PATH] [--sizes V:C,V:C,...] [--timeout S]
                             [--families planted,chain,implied] [--tsv FILE]

For each size (default 10,000 variables / 100,000 clauses, 100,000 / 1,000,000
and 1,000,000 / 10,000,000) and each family, gen_scale.c (compiled on the fly)
writes a formula into a temporary folder; brelmox and then minisat run on the
same file, one after the other, and the file is removed.

  planted  satisfiable: random 3-literal clauses that a hidden assignment
           satisfies (see gen_scale.c)
  chain    refuted by unit propagation alone (an implication chain with
           contradicting ends, plus random clauses up to the count)
  implied  satisfied by unit propagation alone (the chain without its end)

On the propagation families almost all of a run is loading, which is what
the benchmark is after; planted adds a search.

Measured for brelmox, from the moments its lines arrive (standard output is
flushed after the counts line and after the restart-policy line): "read",
the start until "c N variables, M clauses"; "load", the start until the
restart-policy line (read, then building the clause database and the
propagation of the unit clauses); "total", the start until the process
ends.  For minisat: its own "Parse time" line and the total.  Peak memory
is the maximum resident set size the kernel reports for each process.
Times are wall-clock seconds on a machine that may be busy; this is a
benchmark to read, not a test.

Answers are checked against what the family guarantees: planted and implied
satisfiable (exit code 10), chain unsatisfiable (20).  minisat runs with
-cpu-lim=TIMEOUT; brelmox is stopped (SIGTERM) after TIMEOUT seconds.
"""

import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXPECTED = {"planted": 10, "chain": 20, "implied": 10}
ANSWER = {10: "SAT", 20: "UNSAT"}


def run_measured(command, timeout, marks=()):
    """Runs `command`; returns (exit code, output, peak RSS in KiB, seconds to
    the end, {mark: seconds to the first line starting with it})."""
    start = time.monotonic()
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output, seen, buffer = [], {}, b""
    deadline = start + timeout
    stopped = False
    fd = proc.stdout.fileno()
    while True:
        wait = deadline - time.monotonic()
        if wait <= 0 and not stopped:
            proc.send_signal(signal.SIGTERM)
            stopped = True
            deadline = time.monotonic() + 30
            continue
        ready, _, _ = select.select([fd], [], [], max(wait, 0.1))
        if not ready:
            continue
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            break
        now = time.monotonic() - start
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            text = line.decode(errors="replace")
            output.append(text)
            for mark in marks:
                if mark not in seen and text.startswith(mark):
                    seen[mark] = now
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    return code, output, usage.ru_maxrss, elapsed, seen


def run_brelmox(brelmox, path, timeout):
    code, out, rss, total, seen = run_measured(
        [brelmox, path], timeout, marks=("c solving", "c restart policy"))
    return {
        "code": code,
        "read": seen.get("c solving"),
        "load": seen.get("c restart policy"),
        "total": total,
        "rss": rss,
        "tail": out[-1] if out else "",
    }


def run_minisat(minisat, path, timeout):
    code, out, rss, total, _ = run_measured(
        [minisat, "-verb=1", "-cpu-lim=%d" % max(1, int(timeout)), path], timeout + 30)
    parse = None
    for line in out:
        match = re.search(r"Parse time:\s*([0-9.]+)", line)
        if match:
            parse = float(match.group(1))
    return {"code": code, "read": parse, "total": total, "rss": rss,
            "tail": out[-1] if out else ""}


def seconds(value):
    return "-" if value is None else "%.2f" % value


def answer(code, family):
    if code in ANSWER:
        text = ANSWER[code]
        return text if code == EXPECTED[family] else text + " (WRONG)"
    return "none (exit %d)" % code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n", 1)[1])
    parser.add_argument("--brelmox", default=os.path.join(ROOT, "build", "release", "brelmox"))
    parser.add_argument("--minisat", default=shutil.which("minisat") or "minisat")
    parser.add_argument("--sizes", default="10000:100000,100000:1000000,1000000:10000000",
                        help="VARIABLES:CLAUSES,... (default: three sizes up to 1M:10M)")
    parser.add_argument("--families", default="chain,implied,planted")
    parser.add_argument("--timeout", type=float, default=300.0,
                        help="seconds allowed for each run (default 300)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--tsv", help="also write the results as tab-separated values")
    parser.add_argument("--work-dir", help="where to write the formulas (default: a temporary folder)")
    options = parser.parse_args()

    if not os.access(options.brelmox, os.X_OK):
        sys.exit("no brelmox binary at %s (build the release binary, or give --brelmox)" %
                 options.brelmox)
    have_minisat = shutil.which(options.minisat) is not None
    if not have_minisat:
        print("minisat not found; only brelmox is measured", file=sys.stderr)

    work = tempfile.mkdtemp(prefix="brelmox-scale-", dir=options.work_dir)
    rows = []
    try:
        generator = os.path.join(work, "gen_scale")
        subprocess.run(["cc", "-O2", "-o", generator, os.path.join(HERE, "gen_scale.c")],
                       check=True)
        sizes = [tuple(int(x) for x in s.split(":")) for s in options.sizes.split(",")]
        for variables, clauses in sizes:
            for family in options.families.split(","):
                path = os.path.join(work, "%s-%d-%d.cnf" % (family, variables, clauses))
                with open(path, "wb") as f:
                    subprocess.run([generator, family, str(variables), str(clauses),
                                    str(options.seed)], stdout=f, check=True)
                megabytes = os.path.getsize(path) / 1e6
                print("%s %d variables, %d clauses (%.0f MB) ..." %
                      (family, variables, clauses, megabytes), file=sys.stderr, flush=True)
                mine = run_brelmox(options.brelmox, path, options.timeout)
                ref = run_minisat(options.minisat, path, options.timeout) if have_minisat else None
                os.unlink(path)
                rows.append((family, variables, clauses, megabytes, mine, ref))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    header = ["family", "variables", "clauses", "file MB",
              "brelmox read s", "brelmox load s", "brelmox total s", "brelmox peak MB",
              "brelmox answer", "minisat parse s", "minisat total s", "minisat peak MB",
              "minisat answer", "peak MB ratio"]
    table = []
    for family, variables, clauses, megabytes, mine, ref in rows:
        row = [family, str(variables), str(clauses), "%.0f" % megabytes,
               seconds(mine["read"]), seconds(mine["load"]), seconds(mine["total"]),
               "%.0f" % (mine["rss"] / 1024), answer(mine["code"], family)]
        if ref:
            row += [seconds(ref["read"]), seconds(ref["total"]), "%.0f" % (ref["rss"] / 1024),
                    answer(ref["code"], family), "%.2f" % (mine["rss"] / max(ref["rss"], 1))]
        else:
            row += ["-"] * 5
        table.append(row)

    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in table:
        print("| " + " | ".join(row) + " |")
    print()
    print("Growth from one size to the next (same family): factor of the clause count, "
          "and of brelmox's load time and peak memory (minisat's in brackets).")
    previous = {}
    for family, variables, clauses, megabytes, mine, ref in rows:
        if family in previous:
            p_clauses, p_mine, p_ref = previous[family]

            def factor(a, b):
                return "-" if a is None or b is None or b == 0 else "%.1f" % (a / b)

            line = "  %s %d -> %d clauses (x%s): load x%s, peak x%s" % (
                family, p_clauses, clauses, factor(clauses, p_clauses),
                factor(mine["load"], p_mine["load"]), factor(mine["rss"], p_mine["rss"]))
            if ref and p_ref:
                line += " [parse x%s, peak x%s]" % (factor(ref["read"], p_ref["read"]),
                                                  factor(ref["rss"], p_ref["rss"]))
            print(line)
        previous[family] = (clauses, mine, ref)
    if options.tsv:
        with open(options.tsv, "w") as f:
            f.write("\t".join(header) + "\n")
            for row in table:
                f.write("\t".join(row) + "\n")
    wrong = [r for r in rows if r[4]["code"] in ANSWER and r[4]["code"] != EXPECTED[r[0]]]
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
