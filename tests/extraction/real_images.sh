#!/usr/bin/env bash
# imgspill against real FAT12 images, with mtools as the oracle.
#
#   real_images.sh IMGSPILL floppy SIZE     one of the floppy layouts: the
#                                           eight of mformat -f SIZE (SIZE in
#                                           KB), dmf (1.68 MB, clusters of 4
#                                           sectors, 16 root entries), 1722
#                                           (1.72 MB), 1440c4 and 2880c8
#                                           (clusters of 4 and 8 sectors)
#   real_images.sh IMGSPILL attributes      user.DOSATTRIB of every file and
#                                           folder
#   real_images.sh IMGSPILL code_page CP    accented names in DOS code page CP
#   real_images.sh IMGSPILL combining CP    names in code page CP (1255 or
#                                           1258), which has combining marks
#   real_images.sh IMGSPILL long_names      an image with long file names,
#                                           also compared with 7-Zip
#   real_images.sh IMGSPILL corpus IMAGE    an image written by another system
#   real_images.sh IMGSPILL sample          the sample image of scripts/demo
#
# Each case runs imgspill in a scratch folder with nothing on standard input
# (a question would be answered N and fail the case) and checks its exit code
# and its whole screen output, then compares the tree it wrote with what
# `mcopy -s -m` writes from the same image: names, contents and the
# modification times of files and folders, in several time zones.
#
# Images with long names are extracted twice: as they are, compared with
# `mcopy -s -m` (long names, and the lower-case flags that Windows keeps in
# byte 12 of an entry), and with --dos-names, compared with a tree that
# mcopy writes file by file under the short names that `mdir -/ -a` lists
# (upper-cased: the stored bytes are upper case).
#
# mcopy keeps neither the read-only bit nor the other attributes, so file
#   modes are not compared with it; the attributes are checked on their own
#   against `mattrib`.
# mcopy -s does copy hidden and system files and walks hidden directories
# (only mdir leaves them out of its listing without -a), so those files take
# part in the comparison like any other.
#
# Exit status: 0 passed, 1 failed, 77 skipped (the reason on standard output).
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 IMGSPILL floppy SIZE | attributes | code_page CP | combining CP | long_names | corpus IMAGE | sample" >&2
  exit 2
fi
imgspill=$(realpath "$1")
case_name=$2
shift 2

export LC_ALL=C
# Where a test machine keeps an mtools configuration, it must not change
# what the tools do here; the corpus images are not all standard floppies.
export MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1
# imgspill's own code page, 437, unless a case names one.
unset DOS_CODEPAGE

# Time zones of every comparison: no offset, one with summer time, one with
# a half-hour offset east of Greenwich.
time_zones=(UTC America/New_York Asia/Kolkata)

work=$(mktemp -d "${TMPDIR:-/tmp}/real_images.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
skip() {
  echo "SKIPPED: $*"
  exit 77
}

check_time_zones() {
  local offset
  offset=$(TZ=America/New_York date -d @0 +%z)
  [ "$offset" = "-0500" ] ||
    { echo "time zone data missing (America/New_York gives $offset): install tzdata"; exit 1; }
}

# mtools_code_page CP: from here on mtools reads and writes names in DOS code
# page CP, and in the locale's characters on the Linux side: UTF-8, as
# imgspill writes them.
mtools_code_page() {
  [ "$(LC_ALL=C.UTF-8 locale charmap 2>/dev/null)" = UTF-8 ] ||
    { echo "the C.UTF-8 locale is missing (it comes with libc-bin)"; exit 1; }
  export LC_ALL=C.UTF-8 MTOOLSRC=$work/mtoolsrc-$1
  printf 'DEFAULT_CODEPAGE=%s\n' "$1" >"$MTOOLSRC"
}

# ---------------------------------------------------------------------------
# Running imgspill

# run_imgspill IMAGE DIR TZ [CP]: extracts ../IMAGE (IMAGE lies in $work) in
# the new folder $work/DIR, in code page CP (default 437), with the options
# in imgspill_options; leaves the screen output in $work/DIR.out, standard
# error in $work/DIR.err and the exit code in $rc.
rc=0
imgspill_options=()
run_imgspill() {
  local image=$1 dir=$2 tz=$3 cp=${4:-}
  mkdir "$work/$dir"
  rc=0
  (cd "$work/$dir" && TZ=$tz DOS_CODEPAGE=$cp "$imgspill" "${imgspill_options[@]}" "../$image" </dev/null \
     >"$work/$dir.out" 2>"$work/$dir.err") || rc=$?
}

# check_run DIR EXPECTED_FILE: exit code 0, nothing on standard error, an
# empty line and the banner, then exactly the lines of EXPECTED_FILE.
check_run() {
  local dir=$1 expected=$2
  [ "$rc" -eq 0 ] || fail "$dir: exit code $rc"
  [ ! -s "$work/$dir.err" ] || fail "$dir: standard error: $(cat "$work/$dir.err")"
  local first banner
  first=$(sed -n 1p "$work/$dir.out")
  banner=$(sed -n 2p "$work/$dir.out")
  [ -z "$first" ] || fail "$dir: first line not empty: $first"
  [[ "$banner" == '**** IMGSPILL version 1.0 '*' ****' ]] || fail "$dir: banner line: $banner"
  if ! tail -n +3 "$work/$dir.out" | diff -u --label expected --label "imgspill $dir" \
       "$expected" - ; then
    fail "$dir: screen output differs"
  fi
}

# ---------------------------------------------------------------------------
# The oracle

# short_name_listing IMAGE: one line per entry of the image, every directory
# before what it holds: "d SHORTPATH" or "f SHORTPATH", each followed by a tab
# and the path under the names that mtools uses (long names where they exist).
short_name_listing() {
  local image=$1 line long_dir="" short_dir="" re name ext short long
  declare -A short_of  # "/" and the long path of a folder -> its short path
  # name(8) blank ext(3) blank, then "<DIR>" or the size, the date, the time
  # and, after two blanks, the long name if there is one.
  re='^(.{8}) (.{3}) +(<DIR>|[0-9]+) +[0-9]+-[0-9]+-[0-9]+ +[0-9]+:[0-9]+( +(.*))?$'
  while IFS= read -r line; do
    if [[ "$line" == 'Directory for ::/'* ]]; then
      long_dir=${line#Directory for ::/}
      short_dir=""
      [ -z "$long_dir" ] || short_dir=${short_of[/$long_dir]}
      continue
    fi
    [[ "$line" =~ $re ]] || continue
    name=${BASH_REMATCH[1]%"${BASH_REMATCH[1]##*[! ]}"}
    ext=${BASH_REMATCH[2]%"${BASH_REMATCH[2]##*[! ]}"}
    if [ "$name" = . ] || [ "$name" = .. ]; then continue; fi
    short=$name${ext:+.$ext}
    long=${BASH_REMATCH[5]:-$short}
    short=$(tr a-z A-Z <<<"$short")
    if [ -n "$long_dir" ]; then
      long=$long_dir/$long
      short=$short_dir/$short
    fi
    if [ "${BASH_REMATCH[3]}" = "<DIR>" ]; then
      short_of[/$long]=$short
      printf 'd %s\t%s\n' "$short" "$long"
    else
      printf 'f %s\t%s\n' "$short" "$long"
    fi
  done < <(mdir -/ -a -i "$image" ::)
}

# mcopy_by_short_names IMAGE DEST: what mcopy -m writes from IMAGE, file by
# file, under the short names; each folder gets the time that `mcopy -s -m`
# gives it (in DEST.long, under the long names).
mcopy_by_short_names() {
  local image=$1 dest=$2 kind short long
  mkdir "$dest" "$dest.long"
  mcopy -s -m -i "$image" '::*' "$dest.long"
  local folders=()
  while IFS=$'\t' read -r kind_short long; do
    kind=${kind_short%% *}
    short=${kind_short#* }
    if [ "$kind" = d ]; then
      mkdir "$dest/$short"
      folders+=("$short"$'\t'"$long")
    else
      mcopy -n -m -i "$image" "::/$long" "$dest/$short"
    fi
  done < <(short_name_listing "$image")
  for kind_short in "${folders[@]}"; do
    touch -m -r "$dest.long/${kind_short#*$'\t'}" "$dest/${kind_short%%$'\t'*}"
  done
}

# tree_listing TREE: one line per folder ("d PATH TIME") and file ("f PATH
# SIZE TIME") under TREE, TREE itself left out.
tree_listing() {
  (cd "$1" && find . -mindepth 1 \( -type d -printf 'd %p - %TF %TT\n' \) -o \
                     \( -type f -printf 'f %p %s %TF %TT\n' \) | sort)
}

# compare_trees EXPECTED ACTUAL WHAT [PATH...]: the same folders and files,
# the same contents and the same modification times of files and folders,
# except the times of the PATHs given.
compare_trees() {
  local expected=$1 actual=$2 what=$3 path
  shift 3
  diff -r "$expected" "$actual" >"$work/diff" 2>&1 ||
    { fail "$what: trees differ:"; cat "$work/diff"; }
  local listing_e listing_a
  listing_e=$(tree_listing "$expected")
  listing_a=$(tree_listing "$actual")
  for path; do
    listing_e=$(sed "s|^\([df]\) ./$path \([-0-9]*\) .*|\1 ./$path \2 (time not compared)|" <<<"$listing_e")
    listing_a=$(sed "s|^\([df]\) ./$path \([-0-9]*\) .*|\1 ./$path \2 (time not compared)|" <<<"$listing_a")
  done
  diff -u --label "$expected" --label "$actual" <(echo "$listing_e") <(echo "$listing_a") ||
    fail "$what: file sizes or modification times differ"
}

# totals_line TREE: the totals line that an extraction of TREE shows.
totals_line() {
  local tree=$1 bytes files dirs
  bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  files=$(find "$tree" -type f | wc -l)
  dirs=$(($(find "$tree" -type d | wc -l) - 1))
  echo "Done. Copied $bytes bytes in $files files, and processed $dirs subdirectories."
}

# ---------------------------------------------------------------------------
# Floppies made by mtools

# The tree of the floppy cases, in the order in which it is written onto the
# image, which is also the order of the walk (every folder right before what
# it holds). Upper-case 8.3 names only, so mtools makes no long-name entries.
# attr: r read-only, h hidden, s system, -a archive bit cleared, - none.
# The times are the entries' dates and times (made under TZ=UTC), folders'
# included: a folder gets its entry's time after what it holds is written.
floppy_tree=(
# kind path                            bytes attr  time of last update
  "f   README.TXT                       1000  -     2001-02-03 04:05:06"
  "f   EMPTY.DAT                           0  -     1995-06-07 08:09:10"
  "f   ONEBYTE                             1  -     1980-01-01 00:00:00"
  "f   CLUSTER.BIN                      1024  -     2010-10-10 10:10:10"
  "f   BIG.BIN                         40001  -     2021-07-15 12:34:56"
  "f   WINTER.TXT                        777  -     2021-01-15 23:59:58"
  "f   READONLY.TXT                      300  r     1999-12-31 23:59:58"
  "f   HIDDEN.SYS                        513  rhs   1991-11-12 13:14:16"
  "f   SYSTEM.DAT                        511  s     2000-02-29 12:00:00"
  "f   NOARCH.TXT                         64  -a    2005-05-05 05:05:04"
  "f   FUTURE.TXT                         10  -     2107-12-31 23:59:58"
  "f   DOLLAR\$.#1                         99  -     2022-03-13 07:30:00"
  "d   DOCS                                -  -     1990-01-02 03:04:06"
  "f   DOCS/NOTES.TXT                   2049  -     2002-08-09 10:11:12"
  "d   DOCS/OLD                            -  -     1985-05-06 07:08:10"
  "f   DOCS/OLD/ANCIENT.TXT              123  r     1980-01-01 00:00:02"
  "d   DOCS/OLD/DEEP                       -  -     2018-07-04 12:00:00"
  "d   DOCS/OLD/DEEP/DEEPER                -  -     2019-11-02 01:30:00"
  "f   DOCS/OLD/DEEP/DEEPER/LEAF.TXT       5  h     2019-11-03 03:30:00"
  "d   DOCS/EMPTY                          -  -     1980-01-01 00:00:00"
  "f   DOCS/AFTER.TXT                   1536  -     2003-04-05 06:07:08"
  "d   HIDEDIR                             -  h     2020-02-20 20:20:18"
  "f   HIDEDIR/INSIDE.TXT                100  -     2020-02-20 20:20:20"
  "d   RODIR                               -  r     2011-03-12 02:30:00"
  "f   RODIR/WRITTEN.TXT                  42  -     2011-03-14 10:00:00"
  "d   MANY                                -  -     2021-12-31 23:59:58"
)
# MANY holds 40 files: more entries than one cluster of either size holds,
# so its walk follows a chain of several clusters.
for ((i = 1; i <= 40; i++)); do
  floppy_tree+=("$(printf 'f MANY/F%02d.TXT %d - 1998-%02d-%02d %02d:%02d:%02d' \
                  $i $((i * 37)) $((i % 12 + 1)) $((i % 28 + 1)) $((i % 24)) $i $((i % 30 * 2)))")
done

# The mformat options of a floppy layout (see floppy SIZE above).
layout_options() {
  case $1 in
    dmf) echo "-t 80 -h 2 -s 21 -c 4 -r 1" ;;
    1722) echo "-t 82 -h 2 -s 21" ;;
    *c*) echo "-f ${1%c*} -c ${1#*c}" ;;
    *) echo "-f $1" ;;
  esac
}

# The volume label of the floppy tree: none on DMF, whose 16 root entries
# the tree fills.
floppy_label() {
  [ "$1" = dmf ] || echo TESTDISK
}

# make_floppy IMAGE SIZE: the floppy tree on a new image of the layout SIZE.
make_floppy() {
  local image=$1 size=$2 line kind path bytes attr date time flags label
  mkdir -p "$work/stage"
  label=$(floppy_label "$size")
  # shellcheck disable=SC2046
  TZ=UTC mformat -C $(layout_options "$size") -N 0BADCAFE ${label:+-v "$label"} -i "$image" ::
  for line in "${floppy_tree[@]}"; do
    read -r kind path bytes attr date time <<<"$line"
    if [ "$kind" = d ]; then
      TZ=UTC SOURCE_DATE_EPOCH=$(TZ=UTC date -d "$date $time" +%s) mmd -i "$image" "::/$path"
    else
      head -c "$bytes" /dev/urandom >"$work/stage/file"
      TZ=UTC touch -d "$date $time" "$work/stage/file"
      TZ=UTC mcopy -m -i "$image" "$work/stage/file" "::/$path"
    fi
    flags=()
    case ${attr:--} in
      -a) flags=(-a) ;;
      -) ;;
      *) [[ $attr == *r* ]] && flags+=(+r)
         [[ $attr == *h* ]] && flags+=(+h)
         [[ $attr == *s* ]] && flags+=(+s) ;;
    esac
    ((${#flags[@]} == 0)) || mattrib -i "$image" "${flags[@]}" "::/$path"
  done
}

# The screen output an extraction of the floppy tree shows after the banner.
floppy_expected() {
  local image=$1 size=$2 line kind path bytes files=0 total=0 dirs=0 slashes
  echo "Extracting files from floppy image file \"../$image\" ..."
  [ -z "$(floppy_label "$size")" ] || echo "Volume label = TESTDISK   "
  for line in "${floppy_tree[@]}"; do
    read -r kind path bytes _ <<<"$line"
    if [ "$kind" = d ]; then
      slashes=${path//[^\/]/}
      echo "Processing new directory \"${path##*/}\" at level $((${#slashes} + 1))"
      dirs=$((dirs + 1))
    else
      files=$((files + 1))
      total=$((total + bytes))
    fi
  done
  echo "Done. Copied $total bytes in $files files, and processed $dirs subdirectories."
  echo
}

case_floppy() {
  local size=$1 cp tz dir what line kind path attr date time mode
  check_time_zones
  make_floppy "$work/floppy.img" "$size"
  floppy_expected floppy.img "$size" >"$work/expected"
  for cp in 437 850; do
    mtools_code_page "$cp"
    for tz in "${time_zones[@]}"; do
      dir=spill-${tz//\//-}-$cp
      what="$size in $tz, code page $cp"
      run_imgspill floppy.img "$dir" "$tz" "$cp"
      check_run "$dir" "$work/expected"
      mkdir "$work/mcopy-$dir"
      TZ=$tz mcopy -s -m -i "$work/floppy.img" '::*' "$work/mcopy-$dir"
      # mcopy (mtools 4.0.32) takes 2100 for a leap year and writes the times
      # from 1 March 2100 on one day late: FUTURE.TXT's time is checked below
      # only.
      compare_trees "$work/mcopy-$dir" "$work/$dir" "$what" FUTURE.TXT
      # Upper-case 8.3 names only: --dos-names changes nothing.
      if [ "$tz" = UTC ]; then
        imgspill_options=(--dos-names)
        run_imgspill floppy.img "$dir-dos" "$tz" "$cp"
        imgspill_options=()
        check_run "$dir-dos" "$work/expected"
        compare_trees "$work/mcopy-$dir" "$work/$dir-dos" "$what, --dos-names" FUTURE.TXT
      fi
      # Independently of mtools: each file and folder shows its entry's date
      # and time as the local time of the zone it was extracted in, only
      # read-only files have lost their write permissions, and every folder,
      # a read-only one too, stays writable.
      for line in "${floppy_tree[@]}"; do
        read -r kind path _ attr date time <<<"$line"
        [ "$(TZ=$tz date -r "$work/$dir/$path" '+%F %T')" = "$date $time" ] ||
          fail "$what: $path has time $(TZ=$tz date -r "$work/$dir/$path" '+%F %T'), not $date $time"
        mode=$(stat -c %A "$work/$dir/$path")
        if [ "$kind" = d ]; then
          [[ $mode == drwx* ]] || fail "$what: folder $path has mode $mode"
        elif [[ $attr == *r* ]]; then
          [[ $mode != *w* ]] || fail "$what: read-only $path has mode $mode"
        else
          [[ $mode == -rw* ]] || fail "$what: $path has mode $mode"
        fi
      done
    done
  done
}

# ---------------------------------------------------------------------------
# Attributes

case_attributes() {
  make_floppy "$work/floppy.img" 720
  touch "$work/probe"
  setfattr -n user.probe -v 1 "$work/probe" 2>/dev/null ||
    skip "the file system of $work keeps no user extended attributes"
  run_imgspill floppy.img spill UTC
  if [ "$rc" -ne 0 ]; then
    echo "FAIL: exit code $rc"
    cat "$work/spill.out" "$work/spill.err"
    exit 1
  fi
  # A file keeps its byte with the archive bit added, a folder its byte as
  # it is stored (subdirectory bit 10h included).
  local line kind path attr letters expected actual
  for line in "${floppy_tree[@]}"; do
    read -r kind path _ <<<"$line"
    # mattrib shows the letters A, S, H and R in front of the name.
    letters=$(mattrib -i "$work/floppy.img" "::/$path")
    letters=${letters%%::*}
    attr=0
    [[ $letters == *R* ]] && attr=$((attr | 1))
    [[ $letters == *H* ]] && attr=$((attr | 2))
    [[ $letters == *S* ]] && attr=$((attr | 4))
    [[ $letters == *A* ]] && attr=$((attr | 0x20))
    if [ "$kind" = d ]; then
      expected=$(printf '0x%02x' $((attr | 0x10)))
    else
      expected=$(printf '0x%02x' $((attr | 0x20)))
    fi
    actual=$(getfattr --absolute-names --only-values -n user.DOSATTRIB "$work/spill/$path" 2>&1) || true
    [ "$actual" = "$expected" ] ||
      fail "$path: user.DOSATTRIB is '$actual', mattrib shows '$letters' ($expected)"
  done
}

# ---------------------------------------------------------------------------
# Code pages

# Accented names written by mtools in code page 437 or 850, in the order of
# the walk. Capitals only, so that mtools writes 8.3 entries and no long
# names. kind|path|bytes|time of last update (made under TZ=UTC)
code_page_tree_437=(
  "f|MÜLLER.TXT|100|2001-02-03 04:05:06"
  "f|ÇÉ£¥.TXT|200|2002-03-04 05:06:08"
  "d|ÄRGER||1999-09-09 09:09:10"
  "f|ÄRGER/ΣΩΦ.DAT|300|2003-04-05 06:07:08"
  "d|ÄRGER/ÅÆÑ||1988-08-08 08:08:08"
  "f|ÄRGER/ÅÆÑ/ÖL.TXT|400|2004-07-06 07:08:10"
)
code_page_tree_850=(
  "f|MÜLLER.TXT|100|2001-02-03 04:05:06"
  "f|ÕØ.TXT|150|2005-06-07 08:09:10"
  "f|ÇÉ£ÊÀ.TXT|200|2002-03-04 05:06:08"
  "d|ÄRGER||1999-09-09 09:09:10"
  "f|ÄRGER/ÃÐÞ.DAT|300|2003-04-05 06:07:08"
  "d|ÄRGER/ÅÆÑ||1988-08-08 08:08:08"
  "f|ÄRGER/ÅÆÑ/ÖL.TXT|400|2004-07-06 07:08:10"
)
# A name of each tree as the other code page reads the same bytes.
# Õ is E5h, which the entry stores as 05h.
declare -A other_code_page=([437]=850 [850]=437)
declare -A read_in_other=([437]="ÇÉ£Ø.TXT" [850]="σ¥.TXT")

case_code_page() {
  local cp=$1 size tz dir what line kind path bytes time files=0 total=0 dirs=0 slashes
  [ -n "${other_code_page[$cp]:-}" ] || { echo "no tree for code page $cp" >&2; exit 2; }
  local -n tree=code_page_tree_$cp
  check_time_zones
  mtools_code_page "$cp"
  mkdir -p "$work/stage"
  {
    echo "Extracting files from floppy image file \"../cp.img\" ..."
    echo "Volume label = ÄÖÜ DISK   "
    for line in "${tree[@]}"; do
      IFS='|' read -r kind path bytes time <<<"$line"
      if [ "$kind" = d ]; then
        slashes=${path//[^\/]/}
        echo "Processing new directory \"${path##*/}\" at level $((${#slashes} + 1))"
        dirs=$((dirs + 1))
      else
        files=$((files + 1))
        total=$((total + bytes))
      fi
    done
    printf 'Done. Copied %d bytes in %d files, and processed %d subdirectories.\n\n' \
      "$total" "$files" "$dirs"
  } >"$work/expected"

  # The tree on each of the eight floppy layouts.
  for size in 160 180 320 360 720 1200 1440 2880; do
    rm -f "$work/cp.img"
    TZ=UTC mformat -C -f "$size" -N 0BADCAFE -v "ÄÖÜ DISK" -i "$work/cp.img" ::
    for line in "${tree[@]}"; do
      IFS='|' read -r kind path bytes time <<<"$line"
      if [ "$kind" = d ]; then
        TZ=UTC SOURCE_DATE_EPOCH=$(TZ=UTC date -d "$time" +%s) mmd -i "$work/cp.img" "::/$path"
      else
        head -c "$bytes" /dev/urandom >"$work/stage/file"
        TZ=UTC touch -d "$time" "$work/stage/file"
        TZ=UTC mcopy -m -i "$work/cp.img" "$work/stage/file" "::/$path"
      fi
    done
    for tz in UTC America/New_York; do
      dir=spill-$size-${tz//\//-}
      what="code page $cp, $size KB in $tz"
      run_imgspill cp.img "$dir" "$tz" "$cp"
      check_run "$dir" "$work/expected"
      iconv -f UTF-8 -t UTF-8 "$work/$dir.out" >/dev/null ||
        fail "$what: the screen output is not valid UTF-8"
      mkdir "$work/mcopy-$dir"
      TZ=$tz mcopy -s -m -i "$work/cp.img" '::*' "$work/mcopy-$dir"
      compare_trees "$work/mcopy-$dir" "$work/$dir" "$what"
      # Independently of mtools: the names as the tree gives them, with their
      # times.
      for line in "${tree[@]}"; do
        IFS='|' read -r kind path bytes time <<<"$line"
        [ -e "$work/$dir/$path" ] || { fail "$what: no $path"; continue; }
        [ "$(TZ=$tz date -r "$work/$dir/$path" '+%F %T')" = "$time" ] ||
          fail "$what: $path has time $(TZ=$tz date -r "$work/$dir/$path" '+%F %T'), not $time"
      done
    done
  done

  # The same bytes in the other code page are other letters.
  run_imgspill cp.img spill-other UTC "${other_code_page[$cp]}"
  [ "$rc" -eq 0 ] || fail "code page ${other_code_page[$cp]}: exit code $rc"
  [ -f "$work/spill-other/${read_in_other[$cp]}" ] ||
    fail "code page ${other_code_page[$cp]}: no ${read_in_other[$cp]}, but: $(ls "$work/spill-other")"

  # An unknown code page, one with shift bytes to a two-byte mode (930)
  # and one of EBCDIC (037) are refused before anything is written.
  local refused
  for refused in 12345 930 037; do
    run_imgspill cp.img "spill-unknown-$refused" UTC "$refused"
    [ "$rc" -eq 1 ] || fail "code page $refused: exit code $rc"
    [ "$(tail -n +3 "$work/spill-unknown-$refused.out" | head -n 1)" = \
      "**** Unknown DOS code page \"$refused\" in DOS_CODEPAGE" ] ||
      fail "code page $refused: $(cat "$work/spill-unknown-$refused.out")"
    [ -z "$(ls -A "$work/spill-unknown-$refused")" ] || fail "code page $refused: something was written"
  done
}

# ---------------------------------------------------------------------------
# Code pages with combining marks

# Names that mtools writes in code page 1255 (Hebrew) or 1258 (Vietnamese),
# in the order of the walk: the C library's conversion from these code
# pages holds each character back in case a combining mark follows it, so
# each name here ends in a character that a lost last one would show (FILE.A
# and FILE.B would both become FILE.). Each file holds its own name.
combining_names_1255=(README.TXT FILE.A FILE.B NOEXT שלום.TXT A.שלם)
combining_names_1258=(README.TXT FILE.A FILE.B NOEXT ĐƯ.TXT TÊN.Ư)

case_combining() {
  local cp=$1 name bytes=0 dir=spill-$1
  case $cp in 1255 | 1258) ;; *) echo "no names for code page $cp" >&2; exit 2 ;; esac
  local -n names=combining_names_$cp
  mtools_code_page "$cp"
  mkdir -p "$work/stage"
  TZ=UTC mformat -C -f 1440 -N 0BADCAFE -i "$work/cp.img" ::
  for name in "${names[@]}"; do
    printf '%s' "$name" >"$work/stage/file"
    TZ=UTC mcopy -i "$work/cp.img" "$work/stage/file" "::/$name"
    bytes=$((bytes + $(wc -c <"$work/stage/file")))
  done
  printf '%s\nDone. Copied %d bytes in %d files, and processed 0 subdirectories.\n\n' \
    'Extracting files from floppy image file "../cp.img" ...' "$bytes" "${#names[@]}" >"$work/expected"
  run_imgspill cp.img "$dir" UTC "$cp"
  # mtools (4.0.32) adds long-name entries to some of these names, not
  # always the same ones, and imgspill shows each as a volume label: those
  # lines are left out of the comparison.
  sed -i '/^Volume label = /d' "$work/$dir.out"
  check_run "$dir" "$work/expected"
  # Independently of mtools, which reads names in code page 1258 back
  # wrong itself.
  for name in "${names[@]}"; do
    [ "$(cat "$work/$dir/$name" 2>/dev/null)" = "$name" ] ||
      fail "code page $cp: no file $name holding its name, but: $(ls "$work/$dir" | tr '\n' ' ')"
  done
  [ "$(ls -A "$work/$dir" | wc -l)" -eq "${#names[@]}" ] ||
    fail "code page $cp: other files: $(ls -A "$work/$dir" | tr '\n' ' ')"
}

# ---------------------------------------------------------------------------
# Long names

# Made by mkfs.fat, filled by mcopy. mtools writes long-name slots in front
# of every name that is not an upper-case 8.3 name, except all-lower-case
# 8.3 names, which it keeps as an 8.3 entry with the Windows lower-case
# flags. The tree has folders and files with long names, accented and
# non-Latin names, a name of 255 characters, names with blanks and several
# dots, and a deep path.
long_255=$(printf 'n%.0s' {1..251}).txt
long_tree=(
# kind|path|bytes|time of last update
  "d|Long Directory Name"
  "f|Long Directory Name/Read Me First.txt|3000|2011-11-11 11:11:10"
  "f|Long Directory Name/UPPER.TXT|20|2012-12-12 12:12:12"
  "f|Hello World.txt|15|2013-01-02 03:04:06"
  "f|mixed.Txt|900|2014-05-06 07:08:10"
  "f|Ab|2|2015-06-07 08:09:10"
  "d|lower"
  "f|lower/notes.txt|1025|2016-07-08 09:10:12"
  "f|a.very.long.name|513|2017-08-09 10:11:14"
  "f|Résumé 2024.doc|700|2018-09-10 11:12:14"
  "f|Ελληνικά και 日本語.txt|33|2019-10-11 12:13:14"
  "f|$long_255|255|2020-11-12 13:14:16"
  "f|blanks  and . dots ..x|10|2021-12-13 14:15:16"
  "d|My Documents"
  "d|My Documents/one level"
  "d|My Documents/one level/two levels"
  "d|My Documents/one level/two levels/three levels"
  "f|My Documents/one level/two levels/three levels/a long file name.txt|4097|2022-01-14 15:16:18"
)

# make_long_image IMAGE: the long tree on a new 1.44 MB image.
make_long_image() {
  local image=$1 line kind path bytes time
  mkdir -p "$work/stage"
  mkfs.fat -C -i 1A2B3C4D -n LONGNAMES "$image" 1440 >/dev/null
  for line in "${long_tree[@]}"; do
    IFS='|' read -r kind path bytes time <<<"$line"
    if [ "$kind" = d ]; then
      mmd -i "$image" "::/$path"
    else
      head -c "$bytes" /dev/urandom >"$work/stage/file"
      TZ=UTC touch -d "$time" "$work/stage/file"
      TZ=UTC mcopy -m -i "$image" "$work/stage/file" "::/$path"
    fi
  done
}

# long_expected NAMES: the screen output of the long tree, the folders under
# their long names (NAMES=long) or the short names mtools gave them (dos).
long_expected() {
  local names=$1 line kind path bytes files=0 total=0 dirs=0 slashes name
  declare -A short=([Long Directory Name]=LONGDI~1 [lower]=LOWER [My Documents]=MYDOCU~1
                    [one level]=ONELEV~1 [two levels]=TWOLEV~1 [three levels]=THREEL~1)
  echo 'Extracting files from floppy image file "../long.img" ...'
  echo 'Volume label = LONGNAMES  '
  for line in "${long_tree[@]}"; do
    IFS='|' read -r kind path bytes _ <<<"$line"
    if [ "$kind" = d ]; then
      slashes=${path//[^\/]/}
      name=${path##*/}
      [ "$names" = long ] || name=${short[$name]}
      echo "Processing new directory \"$name\" at level $((${#slashes} + 1))"
      dirs=$((dirs + 1))
    else
      files=$((files + 1))
      total=$((total + bytes))
    fi
  done
  printf 'Done. Copied %d bytes in %d files, and processed %d subdirectories.\n\n' "$total" "$files" "$dirs"
}

case_long_names() {
  local image=$work/long.img line kind path time tz dir
  check_time_zones
  mtools_code_page 437
  make_long_image "$image"
  long_expected long >"$work/expected"
  long_expected dos >"$work/expected.dos"
  for tz in UTC Asia/Kolkata; do
    dir=spill-${tz//\//-}
    imgspill_options=()
    run_imgspill long.img "$dir" "$tz"
    check_run "$dir" "$work/expected"
    mkdir "$work/mcopy-$dir"
    TZ=$tz mcopy -s -m -i "$image" '::*' "$work/mcopy-$dir"
    compare_trees "$work/mcopy-$dir" "$work/$dir" "long names in $tz"
    command -v 7zz >/dev/null || { echo "7-Zip's 7zz is missing (Debian package 7zip)"; exit 1; }
    mkdir "$work/7zz-$dir"
    (cd "$work/7zz-$dir" && TZ=$tz 7zz x -bd -y "$image" >/dev/null) || fail "7zz x failed in $tz"
    compare_trees "$work/7zz-$dir" "$work/$dir" "long names against 7-Zip in $tz"
    # Independently of both: every name of the tree with its time.
    for line in "${long_tree[@]}"; do
      IFS='|' read -r kind path _ time <<<"$line"
      [ -e "$work/$dir/$path" ] || { fail "long names in $tz: no $path"; continue; }
      [ "$kind" = d ] || [ "$(TZ=$tz date -r "$work/$dir/$path" '+%F %T')" = "$time" ] ||
        fail "long names in $tz: $path has time $(TZ=$tz date -r "$work/$dir/$path" '+%F %T'), not $time"
    done

    imgspill_options=(--dos-names)
    run_imgspill long.img "$dir-dos" "$tz"
    check_run "$dir-dos" "$work/expected.dos"
    TZ=$tz mcopy_by_short_names "$image" "$work/mcopy-$dir-dos"
    compare_trees "$work/mcopy-$dir-dos" "$work/$dir-dos" "--dos-names in $tz"
    check_complete "$work/mcopy-$dir-dos"
  done
  imgspill_options=()
  # The short names themselves, as mtools made them (the comparison above
  # takes them from mdir).
  for path in "LONGDI~1/README~1.TXT" "LONGDI~1/UPPER.TXT" "HELLOW~1.TXT" MIXED.TXT AB \
              LOWER/NOTES.TXT AVERYL~1.NAM MYDOCU~1/ONELEV~1/TWOLEV~1/THREEL~1/ALONGF~1.TXT; do
    [ -f "$work/spill-UTC-dos/$path" ] || fail "no file $path under its short name with --dos-names"
  done
}

# check_complete TREE: TREE (written under short names by mcopy_by_short_names)
# holds as many folders, files and bytes as the tree that `mcopy -s -m` wrote
# beside it, so that the listing that the file-by-file copy came from left
# nothing out.
check_complete() {
  local tree=$1
  [ "$(totals_line "$tree")" = "$(totals_line "$tree.long")" ] ||
    fail "mcopy -s writes $(totals_line "$tree.long"), the short-name copy $(totals_line "$tree")"
}

# ---------------------------------------------------------------------------
# The corpus

case_corpus() {
  local source=$1 name tz dir
  name=$(basename "$source")
  [ -r "$source" ] || skip "corpus image $source is not there"
  check_time_zones
  # A copy keeps the corpus untouched and keeps its read-only mode: the image
  # is opened read-only.
  cp "$source" "$work/$name"
  # Entries whose time mtools does not give as imgspill must: "path|time"
  # with the time imgspill gives them.
  local own_times=() own path time
  case $name in
    mikeos-4.6.1_1440k.flp)
      # A.TXT's date word is 0: month 0 and day 0 of 1980. imgspill reads
      # them as 1, as the Linux kernel's FAT driver does: 1 January 1980,
      # the DOS epoch; mcopy makes it 31 December 1979.
      own_times=("A.TXT|1980-01-01 15:54:12") ;;
  esac
  local cp what
  for cp in 437 850; do
    mtools_code_page "$cp"
    for tz in UTC America/New_York; do
      dir=spill-${tz//\//-}-$cp
      what="$name in $tz, code page $cp"
      # As it is, against mcopy -s -m; with --dos-names, against mcopy's
      # files under their short names.
      imgspill_options=()
      run_imgspill "$name" "$dir" "$tz" "$cp"
      check_run "$dir" "$(dirname "$0")/real_images_expected/$name.out"
      mkdir "$work/mcopy-$dir"
      TZ=$tz mcopy -s -m -i "$work/$name" '::*' "$work/mcopy-$dir"
      compare_trees "$work/mcopy-$dir" "$work/$dir" "$what" "${own_times[@]%%|*}"
      imgspill_options=(--dos-names)
      run_imgspill "$name" "$dir-dos" "$tz" "$cp"
      check_run "$dir-dos" "$(dirname "$0")/real_images_expected/$name.dos.out"
      TZ=$tz mcopy_by_short_names "$work/$name" "$work/mcopy-$dir-dos"
      compare_trees "$work/mcopy-$dir-dos" "$work/$dir-dos" "$what, --dos-names" "${own_times[@]%%|*}"
      check_complete "$work/mcopy-$dir-dos"
      imgspill_options=()
      for own in "${own_times[@]}"; do
        path=${own%%|*} time=${own#*|}
        [ "$(TZ=$tz date -r "$work/$dir-dos/$path" '+%F %T')" = "$time" ] ||
          fail "$what: $path has time $(TZ=$tz date -r "$work/$dir-dos/$path" '+%F %T'), not $time"
      done
    done
  done
}

# ---------------------------------------------------------------------------
# The sample image of the demonstration

# scripts/make-sample-image still makes the committed image byte for byte,
# and imgspill extracts it as mcopy does.
case_sample() {
  local top committed tz dir
  top=$(cd "$(dirname "$0")/../.." && pwd)
  committed=$top/tests/images/sample-720k.img
  "$top/scripts/make-sample-image" "$work/remade.img" >/dev/null
  cmp "$committed" "$work/remade.img" ||
    fail "scripts/make-sample-image no longer makes $committed"
  cp "$committed" "$work/sample.img"
  cat >"$work/expected" <<EOF
Extracting files from floppy image file "../sample.img" ...
Volume label = SAMPLE     
Processing new directory "LETTERS" at level 1
Processing new directory "NOTES" at level 1
Processing new directory "1993" at level 2
Done. Copied 846 bytes in 7 files, and processed 3 subdirectories.

EOF
  for tz in UTC Asia/Kolkata; do
    dir=spill-${tz//\//-}
    run_imgspill sample.img "$dir" "$tz"
    check_run "$dir" "$work/expected"
    mkdir "$work/mcopy-$dir"
    TZ=$tz mcopy -s -m -i "$work/sample.img" '::*' "$work/mcopy-$dir"
    compare_trees "$work/mcopy-$dir" "$work/$dir" "sample image in $tz"
  done
}

case $case_name in
  sample) case_sample ;;
  floppy) case_floppy "$@" ;;
  attributes) case_attributes ;;
  code_page) case_code_page "$@" ;;
  combining) case_combining "$@" ;;
  long_names) case_long_names ;;
  corpus) case_corpus "$@" ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "passed"
