# Bash completion for dsksnap, dskpour and imgspill: their options after a
# "-" (none after "--", which ends them), file names everywhere else (a
# name with blanks comes out quoted). Installed once under each program's
# name, as bash-completion looks for it.

_floppy_suite() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local options="--help -h --version"
  case ${1##*/} in
    dsksnap) options+=" --rescue --map --files-only --picture --format --any --hashes --case --evidence --examiner --description --notes --series" ;;
    dskpour) options+=" --verify --force --any" ;;
    imgspill) options+=" --bad-sectors --list -l --long -v --test -t -C --directory --manifest --dfxml --bodyfile --json --picture --dos-names --deleted --fat --partition --yes -y --keep-old-files -k --overwrite" ;;
  esac
  # Whether a "--" before the word being completed ended the options.
  local i ended=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && { ended=1; break; }
  done
  # dsksnap --format takes the image's form.
  if [[ ${1##*/} == dsksnap ]] && ((COMP_CWORD > 1)) && ((!ended)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == --format ]]; then
    mapfile -t COMPREPLY < <(compgen -W "raw imd td0 e01" -- "$cur")
    return
  fi
  # imgspill takes any number of images, and options among them;
  # --bad-sectors, -C, --manifest, the reports, --picture, --fat and
  # --partition take the next word as their value: a folder after -C, 1 or 2 after --fat,
  # nothing offered after --partition (a number).
  if [[ ${1##*/} == imgspill ]] && ((COMP_CWORD > 1)) && ((!ended)); then
    case ${COMP_WORDS[COMP_CWORD - 1]} in
      -C | --directory)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
        ;;
      --fat)
        mapfile -t COMPREPLY < <(compgen -W "1 2" -- "$cur")
        return
        ;;
      --partition)
        COMPREPLY=()
        return
        ;;
    esac
  fi
  if [[ $cur == -* ]] && ((!ended)); then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

complete -F _floppy_suite dsksnap dskpour imgspill
