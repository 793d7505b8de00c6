# Bash completion for dsksnap, dskpour and imgspill: their options after a
# "-", file names everywhere else (a name with blanks comes out quoted).
# Installed once under each program's name, as bash-completion looks for it.

_floppy_suite() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local options="--help -h --version"
  # imgspill takes one image only.
  if [[ ${1##*/} == imgspill ]] && ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[1]} != -* ]]; then
    COMPREPLY=()
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

complete -F _floppy_suite dsksnap dskpour imgspill
