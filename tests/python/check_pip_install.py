"""pip install of the source tree, as a user without network would run it:
a copy of the tree in a temporary folder, a virtual environment that sees
the system's packages, pip install --no-index --no-build-isolation, and
korvane imported from outside the tree with its version, a pickled
function and a computation; the extension must link no Qt library.

    check_pip_install.py SOURCE_DIR PROJECT_VERSION

Exits 77 (skipped) where the interpreter cannot make a virtual environment
with pip (python3-venv).
"""

import os
import shutil
import subprocess
import sys
import tempfile

source, version = sys.argv[1:3]

probe = """
import importlib.metadata as m, pickle, sys
import korvane
print(m.version("korvane"))
print(korvane.__file__)
print(korvane._core.__file__)
assert pickle.loads(pickle.dumps(korvane.interval)) is korvane.interval
print(korvane.interval(5, 3, 2, 0.95, "clopper-pearson"))
"""

with tempfile.TemporaryDirectory(prefix="korvane-pip-") as temp:
    tree = os.path.join(temp, "korvane")
    shutil.copytree(source, tree, symlinks=True,
                    ignore=shutil.ignore_patterns("build", ".git", "*.egg-info", "__pycache__"))
    venv = os.path.join(temp, "v")
    made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv],
                          capture_output=True, text=True)
    if made.returncode != 0:
        print(f"skipped: no virtual environment with pip (python3-venv):\n{made.stderr}")
        sys.exit(77)
    python = os.path.join(venv, "bin", "python")
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    if shutil.which("ccache"):
        # The project's compiler cache, with the copy's paths made relative.
        env.setdefault("CC", "ccache gcc")
        env.setdefault("CXX", "ccache g++")
        env["CCACHE_BASEDIR"] = temp
    done = subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation",
                           tree], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"pip install failed:\n{done.stdout}{done.stderr}")

    done = subprocess.run([python, "-c", probe], env=env, cwd="/", capture_output=True,
                          text=True)
    if done.returncode != 0:
        sys.exit(f"import from the installed package failed:\n{done.stderr}")
    installed_version, package, extension, result = done.stdout.splitlines()
    if installed_version != version:
        sys.exit(f"importlib.metadata gives version {installed_version}, not {version}")
    if not package.startswith(venv + os.sep):
        sys.exit(f"korvane was imported from {package}, not from the environment {venv}")
    links = subprocess.run(["ldd", extension], capture_output=True, text=True).stdout
    if "libQt" in links:
        sys.exit(f"the extension links Qt:\n{links}")
    print(installed_version, package, result, sep="\n")
