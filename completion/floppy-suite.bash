# Bash completion for dsksnap, dskpour and imgspill: their options after a
# "-", file names everywhere else (a name with blanks comes out quoted).
# Installed once under each program's name, as bash-completion looks for it.

_floppy_suite() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local options="--help -h --version"
  case ${1##*/} in
    dsksnap) options+=" --rescue --map" ;;
    imgspill) options+=" --bad-sectors" ;;
  esac
  # imgspill takes one image, after the map of --bad-sectors if it is given.
  if [[ ${1##*/} == imgspill ]]; then
    local names=1
    [[ ${COMP_WORDS[1]} == --bad-sectors ]] && names=3
    if ((COMP_CWORD > names)); then
      COMPREPLY=()
      return
    fi
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

complete -F _floppy_suite dsksnap dskpour imgspill
