#!/usr/bin/env bash
# Installs the build into a scratch folder and checks what a user gets: the
# three programs, their manual pages (compressed; groff renders them without
# a single warning, and they name every option and variable of their
# program), the bash completion (which completes options and file names),
# the changelog and the copyright file.
#   installed_files.sh BUILD_DIR
set -euo pipefail
build=$1
command -v groff >/dev/null || { echo "groff is not installed (groff-base)"; exit 77; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
fail=0
problem() { echo "$*"; fail=1; }

for p in dsksnap dskpour imgspill; do
  [ -x "$root/usr/bin/$p" ] || problem "usr/bin/$p missing"
  page=$root/usr/share/man/man1/$p.1.gz
  [ -f "$page" ] || { problem "usr/share/man/man1/$p.1.gz missing"; continue; }
  warnings=$(gzip -dc "$page" | groff -ww -z -man -t 2>&1)
  [ -z "$warnings" ] || problem "$p.1: $warnings"
  text=$(gzip -dc "$page" | MANWIDTH=80 groff -man -Tutf8 -P-cbou 2>/dev/null)
  for word in --help -h --version "EXIT STATUS" 28 32 EXAMPLES LIMITS; do
    grep -qe "$word" <<<"$text" || problem "$p.1 does not mention $word"
  done
  if [ "$p" = imgspill ]; then
    for word in TZ DOS_CODEPAGE; do
      grep -qe "$word" <<<"$text" || problem "$p.1 does not mention $word"
    done
  else
    for word in FLOPPY_DRIVE_A FLOPPY_DRIVE_B TERM FLOPPYA.FIL 1.44 2.88; do
      grep -qe "$word" <<<"$text" || problem "$p.1 does not mention $word"
    done
  fi
  [ -f "$root/usr/share/bash-completion/completions/$p" ] || problem "completion for $p missing"
done
for f in changelog.gz copyright; do
  [ -f "$root/usr/share/doc/floppy-suite/$f" ] || problem "usr/share/doc/floppy-suite/$f missing"
done
page_text() { gzip -dc "$root/usr/share/man/man1/$1.1.gz" | groff -man -Tutf8 -P-cbou; }
grep -q "/help" <<<"$(page_text dsksnap)" || problem "dsksnap.1: no /help"
grep -q -- "--rescue" <<<"$(page_text dsksnap)" || problem "dsksnap.1: no --rescue"
grep -q -- "--map" <<<"$(page_text dsksnap)" || problem "dsksnap.1: no --map"
for option in --bad-sectors --list --test --directory --manifest --dos-names --deleted --partition --dfxml --bodyfile --json; do
  grep -q -- "$option" <<<"$(page_text imgspill)" || problem "imgspill.1: no $option"
done
for p in dsksnap dskpour; do
  grep -q "1.68Mb.*1720320" <<<"$(page_text $p)" || problem "$p.1: no 1.68Mb row"
  grep -q "1.72Mb.*1763328" <<<"$(page_text $p)" || problem "$p.1: no 1.72Mb row"
done
grep -q -- "--verify" <<<"$(page_text dskpour)" || problem "dskpour.1: no --verify"
grep -q -- "--force" <<<"$(page_text dskpour)" || problem "dskpour.1: no --force"
for p in dsksnap dskpour; do
  grep -q -- "--any" <<<"$(page_text $p)" || problem "$p.1: no --any"
done

# The completion: options after "-" but none after "--", file names (with
# blanks) otherwise, each program's own options, no file name after
# imgspill's one image (which comes after the values of --bad-sectors, -C,
# --manifest, the reports, --fat and --partition and a "--") but its options, folders only after -C,
# 1 or 2 after --fat.
completion=$root/usr/share/bash-completion/completions/dsksnap
mkdir "$root/work" && touch "$root/work/my disk.img" "$root/work/other.img" "$root/work/-x.img" && mkdir "$root/work/outdir"
got=$(cd "$root/work" && bash -c '
  compopt() { :; }  # only defined inside a completion
  source "$1"
  complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
                     _floppy_suite "$1"; printf "%s|" "${COMPREPLY[@]}"; echo; }
  complete_words dsksnap --v
  complete_words dskpour B -
  complete_words imgspill my
  complete_words imgspill other.img ""
  complete_words dsksnap --r
  complete_words dskpour --r
  complete_words dskpour --ve
  complete_words dsksnap --ve
  complete_words imgspill --b
  complete_words imgspill --bad-sectors other.img my
  complete_words imgspill --bad-sectors other.img "my disk.img" ""
  complete_words dsksnap -- -
  complete_words imgspill -- -
  complete_words imgspill -- other.img ""
  complete_words imgspill --bad-sectors other.img -- my
  complete_words imgspill -C o
  complete_words imgspill --manifest sums -l my
  complete_words imgspill -l other.img ""
  complete_words imgspill --m
  complete_words imgspill --dos-names --bad-sectors other.img my
  complete_words imgspill --dos-names other.img ""
  complete_words imgspill --do
  complete_words imgspill --de
  complete_words imgspill --fa
  complete_words imgspill --fat ""
  complete_words imgspill --fat 2 my
  complete_words dsksnap --f
  complete_words dsksnap B --format ""
  complete_words dsksnap --format i
  complete_words dsksnap -- --format -
  complete_words imgspill other.img --l
  complete_words imgspill --bad-sectors m other.img --d
  complete_words imgspill -- other.img -
  complete_words dsksnap --a
  complete_words dskpour B --a
  complete_words dsksnap --e
  complete_words dsksnap --h
  complete_words dsksnap --s
  complete_words imgspill --pa
  complete_words imgspill --partition 2 my
  complete_words imgspill --json report.jsonl --dfxml - my' _ "$completion")
expected='--version|
--help|-h|--version|--verify|--force|--any|
my disk.img|
|
--rescue|
|
--version|--verify|
--version|
--bad-sectors|--bodyfile|
my disk.img|
|
-x.img|
-x.img|
|
my disk.img|
outdir|
my disk.img|
|
--manifest|
my disk.img|
|
--dos-names|
--deleted|
--fat|
1|2|
my disk.img|
--files-only|--format|
raw|imd|td0|e01|
imd|
-x.img|
--list|
--directory|--dfxml|--dos-names|--deleted|
|
--any|
--any|
--evidence|--examiner|
--help|--hashes|
--series|
--partition|
my disk.img|
my disk.img|'
[ "$got" = "$expected" ] || problem "completion gave: $got"

[ "$fail" = 0 ] && echo "installed files, manual pages and completion as expected"
exit "$fail"
