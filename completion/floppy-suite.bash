# Bash completion for dsksnap, dskpour and imgspill: their options after a
# "-" (none after "--", which ends them), also after imgspill's image, file
# names everywhere else (a name with blanks comes out quoted). Installed
# once under each program's name, as bash-completion looks for it.

_floppy_suite() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local options="--help -h --version"
  case ${1##*/} in
    dsksnap) options+=" --rescue --map --files-only --format --any --hashes --case --evidence --examiner --description --notes --series" ;;
    dskpour) options+=" --verify --force --any" ;;
    imgspill) options+=" --bad-sectors --list -l --test -t -C --directory --manifest --dfxml --bodyfile --json --dos-names --deleted --fat --partition" ;;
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
  # imgspill takes one image, and options after it as before it;
  # --bad-sectors, -C, --manifest, the reports, --fat and --partition take
  # the next word as their value, a folder after -C, 1 or 2 after --fat.
  if [[ ${1##*/} == imgspill ]]; then
    local names=0 options_ended=0
    for ((i = 1; i < COMP_CWORD; i++)); do
      local word=${COMP_WORDS[i]}
      if ((!options_ended)) && [[ $word == -- ]]; then
        options_ended=1
      elif ((!options_ended)) && [[ $word == @(--bad-sectors|-C|--directory|--manifest|--dfxml|--bodyfile|--json|--fat|--partition) ]]; then
        if ((i + 1 == COMP_CWORD)) && [[ $word == @(-C|--directory) ]]; then
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -d -- "$cur")
          return
        fi
        if ((i + 1 == COMP_CWORD)) && [[ $word == --fat ]]; then
          mapfile -t COMPREPLY < <(compgen -W "1 2" -- "$cur")
          return
        fi
        ((i++))
      elif ((options_ended)) || [[ $word != -* ]]; then
        ((names++))
      fi
    done
    if ((names >= 1)) && [[ $cur != -* || $options_ended == 1 ]]; then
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
