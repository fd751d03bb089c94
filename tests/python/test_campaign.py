"""Benchmark campaigns of bench/run_bench.py on Dask clusters started here.

A campaign on a scheduler of the test's own (and one on a local cluster)
writes one row per instance and solver, with answers checked against the
folder's manifest; a second run given the same --out after rows were lost
runs only the missing ones.

Environment (set by ctest): BRELMOX_RUN_BENCH (the script), BRELMOX_BINARY,
PYTHONPATH as for test_cluster.
"""

import csv
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from test_cluster import (RUN_LIMIT_S, TestCluster, need_distributed, pigeonhole,
                          write_dimacs)

RUN_BENCH = os.environ.get("BRELMOX_RUN_BENCH", "")
BRELMOX = os.environ.get("BRELMOX_BINARY", "")


def make_folder(folder):
    """Three small instances with a manifest: two unsatisfiable, one satisfiable."""
    instances = [("php43.cnf", pigeonhole(4, 3), "UNSAT"), ("php44.cnf", pigeonhole(4, 4), "SAT"),
                 ("php65.cnf", pigeonhole(6, 5), "UNSAT")]
    with open(os.path.join(folder, "manifest.tsv"), "w") as f:
        f.write("file\tfamily\tvars\tclauses\tstatus\tminisat_s\n")
        for name, (variables, clauses), status in instances:
            write_dimacs(folder, name, variables, clauses)
            f.write("%s\tphp\t%d\t%d\t%s\t0.01\n" % (name, variables, len(clauses), status))
    return {name: status for name, _formula, status in instances}


def read_rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


@need_distributed
class Campaigns(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="brelmox-campaign-test-")
        self.instances = os.path.join(self.folder, "php")
        os.makedirs(self.instances)
        self.status = make_folder(self.instances)
        self.out = os.path.join(self.folder, "out")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def campaign(self, *where):
        return subprocess.run(
            [sys.executable, RUN_BENCH, "--solvers", "brelmox,minisat", "--brelmox", BRELMOX,
             "--timeout", "60", "--out", self.out, "--plot-format", "svg"] + list(where)
            + [self.instances], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            universal_newlines=True, timeout=RUN_LIMIT_S)

    def check_rows(self, rows):
        self.assertEqual(sorted((r["instance"], r["solver"]) for r in rows),
                         sorted(("php/" + name, solver) for name in self.status
                                for solver in ("brelmox", "minisat")))
        for row in rows:
            self.assertEqual(row["result"], self.status[row["instance"][len("php/"):]], row)
            self.assertEqual(row["check"], "ok", row)

    def test_a_campaign_on_a_scheduler_resumes_from_its_folder(self):
        cluster = TestCluster(workers=2)
        try:
            first = self.campaign("--scheduler", cluster.address)
            self.assertEqual(first.returncode, 0, first.stderr)
            results = os.path.join(self.out, "results.tsv")
            rows = read_rows(results)
            self.check_rows(rows)
            self.assertTrue(os.path.isfile(os.path.join(self.out, "summary.md")))
            self.assertTrue(os.path.isfile(
                os.path.join(self.out, "logs", "brelmox", "php_php65.cnf.log")))

            # An interrupted run: two rows never written.
            kept = [r for r in rows if r["instance"] != "php/php65.cnf"]
            with open(results, "w", newline="") as f:
                writer = csv.DictWriter(f, fieldnames=list(rows[0]), delimiter="\t",
                                        lineterminator="\n")
                writer.writeheader()
                writer.writerows(kept)
            again = self.campaign("--scheduler", cluster.address)
            self.assertEqual(again.returncode, 0, again.stderr)
            self.assertIn("campaign: 2 runs to go, 4 rows from an earlier run", again.stderr)
            resumed = read_rows(results)
            self.check_rows(resumed)
            # The rows kept are the earlier run's, not runs of their own.
            earlier = {(r["instance"], r["solver"]): r["cpu_s"] for r in kept}
            for row in resumed:
                key = (row["instance"], row["solver"])
                if key in earlier:
                    self.assertEqual(row["cpu_s"], earlier[key])
        finally:
            cluster.stop()

    def test_a_campaign_on_a_local_cluster(self):
        done = self.campaign("--workers", "2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.check_rows(read_rows(os.path.join(self.out, "results.tsv")))

    def test_an_unreachable_scheduler_stops_the_campaign(self):
        from test_cluster import free_port

        done = self.campaign("--scheduler", "tcp://127.0.0.1:%d" % free_port())
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("cannot use the scheduler at tcp://127.0.0.1:", done.stderr)


if __name__ == "__main__":
    unittest.main()
