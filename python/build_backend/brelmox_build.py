"""The build backend of the Python module brelmox (PEP 517).

It builds a wheel from the source tree this folder belongs to: CMake
configures a scratch build of the project, builds the module's native
library _brelmox.so there, and the wheel takes it with the module's Python
files.  Only the standard library is used, so pip needs no package index.
The version is the project's, from project() in CMakeLists.txt.
"""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

NAME = "brelmox"
PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIR = os.path.dirname(PYTHON_DIR)
NATIVE_TARGET = "brelmox_python_native"


class BuildError(RuntimeError):
    pass


def _version():
    path = os.path.join(SOURCE_DIR, "CMakeLists.txt")
    try:
        with open(path) as cmake:
            found = re.search(r"project\(Brelmox VERSION ([0-9.]+)", cmake.read())
    except OSError:
        found = None
    if not found:
        raise BuildError(
            "%s is not Brelmox's CMakeLists.txt: the module is built from python/ inside "
            "the source tree" % path
        )
    return found.group(1)


def _tag():
    # The native library is no extension module: any Python 3 on this platform.
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return "py3-none-" + platform


def _dist_info(version):
    return "%s-%s.dist-info" % (NAME, version)


def _metadata(version):
    return (
        "Metadata-Version: 2.1\n"
        "Name: %s\n"
        "Version: %s\n"
        "Summary: Brelmox, a CDCL SAT solver, for Python programs\n"
        "License: MIT\n"
        "Requires-Python: >=3.7\n" % (NAME, version)
    )


def _wheel_file():
    return (
        "Wheel-Version: 1.0\n"
        "Generator: brelmox_build\n"
        "Root-Is-Purelib: false\n"
        "Tag: %s\n" % _tag()
    )


def _entry_points():
    # The cube-and-conquer program, on the interpreter pip installs for.
    return "[console_scripts]\nbrelmox-cluster = brelmox.cluster:program\n"


def _jobs():
    if os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL"):
        return []  # CMake takes it from there
    return ["-j", str(min(4, os.cpu_count() or 1))]


def _run(command):
    print("+ " + " ".join(command), file=sys.stderr, flush=True)
    try:
        subprocess.run(command, check=True, stdout=sys.stderr)
    except FileNotFoundError:
        raise BuildError("%s is not installed: scripts/install-deps.sh run installs what the "
                         "build needs" % command[0]) from None
    except subprocess.CalledProcessError as error:
        raise BuildError(
            "%s failed with exit code %d (scripts/install-deps.sh run installs what the build "
            "needs)" % (command[0], error.returncode)
        ) from None


def _build_native(build_dir):
    """Builds the module in `build_dir`; returns the folder that holds brelmox/."""
    cmake = os.environ.get("CMAKE", "cmake")
    _run([cmake, "-S", SOURCE_DIR, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
          "-DBRELMOX_BUILD_TESTS=OFF", "-DBRELMOX_BUILD_BENCH=OFF",
          "-DPython3_EXECUTABLE=" + sys.executable])
    _run([cmake, "--build", build_dir, "--target", NATIVE_TARGET] + _jobs())
    return os.path.join(build_dir, "python")


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d\n" % (name, digest, len(data))


def _write_wheel(path, files, record_name):
    """Writes the wheel `path` holding `files` (archive name -> bytes) and their RECORD."""
    record = ""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name in sorted(files):
            wheel.writestr(name, files[name])
            record += _record_line(name, files[name])
        record += record_name + ",,\n"
        wheel.writestr(record_name, record)


# ---- PEP 517 hooks


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    version = _version()
    folder = os.path.join(metadata_directory, _dist_info(version))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "METADATA"), "w") as out:
        out.write(_metadata(version))
    with open(os.path.join(folder, "WHEEL"), "w") as out:
        out.write(_wheel_file())
    with open(os.path.join(folder, "entry_points.txt"), "w") as out:
        out.write(_entry_points())
    return _dist_info(version)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    build_dir = tempfile.mkdtemp(prefix="brelmox-wheel-")
    try:
        package = os.path.join(_build_native(build_dir), NAME)
        files = {}
        for name in sorted(os.listdir(package)):
            if name.endswith(".py") or name == "_brelmox.so":
                with open(os.path.join(package, name), "rb") as data:
                    files[NAME + "/" + name] = data.read()
        if NAME + "/_brelmox.so" not in files:
            raise BuildError("the build made no %s/_brelmox.so" % package)
        info = _dist_info(version)
        files[info + "/METADATA"] = _metadata(version).encode()
        files[info + "/WHEEL"] = _wheel_file().encode()
        files[info + "/entry_points.txt"] = _entry_points().encode()
        wheel_name = "%s-%s-%s.whl" % (NAME, version, _tag())
        os.makedirs(wheel_directory, exist_ok=True)
        _write_wheel(os.path.join(wheel_directory, wheel_name), files, info + "/RECORD")
        return wheel_name
    finally:
        shutil.rmtree(build_dir, ignore_errors=True)
