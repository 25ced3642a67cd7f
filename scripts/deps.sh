#!/usr/bin/env bash
# Installs the Debian packages Korvane needs to build, test and run.
# As root it uses apt-get directly, otherwise sudo without a password; where
# neither is possible it prints the exact package list and stops.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev libgl-dev
  libcli11-dev nlohmann-json3-dev libboost-dev
  pybind11-dev python3-dev python3-numpy
  python3-pandas python3-dask python3-distributed python3-venv python3-pip python3-setuptools
  python3-wheel python3-pybind11 python3-build
  r-base-dev r-cran-rcpp r-cran-testthat r-cran-roxygen2
  fonts-liberation
  xvfb xauth xdotool x11-apps
  desktop-file-utils appstream man-db bash-completion dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  run=(sudo)
else
  echo "Korvane needs these Debian packages; install them as root, then run this command again:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}" >&2
"${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
