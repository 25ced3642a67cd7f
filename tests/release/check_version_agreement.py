"""One version, one release date and one address: VERSION (read by CMake,
and by setup.py for the Python package), r/DESCRIPTION, CITATION.cff and
the Python module's citation agree with the CMake project's version and
release date, which the Debian package takes.

    check_version_agreement.py SOURCE_DIR PROJECT_VERSION RELEASE_DATE
"""

import ast
import os
import re
import sys

source, version, date = sys.argv[1:4]
failures = []


def read(*parts):
    with open(os.path.join(source, *parts), encoding="utf-8") as text:
        return text.read()


def field(text, name, where):
    """The value of a top-level 'name: value' line (DCF or YAML)."""
    found = re.search(rf"^{re.escape(name)}:[ \t]*\"?([^\"\n]*?)\"?[ \t]*$", text, re.M)
    if found is None:
        failures.append(f"{where} has no {name}")
        return None
    return found.group(1)


def agree(what, value, wanted):
    if value is not None and value != wanted:
        failures.append(f"{what} is {value!r}, not {wanted!r}")


agree("VERSION", read("VERSION").strip(), version)

description = read("r", "DESCRIPTION")
agree("r/DESCRIPTION's Version", field(description, "Version", "r/DESCRIPTION"), version)
agree("r/DESCRIPTION's Date", field(description, "Date", "r/DESCRIPTION"), date)
url = field(description, "URL", "r/DESCRIPTION")

citation = read("CITATION.cff")
agree("CITATION.cff's version", field(citation, "version", "CITATION.cff"), version)
agree("CITATION.cff's date-released", field(citation, "date-released", "CITATION.cff"), date)
agree("CITATION.cff's url", field(citation, "url", "CITATION.cff"), url)
agree("CITATION.cff's repository-code", field(citation, "repository-code", "CITATION.cff"), url)

constants = {node.targets[0].id: node.value.value
             for node in ast.parse(read("python", "korvane", "_citation.py")).body
             if isinstance(node, ast.Assign) and isinstance(node.value, ast.Constant)}
agree("the Python citation's URL", constants.get("URL"), url)
agree("the Python citation's year", constants.get("YEAR"), date[:4])
agree("the Python citation's title", constants.get("TITLE"),
      field(citation, "title", "CITATION.cff"))

# pyproject.toml leaves the version to setup.py, which reads VERSION.
if re.search(r"^version\s*=", read("pyproject.toml"), re.M):
    failures.append("pyproject.toml names a version of its own; setup.py reads VERSION")

if failures:
    sys.exit("\n".join(failures))
print(f"version {version} of {date} at {url}: VERSION, r/DESCRIPTION, CITATION.cff and the "
      "Python citation agree")
