"""The R package's help pages and NAMESPACE are what roxygen2 makes of the
comments in r/R: regenerated in a copy of r/, they are byte for byte the
checked-in ones, so the comments are the one source and no page carries a
hand edit.

    check_r_docs.py SOURCE_DIR

Exits 77 (skipped) where R or roxygen2 (r-cran-roxygen2) is missing.
"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

source = sys.argv[1]
package = os.path.join(source, "r")
if not shutil.which("Rscript") or subprocess.run(
        ["Rscript", "-e", "quit(status = if (requireNamespace('roxygen2', quietly = TRUE)) 0 else 1)"],
        capture_output=True).returncode != 0:
    print("skipped: R or roxygen2 is missing (scripts/deps.sh installs r-cran-roxygen2)")
    sys.exit(77)

with tempfile.TemporaryDirectory(prefix="korvane-roxygen-") as temp:
    copy = os.path.join(temp, "korvane")
    shutil.copytree(package, copy, ignore=shutil.ignore_patterns("korvane", "*.o", "*.so"))
    shutil.rmtree(os.path.join(copy, "man"))
    os.remove(os.path.join(copy, "NAMESPACE"))
    # The R code is sourced, not compiled: the pages need only the comments
    # and the functions' arguments.
    done = subprocess.run(["Rscript", "-e", "roxygen2::roxygenise(commandArgs(TRUE)[1], roclets = "
                           "c('rd', 'namespace'), load_code = 'source')", copy],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"roxygen2 failed:\n{done.stdout}\n{done.stderr}")
    failures = []
    made = sorted(os.listdir(os.path.join(copy, "man")))
    held = sorted(os.listdir(os.path.join(package, "man")))
    if made != held:
        failures.append(f"roxygen2 makes the pages {made}; r/man holds {held}")
    for name in sorted(set(made) & set(held)):
        if not filecmp.cmp(os.path.join(copy, "man", name), os.path.join(package, "man", name),
                           shallow=False):
            diff = subprocess.run(["diff", "-u", os.path.join(package, "man", name),
                                   os.path.join(copy, "man", name)],
                                  capture_output=True, text=True).stdout
            failures.append(f"r/man/{name} is not what roxygen2 makes of r/R:\n{diff}")
    if not filecmp.cmp(os.path.join(copy, "NAMESPACE"), os.path.join(package, "NAMESPACE"),
                       shallow=False):
        failures.append("r/NAMESPACE is not what roxygen2 makes of r/R")
    if failures:
        sys.exit("\n".join(failures) + "\nRegenerate with: Rscript -e "
                 "\"roxygen2::roxygenise('r', roclets = c('rd', 'namespace'), load_code = 'source')\"")
print(f"{len(made)} help pages and NAMESPACE regenerate from r/R unchanged")
