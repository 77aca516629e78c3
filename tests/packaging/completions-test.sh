#!/usr/bin/env bash
# The shell completions as a user meets them: bash's functions sourced and
# asked for the words a few command lines go on with, fish's through
# `complete -C`, zsh's read by zsh. Every option of tanzhaus --help and every
# group and command of tanzhaus-tool --help must be offered.
#
#   completions-test.sh TANZHAUS TANZHAUS-TOOL BASH-DIR ZSH-DIR FISH-DIR
#
# The directories hold the files as they are installed (tanzhaus,
# _tanzhaus, tanzhaus.fish and the tool's). Without fish or zsh their part is
# skipped with a line, except where CI is set.
set -uo pipefail
[ $# -eq 5 ] || { echo "usage: completions-test.sh TANZHAUS TANZHAUS-TOOL BASH-DIR ZSH-DIR FISH-DIR" >&2; exit 64; }
tanzhaus=$(realpath "$1") tool=$(realpath "$2")
bash_dir=$(realpath "$3") zsh_dir=$(realpath "$4") fish_dir=$(realpath "$5")
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tanzhaus-completions-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/shots" "$work/sources"
touch "$work/show.mkv" "$work/sketch.PDT"
cd "$work"

# bash: what the function offers for the words given, one a line.
source "$bash_dir/tanzhaus" || fail "cannot source $bash_dir/tanzhaus"
source "$bash_dir/tanzhaus-tool" || fail "cannot source $bash_dir/tanzhaus-tool"
offered() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  "$function" 2>/dev/null
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}
expect() {
  local want=$1 got
  shift
  got=$(offered "$@" | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "bash: '${*:2}' offers '$got', not '$want'"
}
expect '--start ' _tanzhaus tanzhaus --star
expect 'drum ' _tanzhaus tanzhaus --start dr
expect 'end\ scroller ' _tanzhaus tanzhaus --end en
expect 'closing ' _tanzhaus tanzhaus --end = clo
expect 'integer ' _tanzhaus tanzhaus --scaling in
expect 'shots ' _tanzhaus tanzhaus --frames sh
expect 'shots show.mkv ' _tanzhaus tanzhaus --headless --record sh
expect '' _tanzhaus tanzhaus --size ''
expect 'pdt pictures plm pose ' _tanzhaus_tool tanzhaus-tool p
expect '--help build check embed new ' _tanzhaus_tool tanzhaus-tool assets ''
expect '--mode ' _tanzhaus_tool tanzhaus-tool pdt decode --m
expect '10h 12h ' _tanzhaus_tool tanzhaus-tool pdt decode sketch.PDT --mode 1
expect '--force --help -y ' _tanzhaus_tool tanzhaus-tool assets new -
expect 'sources ' _tanzhaus_tool tanzhaus-tool assets build out --assets so
expect 'sketch.PDT ' _tanzhaus_tool tanzhaus-tool pdt decode sk

# Everything the programs' help names is offered.
all=$(offered _tanzhaus tanzhaus '')
options=$("$tanzhaus" --help | grep -oE -- '(^| )--?[a-z][a-z0-9-]*' | tr -d ' ' | sort -u)
[ "$(wc -l <<<"$options")" -gt 10 ] || fail "$tanzhaus --help names no options"
for option in $options; do
  grep -qxF -- "$option" <<<"$all" || fail "bash: tanzhaus does not offer $option"
done
groups=$(offered _tanzhaus_tool tanzhaus-tool '')
commands=0
while read -r program group command _; do
  [ "$program" = tanzhaus-tool ] || continue
  commands=$((commands + 1))
  grep -qxF -- "$group" <<<"$groups" || fail "bash: tanzhaus-tool does not offer the group $group"
  offered _tanzhaus_tool tanzhaus-tool "$group" '' | grep -qxF -- "$command" ||
    fail "bash: tanzhaus-tool $group does not offer $command"
done < <("$tool" --help)
[ $commands -gt 10 ] || fail "$tool --help names no commands"

# fish: its own completion of whole command lines.
missing() {
  if [ -n "${CI:-}" ]; then fail "$1 is missing"; else echo "skipped: $1 is missing (scripts/setup.sh test installs it)"; fi
}
if command -v fish >/dev/null; then
  fish_offers() {
    fish --no-config -c "source $(printf %q "$fish_dir")/tanzhaus.fish; source $(printf %q "$fish_dir")/tanzhaus-tool.fish
                         complete -C $(printf %q "$1")" | cut -f1 | LC_ALL=C sort | tr '\n' ' '
  }
  for case in '--start dr|drum ' '--scaling s|sharp smooth ' 'tool pdt e|encode ' 'tool pdt decode --mode 0|0Eh '; do
    line=${case%%|*}
    want=${case#*|}
    [[ $line == tool* ]] && line="tanzhaus-tool ${line#tool }" || line="tanzhaus $line"
    got=$(fish_offers "$line")
    [ "$got" = "$want" ] || fail "fish: '$line' offers '$got', not '$want'"
  done
else
  missing fish
fi

# zsh: the files read as zsh reads them.
if command -v zsh >/dev/null; then
  for f in "$zsh_dir/_tanzhaus" "$zsh_dir/_tanzhaus-tool"; do
    zsh -n "$f" || fail "zsh cannot read $f"
  done
else
  missing zsh
fi

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "completions: bash, fish and zsh as the programs' help says"
