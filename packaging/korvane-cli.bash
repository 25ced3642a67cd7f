# bash completion for korvane-cli
#
# The subcommands, their options and the method names come from the
# program's own help ("korvane-cli --help", "korvane-cli COMMAND --help"),
# so they follow its commands and its method table.

_korvane_cli_help() {
  "$@" --help 2>/dev/null
}

_korvane_cli() {
  local cur prev words cword
  _init_completion || return
  local program="${words[0]}"

  # The subcommand: the first word the help lists under Subcommands.
  local subcommands command="" i
  subcommands=$(_korvane_cli_help "$program" |
    awk '/^Subcommands:/ { on = 1; next } on && /^$/ { exit } on { print $1 }')
  for ((i = 1; i < cword; i++)); do
    if [[ $'\n'"$subcommands"$'\n' == *$'\n'"${words[i]}"$'\n'* ]]; then
      command="${words[i]}"
      break
    fi
  done
  local help
  help=$(_korvane_cli_help "$program" $command)

  case "$prev" in
    -m | --method)
      local methods
      methods="$(_korvane_cli_help "$program" |
        awk '/^Methods, in the worksheet/ { on = 1; next } on && /^$/ { exit } on { print $1 }')"
      if [[ "$cur" == *,* ]]; then
        # A list of methods: complete the last one.
        mapfile -t COMPREPLY < <(compgen -P "${cur%,*}," -W "$methods" -- "${cur##*,}")
      else
        mapfile -t COMPREPLY < <(compgen -W "$methods" -- "$cur")
      fi
      return
      ;;
    --sides)
      mapfile -t COMPREPLY < <(compgen -W "two lower upper" -- "$cur")
      return
      ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W "text csv json" -- "$cur")
      return
      ;;
    --batch)
      _filedir csv
      [[ "-" == "$cur"* ]] && COMPREPLY+=(-)
      return
      ;;
    --plot | --width-plot)
      _filedir '@(svg|png|pdf)'
      return
      ;;
    --digits)
      mapfile -t COMPREPLY < <(compgen -W "$(seq 0 20)" -- "$cur")
      return
      ;;
  esac
  # Any other option that takes a value (a number, a title, a size, column
  # names): nothing to offer.
  if [[ "$prev" == -* ]]; then
    local valued
    valued=$(awk '/^Options:/ { on = 1; next } on && /^$/ { exit } on && /^  -/ && $2 ~ /^[A-Z]+(:|$)/ { print $1 }' \
      <<<"$help" | tr ',' '\n')
    [[ $'\n'"$valued"$'\n' == *$'\n'"$prev"$'\n'* ]] && return
  fi

  if [[ "$cur" == -* ]]; then
    local options
    options=$(awk '/^Options:/ { on = 1; next } on && /^$/ { exit } on && /^  -/ { print $1 }' <<<"$help" |
      tr ',' '\n' | sed 's/[^-a-z0-9].*$//')
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [[ -z "$command" && $cword -eq 1 ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur")
  fi
} &&
  complete -F _korvane_cli korvane-cli
