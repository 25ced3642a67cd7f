#!/usr/bin/env bash
# Installs the build into a temporary folder (DESTDIR, prefix /usr, as the
# Debian package lays it out) and checks the installed tree: both programs
# and their versions, the desktop entry, the metainfo and the icon under
# the one application id, the manual pages, the bash completion, the
# copyright, the README with its documents and examples, and the Python
# package where Debian's python3 reads it, with the desktop and AppStream
# validators on the installed files. As root, runs the installed korvane in
# its place under /usr (in a mount namespace of its own) and checks that its
# saved inputs go to root's state folder and nothing is written under /usr,
# and that the package's removal script takes the file an earlier version
# left beside the program. Then installs into a prefix that holds
# files and folders of its own, imports the Python package from there, and
# checks that the uninstall target leaves the prefix as it was, also after
# a second install over the first and beside a file added to an installed
# folder.
#
#   check_install.sh BUILD_DIR APP_ID VERSION [PYTHON]
set -uo pipefail
build="$1" id="$2" version="$3" python="${4:-}"

root="$(mktemp -d "${TMPDIR:-/tmp}/korvane-install-XXXXXX")"
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! DESTDIR="$root" cmake --install "$build" --prefix /usr >"$root.log" 2>&1; then
  cat "$root.log" >&2; rm -f "$root.log"
  echo "FAIL: cmake --install" >&2
  exit 1
fi
rm -f "$root.log"
usr="$root/usr"
share="$usr/share"

for program in korvane korvane-cli; do
  [ -x "$usr/bin/$program" ] || fail "$program is not installed as an executable in bin/"
done
for file in \
  "applications/$id.desktop" \
  "metainfo/$id.metainfo.xml" \
  "icons/hicolor/scalable/apps/$id.svg" \
  "icons/hicolor/48x48/apps/$id.png" \
  man/man1/korvane.1.gz \
  man/man1/korvane-cli.1.gz \
  bash-completion/completions/korvane-cli \
  doc/korvane/copyright \
  doc/korvane/changelog.gz \
  doc/korvane/README.md \
  doc/korvane/docs/methods.md \
  doc/korvane/docs/validation.md \
  doc/korvane/docs/coverage.png \
  doc/korvane/docs/coverage-study.md \
  doc/korvane/docs/coverage-study-width.svg \
  doc/korvane/examples/studies.csv \
  doc/korvane/examples/sites.csv; do
  [ -s "$share/$file" ] || fail "share/$file is missing or empty"
done

# Both programs print the one project version, without a display.
for program in korvane korvane-cli; do
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/$program" --version 2>&1)"
  [ "$out" = "$program $version" ] || fail "$program --version printed \"$out\", not \"$program $version\""
done

# The id ties the three together.
desktop="$share/applications/$id.desktop"
metainfo="$share/metainfo/$id.metainfo.xml"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry's icon is not $id"
grep -qx "Exec=korvane" "$desktop" || fail "the desktop entry does not start korvane"
grep -qx "Categories=Education;Science;Math;" "$desktop" || fail "the desktop entry's categories"
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"

# The PNG is 48 by 48: width and height are the big-endian words at 16 and 20.
size="$(od -An -tu1 -j16 -N8 "$share/icons/hicolor/48x48/apps/$id.png" | tr -s ' ' | sed 's/^ //')"
[ "$size" = "0 0 0 48 0 0 0 48" ] || fail "the PNG icon is not 48x48 (IHDR size bytes: $size)"

# Hints pass: Education and Science are both main categories, which it
# points out, and the entry lists both on purpose.
out="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate: $out"
! grep -qE "(error|warning):" <<<"$out" || fail "desktop-file-validate has remarks: $out"
out="$(appstreamcli validate --no-net "$metainfo" 2>&1)" || fail "appstreamcli validate: $out"

# The manual pages render without a warning.
for page in korvane korvane-cli; do
  out="$(MANWIDTH=80 man --warnings -E UTF-8 -l "$share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  [ -z "$out" ] || fail "man -l $page.1: $out"
  MANWIDTH=80 man -E UTF-8 -l "$share/man/man1/$page.1.gz" 2>/dev/null | grep -q "$version" ||
    fail "$page.1 does not name version $version"
done

# The completion offers the program's own method and format names.
complete_words() {
  PATH="$usr/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _korvane_cli korvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$share/bash-completion/completions/korvane-cli" "$@"
}
out="$(complete_words korvane-cli -m w)"
[ "$out" = "wald wilson " ] || fail "completion of -m w gave \"$out\""
out="$(complete_words korvane-cli --format "")"
[ "$out" = "csv json text " ] || fail "completion of --format gave \"$out\""
out="$(complete_words korvane-cli --pr)"
[ "$out" = "--precision --prior-a --prior-b " ] || fail "completion of --pr gave \"$out\""

# The Python package where Debian's python3 reads packages installed in /usr,
# importable from / with nothing else on the path.
if [ -n "$python" ]; then
  site="$usr/lib/python3/dist-packages"
  [ -s "$site/korvane/__init__.py" ] || fail "the Python package is not in lib/python3/dist-packages"
  out="$(cd / && PYTHONPATH="$site" "$python" -B -c 'import korvane; print(korvane.interval(5, 3, 2, 0.95, "wald")[2])' 2>&1)"
  [ "$out" = "0.6" ] || fail "import korvane from the installed package printed \"$out\""
fi

# The installed copy run as root keeps its saved inputs out of /usr. In a
# mount namespace of its own, the installed tree lies over the system's /usr
# and every write to /usr lands in a folder of the test's; on a virtual
# display root types a study into /usr/bin/korvane and computes, then starts
# it again and clears the data. The file is written in and deleted from
# root's state folder, and nothing is written under /usr. Then the package's
# removal script takes the file an earlier version left in /usr/bin, and only
# that. Needs root, unshare, overlay mounts, xvfb-run and xdotool.
run_as_root_in_place() {
  mkdir -p "$root/overlay/upper" "$root/overlay/work" "$root/home"
  unshare --mount --propagation private bash -c '
    mount -t overlay overlay -o "lowerdir=$1:/usr,upperdir=$2,workdir=$3" /usr 2>/dev/null || exit 77
    shift 3; "$@"' _ "$usr" "$root/overlay/upper" "$root/overlay/work" "$@"
}
# Runs inside the namespace; $1: the source tree.
root_run_checks() {
  local source="$1" upper="$root/overlay/upper" home="$root/home" written action
  local saved="$home/.local/state/korvane/Single_PR_PIE.txt"
  failures=0
  env -u XDG_STATE_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
      saved="$1" log="$2/korvane.log" program=""
      trap "[ -z \"\$program\" ] || kill \"\$program\" 2>/dev/null" EXIT
      fail() { echo "FAIL: $*" >&2; exit 1; }
      # Starts the installed program and waits for its worksheet.
      start() {
        /usr/bin/korvane >>"$log" 2>&1 &
        program=$!
        worksheet="$(timeout 30 xdotool search --sync --onlyvisible --name "^Korvane.exe" | head -n 1)"
        [ -n "$worksheet" ] || fail "the installed korvane showed no worksheet: $(cat "$log")"
        sleep 1
      }
      stop() { kill "$program"; wait "$program" 2>/dev/null; program=""; }
      # Waits up to 10 s for a test on the saved-inputs file to hold.
      await() { for _ in $(seq 100); do test "$@" "$saved" && return 0; sleep 0.1; done; return 1; }
      start
      # Without a window manager the keyboard follows the pointer: the
      # successes field, then the three fields after it, then Compute.
      xdotool mousemove --window "$worksheet" 724 244 click 1
      for text in 5 3 2 0.95; do xdotool type --delay 20 "$text"; xdotool key Tab; done
      xdotool mousemove --window "$worksheet" 110 539 click 1
      [ -n "$(timeout 30 xdotool search --sync --onlyvisible --name "^Results viewer" | head -n 1)" ] ||
        fail "Compute showed no results window: $(cat "$log")"
      await -f || fail "Compute wrote no $saved"
      [ "$(cat "$saved")" = "5 3 2 0.95     " ] || fail "the saved inputs are \"$(cat "$saved")\""
      stop
      # A second start finds the file there; Clear Data deletes it there.
      start
      xdotool mousemove --window "$worksheet" 300 539 click 1
      await ! -e || fail "Clear Data left $saved"
      stop
    ' _ "$saved" "$root" || failures=$((failures + 1))
  written="$(find "$upper" -mindepth 1 | sed "s|^$upper|/usr|")"
  [ -z "$written" ] || fail "the installed korvane run as root wrote under /usr: $(tr '\n' ' ' <<<"$written")"

  # The removal script: the file goes on remove and purge and stays on
  # upgrade; a link of that name is neither followed nor removed.
  for action in remove purge upgrade; do
    printf '1 2 3 0.95     ' >/usr/bin/Single_PR_PIE.txt
    sh "$source/packaging/postrm" "$action" || fail "postrm $action failed"
    if [ "$action" = upgrade ]; then
      [ -f /usr/bin/Single_PR_PIE.txt ] || fail "postrm upgrade removed /usr/bin/Single_PR_PIE.txt"
    else
      [ ! -e /usr/bin/Single_PR_PIE.txt ] || fail "postrm $action left /usr/bin/Single_PR_PIE.txt"
    fi
  done
  echo mine >"$root/target"
  ln -sf "$root/target" /usr/bin/Single_PR_PIE.txt
  sh "$source/packaging/postrm" remove || fail "postrm remove beside a link failed"
  [ -L /usr/bin/Single_PR_PIE.txt ] && [ "$(cat "$root/target")" = mine ] ||
    fail "postrm remove touched a link named Single_PR_PIE.txt or what it names"
  rm -f /usr/bin/Single_PR_PIE.txt
  # Only the folder /usr/bin itself, which the writes above copied up, is left.
  written="$(find "$upper" -mindepth 1 ! -type d | sed "s|^$upper|/usr|")"
  [ -z "$written" ] || fail "the removal checks left under /usr: $(tr '\n' ' ' <<<"$written")"
  return "$((failures > 0))"
}
missing=""
[ "$(id -u)" = 0 ] || missing+=" root"
for tool in unshare xvfb-run xdotool; do command -v "$tool" >/dev/null || missing+=" $tool"; done
[ -n "$missing" ] || unshare --mount true 2>/dev/null || missing+=" a mount namespace"
if [ -n "$missing" ]; then
  echo "NOTE: the installed korvane was not run as root in place (missing:$missing)"
else
  export -f root_run_checks fail
  export root usr
  run_as_root_in_place root_run_checks "$(cd "$(dirname "$0")/../.." && pwd)"
  case $? in
    0) ;;
    77) echo "NOTE: the installed korvane was not run as root in place (no overlay mount here)" ;;
    *) fail "the installed korvane run as root (above)" ;;
  esac
fi

# Uninstall: a prefix with a file and folders of its own; after install and
# uninstall nothing more and nothing less is there.
prefix="$root/prefix"
mkdir -p "$prefix/bin" "$prefix/share/doc/other"
echo mine >"$prefix/bin/mine"
listing() { find "$prefix" -mindepth 1 | sort; }
before="$(listing)"
install_into_prefix() {
  cmake --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1 || { cat "$root/install.log" >&2; fail "cmake --install --prefix"; }
}
uninstall() {
  cmake --build "$build" --target uninstall >"$root/uninstall.log" 2>&1 || { cat "$root/uninstall.log" >&2; fail "the uninstall target"; }
}
install_into_prefix
[ -x "$prefix/bin/korvane-cli" ] || fail "korvane-cli is not installed in the prefix"
if [ -n "$python" ]; then
  # An import writes Python's byte-code cache beside the package.
  package="$(find "$prefix/lib" -name __init__.py -path '*/korvane/*' -printf '%h\n' | head -n 1)"
  (cd / && env -u PYTHONDONTWRITEBYTECODE PYTHONPATH="$(dirname "$package")" "$python" -c 'import korvane') || fail "import korvane from the prefix"
  [ -d "$package/__pycache__" ] || fail "the import wrote no byte-code cache to clear"
fi
install_into_prefix  # a second install over the first
uninstall
after="$(listing)"
[ "$after" = "$before" ] ||
  fail "uninstall left the prefix changed: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | tr '\n' ' ')"
[ "$(cat "$prefix/bin/mine")" = mine ] || fail "uninstall changed a file it did not install"

# A file added to an installed folder keeps that folder and its parents.
install_into_prefix
echo notes >"$prefix/share/doc/korvane/notes.txt"
uninstall
[ -f "$prefix/share/doc/korvane/notes.txt" ] || fail "uninstall removed a file it did not install"
[ ! -e "$prefix/share/doc/korvane/README.md" ] || fail "uninstall left README.md"
[ ! -e "$prefix/bin/korvane-cli" ] || fail "uninstall left bin/korvane-cli"
grep -q "Keeping $prefix/share/doc/korvane" "$root/uninstall.log" || fail "uninstall did not name the folder it kept"
out="$(cmake --build "$build" --target uninstall 2>&1)" && fail "a second uninstall succeeded"
grep -q "Nothing to uninstall" <<<"$out" || fail "a second uninstall said: $out"

[ "$failures" -eq 0 ] && echo "The installed tree is complete and valid, and uninstalls cleanly."
exit $((failures > 0))
