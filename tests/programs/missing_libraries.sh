#!/usr/bin/env bash
# The programs where LibDsk, libewf, libarchive and libmagic cannot be
# loaded: in a mount
# namespace of this test alone, each library's file is covered by an empty
# one, which the dynamic loader refuses ("file too short"). Raw images are
# read and written as ever, and so is an ImageDisk image written by
# dsksnap (its own writer); a container or an EnCase image read, or one
# written through a library, is refused in the words of the refusal of an
# image that cannot be read, with the loader's reason. Then the same with
# libseccomp covered, without which no decoder can be confined: a
# container is refused, and never decoded unconfined. A compressed image
# is refused in the same words; an image that holds no FAT volume, which
# libmagic cannot name, gets the values it was judged by, as before.
#
#   missing_libraries.sh IMGSPILL DSKSNAP DSKPOUR LIBSECCOMP_FILE LIBDSK_FILE LIBEWF_FILE LIBARCHIVE_FILE LIBMAGIC_FILE
#
# The *_FILE are the files the programs load (the build's SONAMEs in the
# folders of the libraries it found).
# Exit status: 0 passed, 1 failed, 77 skipped (the reason on standard output).
set -euo pipefail
if [ "${1:-}" = --covered ]; then
  shift
  inside=1
else
  inside=0
fi
imgspill=$(realpath "$1")
dsksnap=$(realpath "$2")
dskpour=$(realpath "$3")
libseccomp=$4
libdsk=$5
libewf=$6
libarchive=$7
libmagic=$8
export LC_ALL=C MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1
unset DOS_CODEPAGE

if [ "$inside" = 0 ]; then
  [ "$(id -u)" = 0 ] || { echo "covering a library file needs root (a bind mount in a mount namespace)"; exit 77; }
  for tool in unshare mformat mcopy dsktrans ewfacquire gzip mke2fs; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
  done
  unshare --mount true 2>/dev/null || { echo "no mount namespace can be made here (unshare --mount)"; exit 77; }
  work=$(mktemp -d "${TMPDIR:-/tmp}/missing_libraries.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work"
  mformat -C -i raw.img -f 360 -v RAW ::
  printf 'hello\n' >HELLO.TXT
  mcopy -i raw.img HELLO.TXT ::
  dsktrans -itype raw -otype imd raw.img disk.imd >/dev/null 2>&1
  dsktrans -itype raw -otype tele raw.img disk.td0 >/dev/null 2>&1
  ewfacquire -u -q -c none -t disk raw.img >/dev/null
  cp raw.img floppy.img
  gzip -c raw.img >raw.img.gz
  truncate -s 1M ext2.img && mke2fs -q -F ext2.img
  exec unshare --mount --propagation private "$0" --covered "$imgspill" "$dsksnap" "$dskpour" "$libseccomp" "$libdsk" "$libewf" \
    "$libarchive" "$libmagic"
fi

for file in "$libdsk" "$libewf" "$libarchive" "$libmagic"; do
  mount --bind /dev/null "$(realpath "$file")"
done
failures=0
# expect STATUS PATTERN COMMAND...: the exit status, and a line of the
# output that matches the extended regular expression PATTERN.
expect() {
  local status=$1 pattern=$2 got=0
  shift 2
  "$@" </dev/null >out.txt 2>&1 || got=$?
  if [ "$got" != "$status" ] || ! grep -qE "$pattern" out.txt; then
    echo "$*: exit status $got (not $status), or no line matching: $pattern"
    cat out.txt
    failures=1
  fi
}
loader() { printf '%s' ".*/$(basename "$1" | sed 's/\./\\./g'): file too short$"; }
dsk_refused="it needs LibDsk, which cannot be loaded: $(loader "$libdsk")"
ewf_refused="it needs libewf, which cannot be loaded: $(loader "$libewf")"
archive_refused="it needs libarchive, which cannot be loaded: $(loader "$libarchive")"
export FLOPPY_DRIVE_A=floppy.img

mkdir spill
expect 0 '^Done\. Copied 6 bytes in 1 files' "$imgspill" -C spill raw.img
cmp spill/HELLO.TXT HELLO.TXT || { echo "the file extracted from the raw image differs"; failures=1; }
expect 1 "^\*\*\*\* Cannot read ImageDisk image \"disk\.imd\": $dsk_refused" "$imgspill" --list disk.imd
expect 1 "^\*\*\*\* Cannot read TeleDisk image \"disk\.td0\": $dsk_refused" "$imgspill" --list disk.td0
expect 1 "^\*\*\*\* Cannot read EnCase image \"disk\.E01\": $ewf_refused" "$imgspill" --list disk.E01
expect 1 "^\*\*\*\* Cannot read gzip-compressed file \"raw\.img\.gz\": $archive_refused" "$imgspill" --list raw.img.gz
expect 1 '^\*\*\*\* Cannot recognise disk type\. File ext2\.img$' "$imgspill" --list ext2.img

expect 0 '^>> Done\.' "$dsksnap" A snap.img
cmp snap.img raw.img || { echo "the raw image dsksnap wrote differs from the floppy"; failures=1; }
expect 0 '^>> Done\.' "$dsksnap" --format imd A snap.imd
expect 1 "^\*\*\*\* Cannot write TeleDisk image \"snap\.td0\": $dsk_refused" "$dsksnap" --format td0 A snap.td0
expect 1 "^\*\*\*\* Cannot write EnCase image \"snap\.E01\": $ewf_refused" "$dsksnap" --format e01 A snap.E01

expect 0 '^>> Done\.' "$dskpour" A raw.img
expect 1 "^\*\*\*\* Cannot read ImageDisk image \"disk\.imd\": $dsk_refused" "$dskpour" A disk.imd

for file in "$libdsk" "$libewf" "$libarchive" "$libmagic"; do
  umount "$(realpath "$file")"
done
mount --bind /dev/null "$(realpath "$libseccomp")"
unconfined="it cannot be decoded apart from the program: $(loader "$libseccomp")"
expect 1 "^\*\*\*\* Cannot read ImageDisk image \"disk\.imd\": $unconfined" "$imgspill" --list disk.imd
expect 1 "^\*\*\*\* Cannot read EnCase image \"disk\.E01\": $unconfined" "$imgspill" --list disk.E01
expect 1 "^\*\*\*\* Cannot read ImageDisk image \"disk\.imd\": $unconfined" "$dskpour" A disk.imd
expect 1 "^\*\*\*\* Cannot read gzip-compressed file \"raw\.img\.gz\": it cannot be decompressed apart from the program: $(loader "$libseccomp")" \
  "$imgspill" --list raw.img.gz
expect 0 '^>> Done\.' "$dskpour" A raw.img
exit "$failures"
