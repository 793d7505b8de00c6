#!/usr/bin/env bash
# Containers made by dsktrans (LibDsk's own tool), and EnCase images made by
# ewfacquire (of ewf-tools), from raw floppy images:
# imgspill of the container writes the same tree and the same screen as
# imgspill of the raw image, but for the line that names the image, and
# dskpour of the container writes the same floppy as dskpour of the raw
# image (a file as drive A, formatted by mformat).
#
#   containers.sh IMGSPILL DSKPOUR TYPE floppy SIZE   a layout made by mformat -f SIZE
#   containers.sh IMGSPILL DSKPOUR TYPE corpus IMAGE  an image written by another system
#
# TYPE is dsktrans's output type, imd (ImageDisk) or tele (TeleDisk); td: the
# TeleDisk image dsktrans writes, packed with TeleDisk's advanced
# compression by the test tree's packer (the command in TELEDISK_PACK),
# which dsktrans must read back as the raw image; or e01: an EnCase image,
# in segments of 1 MiB (an image of more than that comes as disk.E01 and
# disk.E02).
# Exit status: 0 passed, 1 failed, 77 skipped (the reason on standard output).
set -euo pipefail
imgspill=$(realpath "$1")
dskpour=$(realpath "$2")
type=$3
case_name=$4
what=$5
export LC_ALL=C MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1
unset DOS_CODEPAGE

work=$(mktemp -d "${TMPDIR:-/tmp}/containers.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

case $case_name in
  floppy)
    mformat -C -i raw.img -f "$what" -v LAYOUT ::
    mkdir -p src/SUB
    head -c 3000 /dev/urandom >src/DATA.BIN
    printf 'hello\n' >src/SUB/HELLO.TXT
    mcopy -s -m -i raw.img src/* ::
    ;;
  corpus)
    [ -f "$what" ] || { echo "no image $what"; exit 77; }
    cp "$what" raw.img
    ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac

case $type in
  imd) kind="ImageDisk image" ctr=disk.ctr ;;
  tele | td) kind="TeleDisk image" ctr=disk.ctr ;;
  e01) kind="EnCase image" ctr=disk.E01 ;;
  *) echo "unknown type $type" >&2; exit 2 ;;
esac
if [ "$type" = e01 ]; then
  ewfacquire -u -q -c none -S 1MiB -t disk raw.img >/dev/null
elif [ "$type" = td ]; then
  dsktrans -itype raw -otype tele raw.img plain.td0 >/dev/null 2>&1
  "$TELEDISK_PACK" plain.td0 "$ctr"
  dsktrans -itype tele -otype raw "$ctr" unpacked.img >/dev/null 2>&1 ||
    { echo "dsktrans cannot read the packed TeleDisk image"; exit 1; }
  cmp raw.img unpacked.img || { echo "dsktrans reads another image from the packed TeleDisk image"; exit 1; }
else
  dsktrans -itype raw -otype "$type" raw.img "$ctr" >/dev/null 2>&1
fi

mkdir from_raw from_container
status_raw=0 status_container=0
(cd from_raw && "$imgspill" ../raw.img </dev/null >../raw.out) || status_raw=$?
(cd from_container && "$imgspill" "../$ctr" </dev/null >../container.out) || status_container=$?
failures=0
if [ "$status_raw" != "$status_container" ]; then
  echo "exit status $status_container from the container, $status_raw from the raw image"
  failures=1
fi
grep -qxF "Extracting files from $kind \"../$ctr\" ..." container.out ||
  { echo "no line naming the $kind"; cat container.out; failures=1; }
sed "s|^Extracting files from $kind \"../$ctr\" ...\$|Extracting files from floppy image file \"../raw.img\" ...|" \
  container.out >container.as_raw
diff raw.out container.as_raw || { echo "the screens differ"; failures=1; }
diff -r from_raw from_container || { echo "the trees differ"; failures=1; }

# dskpour onto a floppy of the type the image's size names.
size_kb=$(($(stat -c %s raw.img) / 1024))
for source in raw.img "$ctr"; do
  rm -f floppy.img
  mformat -C -i floppy.img -f "$size_kb" :: 2>/dev/null || { echo "no floppy of $size_kb KB: no dskpour"; exit "$failures"; }
  FLOPPY_DRIVE_A=floppy.img "$dskpour" A "$source" </dev/null >pour.out ||
    { echo "dskpour $source failed"; cat pour.out; failures=1; }
  mv floppy.img "poured_$source"
done
cmp poured_raw.img "poured_$ctr" || { echo "dskpour wrote different floppies"; failures=1; }
cmp raw.img "poured_$ctr" || { echo "dskpour of the container is not the raw image"; failures=1; }
exit "$failures"
