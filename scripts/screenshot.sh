#!/usr/bin/env bash
# Takes a picture of the worksheet on a virtual display (Xvfb), with the
# example counts typed in and a method selected, for the README.
#
#   bash scripts/screenshot.sh [method item 0-11] [output.png]
#
# Defaults: item 8 (the Jeffreys prior, the start method), docs/worksheet.png.
# Set KORVANE_BIN to take an already built program instead of building the
# release preset. Needs xvfb-run, xdotool and ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/virtual-display.sh

method="${1:-8}"
output="${2:-docs/worksheet.png}"

if [ "${KORVANE_SCREENSHOT_INSIDE:-}" != 1 ]; then
  require_display_tools screenshot.sh
  if [ -z "${KORVANE_BIN:-}" ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$(nproc)" --target korvane >/dev/null
    export KORVANE_BIN=build/release/app/korvane
  fi
  export KORVANE_SCREENSHOT_INSIDE=1
  rerun_on_virtual_display "$0" "$method" "$output"
fi

# On the virtual display from here on. The program keeps its saved-inputs
# file beside itself, so it runs from a scratch copy.
scratch="$(mktemp -d)"
cp "$KORVANE_BIN" "$scratch/korvane"
"$scratch/korvane" &
program=$!
trap 'kill "$program" 2>/dev/null || true; rm -rf "$scratch"' EXIT

window="$(xdotool search --sync --onlyvisible --name 'Korvane.exe' | head -n 1)"
sleep 1
# Without a window manager the keyboard follows the pointer.
xdotool mousemove --window "$window" 400 300

# The method items stand 28 pixels apart in the group at (20, 128).
if [ "$method" != 8 ]; then
  xdotool mousemove --window "$window" 36 $((128 + 18 + 28 * method + 14)) click 1
  sleep 0.3
  xdotool mousemove --window "$window" 400 300
fi
# The example counts: 5 successes, 3 failures, 2 ties, level 0.95; and a
# short note.
xdotool mousemove --window "$window" 724 $((128 + 104 + 12)) click 1
type_example_study 30
sleep 0.5
import -window "$window" "$output"
echo "Saved $output"
