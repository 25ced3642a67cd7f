#!/usr/bin/env bash
# The bash completion of korvane-cli against the built program: it is
# registered for korvane-cli, and offers the subcommands, each command's own
# options, the values of --sides, --format and -m (a list of methods after
# coverage -m), file names of the right kind after --plot, --width-plot and
# --batch, and nothing after an option that takes a number.
#
#   check_completion.sh COMPLETION_FILE PROGRAM_DIR
set -uo pipefail
completion="$(realpath "$1")" programs="$(realpath "$2")"

work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-completion-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/figures"
touch "$work/a.svg" "$work/b.PNG" "$work/c.pdf" "$work/d.txt" "$work/cases.csv"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The words the completion offers for a command line whose last word is
# being completed, sorted, on one line.
offered() {
  (cd "$work" && PATH="$programs:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _korvane_cli korvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$completion" "$@")
}

registered="$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; complete -p korvane-cli' _ "$completion")"
[ "$registered" = "complete -F _korvane_cli korvane-cli" ] || fail "complete -p korvane-cli printed \"$registered\""

# The subcommands the program's help lists, each offered.
listed="$("$programs/korvane-cli" --help | awk '/^Subcommands:/ { on = 1; next } on && /^$/ { exit } on { print $1 }' |
  sort | tr '\n' ' ')"
[[ "$listed" == *"coverage "*"plan "* ]] || fail "the help lists the subcommands \"$listed\""

check() {
  local want="$1"; shift
  local got
  got="$(offered "$@")"
  [ "$got" = "$want" ] || fail "completing \"$*\" gave \"$got\", not \"$want\""
}
check "$listed" korvane-cli ""
# Each command's options come from its own help: its first long option
# after --help is offered after "korvane-cli COMMAND --".
for command in $listed; do
  own="$("$programs/korvane-cli" "$command" --help |
    awk '/^Options:/ { on = 1; next } on && /^$/ { exit } on && /^  -/ { print $1 }' | tr ',' '\n' |
    sed 's/[^-a-z0-9].*$//' | grep '^--' | grep -vx -- --help | head -n 1)"
  case "$(offered korvane-cli "$command" --)" in
    *"$own "*) ;;
    *) fail "completing \"korvane-cli $command --\" does not offer $own" ;;
  esac
done
check "coverage " korvane-cli co
check "" korvane-cli -s 3 co                                       # after the interval form's options
check "--width-plot " korvane-cli coverage --wi
check "--precision --prior-a --prior-b " korvane-cli coverage --pr
check "--mean-width --method " korvane-cli plan --me
check "--tie-model --tie-theta --ties --title " korvane-cli --ti
check "--dpi " korvane-cli coverage -m wald --dp
check "lower two upper " korvane-cli --sides ""
check "upper " korvane-cli plan --sides u
check "csv json text " korvane-cli coverage --format ""
check "wald wilson " korvane-cli -m w
check "wald,wilson " korvane-cli coverage -m wald,wi
check "tailored-exact tailored-score tailored-wald " korvane-cli plan --method tai
check "a.svg b.PNG c.pdf figures " korvane-cli -m all --plot ""
check "a.svg b.PNG c.pdf figures " korvane-cli coverage --width-plot ""
check "- cases.csv figures " korvane-cli --batch ""
check "" korvane-cli coverage --c3 ""
check "" korvane-cli -l ""
check "" korvane-cli --title ""
check "" korvane-cli coverage -n ""

[ "$failures" -eq 0 ] && echo "The completion offers what the program takes."
exit $((failures > 0))
