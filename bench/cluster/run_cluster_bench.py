#!/usr/bin/python3
"""Cube and conquer against one core: brelmox-cluster with W workers and the
brelmox program, side by side on each instance (started together, so both
see the same machine load).

    bench/cluster/run_cluster_bench.py [--workers W] [--build DIR] [--out DIR] FILE...

Both use the modern search unless --single-args and --cluster-args say
otherwise.  Per instance: the wall time of each, their ratio against 2/W
(unsatisfiable) and 4/W, the CPU time of the single run (rusage), of
cubing, the sum of the cube solves and the whole formula's solve beside
them, the cluster's CPU in all (the program's own, cubing among it, and
the workers' solves), the CPU that turned out redundant (all but the solves the answer
rests on), the longest chain of a cube and the cubes it was split from, and
wall times simulated from the solves' CPU times for 8 and 64 workers (cubes
dealt out in order to the worker free first, a split cube's children after
it, one worker for the whole formula; the run ends with the first answer),
also as ratios to the single run's CPU.  Writes results.tsv and summary.md into --out and the cluster's
per-cube timings as JSON beside them.  Needs /usr/bin/python3 with
distributed (Debian's python3-distributed).
"""

import argparse
import csv
import heapq
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


class BenchCluster:
    """A scheduler on 127.0.0.1 and `workers` worker processes of one
    thread, each process in a session of its own.  Linux groups the CPU
    share by session (autogroups): the worker processes of one local
    cluster, one session with the program, would share the CPU one single
    run gets on a loaded machine.  Every process is stopped by its PID."""

    START_LIMIT_S = 120

    def __init__(self, workers, modules):
        # The workers import the solver module of the build tree.
        self.env = dict(os.environ, PYTHONPATH=os.pathsep.join(
            [os.path.abspath(modules)] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]))
        # As brelmox-cluster sets it for a local cluster: a cube goes to a
        # worker only when the worker is free.  Left at distributed's default
        # (1.1: two tasks for a worker of one thread), a cube can wait behind
        # a long one in a worker's own queue while other workers idle
        # (measured: a satisfiable cube sent out ninth started after 75 s).
        self.env["DASK_DISTRIBUTED__SCHEDULER__WORKER_SATURATION"] = "1.0"
        self.folder = tempfile.mkdtemp(prefix="brelmox-cluster-bench-")
        self.processes = []
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        self.address = "tcp://127.0.0.1:%d" % port
        python = "/usr/bin/python3"
        self._start([python, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                     "--port", str(port), "--no-dashboard"], "scheduler")
        for n in range(workers):
            self._start([python, "-m", "distributed.cli.dask_worker", self.address,
                         "--nthreads", "1", "--no-nanny", "--no-dashboard", "--host",
                         "127.0.0.1", "--name", "bench-worker-%d" % n], "worker-%d" % n)
        self._wait_for(workers)

    def _start(self, command, name):
        with open(os.path.join(self.folder, name + ".log"), "w") as log:
            self.processes.append(subprocess.Popen(
                command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                cwd=self.folder, env=self.env, start_new_session=True))

    def _wait_for(self, workers):
        import distributed

        deadline = time.monotonic() + self.START_LIMIT_S
        while True:
            try:
                with distributed.Client(self.address, timeout=5) as client:
                    client.wait_for_workers(workers, timeout=max(1, deadline - time.monotonic()))
                    return
            except (OSError, TimeoutError):
                if time.monotonic() > deadline:
                    self.stop()
                    raise

    def stop(self):
        for process in self.processes:
            if process.poll() is None:
                os.kill(process.pid, signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.kill(process.pid, signal.SIGKILL)
                process.wait()


def run_pair(brelmox, cluster, path, workers, timings, timeout, extra, single_args):
    """Starts both runs at once, the cluster's on workers started for it
    beforehand; returns (single, cluster) dicts.  Each run is a session of
    its own, killed whole at the time limit; the workers are stopped after
    it."""
    workers_of = BenchCluster(workers, os.path.join(os.path.dirname(brelmox), "python"))
    try:
        return _run_pair_on(workers_of, brelmox, cluster, path, timings, timeout, extra,
                            single_args)
    finally:
        workers_of.stop()


def _run_pair_on(workers_of, brelmox, cluster, path, timings, timeout, extra, single_args):
    started = time.monotonic()
    single = subprocess.Popen([brelmox] + single_args + [path], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    cubes = subprocess.Popen([cluster, "solve", "--scheduler", workers_of.address,
                              "--timings", timings] + extra + [path], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, start_new_session=True)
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
    return results["single"], results["cluster"]


def chains(cubes):
    """For each cube, the CPU seconds of it and its ancestors: a cube split
    further starts its children only when its own solve ran out (counted so
    for a cube split beside its solve too: an upper bound)."""
    out = []
    for cube in cubes:
        parent = cube.get("parent")
        out.append((cube.get("cpu_s") or 0.0) + (out[parent] if parent is not None else 0.0))
    return out


def simulate(cubes, workers, whole=None):
    """Wall time of the solves on `workers` workers: cubes in the order sent
    out to the worker free first, children no earlier than their parent's
    end (or, split beside the parent's solve, than the point of that solve
    they were sent out at); ends at
    the first model, or when all are done.  With the whole formula's solve
    beside them (`whole`: its status and cpu_s) one worker is its own and
    the run ends with whichever answers first."""
    answered_whole = whole is not None and whole.get("status") in ("SAT", "UNSAT")
    if whole is not None:
        workers -= 1
    free = [0.0] * max(workers, 1)
    heapq.heapify(free)
    start_of, finish_of = {}, {}
    first_model = None
    end = 0.0
    # In the order the program sent them out, where the timings say.
    order = sorted(range(len(cubes)), key=lambda i: (cubes[i].get("submitted_s") is None,
                                                   cubes[i].get("submitted_s") or 0.0, i))
    def unsent_release(index):
        # A cube split before it was sent out (it comes last in the order):
        # its children are free to start when it would have.
        parent = cubes[index].get("parent")
        if parent is None:
            return 0.0
        return finish_of[parent] if parent in finish_of else unsent_release(parent)

    for index in order:
        cube = cubes[index]
        seconds = cube.get("cpu_s") or 0.0
        parent = cube.get("parent")
        if parent is None:
            release = 0.0
        elif cubes[parent].get("split_running"):
            # Split beside its parent's solve: as far into that solve, in the
            # parent's CPU seconds, as it was sent out after the parent was
            # seen running.
            above = cubes[parent]
            pace = (above.get("cpu_s") or 0.0) / max(above.get("wall_s") or 0.0, 1e-9)
            since = above.get("running_s")
            if since is None:
                since = above.get("submitted_s") or 0.0
            release = start_of[parent] + pace * max((cube.get("submitted_s") or 0.0) - since, 0.0)
        elif parent in finish_of:
            release = finish_of[parent]
        else:
            release = unsent_release(parent)
        start = max(heapq.heappop(free), release)
        finish = start + seconds
        start_of[index], finish_of[index] = start, finish
        heapq.heappush(free, finish)
        end = max(end, finish)
        if cube.get("status") == "SAT":
            first_model = finish if first_model is None else min(first_model, finish)
    cubes_end = first_model if first_model is not None else end
    if answered_whole:
        return min(whole["cpu_s"], cubes_end) if cubes_end > 0 else whole["cpu_s"]
    return cubes_end


def useful_cpu(detail):
    """The CPU seconds of the solves the answer rests on: the satisfiable
    cube, the whole formula's solve that answered, or the refuted cubes."""
    whole = detail.get("whole") or {}
    if detail.get("answer") == "SAT":
        if whole.get("status") == "SAT":
            return whole["cpu_s"]
        sat = [c["cpu_s"] or 0.0 for c in detail["cubes"] if c["status"] == "SAT"]
        return min(sat) if sat else 0.0
    if whole.get("status") == "UNSAT":
        return whole["cpu_s"]
    return sum(c["cpu_s"] or 0.0 for c in detail["cubes"] if c["status"] == "UNSAT")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="+", metavar="FILE")
    parser.add_argument("--workers", type=int,
                        default=min(len(os.sched_getaffinity(0)), 8))
    parser.add_argument("--build", default=os.path.join(REPO, "build", "release"))
    parser.add_argument("--out", default=os.path.join(REPO, "build", "bench", "cluster"))
    parser.add_argument("--cluster-args", default="--search=modern",
                        help="options of brelmox-cluster solve (default: --search=modern)")
    parser.add_argument("--single-args", default="--search=modern",
                        help="options of the single brelmox run (default: --search=modern)")
    parser.add_argument("--timeout", type=float, default=1800.0,
                        help="wall seconds per instance, both runs")
    args = parser.parse_args(argv)
    brelmox = os.path.join(args.build, "brelmox")
    cluster = os.path.join(args.build, "brelmox-cluster")
    os.makedirs(args.out, exist_ok=True)
    w = args.workers
    columns = ["instance", "answer", "single_wall_s", "single_cpu_s", "cluster_wall_s",
               "ratio", "goal", "answered_by", "cubes", "split", "refuted_cubing",
               "cubing_cpu_s", "cube_cpu_sum_s", "whole_cpu_s", "redundant_cpu_s",
               "cluster_cpu_s", "longest_cube_s", "longest_chain_s", "sim8_s", "sim64_s",
               "sim8_ratio", "sim64_ratio"]
    rows = []
    for path in args.files:
        name = os.path.relpath(path, os.path.join(REPO, "..", "shared", "bench"))
        timings = os.path.join(args.out, name.replace("/", "_") + ".json")
        if os.path.exists(timings):
            os.remove(timings)
        print(name, file=sys.stderr)
        single, conquered = run_pair(brelmox, cluster, path, w, timings, args.timeout,
                                     args.cluster_args.split(), args.single_args.split())
        answer = {10: "SAT", 20: "UNSAT"}.get(single["exit"], "?")
        agree = conquered["exit"] == single["exit"]
        suffix = "" if agree else " (cluster: exit %d)" % conquered["exit"]
        detail = {"cubes": [], "refuted_while_cubing": 0, "cubing_cpu_s": 0.0}
        if os.path.isfile(timings):
            with open(timings) as f:
                detail = json.load(f)
        cubes = detail["cubes"]
        whole = detail.get("whole")
        cube_sum = sum(c["cpu_s"] or 0.0 for c in cubes)
        whole_cpu = (whole or {}).get("cpu_s") or 0.0
        redundant = cube_sum + whole_cpu - useful_cpu(detail) if detail.get("answer") else 0.0
        answered_by = "whole" if (whole or {}).get("status") in ("SAT", "UNSAT") else "cubes"
        ratio = conquered["wall_s"] / single["wall_s"]
        goal = (2.0 if answer == "UNSAT" else 4.0) / w
        # The simulations count solve CPU only; the single run's CPU is its
        # counterpart, both robust under the machine's load.
        sim8, sim64 = simulate(cubes, 8, whole), simulate(cubes, 64, whole)
        row = {"instance": name, "answer": answer + suffix,
               "single_wall_s": single["wall_s"], "single_cpu_s": single["cpu_s"],
               "cluster_wall_s": conquered["wall_s"], "ratio": ratio, "goal": goal,
               "answered_by": answered_by, "cubes": len(cubes),
               "split": detail.get("split", 0), "refuted_cubing": detail["refuted_while_cubing"],
               "cubing_cpu_s": detail["cubing_cpu_s"], "cube_cpu_sum_s": cube_sum,
               "whole_cpu_s": whole_cpu, "redundant_cpu_s": redundant,
               # The program's own CPU (cubing, the client) and its workers' solves.
               "cluster_cpu_s": conquered["cpu_s"] + cube_sum + whole_cpu,
               "longest_cube_s": max([c["cpu_s"] or 0.0 for c in cubes] or [0.0]),
               "longest_chain_s": max(chains(cubes) or [0.0]),
               "sim8_s": sim8, "sim64_s": sim64,
               "sim8_ratio": sim8 / max(single["cpu_s"], 1e-9),
               "sim64_ratio": sim64 / max(single["cpu_s"], 1e-9)}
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
        f.write("| instance | answer | single s | cluster s | ratio | goal | by | cubes | split | "
                "cubing CPU s | cube CPU s | whole CPU s | redundant CPU s | cluster CPU s | "
                "longest chain s | sim 8 s | sim 64 s | sim 8 ratio | sim 64 ratio |\n"
                + "|---" * 19 + "|\n")
        for r in rows:
            f.write("| %s | %s | %.1f | %.1f | %.3f | %.3f | %s | %d | %d | %.2f | %.1f | %.1f | "
                    "%.1f | %.1f | %.1f | %.1f | %.1f | %.3f | %.3f |\n" % (
                        r["instance"], r["answer"], r["single_wall_s"], r["cluster_wall_s"],
                        r["ratio"], r["goal"], r["answered_by"], r["cubes"], r["split"],
                        r["cubing_cpu_s"], r["cube_cpu_sum_s"], r["whole_cpu_s"],
                        r["redundant_cpu_s"], r["cluster_cpu_s"], r["longest_chain_s"],
                        r["sim8_s"], r["sim64_s"], r["sim8_ratio"], r["sim64_ratio"]))
    print(open(os.path.join(args.out, "summary.md")).read())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
