"""Tests of the Python module brelmox: the same random call sequences as the
C interface's tests give the same answers (written by ipasir_trace, whose
path is in BRELMOX_IPASIR_TRACE), every model and core checked here on its
own; errors are exceptions; interrupt() from another thread."""

import os
import subprocess
import tempfile
import threading
import unittest

import brelmox

TRACE = os.environ.get("BRELMOX_IPASIR_TRACE")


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
    @unittest.skipUnless(TRACE, "BRELMOX_IPASIR_TRACE is not set")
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
                self.assertEqual(self.replay(solver, text), [int(a) for a in answers.split()])

    def replay(self, solver, text):
        clauses, assumptions, answers = [], [], []
        for step in text.split(" | "):
            words = step.split()
            if words[0] == "add":
                clause = [int(w) for w in words[1:-1]]
                clauses.append(clause)
                solver.add_clause(clause)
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
        out = subprocess.run(["python3", example, "6"], check=True, capture_output=True, text=True)
        self.assertIn("solutions: 4", out.stdout)


if __name__ == "__main__":
    unittest.main()
