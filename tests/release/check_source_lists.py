"""The Python and R packages build from the sources CMake builds: setup.py's
list (every .cpp of the libraries' folders and of python/) and the files
the R staging step copies are the .cpp files of CMake's targets, so that a
source added to a library reaches both packages without an edit of theirs,
and a file in a library's folder that CMake does not build is caught.

    check_source_lists.py SOURCE_DIR CMAKE_SOURCES_FILE [--python]

CMAKE_SOURCES_FILE lists, one a line, the .cpp files of the plain
libraries' targets (and, with --python, of the module's), relative to
SOURCE_DIR.
"""

import os
import runpy
import shutil
import subprocess
import sys
import tempfile

source, listed = sys.argv[1:3]
with_python = "--python" in sys.argv[3:]
with open(listed, encoding="utf-8") as lines:
    cmake = {line.strip() for line in lines if line.strip()}
failures = []

here = os.getcwd()
# Defines the lists; setup() runs only when the file is run as a script.
setup = runpy.run_path(os.path.join(source, "setup.py"), run_name="korvane_setup")
os.chdir(here)
python_list = set(setup["sources"]())
module_folder = setup["MODULE_FOLDER"] + "/"
libraries = {name for name in python_list if not name.startswith(module_folder)}
cmake_libraries = {name for name in cmake if not name.startswith(module_folder)}
if with_python and python_list != cmake:
    failures.append(f"setup.py builds {sorted(python_list - cmake)} beyond CMake's lists and "
                    f"misses {sorted(cmake - python_list)}")
if not with_python and libraries != cmake_libraries:
    failures.append(f"setup.py builds {sorted(libraries - cmake_libraries)} beyond CMake's lists "
                    f"and misses {sorted(cmake_libraries - libraries)}")

with tempfile.TemporaryDirectory(prefix="korvane-stage-") as temp:
    package = os.path.join(temp, "r")
    os.makedirs(package)
    shutil.copy(os.path.join(source, "r", "DESCRIPTION"), package)
    subprocess.run(["sh", os.path.join(source, "scripts", "stage_r_package.sh"), package],
                   check=True, capture_output=True)
    staged = set()
    for folder, _, files in os.walk(os.path.join(package, "src", "korvane")):
        relative = os.path.relpath(folder, os.path.join(package, "src", "korvane"))
        staged |= {f"{relative}/{name}" for name in files if name.endswith(".cpp")}
    if staged != cmake_libraries:
        failures.append(f"the R staging copies {sorted(staged - cmake_libraries)} beyond CMake's "
                        f"lists and misses {sorted(cmake_libraries - staged)}")

if failures:
    sys.exit("\n".join(failures))
print(f"{len(cmake)} sources: CMake, setup.py and the R staging agree")
