#!/bin/sh
# Stages the R package for R CMD build: copies the engine's sources, every
# .cpp and .hpp file of the plain libraries' folders, into src/korvane of
# the package folder (r/ of this tree unless PACKAGE_DIR names another), so
# that the source package R CMD build makes compiles without the tree:
#
#   sh scripts/stage_r_package.sh && R CMD build r
#
# src/korvane is never checked in. r/configure runs this too when the
# package is installed from its folder inside the tree.
#
#   stage_r_package.sh [PACKAGE_DIR]
set -eu

tree=$(cd "$(dirname "$0")/.." && pwd)
package=${1:-$tree/r}

# The plain libraries the package links, bottom up: the folders setup.py
# takes for the Python module.
libraries="distrib common compute analysis request"

if [ ! -f "$package/DESCRIPTION" ]; then
  echo "stage_r_package.sh: $package is not an R package folder (no DESCRIPTION)" >&2
  exit 1
fi
rm -rf "$package/src/korvane"
mkdir -p "$package/src/korvane"
for library in $libraries; do
  mkdir "$package/src/korvane/$library"
  cp "$tree/$library"/*.hpp "$tree/$library"/*.cpp "$package/src/korvane/$library/"
done
echo "korvane: the engine's sources of $tree staged in $package/src/korvane"
