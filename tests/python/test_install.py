"""The Python module installed as its users install it: `pip install
./python` into a virtual environment with no package index, after which the
module's tests pass there; and `cmake --install`, which puts the module where
the chosen interpreter looks below the prefix (DESTDIR staging included).

Environment: BRELMOX_CMAKE, the cmake to build with (else cmake on PATH);
BRELMOX_IPASIR_TRACE is handed on to the module's tests."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CMAKE = os.environ.get("BRELMOX_CMAKE") or shutil.which("cmake")
DEBIAN_PYTHON = "/usr/bin/python3"
NO_CMAKE = "cmake is not installed: scripts/install-deps.sh run installs it (Debian package cmake)"
NO_DEBIAN_PYTHON = ("Debian's python3 is not installed: scripts/install-deps.sh run installs it "
                    "(Debian package python3)")

# Solves a small formula with the installed module; prints where it is.
SOLVE = (
    "import brelmox\n"
    "with brelmox.Solver() as s:\n"
    "    s.add_clauses([[1, 2], [-1], [-2, 3]])\n"
    "    assert s.solve() is True and s.model() == [-1, 2, 3]\n"
    "    assert s.solve([-3]) is False and s.core() == [-3]\n"
    "print(brelmox.__file__)\n"
)


def run(command, **options):
    """Runs the command; its output goes with the failure message."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            **options)
    if result.returncode != 0:
        raise AssertionError("%s exited with %d:\n%s" % (command, result.returncode, result.stdout))
    return result.stdout


def clean_environment(**extra):
    """The environment without PYTHONPATH, which would find the build tree's module."""
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env.update(extra)
    return env


def make_venv(folder, with_pip):
    command = [sys.executable, "-m", "venv", folder]
    if not with_pip:
        command.append("--without-pip")
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise unittest.SkipTest("python3-venv is not installed: scripts/install-deps.sh test "
                                "installs it (Debian package python3-venv)")
    return os.path.join(folder, "bin", "python")


def module_dir(configure_output, prefix):
    """The module folder below `prefix` that the configure step reported."""
    found = re.search(r"Python module: (\S+)/brelmox below " + re.escape(prefix), configure_output)
    if not found:
        raise AssertionError("no module folder reported:\n" + configure_output)
    return found.group(1)


@unittest.skipUnless(CMAKE, NO_CMAKE)
class PipInstall(unittest.TestCase):
    def test_pip_installs_from_the_source_tree_without_an_index(self):
        with tempfile.TemporaryDirectory() as folder:
            python = make_venv(os.path.join(folder, "env"), with_pip=True)
            env = clean_environment(CMAKE=CMAKE, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
            # The README's command; PIP_NO_INDEX proves that it needs no index.
            run([python, "-m", "pip", "install", "--no-cache-dir", os.path.join(SOURCE_DIR, "python")],
                env=env)
            where = run([python, "-c", SOLVE], env=env, cwd=folder)
            self.assertTrue(where.startswith(os.path.join(folder, "env", "lib")), where)
            # The cube-and-conquer program comes with the module.
            usage = subprocess.run([os.path.join(folder, "env", "bin", "brelmox-cluster")],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   universal_newlines=True, env=env)
            self.assertEqual(usage.returncode, 1, usage.stderr)
            self.assertTrue(usage.stderr.startswith("brelmox-cluster: a command is needed"),
                            usage.stderr)
            # The module's own tests, against the installed module.
            run([python, "-m", "unittest", "test_brelmox"], env=env,
                cwd=os.path.join(SOURCE_DIR, "tests", "python"))


@unittest.skipUnless(CMAKE, NO_CMAKE)
class CMakeInstall(unittest.TestCase):
    @unittest.skipUnless(os.path.exists(DEBIAN_PYTHON), NO_DEBIAN_PYTHON)
    def test_debians_python_with_usr_local_searches_the_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            out = run([CMAKE, "-S", SOURCE_DIR, "-B", folder, "-DBRELMOX_BUILD_TESTS=OFF",
                       "-DPython3_EXECUTABLE=" + DEBIAN_PYTHON, "-DCMAKE_INSTALL_PREFIX=/usr/local"])
        place = os.path.join("/usr/local", module_dir(out, "/usr/local"))
        searched = run([DEBIAN_PYTHON, "-I", "-c", "import sys; print('\\n'.join(sys.path))"])
        self.assertIn(place, searched.splitlines())

    def test_a_virtual_environments_python_finds_the_module_and_destdir_stages_it(self):
        with tempfile.TemporaryDirectory() as folder:
            prefix = os.path.join(folder, "env")
            python = make_venv(prefix, with_pip=False)
            build = os.path.join(folder, "build")
            out = run([CMAKE, "-S", SOURCE_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                       "-DBRELMOX_BUILD_TESTS=OFF", "-DPython3_EXECUTABLE=" + python,
                       "-DCMAKE_INSTALL_PREFIX=" + prefix])
            relative = module_dir(out, prefix)
            run([CMAKE, "--build", build, "--target", "brelmox_python_native", "-j4"])

            stage = os.path.join(folder, "stage")
            run([CMAKE, "--install", build, "--component", "python"],
                env=dict(os.environ, DESTDIR=stage))
            staged = stage + os.path.join(prefix, relative, "brelmox")
            self.assertEqual(sorted(os.listdir(staged)), ["__init__.py", "_brelmox.so",
                                                          "cluster.py"])

            run([CMAKE, "--install", build, "--component", "python"])
            where = run([python, "-c", SOLVE], env=clean_environment(), cwd=folder)
            self.assertEqual(where.strip(), os.path.join(prefix, relative, "brelmox", "__init__.py"))


if __name__ == "__main__":
    unittest.main()
