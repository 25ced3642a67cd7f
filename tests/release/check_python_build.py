"""The Python package as its ecosystem builds it, offline: from a clean copy
of the tree, python3 -m build --no-isolation makes an sdist and, from the
unpacked sdist, a wheel; the wheel installs into a fresh virtual
environment that sees the system's packages (numpy), and korvane is
imported from / there.

Checked: the sdist holds every source of the plain libraries' folders and
of python/, the version file and the build files, and nothing of the
windows, korvane-cli or the tests; the installed version is VERSION; the
wheel's extension links no Qt and holds no fused multiply-add; and the
intervals it computes are, digit for digit, those of the module CMake built
(where MODULE_PATH is given).

    check_python_build.py SOURCE_DIR VERSION [MODULE_PATH [OBJDUMP]]

Exits 77 (skipped) where python3-build, python3-venv, python3-wheel or
python3-pybind11 is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from clean_copy import clean_copy  # noqa: E402

source, version = sys.argv[1:3]
module_path = sys.argv[3] if len(sys.argv) > 3 else ""
objdump = sys.argv[4] if len(sys.argv) > 4 else shutil.which("objdump")

LIBRARIES = ["distrib", "common", "compute", "analysis", "request", "python"]
NOT_IN_SDIST = ["app/", "results/", "platform/", "workbench/", "worksheet/", "cli/", "plot/",
                "tests/", "bench/", "packaging/", "tools/", "r/"]

# What the README's first example prints, then every method that needs no
# option on a column of counts long enough for the vector loops, as the
# bytes of each float.
PROBE = """
import numpy as np
import korvane
print(korvane.interval(5, 3, 2))
draw = np.random.default_rng(7)
s = draw.integers(0, 60, 37).astype(float)
f = draw.integers(0, 60, 37).astype(float)
t = np.where(np.arange(37) % 3 == 0, draw.integers(0, 9, 37), 0).astype(float)
for m in korvane.methods():
    if not m["options"]:
        lower, upper, point = korvane.interval(s, f, t, method=m["name"], errors="nan")
        print(m["name"], lower.tobytes().hex(), upper.tobytes().hex(), point.tobytes().hex())
"""


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
    return done.stdout


def probe(python, env):
    return run([python, "-c", PROBE], env=env, cwd="/")


for needed, package in (("build", "python3-build"), ("venv", "python3-venv"),
                        ("wheel", "python3-wheel"), ("pybind11", "python3-pybind11")):
    if subprocess.run([sys.executable, "-c", f"import {needed}"], capture_output=True).returncode:
        print(f"skipped: the module {needed} is missing (scripts/deps.sh installs {package})")
        sys.exit(77)

with tempfile.TemporaryDirectory(prefix="korvane-build-") as temp:
    tree = clean_copy(source, os.path.join(temp, "tree"))
    dist = os.path.join(temp, "dist")
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    # build unpacks the sdist under TMPDIR; the compiler cache sees the
    # paths below temp as relative ones.
    env["TMPDIR"] = temp
    if shutil.which("ccache"):
        env.setdefault("CC", "ccache gcc")
        env.setdefault("CXX", "ccache g++")
        env["CCACHE_BASEDIR"] = temp
        env["CCACHE_NOHASHDIR"] = "true"
    run([sys.executable, "-m", "build", "--no-isolation", "--outdir", dist, tree], env=env)

    sdists = [name for name in os.listdir(dist) if name.endswith(".tar.gz")]
    wheels = [name for name in os.listdir(dist) if name.endswith(".whl")]
    if sdists != [f"korvane-{version}.tar.gz"] or len(wheels) != 1:
        sys.exit(f"expected korvane-{version}.tar.gz and one wheel in dist/, found {os.listdir(dist)}")
    if not wheels[0].startswith(f"korvane-{version}-"):
        sys.exit(f"the wheel {wheels[0]} is not of version {version}")

    # The sdist holds every source the extension is built from.
    prefix = f"korvane-{version}/"
    with tarfile.open(os.path.join(dist, sdists[0])) as archive:
        held = {name[len(prefix):] for name in archive.getnames() if name.startswith(prefix)}
    wanted = {"VERSION", "setup.py", "pyproject.toml", "LICENSE", "python/korvane/__init__.py",
              "python/korvane/__init__.pyi", "python/korvane/py.typed"}
    for folder in LIBRARIES:
        wanted |= {f"{folder}/{name}" for name in os.listdir(os.path.join(tree, folder))
                   if name.endswith((".cpp", ".hpp"))}
    missing = sorted(wanted - held)
    if missing:
        sys.exit(f"the sdist lacks {missing}")
    stray = sorted(name for name in held if name.startswith(tuple(NOT_IN_SDIST)))
    if stray:
        sys.exit(f"the sdist holds files of other parts: {stray}")

    venv = os.path.join(temp, "v")
    run([sys.executable, "-m", "venv", "--system-site-packages", venv])
    python = os.path.join(venv, "bin", "python")
    run([python, "-m", "pip", "install", "--no-index", os.path.join(dist, wheels[0])], env=env)

    found = run([python, "-c", "import importlib.metadata as m, korvane; "
                 "print(m.version('korvane')); print(korvane.__file__); "
                 "print(korvane._core.__file__); print(korvane.__version__)"], env=env, cwd="/")
    installed, package, extension, module_version = found.splitlines()
    if installed != version or module_version != version:
        sys.exit(f"installed version {installed}, module version {module_version}, not {version}")
    if not package.startswith(venv + os.sep):
        sys.exit(f"korvane was imported from {package}, not from the environment {venv}")
    links = run(["ldd", extension])
    if "libQt" in links:
        sys.exit(f"the extension links Qt:\n{links}")
    if objdump:
        code = run([objdump, "-d", "--no-show-raw-insn", extension])
        if "%zmm" not in code:
            sys.exit("the extension has no AVX-512 code: not the build of the grid's vector loops")
        fused = re.findall(r"\tv?f(?:n)?m(?:add|sub|addsub|subadd)\d*[ps][sd]\b[^\n]*", code)
        if fused:
            sys.exit(f"the extension holds {len(fused)} fused multiply-adds, the first: {fused[0]}")

    result = probe(python, env)
    print(result)
    if module_path:
        cmake_env = dict(env, PYTHONPATH=module_path)
        expected = probe(sys.executable, cmake_env)
        if result != expected:
            sys.exit(f"the wheel's module prints\n{result}\nthe CMake build's\n{expected}")
    print(f"sdist and wheel of korvane {version} built, installed and imported")
