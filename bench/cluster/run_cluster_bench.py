#!/usr/bin/python3
"""Cube and conquer against one core: brelmox-cluster with W workers and the
brelmox program, side by side on each instance (started together, so both
see the same machine load).

    bench/cluster/run_cluster_bench.py [--workers W] [--build DIR] [--out DIR] FILE...

Per instance: the wall time of each, their ratio against 2/W (unsatisfiable)
and 4/W, the CPU time of the single run (rusage), of cubing, and the sum of
the cube solves, the CPU of cubes that turned out redundant (on a
satisfiable instance every cube but the one that gave the model), and wall
times simulated from the cube timings for 8 and 64 workers (cubes dealt out
in order to the worker free first; a satisfiable run ends with the first
model).  Writes results.tsv and summary.md into --out and the cluster's
per-cube timings as JSON beside them.  Needs /usr/bin/python3 with
distributed (Debian's python3-distributed).
"""

import argparse
import csv
import heapq
import json
import os
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


def run_pair(brelmox, cluster, path, workers, timings, timeout, extra):
    """Starts both runs at once; returns (single, cluster) dicts.  Each run
    is a process group of its own (the cluster's worker processes belong to
    it), killed whole at the time limit."""
    started = time.monotonic()
    single = subprocess.Popen([brelmox, path], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    cubes = subprocess.Popen([cluster, "solve", "--workers", str(workers), "--timings", timings]
                             + extra + [path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    pending = {single.pid: ("single", single), cubes.pid: ("cluster", cubes)}

    def kill_at_the_limit():
        for _, process in list(pending.values()):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    limit = threading.Timer(timeout, kill_at_the_limit)
    limit.daemon = True
    limit.start()
    results = {}
    while pending:
        pid, status, usage = os.wait4(-1, 0)
        if pid not in pending:
            continue
        name, process = pending.pop(pid)
        results[name] = {"wall_s": time.monotonic() - started,
                         "cpu_s": usage.ru_utime + usage.ru_stime,
                         "exit": os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1,
                         "output": process.stdout.read().decode(errors="replace")}
        process.returncode = results[name]["exit"]
        print("  %s: exit %d after %.1fs" % (name, results[name]["exit"],
                                             results[name]["wall_s"]), file=sys.stderr)
    limit.cancel()
    try:
        os.killpg(cubes.pid, signal.SIGKILL)  # worker processes left behind, if any
    except ProcessLookupError:
        pass
    return results["single"], results["cluster"]


def simulate(cubes, workers):
    """Wall time of the cube solves on `workers` workers: cubes in order to
    the worker free first; ends at the first model, or when all are done."""
    free = [0.0] * workers
    heapq.heapify(free)
    first_model = None
    end = 0.0
    for cube in cubes:
        seconds = cube.get("cpu_s") or 0.0
        start = heapq.heappop(free)
        finish = start + seconds
        heapq.heappush(free, finish)
        end = max(end, finish)
        if cube.get("status") == "SAT":
            first_model = finish if first_model is None else min(first_model, finish)
    return first_model if first_model is not None else end


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="+", metavar="FILE")
    parser.add_argument("--workers", type=int,
                        default=min(len(os.sched_getaffinity(0)), 8))
    parser.add_argument("--build", default=os.path.join(REPO, "build", "release"))
    parser.add_argument("--out", default=os.path.join(REPO, "build", "bench", "cluster"))
    parser.add_argument("--cluster-args", default="",
                        help="more options of brelmox-cluster solve, e.g. '--whole'")
    parser.add_argument("--timeout", type=float, default=1800.0,
                        help="wall seconds per instance, both runs")
    args = parser.parse_args(argv)
    brelmox = os.path.join(args.build, "brelmox")
    cluster = os.path.join(args.build, "brelmox-cluster")
    os.makedirs(args.out, exist_ok=True)
    w = args.workers
    columns = ["instance", "answer", "single_wall_s", "single_cpu_s", "cluster_wall_s",
               "ratio", "goal", "cubes", "refuted_cubing", "cubing_cpu_s", "cube_cpu_sum_s",
               "redundant_cpu_s", "cluster_cpu_s", "longest_cube_s", "sim8_s", "sim64_s"]
    rows = []
    for path in args.files:
        name = os.path.relpath(path, os.path.join(REPO, "..", "shared", "bench"))
        timings = os.path.join(args.out, name.replace("/", "_") + ".json")
        if os.path.exists(timings):
            os.remove(timings)
        print(name, file=sys.stderr)
        single, conquered = run_pair(brelmox, cluster, path, w, timings, args.timeout,
                                     args.cluster_args.split())
        answer = {10: "SAT", 20: "UNSAT"}.get(single["exit"], "?")
        agree = conquered["exit"] == single["exit"]
        suffix = "" if agree else " (cluster: exit %d)" % conquered["exit"]
        detail = {"cubes": [], "refuted_while_cubing": 0, "cubing_cpu_s": 0.0}
        if os.path.isfile(timings):
            with open(timings) as f:
                detail = json.load(f)
        cubes = detail["cubes"]
        cube_sum = sum(c["cpu_s"] or 0.0 for c in cubes)
        redundant = 0.0
        if answer == "SAT":
            sat = [c for c in cubes if c["status"] == "SAT"]
            redundant = cube_sum - (min(c["cpu_s"] for c in sat) if sat else 0.0)
        ratio = conquered["wall_s"] / single["wall_s"]
        goal = (2.0 if answer == "UNSAT" else 4.0) / w
        row = {"instance": name, "answer": answer + suffix,
               "single_wall_s": single["wall_s"], "single_cpu_s": single["cpu_s"],
               "cluster_wall_s": conquered["wall_s"], "ratio": ratio, "goal": goal,
               "cubes": len(cubes), "refuted_cubing": detail["refuted_while_cubing"],
               "cubing_cpu_s": detail["cubing_cpu_s"], "cube_cpu_sum_s": cube_sum,
               "redundant_cpu_s": redundant, "cluster_cpu_s": conquered["cpu_s"],
               "longest_cube_s": max([c["cpu_s"] or 0.0 for c in cubes] or [0.0]),
               "sim8_s": simulate(cubes, 8), "sim64_s": simulate(cubes, 64)}
        rows.append(row)
        print("%s: %s single %.1fs, cluster %.1fs (ratio %.3f, goal %.3f)" % (
            name, row["answer"], single["wall_s"], conquered["wall_s"], ratio, goal),
            file=sys.stderr)
        with open(os.path.join(args.out, "results.tsv"), "w", newline="") as f:
            writer = csv.writer(f, delimiter="\t", lineterminator="\n")
            writer.writerow(columns)
            for r in rows:
                writer.writerow([("%.3f" % r[c]) if isinstance(r[c], float) else r[c]
                                 for c in columns])
    with open(os.path.join(args.out, "summary.md"), "w") as f:
        f.write("| instance | answer | single s | cluster s | ratio | goal | cubes | "
                "cubing CPU s | cube CPU s | redundant CPU s | cluster CPU s | sim 8 s | "
                "sim 64 s |\n" + "|---" * 13 + "|\n")
        for r in rows:
            f.write("| %s | %s | %.1f | %.1f | %.3f | %.3f | %d | %.2f | %.1f | %.1f | %.1f | "
                    "%.1f | %.1f |\n" % (
                        r["instance"], r["answer"], r["single_wall_s"], r["cluster_wall_s"],
                        r["ratio"], r["goal"], r["cubes"], r["cubing_cpu_s"],
                        r["cube_cpu_sum_s"], r["redundant_cpu_s"], r["cluster_cpu_s"],
                        r["sim8_s"], r["sim64_s"]))
    print(open(os.path.join(args.out, "summary.md")).read())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
