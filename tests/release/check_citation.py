"""The Python module's korvane.citation() and the R package's
citation("korvane") (r/inst/CITATION read with r/DESCRIPTION's fields, as
R reads it for the installed package) give the same BibTeX entry, with a
year, the version and the address, and the title of CITATION.cff.

    check_citation.py SOURCE_DIR   (with the module korvane on PYTHONPATH)

Without Rscript only the Python side is checked.
"""

import os
import re
import shutil
import subprocess
import sys

import korvane

source = sys.argv[1]
failures = []


def entry(text):
    """The lines of the first BibTeX entry in text, without indentation."""
    lines = [line.strip() for line in text.splitlines()]
    start = next((i for i, line in enumerate(lines) if line.startswith("@")), None)
    if start is None:
        return []
    end = next(i for i in range(start, len(lines)) if lines[i] == "}")
    return lines[start:end + 1]


python = korvane.citation()
python_entry = entry(python)
with open(os.path.join(source, "CITATION.cff"), encoding="utf-8") as cff:
    title = re.search(r'^title:\s*"([^"]*)"', cff.read(), re.M).group(1)
wanted = [f"title = {{{title}}},", f"note = {{Version {korvane.__version__}}},"]
for line in wanted:
    if line not in python_entry:
        failures.append(f"korvane.citation() lacks {line!r}:\n{python}")
if "????" in python or not re.search(r"year = \{\d{4}\}", python):
    failures.append(f"korvane.citation() has no year:\n{python}")

if shutil.which("Rscript"):
    script = ("meta <- as.list(read.dcf(file.path(commandArgs(TRUE)[1], 'r', 'DESCRIPTION'))[1, ]);"
              "b <- utils::readCitationFile(file.path(commandArgs(TRUE)[1], 'r', 'inst', "
              "'CITATION'), meta); print(b); writeLines(toBibtex(b))")
    done = subprocess.run(["Rscript", "-e", script, source], capture_output=True, text=True)
    if done.returncode != 0:
        failures.append(f"R could not read r/inst/CITATION:\n{done.stderr}")
    else:
        if "????" in done.stdout:
            failures.append(f"R's citation has no year:\n{done.stdout}")
        if entry(done.stdout) != python_entry:
            failures.append(f"R's entry\n{done.stdout}\nis not the Python module's\n{python}")
else:
    print("Rscript not found: R's citation not compared")

if failures:
    sys.exit("\n".join(failures))
print(python)
