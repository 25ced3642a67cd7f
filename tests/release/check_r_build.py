"""The R package as its ecosystem builds and checks it: in a clean copy of
the tree, the staging step (scripts/stage_r_package.sh), R CMD build r,
then R CMD check --no-manual on the tarball, which installs it, runs its
examples and testthat tests. The tarball must hold the engine's sources
and nothing the build leaves behind, and the check's status must carry no
ERROR and no WARNING; its NOTEs are printed.

    check_r_build.py SOURCE_DIR WORK [LAUNCHER]

LAUNCHER (ccache), when given, goes in front of R's C++ compiler. Exits 77
(skipped) where R, Rcpp or testthat is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import tarfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from clean_copy import clean_copy  # noqa: E402

source, work = sys.argv[1:3]
launcher = sys.argv[3] if len(sys.argv) > 3 else ""
NEEDS = "scripts/deps.sh installs r-base-dev, r-cran-rcpp and r-cran-testthat"


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
    return done.stdout


if not shutil.which("R") or not shutil.which("Rscript"):
    print(f"skipped: R is not installed ({NEEDS})")
    sys.exit(77)
for package in ("Rcpp", "testthat"):
    found = subprocess.run(["Rscript", "-e", f"quit(status = if (requireNamespace('{package}', "
                            "quietly = TRUE)) 0 else 1)"], capture_output=True)
    if found.returncode != 0:
        print(f"skipped: the R package {package} is not installed ({NEEDS})")
        sys.exit(77)

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
tree = clean_copy(source, os.path.join(work, "tree"))
env = dict(os.environ)
if launcher:
    cxx20 = run(["R", "CMD", "config", "CXX20"]).strip()
    makevars = os.path.join(work, "Makevars")
    with open(makevars, "w", encoding="utf-8") as out:
        out.write(f"CXX20 = {launcher} {cxx20}\n")
    env["R_MAKEVARS_USER"] = makevars
# R's make compiles the engine's sources as many at a time as the machine
# has cores, unless the caller chose.
env.setdefault("MAKEFLAGS", f"-j{os.cpu_count() or 1}")
# The check must not find the tree above the package: R CMD build and check
# work on copies elsewhere, and so does this.
env.pop("KORVANE_SOURCE_DIR", None)

run(["sh", os.path.join(tree, "scripts", "stage_r_package.sh")], env=env)
run(["R", "CMD", "build", os.path.join(tree, "r")], env=env, cwd=work)
with open(os.path.join(tree, "r", "DESCRIPTION"), encoding="utf-8") as description:
    version = re.search(r"^Version:\s*(\S+)", description.read(), re.M).group(1)
tarball = os.path.join(work, f"korvane_{version}.tar.gz")
if not os.path.isfile(tarball):
    sys.exit(f"R CMD build made no {tarball}: {os.listdir(work)}")

# The tarball holds every source of the plain libraries and no build output.
with tarfile.open(tarball) as archive:
    held = set(archive.getnames())
wanted = set()
for library in ("distrib", "common", "compute", "analysis", "request"):
    wanted |= {f"korvane/src/korvane/{library}/{name}"
               for name in os.listdir(os.path.join(tree, library))
               if name.endswith((".cpp", ".hpp"))}
missing = sorted(wanted - held)
if missing:
    sys.exit(f"the source package lacks {missing}")
stray = sorted(name for name in held
               if name.endswith((".o", ".so", ".a")) or name == "korvane/src/Makevars")
if stray:
    sys.exit(f"the source package holds build output: {stray}")

check = subprocess.run(["R", "CMD", "check", "--no-manual", tarball], env=env, cwd=work,
                       capture_output=True, text=True)
log = check.stdout + check.stderr
status = re.findall(r"^Status: (.*)$", log, re.M)
print(log)
if check.returncode != 0 or not status:
    sys.exit(f"R CMD check failed ({check.returncode})")
if "ERROR" in status[-1] or "WARNING" in status[-1]:
    sys.exit(f"R CMD check: Status: {status[-1]}")
print(f"R CMD check of korvane {version}: Status: {status[-1]}")
