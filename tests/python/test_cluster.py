"""brelmox-cluster on real Dask clusters started here on 127.0.0.1.

A scheduler and worker processes (distributed's own command-line programs,
without nannies, so that each worker is the process whose PID the test
holds) serve the runs; every process the tests start is stopped by its PID.
Answers are compared with the brelmox program's and the benchmark
manifest's; every model is checked against the clauses as read here.

Environment (set by ctest): BRELMOX_CLUSTER (the program), BRELMOX_BINARY,
BRELMOX_BENCH_DIR (quick/ below it; the instance tests skip without it),
PYTHONPATH (the build tree's brelmox module).  BRELMOX_CLUSTER_ALL=1 runs
every quick instance instead of one per family.
"""

import csv
import json
import os
import pty
import random
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

CLUSTER = os.environ.get("BRELMOX_CLUSTER", "")
BRELMOX = os.environ.get("BRELMOX_BINARY", "")
BENCH = os.environ.get("BRELMOX_BENCH_DIR", "")
ALL_INSTANCES = os.environ.get("BRELMOX_CLUSTER_ALL") == "1"
# Bounds for a hung run (never a measure of speed).
RUN_LIMIT_S = 600
START_LIMIT_S = 60

try:
    import distributed
except ImportError:
    distributed = None


def need_distributed(test):
    reason = "distributed is missing: scripts/install-deps.sh test installs python3-distributed"
    return unittest.skipIf(distributed is None, reason)(test)


# ---------------------------------------------------------------------------
# Formulas and answers


def read_dimacs(path):
    """(variables, clauses) of a plain DIMACS file, read independently of the solver."""
    variables, clauses, clause = 0, [], []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0] in ("c", "%"):
                if words and words[0] == "%":
                    break
                continue
            if words[0] == "p":
                variables = int(words[2])
                continue
            for word in words:
                lit = int(word)
                if lit == 0:
                    clauses.append(clause)
                    clause = []
                else:
                    clause.append(lit)
    return variables, clauses


def model_of(output):
    """The literals of the v lines, without the final 0."""
    lits = []
    for line in output.splitlines():
        if line.startswith("v"):
            lits.extend(int(w) for w in line.split()[1:])
    assert lits and lits[-1] == 0, "v lines without the final 0"
    return lits[:-1]


def falsified_clause(clauses, model):
    true = set(model)
    for clause in clauses:
        if not any(lit in true for lit in clause):
            return clause
    return None


def pigeonhole(pigeons, holes):
    def var(p, h):
        return p * holes + h + 1

    clauses = [[var(p, h) for h in range(holes)] for p in range(pigeons)]
    for h in range(holes):
        for p in range(pigeons):
            for q in range(p + 1, pigeons):
                clauses.append([-var(p, h), -var(q, h)])
    return pigeons * holes, clauses


def write_dimacs(folder, name, variables, clauses):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("p cnf %d %d\n" % (variables, len(clauses)))
        for clause in clauses:
            f.write(" ".join(map(str, clause)) + " 0\n")
    return path


def quick_instances():
    """(path, family, status) of quick/: the quickest per family, or all."""
    manifest = os.path.join(BENCH, "quick", "manifest.tsv")
    if not BENCH or not os.path.isfile(manifest):
        return []
    with open(manifest, newline="") as f:
        rows = [r for r in csv.DictReader(f, delimiter="\t") if r.get("file")]

    def seconds(row):
        try:
            return float(row.get("minisat_s", "") or "inf")
        except ValueError:
            return float("inf")

    chosen = {}
    for row in rows:
        if ALL_INSTANCES:
            chosen[row["file"]] = row
        else:
            best = chosen.get(row["family"])
            if best is None or seconds(row) < seconds(best):
                chosen[row["family"]] = row
    return [(os.path.join(BENCH, "quick", r["file"]), r["family"], r["status"])
            for r in sorted(chosen.values(), key=lambda r: r["file"])]


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, timeout=RUN_LIMIT_S, **kwargs)


def status_line(output):
    lines = [line for line in output.splitlines() if line.startswith("s ")]
    return lines[-1] if lines else None


def random_3sat(variables, clauses, seed):
    rng = random.Random(seed)
    return variables, [[rng.choice((1, -1)) * v for v in rng.sample(range(1, variables + 1), 3)]
                       for _ in range(clauses)]


MINISAT = shutil.which("minisat")


def minisat_status(variables, clauses):
    """minisat's answer, SAT or UNSAT, for the clauses."""
    with tempfile.TemporaryDirectory() as folder:
        path = write_dimacs(folder, "f.cnf", variables, clauses)
        done = subprocess.run([MINISAT, "-verb=0", path], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=RUN_LIMIT_S)
    assert done.returncode in (10, 20), "minisat gave exit code %d" % done.returncode
    return {10: "SAT", 20: "UNSAT"}[done.returncode]


# ---------------------------------------------------------------------------
# A cluster of our own


def conquered_counts(output):
    """(cubes, cubes answered, cubes split) of brelmox-cluster's summary line."""
    line = [line for line in output.splitlines() if line.startswith("c conquered ")][0]
    words = line.split()
    return int(words[4]), int(words[2]), int(words[6])


def check_cube_forest(test, cubes):
    """Checks the cubes of an unsatisfiable run's timings: every cuber's cube
    (a root) is refuted, by its own solve or by all its children; each child
    extends its parent's cube, and its parent is split; a cube left
    unanswered, split or not, lies below a refuted one (its solve was
    stopped as useless)."""
    children = {}
    for index, cube in enumerate(cubes):
        parent = cube["parent"]
        if parent is not None:
            children.setdefault(parent, []).append(index)
            test.assertEqual(cube["cube"][:len(cubes[parent]["cube"])], cubes[parent]["cube"])
            test.assertTrue(cubes[parent]["split"], cubes[parent])
    refuted = {}

    def is_refuted(index):
        if index not in refuted:
            cube = cubes[index]
            refuted[index] = cube["status"] == "UNSAT" or (
                cube["split"] and all(is_refuted(child) for child in children.get(index, ())))
        return refuted[index]

    for index, cube in enumerate(cubes):
        if cube["parent"] is None:
            test.assertTrue(is_refuted(index), "cube %d is not refuted" % index)
        # Split cubes too: one whose children are still open when a cube
        # above it is refuted (by its own solve) is not needed any more.
        if not is_refuted(index):
            above = cube["parent"]
            while above is not None and not is_refuted(above):
                above = cubes[above]["parent"]
            test.assertIsNotNone(above, "cube %d is neither refuted nor below a refuted one"
                                 % index)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class TestCluster:
    """A scheduler on 127.0.0.1 and `workers` worker processes of one thread."""

    def __init__(self, workers):
        self.folder = tempfile.mkdtemp(prefix="brelmox-cluster-test-")
        self.processes = []
        self.workers = []
        port = free_port()
        self.address = "tcp://127.0.0.1:%d" % port
        try:
            self._start([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host",
                         "127.0.0.1", "--port", str(port), "--no-dashboard"], "scheduler")
            self._wait_for_scheduler()
            for n in range(workers):
                self.workers.append(self._start(
                    [sys.executable, "-m", "distributed.cli.dask_worker", self.address,
                     "--nthreads", "1", "--no-nanny", "--no-dashboard", "--host", "127.0.0.1",
                     "--name", "test-worker-%d" % n], "worker-%d" % n))
            if workers > 0:
                self.wait_for_workers(workers)
        except BaseException:
            # The caller gets no object to stop: what started is stopped here.
            self.stop()
            raise

    def _start(self, command, name):
        log = open(os.path.join(self.folder, name + ".log"), "w")
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, cwd=self.folder)
        log.close()
        self.processes.append(process)
        return process

    def _wait_for_scheduler(self):
        deadline = time.monotonic() + START_LIMIT_S
        host, port = self.address[len("tcp://"):].split(":")
        while time.monotonic() < deadline:
            try:
                socket.create_connection((host, int(port)), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("the scheduler did not start: " + self.log("scheduler"))

    def client(self):
        return distributed.Client(self.address, timeout=10)

    def wait_for_workers(self, count):
        with self.client() as client:
            client.wait_for_workers(count, timeout=START_LIMIT_S)

    def log(self, name):
        with open(os.path.join(self.folder, name + ".log")) as f:
            return f.read()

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


# ---------------------------------------------------------------------------


@need_distributed
class AnswersOnARunningCluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cluster = TestCluster(workers=2)

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()

    def solve(self, path, *options):
        return run([CLUSTER, "solve", "--scheduler", self.cluster.address] + list(options)
                   + [path])

    def check_answer(self, path, expected_status, done):
        variables, clauses = read_dimacs(path)
        self.assertEqual(done.returncode, {"SAT": 10, "UNSAT": 20}[expected_status],
                         done.stdout + done.stderr)
        self.assertEqual(status_line(done.stdout),
                         {"SAT": "s SATISFIABLE", "UNSAT": "s UNSATISFIABLE"}[expected_status])
        if expected_status == "SAT":
            model = model_of(done.stdout)
            self.assertEqual([abs(lit) for lit in model], list(range(1, variables + 1)))
            self.assertIsNone(falsified_clause(clauses, model))

    def test_answers_equal_the_program_on_quick_instances(self):
        instances = quick_instances()
        if not instances:
            self.skipTest("no quick/ instances: put the benchmark folder at ../shared/bench "
                          "or set BRELMOX_BENCH_DIR")
        for path, family, status in instances:
            with self.subTest(instance=os.path.relpath(path, BENCH)):
                program = run([BRELMOX, "--model", path])
                self.assertIn(program.returncode, (10, 20))
                self.assertEqual({10: "SAT", 20: "UNSAT"}[program.returncode], status)
                done = self.solve(path, "--model", "--depth", "3")
                self.check_answer(path, status, done)
                self.assertEqual(status_line(done.stdout), status_line(program.stdout))
                if status == "SAT":
                    # The v lines are laid out as the program lays them out.
                    from brelmox.cluster import model_lines

                    shown = "".join(line + "\n" for line in program.stdout.splitlines()
                                    if line.startswith("v"))
                    self.assertEqual(model_lines(model_of(program.stdout)), shown)

    def test_shallow_and_deep_cubes_give_the_same_answers(self):
        with tempfile.TemporaryDirectory() as folder:
            for pigeons, holes, status in ((6, 5, "UNSAT"), (6, 6, "SAT")):
                path = write_dimacs(folder, "php.cnf", *pigeonhole(pigeons, holes))
                for options in (["--depth", "0"], ["--depth", "2", "--solves=kept"],
                                ["--depth", "7"], ["--depth", "3", "--no-whole"],
                                ["--depth", "3", "--share-length", "0"],
                                ["--depth", "3", "--share-length", "6"],
                                ["--depth", "4", "--search=classic", "--solves=kept",
                                 "--no-whole"]):
                    with self.subTest(pigeons=pigeons, holes=holes, options=options):
                        done = self.solve(path, "--model", *options)
                        self.check_answer(path, status, done)

    def test_cubes_split_further_give_the_same_answers(self):
        # Few conflicts per solve: the cubes of these formulas run out and
        # are split, their children too, until the cuber finds them easy.
        with tempfile.TemporaryDirectory() as folder:
            for pigeons, holes, status, solves in ((7, 6, "UNSAT", "once"),
                                                   (7, 6, "UNSAT", "kept"),
                                                   (7, 7, "SAT", "once")):
                path = write_dimacs(folder, "php.cnf", *pigeonhole(pigeons, holes))
                with self.subTest(pigeons=pigeons, holes=holes, solves=solves):
                    done = self.solve(path, "--model", "--depth", "1", "--no-whole",
                                      "--no-idle-split", "--solves=" + solves,
                                      "--split-conflicts", "40")
                    self.check_answer(path, status, done)
                    total, conquered, split = conquered_counts(done.stdout)
                    if status == "UNSAT":
                        # Every leaf refuted, and some cube was split.
                        self.assertGreater(split, 0, done.stdout)
                        self.assertEqual(conquered, total - split, done.stdout)

    def test_cubes_split_beside_their_solve_leave_no_cube_unaccounted_for(self):
        # One cube for two workers (depth 0): the idle worker takes the
        # children of the cube while its own solve goes on (split on the
        # active variables its solve reports, or a probe finds for a kept
        # solver, or by the look-ahead alone); with a conflict limit, cubes
        # are split when they run out too.
        with tempfile.TemporaryDirectory() as folder:
            path = write_dimacs(folder, "php.cnf", *pigeonhole(10, 9))
            timings = os.path.join(folder, "timings.json")
            for options in (["--depth", "0"], ["--depth", "0", "--solves=kept"],
                            ["--depth", "0", "--split-by=lookahead"],
                            ["--depth", "1", "--split-conflicts", "5000"]):
                with self.subTest(options=options):
                    done = self.solve(path, "--no-whole", "--timings", timings, *options)
                    self.check_answer(path, "UNSAT", done)
                    with open(timings) as f:
                        cubes = json.load(f)["cubes"]
                    if "--split-conflicts" not in options:
                        self.assertTrue(any(c["split_running"] for c in cubes), cubes)
                    # A probe is the cube it splits, solved a while.
                    probes = [c for c in cubes if c["probe"]]
                    for probe in probes:
                        self.assertEqual(probe["cube"], cubes[probe["parent"]]["cube"])
                    if "--solves=kept" in options:
                        self.assertTrue(probes, cubes)
                    if options == ["--depth", "0"]:
                        # Split on what its own solve reported: no probe;
                        # the children got what it had learned by then.
                        self.assertFalse(probes, cubes)
                        self.assertTrue(cubes[0]["split_running"], cubes[0])
                        self.assertTrue(any(c["shared"] for c in cubes[1:]), cubes)
                    if "--split-by=lookahead" in options:
                        self.assertFalse(probes, cubes)
                    check_cube_forest(self, cubes)

    def test_a_cube_solved_afresh_is_answered_by_its_copy(self):
        # Without importing into running solves, the client renews a cube's
        # solve as soon as the whole formula's solve has sent a clause for
        # it (the thresholds lowered here): the stopped solve's cube goes
        # out again, once, and the answer rests on the copy.
        script = ("import sys\n"
                  "from brelmox import cluster\n"
                  "cluster.REFRESH_MIN_S, cluster.REFRESH_MORE = 0.0, 1\n"
                  "sys.exit(cluster.main(sys.argv[1:]))\n")
        with tempfile.TemporaryDirectory() as folder:
            path = write_dimacs(folder, "php.cnf", *pigeonhole(10, 9))
            timings = os.path.join(folder, "timings.json")
            done = run([sys.executable, "-c", script, "solve", "--scheduler",
                        self.cluster.address, "--depth", "3", "--share-length", "8",
                        "--no-idle-split", "--no-import", "--timings", timings, path])
            self.check_answer(path, "UNSAT", done)
            with open(timings) as f:
                detail = json.load(f)
            cubes = detail["cubes"]
            renewed = [index for index, cube in enumerate(cubes) if cube["refreshed"]]
            self.assertTrue(renewed, cubes)
            for index in renewed:
                copies = [cube for cube in cubes if cube["parent"] == index]
                self.assertEqual(len(copies), 1, copies)
                self.assertEqual(copies[0]["cube"], cubes[index]["cube"])
                self.assertIsNone(cubes[index]["parent"])
                self.assertFalse(copies[0]["refreshed"])
            if detail["whole"]["status"] != "UNSAT":
                check_cube_forest(self, cubes)

    def test_the_last_cubes_split_before_they_go_out_are_answered_by_their_children(self):
        # Eight cubes for two workers: the last one or two go out split in
        # two more decisions, never solved themselves.
        with tempfile.TemporaryDirectory() as folder:
            path = write_dimacs(folder, "php.cnf", *pigeonhole(8, 7))
            timings = os.path.join(folder, "timings.json")
            done = self.solve(path, "--depth", "3", "--no-whole", "--timings", timings)
            self.check_answer(path, "UNSAT", done)
            with open(timings) as f:
                cubes = json.load(f)["cubes"]
            last = [index for index, cube in enumerate(cubes) if cube["split_last"]]
            self.assertTrue(last, cubes)
            for index in last:
                self.assertIsNone(cubes[index]["parent"])
                self.assertEqual(cubes[index]["status"], "NONE")
                self.assertTrue(any(cube["parent"] == index for cube in cubes), index)
            check_cube_forest(self, cubes)

    def test_a_formula_the_cuber_refutes_needs_no_worker(self):
        with tempfile.TemporaryDirectory() as folder:
            path = write_dimacs(folder, "units.cnf", 2, [[1], [-1, 2], [-2]])
            done = self.solve(path)
            self.assertEqual(done.returncode, 20, done.stderr)
            self.assertEqual(status_line(done.stdout), "s UNSATISFIABLE")
            self.assertIn("c 0 cubes, 1 refuted while cubing", done.stdout)

    def test_the_progress_bar_shows_on_a_terminal_only(self):
        with tempfile.TemporaryDirectory() as folder:
            path = write_dimacs(folder, "php.cnf", *pigeonhole(6, 5))
            # The cubes alone, none split beside its solve (whose children
            # are not counted once the cube is refuted), so that every one of
            # them is counted.
            command = [CLUSTER, "solve", "--scheduler", self.cluster.address, "--depth", "3",
                       "--no-whole", "--no-idle-split", path]
            plain = run(command)
            self.assertEqual(plain.returncode, 20)
            self.assertNotIn("cubes,", plain.stderr)

            try:
                master, slave = pty.openpty()
            except OSError as error:
                self.skipTest(f"no pseudo-terminal ({error}): mount devpts on /dev/pts")
            process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=slave,
                                       stdin=subprocess.DEVNULL)
            os.close(slave)
            seen = b""
            while True:
                ready, _, _ = select.select([master], [], [], RUN_LIMIT_S)
                if not ready:
                    break
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break  # the program has closed the terminal
                if not chunk:
                    break
                seen += chunk
            os.close(master)
            out, _ = process.communicate(timeout=RUN_LIMIT_S)
            self.assertEqual(process.returncode, 20)
            text = seen.decode(errors="replace")
            self.assertIn("\r[", text)
            self.assertRegex(text, r"\d+/\d+ cubes, 0 SAT, \d+ UNSAT, [0-9.]+ s")
            cubes = [line for line in out.decode().splitlines() if " cubes, " in line][0]
            total = int(cubes.split()[1])
            self.assertIn("%d/%d cubes, 0 SAT, %d UNSAT" % (total, total, total), text)


class _NoStop:
    """A stop Event never set (a worker's solve without a cluster)."""

    def __init__(self, is_set=False):
        self.set_already = is_set

    def wait(self, timeout):
        if not self.set_already:
            time.sleep(timeout)
        return self.set_already


@unittest.skipIf(MINISAT is None, "minisat is missing: scripts/install-deps.sh test installs it")
class CubesSolvedAndSplitInAWorker(unittest.TestCase):
    """What a worker does with a cube, without a cluster: solving it once
    under its units, and splitting it further; judged by minisat."""

    FORMULAS = (("php 6/5", pigeonhole(6, 5)), ("php 5/5", pigeonhole(5, 5)),
                ("random 60/250", random_3sat(60, 250, 7)),
                ("random 60/270", random_3sat(60, 270, 11)))

    def cubes_of(self, variables, clauses, depth):
        from brelmox import cluster

        with tempfile.TemporaryDirectory() as folder:
            cubing = cluster.run_cuber(write_dimacs(folder, "f.cnf", variables, clauses), depth)
        return cubing, cluster._flat_clauses(cubing.clauses)

    def test_a_cube_solved_once_answers_as_minisat(self):
        from brelmox import cluster

        for name, (variables, clauses) in self.FORMULAS:
            cubing, flat = self.cubes_of(variables, clauses, 3)
            for search in ("modern", "classic"):
                for cube in cubing.cubes + [[]]:
                    with self.subTest(formula=name, search=search, cube=cube):
                        answer, model, _, _ = cluster._solve_once(
                            "job", flat, variables, cube, search, None, _NoStop())
                        units = [[lit] for lit in cube]
                        expected = minisat_status(variables, clauses + units)
                        self.assertEqual({True: "SAT", False: "UNSAT"}[answer], expected)
                        if answer:
                            self.assertEqual([abs(lit) for lit in model],
                                             list(range(1, variables + 1)))
                            self.assertIsNone(falsified_clause(clauses + units, model))

    def test_a_solve_out_of_conflicts_or_stopped_has_no_answer(self):
        from brelmox import cluster

        variables, clauses = pigeonhole(9, 8)
        flat = cluster._flat_clauses(clauses)
        for conflicts, stop in ((1, _NoStop()), (None, _NoStop(is_set=True))):
            with self.subTest(conflicts=conflicts, stopped=stop.set_already):
                answer, model, active, _ = cluster._solve_once(
                    "job", flat, variables, [], "modern", conflicts, stop)
                self.assertIsNone(answer)
                self.assertIsNone(model)
                # What the cube may be split on: distinct variables of the formula.
                self.assertEqual(len(set(active)), len(active))
                self.assertTrue(all(1 <= v <= variables for v in active), active)
        answer, _, active, _ = cluster._solve_once("job", flat, variables, [], "modern",
                                                   500, _NoStop())
        self.assertEqual(len(active), cluster.ACTIVE_VARIABLES)

    def test_the_children_of_a_split_cube_cover_it(self):
        # The formula and the cube imply the disjunction of the children:
        # with every child's negation added, minisat refutes them.
        from brelmox import cluster

        for name, (variables, clauses) in self.FORMULAS:
            cubing, flat = self.cubes_of(variables, clauses, 2)
            for cube in cubing.cubes:
                # Split by the look-ahead's own choice, and among the
                # variables a short solve of the cube found most active.
                _, _, active, _ = cluster._solve_once("job", flat, variables, cube, "modern",
                                                      30, _NoStop())
                for depth, preferred in ((1, ()), (3, ()), (2, active)):
                    with self.subTest(formula=name, cube=cube, depth=depth,
                                      preferred=preferred):
                        children, refuted = cluster.cubes_below(variables, flat, cube, depth,
                                                                preferred)
                        for child in children:
                            self.assertEqual(child[:len(cube)], cube)
                            self.assertLessEqual(len(child), len(cube) + depth)
                        negations = [[-lit for lit in child[len(cube):]] for child in children]
                        units = [[lit] for lit in cube]
                        self.assertEqual(minisat_status(variables, clauses + units + negations),
                                         "UNSAT")


@unittest.skipIf(MINISAT is None, "minisat is missing: scripts/install-deps.sh test installs it")
class LearnedClausesShared(unittest.TestCase):
    """The short clauses a worker's solve learns for the others: each one
    holds where it is said to (judged by minisat), and the solves given
    them answer as minisat does."""

    FORMULAS = (("php 6/5", pigeonhole(6, 5)), ("random 70/300", random_3sat(70, 300, 5)),
                ("random 60/250", random_3sat(60, 250, 7)))
    # Clauses checked per solve (each check is a minisat run).
    CHECKED = 12

    def clauses_of(self, flat):
        clauses, clause = [], []
        for lit in flat:
            if lit:
                clause.append(lit)
            else:
                clauses.append(clause)
                clause = []
        return clauses

    def check_implied(self, variables, clauses, under, learned):
        """Each clause learned is implied by the clauses with the literals
        `under`: with its negation as units, minisat refutes them."""
        units = [[lit] for lit in under]
        for clause in learned[:self.CHECKED]:
            negation = [[-lit] for lit in clause]
            self.assertEqual(minisat_status(variables, clauses + units + negation), "UNSAT",
                             "%s learned under %s" % (clause, under))

    def test_a_cube_solved_once_learns_clauses_that_hold_under_the_cube(self):
        # By length alone, and with the modern search's clauses of low glue
        # beside the short ones (longer, up to SHARE_GLUE_LENGTH literals).
        from brelmox import cluster

        learned_any, longer_any = False, False
        for name, (variables, clauses) in self.FORMULAS:
            with tempfile.TemporaryDirectory() as folder:
                cubing = cluster.run_cuber(write_dimacs(folder, "f.cnf", variables, clauses), 2)
            flat = cluster._flat_clauses(cubing.clauses)
            for search, glue in (("modern", 0), ("classic", 0), ("modern", 2), ("classic", 2)):
                longest = cluster.SHARE_GLUE_LENGTH if glue and search == "modern" else 3
                for cube in cubing.cubes[:2] + [[]]:
                    with self.subTest(formula=name, search=search, glue=glue, cube=cube):
                        _, _, _, learned = cluster._solve_once("job", flat, variables, cube,
                                                               search, None, _NoStop(),
                                                               share_length=3, share_glue=glue)
                        self.assertEqual(learned.under, cube)
                        taken = self.clauses_of(learned.rest())
                        self.assertTrue(all(1 <= len(c) <= longest for c in taken), taken)
                        learned_any = learned_any or bool(taken)
                        longer = [c for c in taken if len(c) > 3]
                        longer_any = longer_any or bool(longer)
                        self.check_implied(variables, clauses, cube, longer + taken)
        self.assertTrue(learned_any, "no solve learned a short clause")
        self.assertTrue(longer_any, "no solve sent a longer clause of low glue")

    def test_clauses_taken_in_small_pieces_come_whole(self):
        # The exchange hands out whole clauses only: with room for one
        # clause of three literals or a little more, the taker gets the same
        # clauses, in the same order, as at once.
        from brelmox import cluster

        variables, clauses = pigeonhole(7, 6)
        flat = cluster._flat_clauses(clauses)
        taken = {}
        chunk = cluster.EXCHANGE_CHUNK
        try:
            for size in (chunk, 4, 5):
                cluster.EXCHANGE_CHUNK = size
                _, _, _, learned = cluster._solve_once("job", flat, variables, [], "classic",
                                                       None, _NoStop(), share_length=3)
                taken[size] = list(learned.rest())
        finally:
            cluster.EXCHANGE_CHUNK = chunk
        self.assertTrue(taken[chunk])
        self.assertEqual(taken[4], taken[chunk])
        self.assertEqual(taken[5], taken[chunk])

    def test_a_kept_solver_learns_clauses_that_hold_under_every_cube(self):
        # Under assumptions, what a solve learns the formula implies alone.
        from brelmox import cluster

        for name, (variables, clauses) in self.FORMULAS:
            with tempfile.TemporaryDirectory() as folder:
                cubing = cluster.run_cuber(write_dimacs(folder, "f.cnf", variables, clauses), 2)
            flat = cluster._flat_clauses(cubing.clauses)
            job = "kept-" + name
            try:
                for cube in cubing.cubes[:3]:
                    with self.subTest(formula=name, cube=cube):
                        answer, _, _, learned = cluster._solve_kept(
                            job, flat, variables, cube, "modern", None, _NoStop(),
                            share_length=3)
                        self.assertEqual(learned.under, [])
                        self.check_implied(variables, clauses, [],
                                           self.clauses_of(learned.rest()))
                        units = [[lit] for lit in cube]
                        self.assertEqual({True: "SAT", False: "UNSAT"}[answer],
                                         minisat_status(variables, clauses + units))
            finally:
                cluster.forget_job(job)

    def test_cubes_given_what_their_parent_learned_answer_as_minisat(self):
        # The parent's solve stops after a few conflicts; its children are
        # solved with its clauses, and with those of the whole formula.
        from brelmox import cluster

        for name, (variables, clauses) in self.FORMULAS:
            with tempfile.TemporaryDirectory() as folder:
                cubing = cluster.run_cuber(write_dimacs(folder, "f.cnf", variables, clauses), 1)
            flat = cluster._flat_clauses(cubing.clauses)
            pool = cluster.SharedClauses()
            _, _, _, whole = cluster._solve_once("job", flat, variables, [], "modern", 60,
                                                 _NoStop(), share_length=3)
            pool.add([], whole.rest())
            for cube in cubing.cubes:
                _, _, active, learned = cluster._solve_once("job", flat, variables, cube,
                                                            "modern", 60, _NoStop(),
                                                            share_length=3)
                pool.add(cube, learned.rest())
                children, _ = cluster.cubes_below(variables, flat, cube, 2, active)
                for child in children:
                    with self.subTest(formula=name, child=child):
                        shared = pool.for_cube(child)
                        answer, model, _, _ = cluster._solve_once(
                            "job", flat, variables, child, "modern", None, _NoStop(),
                            shared=shared)
                        units = [[lit] for lit in child]
                        self.assertEqual({True: "SAT", False: "UNSAT"}[answer],
                                         minisat_status(variables, clauses + units))
                        if answer:
                            self.assertIsNone(falsified_clause(clauses + units, model))


    def test_a_running_solve_takes_in_only_what_holds_under_its_cube(self):
        # Messages as the other solves send them: real clauses learned under
        # no literal, under a part of the cube and under another cube, and
        # one clause that is false under the cube, sent by its own solve,
        # under the negation of one of its literals, and before the solve
        # was sent out (under no literal, the marker [-cube[0], cube[0]]
        # learned nowhere).  Only what holds may reach the solve.
        import collections
        from array import array

        from brelmox import cluster

        class Incoming:
            def __init__(self, messages):
                self.buffer = collections.deque(messages)

        for name, (variables, clauses) in self.FORMULAS:
            with tempfile.TemporaryDirectory() as folder:
                cubing = cluster.run_cuber(write_dimacs(folder, "f.cnf", variables, clauses), 2)
            flat = cluster._flat_clauses(cubing.clauses)
            cube, other = cubing.cubes[0], cubing.cubes[-1]
            since = time.time()

            def message(index, under, learned, sent=since + 1):
                return {"index": index, "under": under, "clauses": learned, "active": [],
                        "conflicts": -1, "sent": sent}

            def learned_under(under):
                _, _, _, learned = cluster._solve_once("job", flat, variables, under, "modern",
                                                       None, _NoStop(), share_length=3)
                return learned.rest()

            false_here = array("i", [-cube[0], 0])
            messages = [message(1, [], learned_under([])),
                        message(2, cube[:1], learned_under(cube[:1])),
                        message(3, other, learned_under(other)),
                        message(3, [-cube[0]], false_here),
                        message(7, cube, false_here),
                        message(4, [], array("i", [-cube[0], cube[0], 0]), sent=since - 1)]
            handed = array("i")
            learned = cluster._LearnedClauses("job", 7, cube, lambda: array("i"),
                                              incoming=Incoming(messages),
                                              give=handed.extend, since=since)
            learned.tick()
            taken = self.clauses_of(handed)
            with self.subTest(formula=name):
                self.assertTrue(taken, "nothing reached the solve")
                self.assertNotIn([-cube[0]], taken)
                self.assertNotIn([-cube[0], cube[0]], taken)
                self.assertEqual(learned.offered, len(taken))
                self.check_implied(variables, clauses, cube, taken[:self.CHECKED] + taken[-3:])
                learned.close()
                learned.incoming.buffer.extend(messages)
                learned.tick()
                self.assertEqual(len(handed), sum(len(c) + 1 for c in taken),
                                 "handed on after the solve ended")

    def test_a_solve_given_clauses_while_it_runs_answers_as_minisat(self):
        # Through the solver module: what a short solve of the formula
        # learned reaches a longer one at its restarts.
        import collections

        from brelmox import cluster

        variables, clauses = pigeonhole(8, 7)
        flat = cluster._flat_clauses(clauses)
        _, _, _, first = cluster._solve_once("job", flat, variables, [], "modern", 2000,
                                             _NoStop(), share_length=8)
        lemmas = first.rest()
        self.assertTrue(lemmas)

        class Incoming:
            buffer = collections.deque([{"index": 1, "under": [], "clauses": lemmas,
                                         "sent": time.time() + 1}])

        class Eager(_NoStop):
            # Polls every millisecond: the clauses are handed on while the
            # solve (some 8,000 conflicts) runs.
            def wait(self, timeout):
                time.sleep(0.001)
                return False

        incoming = cluster._incoming
        cluster._incoming = lambda job: Incoming()
        try:
            answer, _, _, learned = cluster._solve_once("job", flat, variables, [], "modern",
                                                        None, Eager(), share_length=8,
                                                        import_since=time.time())
        finally:
            cluster._incoming = incoming
        self.assertIs(answer, False, "more pigeons than holes")
        self.assertEqual(learned.offered, lemmas.count(0))
        self.assertGreater(learned.imported, 0, "the clauses handed on were never taken in")


class SharedClausePool(unittest.TestCase):
    @staticmethod
    def pool_of_four_parts():
        from array import array

        from brelmox.cluster import SharedClauses

        pool = SharedClauses()
        pool.add([], array("i", [5, 0, 6, -7, 0]))
        pool.add([1], array("i", [8, 9, 0, -6, 7, 0]))  # -6 7 twice: counted once
        pool.add([1, 2], array("i", [10, 0]))
        pool.add([-1], array("i", [11, 0]))
        return pool

    def test_a_cube_gets_the_clauses_learned_under_a_part_of_it(self):
        pool = self.pool_of_four_parts()
        self.assertEqual(pool.count, 6)
        for cube, everywhere, expected in (
                ([1, 2, 3], False, [[5], [10], [-7, 6], [-6, 7], [8, 9]]),
                ([2, 1], False, [[5], [10], [-7, 6], [-6, 7], [8, 9]]),
                ([1, -2], False, [[5], [-7, 6], [-6, 7], [8, 9]]),
                ([-1, 2], False, [[5], [11], [-7, 6]]),
                ([], False, [[5], [-7, 6]]),
                ([1, 2], True, [[5], [-7, 6]])):
            with self.subTest(cube=cube, everywhere=everywhere):
                flat = pool.for_cube(cube, everywhere)
                got = LearnedClausesShared.clauses_of(None, flat)
                # The shortest first, each clause once.
                self.assertEqual([len(c) for c in got], sorted(len(c) for c in got))
                self.assertEqual(sorted(got), sorted(expected))

    def test_what_other_solves_learned_for_a_cube_leaves_out_its_own(self):
        # A cube's solve is renewed when others have learned much for it:
        # what its own solve sent (learned under the cube itself) must not
        # count, nor what holds under another cube.
        pool = self.pool_of_four_parts()
        for cube, expected in (([1, 2, 3], 5), ([2, 1], 4), ([1], 2), ([-1, 2], 3), ([], 0),
                               ([3], 2)):
            with self.subTest(cube=cube):
                self.assertEqual(pool.learned_elsewhere(cube), expected)


class CubeOrder(unittest.TestCase):
    def test_cubes_go_out_spread_over_the_tree_and_none_is_left_out(self):
        from brelmox.cluster import interleaved

        full = [[a, b, c] for a in (1, -1) for b in (2, -2) for c in (3, -3)]
        for cubes, first in ((full, [0, 4, 2, 6]),
                             # Uneven: a branch ended early, one refuted.
                             ([[1, 2, 3], [1, 2, -3], [1, -2], [-1, 4]], [0, 3, 2, 1]),
                             ([[]], [0]), ([], [])):
            with self.subTest(cubes=cubes):
                order = interleaved(cubes)
                self.assertEqual(sorted(order), list(range(len(cubes))))
                self.assertEqual(order[:len(first)], first)


@need_distributed
class LostWorkers(unittest.TestCase):
    def test_a_worker_killed_mid_run_loses_no_cube(self):
        # Four cubes of a pigeonhole formula, a second or so each; the cubes
        # alone or split further (every leaf refuted), or beside the whole
        # formula's solve, whose worker is the one killed.
        cases = (("cubes", ["--no-whole"], "cube-"),
                 ("split cubes", ["--no-whole", "--split-conflicts", "2000"], "cube-"),
                 ("whole formula", [], "whole-"))
        # One cluster for the three runs, a worker fewer after each.
        cluster = TestCluster(workers=len(cases) + 1)
        try:
            for name, options, victim in cases:
                with self.subTest(case=name):
                    self.check_a_run_with_a_kill(cluster, options, victim)
        finally:
            cluster.stop()

    def check_a_run_with_a_kill(self, cluster, options, victim):
        with tempfile.TemporaryDirectory() as folder:
            path = write_dimacs(folder, "php.cnf", *pigeonhole(10, 9))
            timings = os.path.join(folder, "timings.json")
            process = subprocess.Popen(
                [CLUSTER, "solve", "--scheduler", cluster.address, "--depth", "2",
                 "--timings", timings] + options + [path], stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, universal_newlines=True)
            killed = self.kill_a_busy_worker(cluster, process, victim)
            out, err = process.communicate(timeout=RUN_LIMIT_S)
            self.assertEqual(process.returncode, 20, out + err)
            self.assertEqual(status_line(out), "s UNSATISFIABLE")
            if victim == "whole-" and not killed:
                # The cubes may all be refuted before the whole formula's
                # solve is seen running: then there was nothing to kill.
                return
            self.assertTrue(killed, "no worker was seen solving a cube")
            total, conquered, split = conquered_counts(out)
            self.assertGreaterEqual(total, 4)
            if victim == "cube-":
                with open(timings) as f:
                    cubes = json.load(f)["cubes"]
                check_cube_forest(self, cubes)
                if not any(cube["split_running"] for cube in cubes):
                    # Every leaf refuted by its own solve.
                    self.assertEqual(conquered, total - split, out)

    def kill_a_busy_worker(self, cluster, program, victim="cube-"):
        """Kills (SIGKILL) one of our workers while it runs a task whose key
        begins with `victim`."""
        ours = {p.pid for p in cluster.workers}
        deadline = time.monotonic() + RUN_LIMIT_S
        with cluster.client() as client:
            pids = client.run(os.getpid)
            while time.monotonic() < deadline and program.poll() is None:
                for address, keys in client.processing().items():
                    pid = pids.get(address)
                    if pid in ours and any(str(k).startswith(victim) for k in keys):
                        os.kill(pid, signal.SIGKILL)
                        return True
                time.sleep(0.02)
        return False


@need_distributed
class Failures(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = write_dimacs(self.folder.name, "f.cnf", 2, [[1, 2], [-1, 2]])

    def tearDown(self):
        self.folder.cleanup()

    def test_an_unreachable_scheduler_is_a_clear_error(self):
        done = run([CLUSTER, "solve", "--scheduler", "tcp://127.0.0.1:%d" % free_port(),
                    self.path])
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot reach the scheduler at tcp://127.0.0.1:", done.stderr)
        self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)
        self.assertNotIn("s ", done.stdout)

    def test_misuse_is_exit_code_1_with_a_message(self):
        for args in ([], ["solve"], ["frobnicate", self.path], ["solve", "--workers", "0",
                     self.path], ["solve", "--workers", "x", self.path],
                     ["solve", "--workers", "2", "--scheduler", "tcp://127.0.0.1:1", self.path],
                     ["solve", "--search=nonesuch", self.path], ["solve", "--depth", "99",
                     self.path], ["solve", "--share-length", "-1", self.path],
                     ["solve", "--bogus", self.path],
                     ["solve", os.path.join(self.folder.name, "missing.cnf")]):
            with self.subTest(args=args):
                done = run([CLUSTER] + args)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertTrue(done.stderr.startswith("brelmox-cluster: "), done.stderr)
                self.assertEqual(done.stdout, "")

    def test_a_formula_refuted_while_cubing_needs_no_worker(self):
        # A scheduler alone: the connection made beside the cubing must not
        # wait for a worker that the answer does not need.
        lonely = TestCluster(workers=0)
        try:
            with tempfile.TemporaryDirectory() as folder:
                path = write_dimacs(folder, "units.cnf", 2, [[1], [-1, 2], [-2]])
                done = run([CLUSTER, "solve", "--scheduler", lonely.address, path])
        finally:
            lonely.stop()
        self.assertEqual(done.returncode, 20, done.stdout + done.stderr)
        self.assertEqual(status_line(done.stdout), "s UNSATISFIABLE")
        self.assertIn("c 0 cubes, 1 refuted while cubing", done.stdout)

    def test_a_missing_distributed_names_the_package(self):
        # Without site packages the interpreter finds no distributed.
        done = run([sys.executable, "-S", CLUSTER, "solve", self.path])
        self.assertEqual(done.returncode, 1)
        self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)
        self.assertIn("python3-distributed", done.stderr)

    def test_a_local_cluster_by_default(self):
        with tempfile.TemporaryDirectory() as folder:
            path = write_dimacs(folder, "php.cnf", *pigeonhole(5, 5))
            done = run([CLUSTER, "solve", "--workers", "2", "--model", "--search=classic", path])
            self.assertEqual(done.returncode, 10, done.stderr)
            self.assertEqual(status_line(done.stdout), "s SATISFIABLE")
            variables, clauses = read_dimacs(path)
            self.assertIsNone(falsified_clause(clauses, model_of(done.stdout)))


if __name__ == "__main__":
    unittest.main()
