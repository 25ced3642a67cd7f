"""The extension korvane._core for pip and python3 -m build.

The version is the project's one version, in the file VERSION, which
CMakeLists.txt reads too. The extension is built from every .cpp file of
the plain libraries' folders and of python/, the same files CMake's
targets list (the test packages_source_lists holds the two to each
other), so a source added to a library needs no edit here. The compiler
flags are those of CMake's release build; a rule a single file needs lives
in that file. pybind11's headers come from the pybind11 Python package
where it is installed, otherwise from the system; Boost.Math's headers
from the system (Debian's libboost-dev).
"""

import os
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
os.chdir(ROOT)

# The plain libraries the module links, bottom up. Their folders go whole
# into the sdist (MANIFEST.in).
LIBRARIES = ["distrib", "common", "compute", "analysis", "request"]

# Where the extension's own sources are.
MODULE_FOLDER = "python"

# The oldest Boost whose Boost.Math the engine is built and tested with.
BOOST_OLDEST = (1, 74)


def project_version():
    return (ROOT / "VERSION").read_text(encoding="utf-8").strip()


def sources():
    """Every .cpp file of the libraries' folders, then the module's."""
    found = []
    for folder in LIBRARIES + [MODULE_FOLDER]:
        found += sorted(path.relative_to(ROOT).as_posix()
                        for path in (ROOT / folder).glob("*.cpp"))
    return found


def pybind11_include():
    try:
        import pybind11
        return [pybind11.get_include()]
    except ImportError:
        return []  # the system's /usr/include/pybind11


class ParallelBuildExt(build_ext):
    """Checks for Boost.Math, then compiles the sources KORVANE_BUILD_JOBS at
    a time (2 by default)."""

    def build_extension(self, ext):
        self.check_boost(ext)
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

    def check_boost(self, ext):
        """Stops with a clear message where Boost.Math's headers are missing
        or too old, before minutes of compiling end in an include error."""
        major, minor = BOOST_OLDEST
        probe_text = ("#include <boost/version.hpp>\n"
                      "#include <boost/math/special_functions/beta.hpp>\n"
                      f"#if BOOST_VERSION < {major * 100000 + minor * 100}\n"
                      "#error Boost too old\n"
                      "#endif\n")
        with tempfile.TemporaryDirectory(prefix="korvane-boost-") as folder:
            probe = os.path.join(folder, "boost_probe.cpp")
            with open(probe, "w", encoding="utf-8") as out:
                out.write(probe_text)
            try:
                self.compiler.compile([probe], output_dir=folder, include_dirs=ext.include_dirs,
                                      extra_postargs=["-std=c++20"])
            except Exception:
                sys.exit(f"korvane needs the headers of Boost.Math {major}.{minor} or newer "
                         "(on Debian: apt-get install libboost-dev); the compiler could not "
                         "include them (see its message above).")


def check_wheel_package():
    # setuptools of Debian 12 makes wheels, and the metadata pip asks for
    # before one, with the separate wheel package; without it the build
    # stops with "invalid command 'bdist_wheel'".
    if "bdist_wheel" in sys.argv or "dist_info" in sys.argv:
        try:
            import wheel  # noqa: F401
        except ImportError:
            sys.exit("Building korvane's wheel needs the Python package wheel "
                     "(on Debian: apt-get install python3-wheel).")


version = project_version()
core = Extension(
    "korvane._core",
    sources=sources(),
    include_dirs=[str(ROOT)] + pybind11_include(),
    define_macros=[("KORVANE_VERSION", f'"{version}"'), ("NDEBUG", None)],
    # CMake's release build: C++20, optimised, without debugging
    # information (Python's own flags ask for it: the wheel was 7.9 MB with
    # it, 0.5 MB without), hidden symbols, IEEE arithmetic kept (no
    # fast-math: the incomplete beta reads the floating-point exception
    # flags).
    extra_compile_args=["-std=c++20", "-O3", "-g0", "-fvisibility=hidden", "-fno-fast-math",
                        "-pthread"],
    extra_link_args=["-pthread"],
    language="c++",
)

if __name__ == "__main__":
    check_wheel_package()
    setup(
        version=version,
        packages=["korvane"],
        package_dir={"": MODULE_FOLDER},
        package_data={"korvane": ["__init__.pyi", "py.typed"]},
        ext_modules=[core],
        cmdclass={"build_ext": ParallelBuildExt},
        zip_safe=False,
    )
