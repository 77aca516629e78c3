#!/usr/bin/env bash
# Writes the shell completions of tanzhaus and tanzhaus-tool for bash, zsh and
# fish into OUTDIR/bash, OUTDIR/zsh and OUTDIR/fish, from what the programs
# say of themselves: tanzhaus --help and --list-scenes, and the help of every
# group of tanzhaus-tool. So they name every option, scene, group and command
# the programs have, and change with them.
#
#   packaging/completions.sh TANZHAUS TANZHAUS-TOOL OUTDIR
#
# What a value completes to follows from its name in the help: FILE, PATH and
# names with an ending (OUT.png) complete files, DIR and SOURCES folders, T (a
# time: seconds or a scene, --start T) the scenes, a|b|c and MODE (the words
# its line lists) those words; other values (N, WxH, seconds) complete nothing.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: packaging/completions.sh TANZHAUS TANZHAUS-TOOL OUTDIR" >&2
  exit 64
fi
tanzhaus=$1 tool=$2 out=$3

# ---- What the programs say

# One option line of a help text, at its start: "-y, --force", "--record FILE",
# "--variant N, --frame N", "--mode 12h|0Eh|10h". Sets `found` to the long
# names, with short[NAME], value[NAME] (the value's name, empty for a flag)
# in the arrays named by $2 and $3, keyed by "$4NAME"; `rest` to the text after.
declare -a found
rest=
read_options() {
  local text=$1 key=$4 pending_short=
  local -n shorts=$2 values=$3
  found=()
  text=${text#"${text%%[! ]*}"}
  while [[ $text =~ ^(-[A-Za-z0-9]|--[a-z0-9][a-z0-9-]*)(,?)( |$)(.*)$ ]]; do
    local name=${BASH_REMATCH[1]} comma=${BASH_REMATCH[2]}
    text=${BASH_REMATCH[4]}
    if [[ $name != --* ]]; then
      pending_short=$name
      continue
    fi
    found+=("$name")
    [ -n "$pending_short" ] && shorts[$key$name]=$pending_short
    pending_short=
    local value=
    if [ -z "$comma" ] && [[ $text =~ ^([A-Z][A-Za-z0-9:=._]*|[A-Za-z0-9]+(\|[A-Za-z0-9]+)+)(,?)( +|$)(.*)$ ]]; then
      value=${BASH_REMATCH[1]}
      comma=${BASH_REMATCH[3]}
      text=${BASH_REMATCH[5]}
    fi
    # A synopsis's list of the values (--mode 12h|0Eh|10h) says more than
    # the name an option line gives them (--mode M).
    [[ ${values[$key$name]:-} == *\|* ]] || values[$key$name]=$value
    [ -n "$comma" ] || break
  done
  rest=${text#"${text%%[! ]*}"}
}

# The first clause of an option's description, for the menus of zsh and fish:
# up to " (", "; " or the end of a sentence. A list of words says them.
short_description() {
  local text="$1 " kind=$2
  if [[ $kind == words:* ]]; then
    local words=${kind#words:}
    [[ $words == *" "* ]] && text="${words% *} or ${words##* }" || text=$words
    echo "${text// /, }" | sed 's/, or, / or /'
    return
  fi
  [[ $text == "("*") "* ]] && text=${text#*") "}
  text=${text%%" ("*}
  text=${text%%"; "*}
  text=${text%%". "*}
  text=${text%%": "*}
  text=${text%"${text##*[! ]}"}
  text=${text%[:,]}
  echo "$text"
}

# The words a MODE's description lists: "sharp (the default), integer (whole
# multiples) or smooth" gives sharp integer smooth.
listed_words() {
  local text=$1 words=() w
  while [[ $text =~ ^(.*)\([^\(\)]*\)(.*)$ ]]; do text="${BASH_REMATCH[1]}${BASH_REMATCH[2]}"; done
  text=${text//, / or }
  while [[ $text =~ ^[[:space:]]*([a-z0-9-]+)[^a-z0-9-]*(.*)$ ]]; do
    w=${BASH_REMATCH[1]}
    text=${BASH_REMATCH[2]}
    [[ $text =~ ^[[:space:]]*or[[:space:]]+(.*)$ ]] && text=${BASH_REMATCH[1]}
    words+=("$w")
    [[ $text == *" or "* || $text =~ ^[a-z] ]] || { [[ -n $text ]] && [[ $text =~ ^[[:space:]]*([a-z0-9-]+)[[:space:]]*$ ]] && words+=("${BASH_REMATCH[1]}"); break; }
  done
  echo "${words[*]}"
}

# What a value completes to: file, dir, scene, words:A B C or value.
kind_of() {
  local value=$2 description=$3
  case $value in
    "") echo flag ;;
    *\|*) echo "words:${value//|/ }" ;;
    DIR | *DIR | SOURCES) echo dir ;;
    FILE | PATH | *.*) echo file ;;
    T) echo scene ;;
    MODE) echo "words:$(listed_words "$description")" ;;
    *) echo value ;;
  esac
}

# tanzhaus: every option of its help, in order.
declare -a show_options
declare -A show_short show_value show_kind show_desc
last=
while IFS= read -r line; do
  if [[ $line =~ ^\ {2,6}-[-A-Za-z] ]]; then
    read_options "$line" show_short show_value ""
    for o in "${found[@]}"; do
      show_options+=("$o")
      show_desc[$o]=$rest
    done
    last=${found[*]}
  elif [[ -n $last && $line =~ ^\ {20,}(.*)$ ]]; then
    for o in $last; do show_desc[$o]+=" ${BASH_REMATCH[1]}"; done
  else
    last=
  fi
done < <("$tanzhaus" --help)
[ ${#show_options[@]} -gt 10 ] || { echo "completions.sh: no options in $tanzhaus --help" >&2; exit 1; }
for o in "${show_options[@]}"; do
  show_kind[$o]=$(kind_of "$o" "${show_value[$o]}" "${show_desc[$o]}")
  show_desc[$o]=$(short_description "${show_desc[$o]}" "${show_kind[$o]}")
done

# The scenes: "   1.023  intro"; "(end)" is none.
declare -a scenes
while IFS= read -r line; do
  [[ $line =~ ^\ *[0-9.]+\ +([^\ \(].*)$ ]] && scenes+=("${BASH_REMATCH[1]}")
done < <("$tanzhaus" --list-scenes)
[ ${#scenes[@]} -gt 0 ] || { echo "completions.sh: no scenes from $tanzhaus --list-scenes" >&2; exit 1; }

# tanzhaus-tool: its groups, each group's commands with their options (from
# the synopsis and the option lines of the group's help).
declare -a groups
declare -A group_summary commands command_summary command_options command_options_seen
declare -A tool_short tool_value tool_kind tool_desc
# The tool's own options other than --help and --version (-y, --force, say)
# go after any command.
declare -a common_options
while IFS= read -r line; do
  if [[ $line =~ ^([a-z0-9]+):\ (.*)$ ]]; then
    groups+=("${BASH_REMATCH[1]}")
    group_summary[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  elif [[ $line =~ ^\ {2,6}-[-A-Za-z] ]]; then
    read_options "$line" tool_short tool_value "* "
    for o in "${found[@]}"; do
      [[ $o == --help || $o == --version ]] || { common_options+=("$o"); tool_desc["* $o"]=$rest; }
    done
  fi
done < <("$tool" --help)
[ ${#groups[@]} -gt 0 ] || { echo "completions.sh: no groups in $tool --help" >&2; exit 1; }
tool_name=$(basename "$tool")
for g in "${groups[@]}"; do
  key=
  while IFS= read -r line; do
    if [[ $line =~ ^$tool_name\ $g\ ([a-z0-9-]+)(\ (.*))?$ ]]; then
      c=${BASH_REMATCH[1]}
      key="$g $c "
      commands[$g]+="${commands[$g]:+ }$c"
      command_options[$g $c]=
      command_summary[$g $c]=
      synopsis=${BASH_REMATCH[3]}
      synopsis=${synopsis//[\[\]]/ }
      synopsis=${synopsis//|--/, --}
      while [ -n "$synopsis" ]; do
        synopsis=${synopsis#"${synopsis%%[! ]*}"}
        if [[ $synopsis == -* ]]; then
          read_options "$synopsis" tool_short tool_value "$key"
          for o in "${found[@]}"; do
            [[ " ${command_options[$g $c]} " == *" $o "* ]] || command_options[$g $c]+=" $o"
          done
          synopsis=$rest
        else
          [[ $synopsis == *" "* ]] && synopsis=${synopsis#* } || synopsis=
        fi
      done
    elif [[ -n $key && $line =~ ^\ {4}([^ ].*)$ && -z ${command_options_seen[${key% }]:-} ]]; then
      command_summary[${key% }]+="${BASH_REMATCH[1]} "
    elif [[ -n $key && $line =~ ^\ {5,}-[-A-Za-z] ]]; then
      read_options "$line" tool_short tool_value "$key"
      command_options_seen[${key% }]=1
      for o in "${found[@]}"; do
        [[ " ${command_options[${key% }]} " == *" $o "* ]] || command_options[${key% }]+=" $o"
        tool_desc[$key$o]=$rest
      done
    fi
  done < <("$tool" "$g" --help)
done
for k in "${!command_options[@]}"; do
  for o in "${common_options[@]}"; do
    [[ " ${command_options[$k]} " == *" $o "* ]] && continue
    command_options[$k]+=" $o"
    tool_value[$k $o]=${tool_value[* $o]}
    tool_desc[$k $o]=${tool_desc[* $o]}
    [ -n "${tool_short[* $o]:-}" ] && tool_short[$k $o]=${tool_short[* $o]}
  done
done
for k in "${!command_summary[@]}"; do
  command_summary[$k]=$(short_description "${command_summary[$k]}" "")
done
for k in "${!tool_value[@]}"; do
  tool_kind[$k]=$(kind_of "${k##* }" "${tool_value[$k]}" "${tool_desc[$k]:-}")
  tool_desc[$k]=$(short_description "${tool_desc[$k]:-}" "${tool_kind[$k]}")
done

# ---- Writing them

mkdir -p "$out/bash" "$out/zsh" "$out/fish"
# A word in single quotes for any of the three shells.
q() { local s=${1//\'/\'\\\'\'}; printf "'%s'" "$s"; }

show_words() {
  local o
  for o in "${show_options[@]}"; do printf ' %s' "$o" ${show_short[$o]:+"${show_short[$o]}"}; done
}
scene_list() { local s; for s in "${scenes[@]}"; do printf ' %s' "$(q "$s")"; done; }

# bash: the function NAME that sets cur and prev (each file has its own, as
# bash loads them one by one).
bash_words_function() {
  cat <<EOF
# The word being completed and the one before it; "--start=dr" comes as three
# words, --start, = and dr.
$1() {
  cur=\${COMP_WORDS[COMP_CWORD]}
  prev=
  ((COMP_CWORD > 0)) && prev=\${COMP_WORDS[COMP_CWORD - 1]}
  if [[ \$cur == = ]]; then
    cur=
  elif [[ \$prev == = ]] && ((COMP_CWORD > 1)); then
    prev=\${COMP_WORDS[COMP_CWORD - 2]}
  fi
}

EOF
}

# bash: a value's completion, as the arm of a case.
bash_value() {
  case $1 in
    file) echo 'COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null; return ;;' ;;
    dir) echo 'COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null; return ;;' ;;
    scene) echo '_tanzhaus_quoted "$cur" "${_tanzhaus_scenes[@]}"; return ;;' ;;
    words:*) echo "COMPREPLY=(\$(IFS=' '; compgen -W $(q "${1#words:}") -- \"\$cur\")); return ;;" ;;
    *) echo 'return ;;' ;;
  esac
}

{
  cat <<'EOF'
# bash completion for tanzhaus, generated by packaging/completions.sh from the
# program's --help and --list-scenes.

# The words of the list that begin with $1, quoted for the command line.
_tanzhaus_quoted() {
  local cur=$1 word
  shift
  cur=${cur//\\/}
  cur=${cur#[\"\']}
  COMPREPLY=()
  for word in "$@"; do
    [[ $word == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$word")")
  done
}

EOF
  bash_words_function _tanzhaus_words
  printf '_tanzhaus_scenes=(%s)\n\n' "$(scene_list)"
  echo '_tanzhaus() {'
  echo '  local cur prev IFS=$'"'"'\n'"'"
  echo '  _tanzhaus_words'
  echo '  case $prev in'
  for o in "${show_options[@]}"; do
    [ "${show_kind[$o]}" = flag ] && continue
    echo "    $o) $(bash_value "${show_kind[$o]}")"
  done
  echo '  esac'
  echo "  COMPREPLY=(\$(IFS=' '; compgen -W $(q "$(show_words)") -- \"\$cur\"))"
  echo '}'
  echo 'complete -F _tanzhaus tanzhaus'
} >"$out/bash/tanzhaus"

{
  cat <<'EOF'
# bash completion for tanzhaus-tool, generated by packaging/completions.sh from
# the help of the program and of each of its groups.

EOF
  bash_words_function _tanzhaus_tool_words
  cat <<'EOF'
_tanzhaus_tool() {
  local cur prev group= command= i IFS=$'\n'
  _tanzhaus_tool_words
  # The group and the command: the first two words that are no options.
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -* | =) ;;
      *) if [[ -z $group ]]; then group=${COMP_WORDS[i]}; elif [[ -z $command ]]; then command=${COMP_WORDS[i]}; fi ;;
    esac
  done
  if [[ -z $group ]]; then
EOF
  echo "    COMPREPLY=(\$(IFS=' '; compgen -W $(q "${groups[*]} --help --version") -- \"\$cur\"))"
  echo '    return'
  echo '  fi'
  echo '  if [[ -z $command ]]; then'
  echo '    case $group in'
  for g in "${groups[@]}"; do
    echo "      $g) COMPREPLY=(\$(IFS=' '; compgen -W $(q "${commands[$g]} --help") -- \"\$cur\")) ;;"
  done
  echo '    esac'
  echo '    return'
  echo '  fi'
  echo '  case "$group $command $prev" in'
  for g in "${groups[@]}"; do
    for c in ${commands[$g]}; do
      for o in ${command_options[$g $c]}; do
        kind=${tool_kind[$g $c $o]}
        [ "$kind" = flag ] && continue
        echo "    $(q "$g $c $o")) $(bash_value "$kind")"
      done
    done
  done
  echo '  esac'
  echo '  if [[ $cur == -* ]]; then'
  echo '    case "$group $command" in'
  for g in "${groups[@]}"; do
    for c in ${commands[$g]}; do
      words=
      for o in ${command_options[$g $c]}; do words+=" ${tool_short[$g $c $o]:+${tool_short[$g $c $o]} }$o"; done
      echo "      $(q "$g $c")) COMPREPLY=(\$(IFS=' '; compgen -W $(q "${words# } --help") -- \"\$cur\")) ;;"
    done
  done
  echo '    esac'
  echo '    return'
  echo '  fi'
  echo '  COMPREPLY=($(compgen -f -- "$cur"))'
  echo '  compopt -o filenames 2>/dev/null'
  echo '}'
  echo 'complete -F _tanzhaus_tool tanzhaus-tool'
} >"$out/bash/tanzhaus-tool"

# zsh: an _arguments action for a value.
zsh_action() {
  case $1 in
    file) echo ':file:_files' ;;
    dir) echo ':folder:_files -/' ;;
    scene) echo ':scene or seconds:_tanzhaus_scenes' ;;
    words:*) echo ":value:(${1#words:})" ;;
    *) echo ":value: " ;;
  esac
}
# One word of _arguments: '--record=[render the show ...]:file:_files'.
zsh_argument() {
  local option=$1 short=$2 kind=$3 description=$4 names word
  description=${description//\\/\\\\}
  description=${description//:/\\:}
  description=${description//\[/\\[}
  description=${description//\]/\\]}
  [ -n "$description" ] && description="[$description]"
  if [ "$kind" = flag ]; then
    word=$description
  else
    word="=$description$(zsh_action "$kind")"
  fi
  if [ -n "$short" ]; then
    printf '%s{%s,%s}%s' "$(q "($short $option)")" "$short" "$option" "$(q "$word")"
  else
    q "$option$word"
  fi
}

{
  echo '#compdef tanzhaus'
  echo '# zsh completion for tanzhaus, generated by packaging/completions.sh from the'
  echo "# program's --help and --list-scenes."
  echo
  echo '_tanzhaus_scenes() {'
  echo "  local -a scenes=($(scene_list))"
  echo "  compadd -a scenes"
  echo '}'
  echo
  echo '_tanzhaus() {'
  echo '  _arguments -s -S \'
  for o in "${show_options[@]}"; do
    echo "    $(zsh_argument "$o" "${show_short[$o]:-}" "${show_kind[$o]}" "${show_desc[$o]}") \\"
  done
  echo '    && return 0'
  echo '  return 1'
  echo '}'
  echo
  echo '_tanzhaus "$@"'
} >"$out/zsh/_tanzhaus"

{
  echo '#compdef tanzhaus-tool'
  echo '# zsh completion for tanzhaus-tool, generated by packaging/completions.sh from'
  echo '# the help of the program and of each of its groups.'
  echo
  echo '_tanzhaus-tool() {'
  echo '  local curcontext=$curcontext state line'
  echo '  _arguments -C \'
  echo "    '(- *)'{-h,--help}'[the help]' \\"
  echo "    '(- *)--version[the version]' \\"
  echo "    '1:group:->group' '2:command:->command' '*::argument:->argument' && return 0"
  echo '  case $state in'
  echo '    group)'
  printf '      local -a groups=('
  for g in "${groups[@]}"; do printf ' %s' "$(q "$g:${group_summary[$g]}")"; done
  echo ')'
  echo "      _describe group groups ;;"
  echo '    command)'
  echo '      local -a commands'
  echo '      case $line[1] in'
  for g in "${groups[@]}"; do
    printf '        %s) commands=(' "$g"
    for c in ${commands[$g]}; do printf ' %s' "$(q "$c:${command_summary[$g $c]}")"; done
    echo ') ;;'
  done
  echo '      esac'
  echo "      _describe command commands ;;"
  echo '    argument)'
  echo '      case "$line[1] $line[2]" in'
  for g in "${groups[@]}"; do
    for c in ${commands[$g]}; do
      printf '        %s) _arguments' "$(q "$g $c")"
      for o in ${command_options[$g $c]}; do
        printf ' %s' "$(zsh_argument "$o" "${tool_short[$g $c $o]:-}" "${tool_kind[$g $c $o]}" "${tool_desc[$g $c $o]}")"
      done
      echo " '(- *)'{-h,--help}'[the help]' '*:file:_files' ;;"
    done
  done
  echo '      esac ;;'
  echo '  esac'
  echo '}'
  echo
  echo '_tanzhaus-tool "$@"'
} >"$out/zsh/_tanzhaus-tool"

# fish: the arguments of `complete` for a value.
fish_value() {
  case $1 in
    file) echo '-r -F' ;;
    dir) echo "-x -a '(__fish_complete_directories)'" ;;
    scene) echo "-x -a $(q "$(scene_list)")" ;;
    words:*) echo "-x -a $(q "${1#words:}")" ;;
    flag) echo '' ;;
    *) echo '-x' ;;
  esac
}
fish_line() {
  local program=$1 condition=$2 option=$3 short=$4 kind=$5 description=$6
  printf 'complete -c %s' "$program"
  [ -n "$condition" ] && printf ' -n %s' "$(q "$condition")"
  [ -n "$short" ] && printf ' -s %s' "${short#-}"
  printf ' -l %s %s' "${option#--}" "$(fish_value "$kind")"
  [ -n "$description" ] && printf ' -d %s' "$(q "$description")"
  echo
}

{
  echo '# fish completion for tanzhaus, generated by packaging/completions.sh from the'
  echo "# program's --help and --list-scenes."
  echo 'complete -c tanzhaus -f'
  for o in "${show_options[@]}"; do
    fish_line tanzhaus "" "$o" "${show_short[$o]:-}" "${show_kind[$o]}" "${show_desc[$o]}"
  done
} >"$out/fish/tanzhaus.fish"

{
  echo '# fish completion for tanzhaus-tool, generated by packaging/completions.sh from'
  echo '# the help of the program and of each of its groups.'
  echo 'complete -c tanzhaus-tool -f'
  echo "complete -c tanzhaus-tool -n __fish_use_subcommand -s h -l help -d 'the help'"
  echo "complete -c tanzhaus-tool -n __fish_use_subcommand -l version -d 'the version'"
  for g in "${groups[@]}"; do
    echo "complete -c tanzhaus-tool -n __fish_use_subcommand -a $g -d $(q "${group_summary[$g]}")"
    for c in ${commands[$g]}; do
      echo "complete -c tanzhaus-tool -n $(q "__fish_seen_subcommand_from $g; and not __fish_seen_subcommand_from ${commands[$g]}") -a $c -d $(q "${command_summary[$g $c]}")"
      condition="__fish_seen_subcommand_from $g; and __fish_seen_subcommand_from $c"
      echo "complete -c tanzhaus-tool -n $(q "$condition") -F"
      for o in ${command_options[$g $c]}; do
        fish_line tanzhaus-tool "$condition" "$o" "${tool_short[$g $c $o]:-}" "${tool_kind[$g $c $o]}" \
          "${tool_desc[$g $c $o]}"
      done
    done
  done
} >"$out/fish/tanzhaus-tool.fish"
