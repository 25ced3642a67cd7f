"""The extension korvane._core for pip install . and python3 -m build.

The version is the project's one version, in CMakeLists.txt. The sources
are the plain libraries' lists in their CMakeLists.txt and the module's own
list in python/CMakeLists.txt, so that CMake and pip build the same code.
pybind11's headers come from the pybind11 Python package where it is
installed, otherwise from the system (Debian's pybind11-dev).
"""

import os
import re
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
os.chdir(ROOT)

# The plain libraries the module links, in the order CMake builds them.
LIBRARIES = ["distrib", "common", "compute", "analysis", "request"]


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(\s*Korvane\s+VERSION\s+([0-9.]+)", text).group(1)


def listed_sources(folder, command):
    """The .cpp files of the first command(...) call in folder/CMakeLists.txt."""
    text = (ROOT / folder / "CMakeLists.txt").read_text(encoding="utf-8")
    call = re.search(re.escape(command) + r"\(([^)]*)\)", text)
    if call is None:
        sys.exit(f"setup.py: {folder}/CMakeLists.txt has no {command}(...) to read sources from")
    text = re.sub(r"#[^\n]*", "", call.group(1))
    return [f"{folder}/{name}" for name in text.split() if name.endswith(".cpp")]


def sources():
    found = []
    for folder in LIBRARIES:
        if (ROOT / folder / "CMakeLists.txt").is_file():
            found += listed_sources(folder, "korvane_add_library")
    found += listed_sources("python", "pybind11_add_module")
    return found


def pybind11_include():
    try:
        import pybind11
        return [pybind11.get_include()]
    except ImportError:
        return []  # the system's /usr/include/pybind11


class ParallelBuildExt(build_ext):
    """Compiles the sources KORVANE_BUILD_JOBS at a time (2 by default)."""

    def build_extension(self, ext):
        compile_one = self.compiler.compile
        jobs = max(1, int(os.environ.get("KORVANE_BUILD_JOBS", "2")))

        def compile_all(sources, *args, **kwargs):
            with ThreadPoolExecutor(jobs) as pool:
                done = pool.map(lambda source: compile_one([source], *args, **kwargs), sources)
                return [name for objects in done for name in objects]

        self.compiler.compile = compile_all
        try:
            super().build_extension(ext)
        finally:
            self.compiler.compile = compile_one


version = project_version()
core = Extension(
    "korvane._core",
    sources=sources(),
    include_dirs=[str(ROOT)] + pybind11_include(),
    define_macros=[("KORVANE_VERSION", f'"{version}"')],
    # Every product and sum rounded on its own, as in the CMake build: no
    # fused multiply-adds, also in the vector loops for AVX-512.
    extra_compile_args=["-std=c++20", "-fvisibility=hidden", "-fno-fast-math",
                        "-ffp-contract=off", "-O2", "-pthread"],
    extra_link_args=["-pthread"],
    language="c++",
)

setup(
    version=version,
    packages=["korvane"],
    package_dir={"": "python"},
    package_data={"korvane": ["__init__.pyi", "py.typed"]},
    ext_modules=[core],
    cmdclass={"build_ext": ParallelBuildExt},
    zip_safe=False,
)
