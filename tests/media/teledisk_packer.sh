#!/usr/bin/env bash
# The test tree's TeleDisk packer (tests/common/teledisk_packer.h) against
# LibDsk's reader. A raw floppy image of SIZE KB (mformat -f SIZE), whose
# data area holds bytes that no match shortens (literals enough to halve
# the Huffman counts many times), runs of one byte and a text repeated at
# distances up to the window's, and whose boot sector's blank-padded label,
# near the file's start, matches into the window's first contents (4036
# spaces), is written as an uncompressed TeleDisk file by dsktrans, packed,
# and read back by dsktrans: the raw image it gives must be the one it was
# made from, byte for byte.
#
#   teledisk_packer.sh TELEDISK_PACK SIZE
#
# Exit status: 0 passed, 1 failed.
set -euo pipefail
pack=$(realpath "$1")
size=$2
export LC_ALL=C MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1

work=$(mktemp -d "${TMPDIR:-/tmp}/teledisk_packer.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

mformat -C -i raw.img -f "$size" -v PACKED ::
bytes=$(stat -c %s raw.img)
data=$((bytes / 4))  # from here on the data area of every size
{
  head -c $((bytes / 8)) /dev/urandom
  head -c 5000 /dev/zero | tr '\0' '\001'
  for i in $(seq 1 40); do printf 'line %d of a text with a long body ' "$i"; head -c $((i * 97)) /dev/zero | tr '\0' x; done
  head -c $((bytes / 8)) < <(yes 'a short line repeated')
} >data.bin
dd if=data.bin of=raw.img bs=512 seek=$((data / 512)) count=$(((bytes - data) / 512)) conv=notrunc status=none

dsktrans -itype raw -otype tele raw.img plain.td0 >/dev/null 2>&1
"$pack" plain.td0 packed.td0
[ "$(head -c 2 packed.td0)" = td ] || { echo "the packed file's signature is not td"; exit 1; }
cmp -s -n 2 plain.td0 packed.td0 && { echo "the packed file is the plain one"; exit 1; }
dsktrans -itype tele -otype raw packed.td0 back.img >/dev/null 2>&1 ||
  { echo "dsktrans cannot read the packed file"; exit 1; }
cmp raw.img back.img || { echo "dsktrans reads another image from the packed file"; exit 1; }
echo "$(stat -c %s plain.td0) bytes packed into $(stat -c %s packed.td0)"
