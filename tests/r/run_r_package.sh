#!/bin/sh
# Installs the R package from a copy of r/ into a library of its own under
# WORK and runs its testthat tests against that library. The package is
# compiled by R's own toolchain and flags, as R CMD INSTALL builds it for a
# user, whatever flags the CMake build uses (so also under the sanitizer
# preset, whose runtime R is not built with). LAUNCHER, when given (ccache),
# goes in front of R's compiler.
#
#   run_r_package.sh SOURCE_DIR WORK [LAUNCHER]
#
# Exits 77 (skipped) when R, Rcpp or testthat is not installed.
set -eu
source_dir=$1
work=$2
launcher=${3:-}

needs="scripts/deps.sh installs r-base-dev, r-cran-rcpp and r-cran-testthat"
if ! command -v R >/dev/null 2>&1 || ! command -v Rscript >/dev/null 2>&1; then
  echo "Skipped: R is not installed ($needs)."
  exit 77
fi
for package in Rcpp testthat; do
  if ! Rscript -e "quit(status = if (requireNamespace('$package', quietly = TRUE)) 0 else 1)" \
      >/dev/null 2>&1; then
    echo "Skipped: the R package $package is not installed ($needs)."
    exit 77
  fi
done

rm -rf "$work"
mkdir -p "$work/library"
mkdir "$work/korvane"
cp -R "$source_dir/r/." "$work/korvane"
# What an install in place may have left in the source folder.
rm -rf "$work/korvane/src/korvane" "$work/korvane/src/Makevars"
rm -f "$work/korvane/src/"*.o "$work/korvane/src/"*.so

if [ -n "$launcher" ]; then
  printf 'CXX20 = %s %s\n' "$launcher" "$(R CMD config CXX20)" >"$work/Makevars"
  R_MAKEVARS_USER="$work/Makevars"
  export R_MAKEVARS_USER
fi
KORVANE_SOURCE_DIR="$source_dir" R CMD INSTALL --no-docs --library="$work/library" "$work/korvane"

cd "$work/korvane/tests"
R_LIBS="$work/library" Rscript testthat.R
