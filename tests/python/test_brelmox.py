"""Tests of the Python module brelmox: the same random call sequences as the
C interface's tests give the same answers (written by ipasir_trace, whose
path is in BRELMOX_IPASIR_TRACE), every model and core checked here on its
own; errors are exceptions; the simplification setting and freezing;
whole formulas, files, limits, callbacks,
calls from callbacks and other threads, Ctrl-C, and a missing native
library.  Unsatisfiable answers are pigeon hole formulas (known to be) or
checked with minisat."""

import gzip
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import brelmox

TRACE = os.environ.get("BRELMOX_IPASIR_TRACE")
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MINISAT = shutil.which("minisat")
NO_MINISAT = "minisat is not installed: scripts/install-deps.sh test installs it (Debian package minisat)"


def satisfies(clauses, model):
    true = set(model)
    return all(any(lit in true for lit in clause) for clause in clauses)


def pigeonhole(pigeons):
    holes = pigeons - 1
    var = lambda p, h: p * holes + h + 1
    clauses = [[var(p, h) for h in range(holes)] for p in range(pigeons)]
    for h in range(holes):
        for p in range(pigeons):
            for q in range(p + 1, pigeons):
                clauses.append([-var(p, h), -var(q, h)])
    return clauses


class SequencesAgreeWithTheCInterface(unittest.TestCase):
    @unittest.skipUnless(TRACE, "BRELMOX_IPASIR_TRACE is not set: ctest sets it to the build's ipasir_trace")
    def test_answers_models_and_cores(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "sequences.txt")
            subprocess.run([TRACE, "3", "400", path], check=True, stdout=subprocess.DEVNULL)
            with open(path) as trace:
                lines = trace.read().splitlines()
        self.assertEqual(len(lines), 400)
        for number, line in enumerate(lines):
            answers, text = line.split("\t")
            with self.subTest(sequence=number), brelmox.Solver() as solver:
                # Odd sequences hand each clause over through add_clauses.
                single = number % 2 == 0
                self.assertEqual(self.replay(solver, text, single), [int(a) for a in answers.split()])

    def replay(self, solver, text, single):
        clauses, assumptions, answers = [], [], []
        for step in text.split(" | "):
            words = step.split()
            if words[0] == "add":
                clause = [int(w) for w in words[1:-1]]
                clauses.append(clause)
                if single:
                    solver.add_clause(clause)
                else:
                    solver.add_clauses([clause])
            elif words[0] == "assume":
                assumptions.append(int(words[1]))
            elif words[0] == "solve":
                answer = solver.solve(assumptions)
                answers.append(10 if answer else 20)
                if answer:
                    model = solver.model()
                    self.assertTrue(satisfies(clauses, model), text)
                    self.assertTrue(set(assumptions) <= set(model), text)
                else:
                    core = solver.core()
                    self.assertTrue(set(core) <= set(assumptions), text)
                    self.assertIs(solver.solve(core), False, text)
                assumptions = []
        return answers


class Interface(unittest.TestCase):
    def test_signature(self):
        self.assertEqual(brelmox.signature(), "brelmox-0.1")

    def test_proper_subset_core_and_assumptions_for_one_solve(self):
        with brelmox.Solver() as solver:
            solver.add_clause([-1, -2])
            solver.add_clause([3, 4, 5])
            self.assertIs(solver.solve(assumptions=[3, 1, 4, 2]), False)
            self.assertEqual(sorted(solver.core()), [1, 2])
            self.assertIs(solver.solve(), True)
            model = solver.model()
            self.assertEqual(len(model), 5)
            self.assertTrue(satisfies([[-1, -2], [3, 4, 5]], model))

    def test_the_modern_search_answers_alike(self):
        with self.assertRaises(ValueError):
            brelmox.Solver(search="fast")
        for search in ("classic", "modern"):
            with brelmox.Solver(search=search) as solver:
                for clause in pigeonhole(6):
                    solver.add_clause(clause)
                self.assertIs(solver.solve(), False, search)
                self.assertEqual(solver.core(), [], search)
            with brelmox.Solver(search=search) as solver:
                clauses = [[1, 2, 3], [-1, -2], [-2, -3], [2, -3]]
                for clause in clauses:
                    solver.add_clause(clause)
                self.assertIs(solver.solve(assumptions=[-1]), True, search)
                model = solver.model()
                self.assertTrue(satisfies(clauses, model), search)
                self.assertIn(-1, model, search)

    def test_errors_are_exceptions(self):
        solver = brelmox.Solver()
        with self.assertRaises(ValueError):
            solver.add_clause([1, 0])
        with self.assertRaises(ValueError):
            solver.add_clause([-(2**31)])
        with self.assertRaises(TypeError):
            solver.add_clause(["1"])
        with self.assertRaises(TypeError):
            solver.solve([True])
        with self.assertRaises(brelmox.BrelmoxError):
            solver.model()  # no answer yet
        solver.add_clause([1])
        self.assertIs(solver.solve(), True)
        with self.assertRaises(brelmox.BrelmoxError):
            solver.core()  # the answer was True
        solver.add_clause([-1])
        with self.assertRaises(brelmox.BrelmoxError):
            solver.model()  # a clause came after the answer
        self.assertIs(solver.solve(), False)
        self.assertEqual(solver.core(), [])
        solver.close()
        solver.close()
        with self.assertRaises(brelmox.BrelmoxError):
            solver.solve()

    def test_interrupt_from_another_thread_and_the_solver_goes_on(self):
        with brelmox.Solver() as solver:
            for clause in pigeonhole(12):
                solver.add_clause(clause)
            timer = threading.Timer(0.2, solver.interrupt)
            timer.start()
            self.assertIsNone(solver.solve())
            timer.join()
            # Pigeon 0 in no hole: refuted at once, the interrupt is spent.
            self.assertIs(solver.solve([-h for h in range(1, 12)]), False)

    def test_example_runs(self):
        example = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "python", "queens.py")
        out = subprocess.run([sys.executable, example, "6"], check=True, capture_output=True, text=True)
        self.assertIn("solutions: 4", out.stdout)


def random_formula(rng, variables, count, k=3):
    return [[rng.choice((-1, 1)) * rng.randint(1, variables) for _ in range(k)] for _ in range(count)]


def dimacs(clauses, variables):
    lines = ["p cnf %d %d" % (variables, len(clauses))]
    lines += [" ".join(map(str, clause)) + " 0" for clause in clauses]
    return "\n".join(lines) + "\n"


def minisat_answer(clauses, variables):
    """minisat's exit code for the clauses: 10 or 20."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "f.cnf")
        with open(path, "w") as out:
            out.write(dimacs(clauses, variables))
        return subprocess.run([MINISAT, "-verb=0", path], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode


class CheckedAnswers(unittest.TestCase):
    """Helpers: every answer checked, True against the clauses, False by minisat."""

    def check_answer(self, solver, answer, clauses, variables):
        if answer:
            model = solver.model()
            self.assertEqual(len(model), variables)
            self.assertEqual([abs(lit) for lit in model], list(range(1, variables + 1)))
            self.assertTrue(satisfies(clauses, model))
        else:
            self.assertIs(answer, False)
            if MINISAT:
                self.assertEqual(minisat_answer(clauses, variables), 20)


class WholeFormulas(CheckedAnswers):
    def test_add_clauses_equals_clause_by_clause(self):
        rng = random.Random(5)
        for round in range(30):
            clauses = random_formula(rng, 40, rng.randint(150, 200))
            with self.subTest(round=round), brelmox.Solver() as bulk, brelmox.Solver() as single:
                bulk.add_clauses(iter(clauses))  # any iterable
                for clause in clauses:
                    single.add_clause(clause)
                answer = bulk.solve()
                self.assertIs(single.solve(), answer)
                self.check_answer(bulk, answer, clauses, 40)

    def test_an_invalid_clause_adds_none(self):
        cases = [
            ([[1, 2], [3, 0, 4]], ValueError),
            ([[1, 2], [-(2**31)]], ValueError),
            ([[1, 2], [2**31]], ValueError),
            ([[1, 2], ["3"]], TypeError),
            ([[1, 2], [1.0]], TypeError),
            ([[1, 2], 3], TypeError),
        ]
        for clauses, error in cases:
            with self.subTest(clauses=clauses), brelmox.Solver() as solver:
                with self.assertRaises(error):
                    solver.add_clauses(clauses)
                # Neither [1, 2] nor anything else was added.
                self.assertIs(solver.solve([-1, -2, -3, -4]), True)
                solver.add_clauses([[-5], []])
                self.assertIs(solver.solve(), False)

    def test_single_clauses_keep_their_checks(self):
        with brelmox.Solver() as solver:
            for clause, error in [([True], TypeError), ([1, True], TypeError), ([False], TypeError),
                                  ([2**31], ValueError), ([0], ValueError)]:
                with self.subTest(clause=clause), self.assertRaises(error):
                    solver.add_clause(clause)
            solver.add_clause(x for x in (1, 1))  # any iterable
            self.assertIs(solver.solve([-1]), False)
            self.assertEqual(solver.core(), [-1])

    def test_model_names_every_variable_up_to_the_highest(self):
        with brelmox.Solver() as solver:
            solver.add_clauses([[3], [-7, 2]])
            self.assertIs(solver.solve([-2]), True)
            model = solver.model()
            self.assertEqual(len(model), 7)
            self.assertEqual((model[2], model[6], model[1]), (3, -7, -2))


class Files(CheckedAnswers):
    def test_read_a_plain_and_a_compressed_file_then_add_clauses(self):
        rng = random.Random(9)
        clauses = random_formula(rng, 30, 125)
        text = dimacs(clauses, 32)  # two variables in no clause
        with tempfile.TemporaryDirectory() as folder:
            plain = os.path.join(folder, "f.cnf")
            with open(plain, "w") as out:
                out.write(text)
            packed = os.path.join(folder, "f.cnf.gz")
            with gzip.open(packed, "wt") as out:
                out.write(text)
            for path in (plain, packed):
                with self.subTest(path=os.path.basename(path)), brelmox.Solver() as solver:
                    solver.read(path)
                    self.check_answer(solver, solver.solve(), clauses, 32)
                    more = clauses + [[31, 32], [-31], [-32, 1]]
                    solver.add_clauses(more[-3:])
                    self.check_answer(solver, solver.solve(), more, 32)

    def test_read_a_string_as_text_and_compressed(self):
        clauses = random_formula(random.Random(13), 30, 125)
        text = dimacs(clauses, 30)
        for data in (text, text.encode(), gzip.compress(text.encode())):
            with self.subTest(data=type(data).__name__ + str(len(data))), brelmox.Solver() as solver:
                solver.read_string(data)
                self.check_answer(solver, solver.solve(), clauses, 30)
        with brelmox.Solver() as solver:
            with self.assertRaisesRegex(brelmox.BrelmoxError, "line 2"):
                solver.read_string("p cnf 2 1\n1 x 0\n", name="mine")
            solver.read_string("")  # the empty formula
            self.assertIs(solver.solve(), True)
            with self.assertRaisesRegex(brelmox.BrelmoxError, "before any other input"):
                solver.read_string("p cnf 1 1\n1 0\n")

    def test_read_failures_are_errors_with_the_readers_message(self):
        with tempfile.TemporaryDirectory() as folder:
            bad = os.path.join(folder, "bad.cnf")
            with open(bad, "w") as out:
                out.write("p cnf 2 1\n1 x 0\n")
            with brelmox.Solver() as solver:
                missing = os.path.join(folder, "missing.cnf")
                with self.assertRaisesRegex(brelmox.BrelmoxError, "^Cannot open file: " + re.escape(missing)):
                    solver.read(missing)
                with self.assertRaisesRegex(brelmox.BrelmoxError, "line 2"):
                    solver.read(bad)
                solver.add_clause([1])
                with self.assertRaisesRegex(brelmox.BrelmoxError, "before any other input"):
                    solver.read(bad)
                self.assertIs(solver.solve(), True)


class SimplificationAndFreezing(unittest.TestCase):
    # (1 2 3) and (-1 4 5) with 2 to 5 frozen: the modern search may remove
    # only 1 at the first solve; the clauses 1 and -4 after it name 1, so
    # that the assumption -5 is refuted by (-1 4 5), which must come back.
    CLAUSES = [[1, 2, 3], [-1, 4, 5]]

    def run_rounds(self, solver, freeze_first=()):
        for clause in self.CLAUSES:
            solver.add_clause(clause)
        for var in (2, 3, 4, 5) + tuple(freeze_first):
            solver.freeze(var)
        self.assertIs(solver.solve(), True)
        self.assertTrue(satisfies(self.CLAUSES, solver.model()))
        later = self.CLAUSES + [[1], [-4]]
        solver.add_clauses([[1], [-4]])
        self.assertIs(solver.solve(assumptions=[-5]), False)
        self.assertEqual(solver.core(), [-5])
        self.assertIs(solver.solve(), True)
        model = solver.model()
        self.assertTrue(satisfies(later, model))
        self.assertIn(5, model)

    def test_every_setting_answers_alike(self):
        for search in ("classic", "modern"):
            for simplify in (True, False):
                for freeze_first in ((), (1,)):
                    with self.subTest(search=search, simplify=simplify, frozen=freeze_first):
                        with brelmox.Solver(search=search, simplify=simplify) as solver:
                            self.run_rounds(solver, freeze_first)

    def test_freezing_counts_and_refuses_what_is_no_frozen_variable(self):
        with brelmox.Solver(search="modern") as solver:
            for bad, error in ((0, ValueError), (-3, ValueError), (2**31, ValueError),
                               ("1", TypeError), (True, TypeError), (1.0, TypeError)):
                with self.subTest(var=bad):
                    with self.assertRaises(error):
                        solver.freeze(bad)
                    with self.assertRaises(error):
                        solver.melt(bad)
            with self.assertRaises(brelmox.BrelmoxError):
                solver.melt(1)  # not frozen
            solver.freeze(1)
            solver.freeze(1)
            solver.melt(1)
            solver.melt(1)
            with self.assertRaises(brelmox.BrelmoxError):
                solver.melt(1)
            solver.add_clause([1, 2])
            self.assertIs(solver.solve(), True)
            solver.freeze(2)
            with self.assertRaises(brelmox.BrelmoxError):
                solver.model()  # freezing ends the answer
            self.assertIs(solver.solve(), True)
            solver.melt(2)
            self.assertTrue(satisfies([[1, 2]], solver.model()))
        with self.assertRaises(TypeError):
            brelmox.Solver(search="modern", simplify=1)


class LimitsAndCounters(unittest.TestCase):
    def test_limits_stop_each_solve_after_their_count(self):
        for name in ("conflicts", "decisions"):
            with self.subTest(limit=name), brelmox.Solver() as solver:
                solver.add_clauses(pigeonhole(11))
                getattr(solver, "limit_" + name)(250)
                for _ in range(2):
                    before = solver.statistics()[name]
                    self.assertIsNone(solver.solve())
                    self.assertEqual(solver.statistics()[name] - before, 250)
                getattr(solver, "limit_" + name)(None)
                # Pigeon 1 in no hole: refuted at once.
                self.assertIs(solver.solve([-h for h in range(1, 11)]), False)

    def test_limit_arguments(self):
        with brelmox.Solver() as solver:
            for bad in ("1", 1.5, True):
                with self.subTest(limit=bad), self.assertRaises(TypeError):
                    solver.limit_conflicts(bad)
            solver.limit_decisions(-5)
            solver.limit_conflicts(2**70)  # no limit in practice
            solver.add_clauses(pigeonhole(6))
            self.assertIs(solver.solve(), False)

    def test_statistics_count_the_search(self):
        with brelmox.Solver() as solver:
            self.assertEqual(solver.statistics(), {"decisions": 0, "conflicts": 0, "restarts": 0})
            solver.add_clauses(pigeonhole(7))
            self.assertIs(solver.solve(), False)
            counts = solver.statistics()
            self.assertGreater(counts["conflicts"], 0)
            self.assertGreater(counts["decisions"], counts["conflicts"] // 2)


    def test_active_variables_rank_the_hard_core_on_both_searches(self):
        # Pigeons over 1..90, beside an implication chain over 91..190 that
        # no conflict involves, and the root unit 191.
        core = pigeonhole(10)
        chain = [[-v, v + 1] for v in range(91, 190)] + [[191], [-191, 91, 190]]
        for search in ("classic", "modern"):
            with self.subTest(search=search), brelmox.Solver(search=search) as solver:
                self.assertEqual(solver.active_variables(5), [])
                solver.add_clauses(core + chain)
                solver.limit_conflicts(2000)
                self.assertIsNone(solver.solve())
                active = solver.active_variables(8)
                self.assertEqual(len(active), 8)
                self.assertEqual(len(set(active)), 8)
                self.assertTrue(all(1 <= v <= 90 for v in active), active)
                everything = solver.active_variables(10**6)
                self.assertEqual(everything[:8], active)
                self.assertNotIn(191, everything)
                self.assertEqual(solver.active_variables(0), [])
                for bad, error in ((-1, ValueError), ("3", TypeError), (True, TypeError)):
                    with self.assertRaises(error):
                        solver.active_variables(bad)


class Callbacks(unittest.TestCase):
    def test_terminate_stops_at_the_poll_that_says_so(self):
        with brelmox.Solver() as solver:
            solver.add_clauses(pigeonhole(11))
            polls = []
            solver.set_terminate(lambda: polls.append(1) or len(polls) > 500)
            self.assertIsNone(solver.solve())
            self.assertEqual(len(polls), 501)
            solver.set_terminate(None)
            self.assertIs(solver.solve([-h for h in range(1, 11)]), False)
            self.assertEqual(len(polls), 501)

    def test_an_exception_in_a_callback_comes_out_of_solve(self):
        def fail(*_):
            raise LookupError("from the callback")

        for install in (lambda s: s.set_terminate(fail), lambda s: s.set_learn(fail)):
            with brelmox.Solver() as solver:
                solver.add_clauses(pigeonhole(11))
                install(solver)
                with self.assertRaisesRegex(LookupError, "from the callback"):
                    solver.solve()
                solver.set_terminate(None)
                solver.set_learn(None)
                self.assertIs(solver.solve([-h for h in range(1, 11)]), False)

    @unittest.skipUnless(MINISAT, NO_MINISAT)
    def test_learned_clauses_are_short_and_implied(self):
        clauses = random_formula(random.Random(3), 60, 255)
        learned = []
        with brelmox.Solver() as solver:
            solver.add_clauses(clauses)
            solver.set_learn(learned.append, max_length=4)
            self.assertIn(solver.solve(), (True, False))
        self.assertTrue(learned)
        for clause in learned[:25]:
            self.assertTrue(1 <= len(clause) <= 4, clause)
            # The clauses and the clause's negation are unsatisfiable.
            self.assertEqual(minisat_answer(clauses + [[-lit] for lit in clause], 60), 20, clause)


class CallsDuringASolve(unittest.TestCase):
    def test_calls_from_a_callback_raise_and_the_solver_goes_on(self):
        calls = {
            "add_clause": lambda s: s.add_clause([1]),
            "add_clauses": lambda s: s.add_clauses([[1]]),
            "solve": lambda s: s.solve(),
            "limit_conflicts": lambda s: s.limit_conflicts(3),
            "set_terminate": lambda s: s.set_terminate(None),
            "model": lambda s: s.model(),
            "close": lambda s: s.close(),
        }
        for name, call in calls.items():
            with self.subTest(call=name), brelmox.Solver() as solver:
                solver.add_clauses(pigeonhole(11))
                seen = []
                solver.set_terminate(lambda: seen.append(solver.statistics()) or call(solver))
                with self.assertRaisesRegex(brelmox.BrelmoxError, "from a callback during solve"):
                    solver.solve()
                self.assertEqual(len(seen), 1)
                solver.set_terminate(None)
                self.assertIs(solver.solve([-h for h in range(1, 11)]), False)

    def test_close_from_another_thread_raises_and_interrupt_ends_the_solve(self):
        with brelmox.Solver() as solver:
            solver.add_clauses(pigeonhole(12))
            started = threading.Event()
            solver.set_terminate(lambda: started.set())
            outcome = []

            def other():
                started.wait()
                for call in (solver.close, lambda: solver.add_clause([1]), solver.model):
                    try:
                        call()
                        outcome.append("no error")
                    except brelmox.BrelmoxError as error:
                        outcome.append(str(error))
                solver.interrupt()

            thread = threading.Thread(target=other)
            thread.start()
            self.assertIsNone(solver.solve())
            thread.join()
            self.assertEqual(len(outcome), 3)
            for text in outcome:
                self.assertIn("while solve() runs in another thread", text)
            solver.set_terminate(None)
            self.assertIs(solver.solve([-h for h in range(1, 12)]), False)
        with self.assertRaises(brelmox.BrelmoxError):
            solver.solve()


# The child of the Ctrl-C test: a search that would run for hours (plain,
# with a Python callback, with a SIGINT handler of its own, or with the
# wakeup descriptor of the signal module set by someone else), and afterwards the counters, which show that
# the search ran, and a solve that shows the solver usable.
CTRL_C_CHILD = r"""
import sys
import brelmox
pigeons = 14
solver = brelmox.Solver()
holes = pigeons - 1
var = lambda p, h: p * holes + h + 1
solver.add_clauses([[var(p, h) for h in range(holes)] for p in range(pigeons)])
solver.add_clauses([[-var(p, h), -var(q, h)] for h in range(holes)
                    for p in range(pigeons) for q in range(p + 1, pigeons)])
if sys.argv[1] == "callback":
    solver.set_terminate(lambda: False)
elif sys.argv[1] == "own handler":
    import signal
    signal.signal(signal.SIGINT, lambda *_: print("handled", flush=True))
elif sys.argv[1] == "wakeup descriptor taken":
    import os, signal
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    signal.set_wakeup_fd(write_end)
print("solving", flush=True)
try:
    print("answered", solver.solve())
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
print("searched", solver.statistics()["conflicts"] > 0)
solver.set_terminate(None)
print("then", solver.solve([-h for h in range(1, holes + 1)]), flush=True)
"""


def cpu_ticks(pid):
    """User and system CPU time of the process, in clock ticks."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


class CtrlC(unittest.TestCase):
    @unittest.skipUnless(os.path.exists("/proc/self/stat"), "/proc is not mounted: the test reads a CPU time there")
    def test_sigint_during_solve_raises_keyboard_interrupt(self):
        env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(brelmox.__file__)))
        interrupted = "KeyboardInterrupt\nsearched True\nthen False\n"
        expected = {
            "plain": interrupted,
            "callback": interrupted,
            "wakeup descriptor taken": interrupted,
            # A handler that raises nothing ends the solve without an answer.
            "own handler": "handled\nanswered None\nsearched True\nthen False\n",
        }
        for variant, output in expected.items():
            with self.subTest(variant=variant):
                child = subprocess.Popen([sys.executable, "-c", CTRL_C_CHILD, variant],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         text=True, env=env)
                try:
                    self.assertEqual(child.stdout.readline(), "solving\n")
                    # Inside solve() once it has used CPU time after the line.
                    start = cpu_ticks(child.pid)
                    while cpu_ticks(child.pid) < start + 20:
                        time.sleep(0.01)
                    child.send_signal(signal.SIGINT)
                    out, err = child.communicate(timeout=120)
                finally:
                    child.kill()
                    child.wait()
                self.assertEqual(out, output, err)
                self.assertEqual(child.returncode, 0, err)


class MissingNativeLibrary(unittest.TestCase):
    def test_a_clear_error_says_how_to_build_it(self):
        # The module alone, and in the layout of a build folder, where the
        # command names that folder.
        for layout in ("alone", "build folder"):
            with tempfile.TemporaryDirectory() as folder:
                build = os.path.join(folder, "build")
                path = os.path.join(build, "python") if layout == "build folder" else folder
                package = os.path.join(path, "brelmox")
                os.makedirs(package)
                shutil.copy(brelmox.__file__, package)
                if layout == "build folder":
                    open(os.path.join(build, "CMakeCache.txt"), "w").close()
                    command = "cmake --build %s --target brelmox_python_native" % build
                else:
                    command = "--target brelmox_python_native"
                for native in (None, b"not a shared object"):
                    if native is not None:
                        with open(os.path.join(package, "_brelmox.so"), "wb") as out:
                            out.write(native)
                    with self.subTest(layout=layout, native=native):
                        self.check_error(path, command)

    def check_error(self, path, command):
        run = subprocess.run(
            [sys.executable, "-c", "import brelmox\nprint(brelmox.__version__)\nbrelmox.Solver()"],
            capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=path))
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, brelmox.__version__ + "\n")
        last = run.stderr.strip().splitlines()[-1]
        self.assertTrue(last.startswith("brelmox.BrelmoxError: "), run.stderr)
        self.assertIn("_brelmox.so", last)
        self.assertIn(command, last)
        self.assertIn("pip install ./python", last)
        self.assertNotIn("OSError", run.stderr)


class Version(unittest.TestCase):
    def test_version_is_the_projects(self):
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as cmake:
            declared = re.search(r"project\(Brelmox VERSION ([0-9.]+)", cmake.read()).group(1)
        self.assertEqual(brelmox.__version__, declared)
        self.assertEqual(brelmox.signature(), "brelmox-" + declared)


if __name__ == "__main__":
    unittest.main()
