# Bash completion for dsksnap, dskpour and imgspill: their options after a
# "-" (none after "--", which ends them), file names everywhere else (a
# name with blanks comes out quoted). Installed once under each program's
# name, as bash-completion looks for it.

_floppy_suite() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local options="--help -h --version"
  case ${1##*/} in
    dsksnap) options+=" --rescue --map" ;;
    dskpour) options+=" --verify --force" ;;
    imgspill) options+=" --bad-sectors" ;;
  esac
  # Whether a "--" before the word being completed ended the options.
  local i ended=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && { ended=1; break; }
  done
  # imgspill takes one image, after the map of --bad-sectors if it is given
  # and after a "--" that comes first.
  if [[ ${1##*/} == imgspill ]]; then
    local names=1 at=1
    [[ ${COMP_WORDS[at]} == --bad-sectors ]] && ((names += 2, at += 2))
    [[ ${COMP_WORDS[at]} == -- ]] && ((names += 1))
    if ((COMP_CWORD > names)); then
      COMPREPLY=()
      return
    fi
  fi
  if [[ $cur == -* ]] && ((!ended)); then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

complete -F _floppy_suite dsksnap dskpour imgspill
