#!/usr/bin/env bash
# Plays a first session on a virtual display (Xvfb), as a new user would:
# starts Korvane through the README's run command, types 5 successes,
# 3 failures, 2 ties and the level 0.95 under the default Jeffreys-prior
# method, presses Compute and takes a picture of the results window.
#
#   bash scripts/demo.sh [output.png]        (default docs/results.png)
#
# Needs xvfb-run, xdotool and ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/virtual-display.sh
output="${1:-docs/results.png}"

if [ "${KORVANE_DEMO_INSIDE:-}" != 1 ]; then
  require_display_tools demo.sh
  export KORVANE_DEMO_INSIDE=1
  rerun_on_virtual_display "$0" "$output"
fi

bash scripts/run.sh >/tmp/korvane-demo.log 2>&1 &
program=$!
# run.sh ends by exec'ing the program, so this is the program's own process.
trap 'kill "$program" 2>/dev/null || true' EXIT

worksheet="$(xdotool search --sync --onlyvisible --name '^Korvane.exe' | head -n 1)"
sleep 1
# Without a window manager the keyboard follows the pointer: click into the
# successes field, then type and tab through the four common fields.
xdotool mousemove --window "$worksheet" 724 244 click 1
type_example_study 40
xdotool mousemove --window "$worksheet" 110 539 click 1

results="$(xdotool search --sync --onlyvisible --name '^Results viewer' | head -n 1)"
sleep 1
xdotool mousemove --window "$results" 400 300
import -window "$results" "$output"
echo "Saved $output"
