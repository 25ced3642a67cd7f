# Sourced by the scripts that drive the windows on a virtual display (Xvfb)
# to take pictures for the documentation.

# Stops with a message naming the Debian packages unless xvfb-run, xdotool
# and ImageMagick's import are on PATH. $1: the calling script's name.
require_display_tools() {
  local tool
  for tool in xvfb-run xdotool import; do
    command -v "$tool" >/dev/null || {
      echo "$1 needs $tool (Debian packages xvfb, xdotool, imagemagick)" >&2
      exit 1
    }
  done
}

# Runs a script again, with its arguments, on a fresh virtual display.
rerun_on_virtual_display() {
  exec xvfb-run -a -s '-screen 0 1024x768x24' bash "$@"
}

# Types the example study into the focused successes field and the three
# fields after it: 5 successes, 3 failures, 2 ties, level 0.95.
# $1: the delay between keys in milliseconds.
type_example_study() {
  local text
  for text in 5 3 2 0.95; do
    xdotool type --delay "$1" "$text"
    xdotool key Tab
  done
}
