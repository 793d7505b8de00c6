#!/usr/bin/env bash
# imgspill against FAT16 and FAT32 volumes made by mkfs.fat, and FAT12 ones
# of sectors larger than 512 bytes, with mtools, 7-Zip, the kernel and
# fsck.fat as the oracles.
#
#   fat_volumes.sh IMGSPILL volume BITS SECTOR   a volume of mkfs.fat -F BITS
#                                                -S SECTOR holding a tree:
#                                                extracted, listed and tested,
#                                                the tree compared with
#                                                `mcopy -s -m` and `7zz x`
#   fat_volumes.sh IMGSPILL kernel BITS SECTOR   the same tree compared with
#                                                the kernel's FAT driver on a
#                                                read-only loop device
#   fat_volumes.sh IMGSPILL zip 16 512           a Zip disk's image: an MBR
#                                                whose partition 4 holds the
#                                                FAT16 volume, its hidden
#                                                sectors those before it
#   fat_volumes.sh IMGSPILL large_file 32        a FAT32 volume holding a file
#                                                of more than 2 GB: its size,
#                                                its bytes' SHA-256 and the
#                                                totals as mtools gives them
#   fat_volumes.sh IMGSPILL damaged BITS         damage put into the FAT of a
#                                                FAT16 or FAT32 volume, each
#                                                kind as imgspill and
#                                                `fsck.fat -n` see it
#   fat_volumes.sh IMGSPILL large 32             a FAT32 volume of more
#                                                clusters than a FAT held
#                                                whole, against mcopy
#
# Exit status: 0 passed, 1 failed, 77 skipped (the reason on standard output).
set -euo pipefail

imgspill=$(realpath "$1")
case_name=$2
bits=$3
sector=${4:-512}
export LC_ALL=C TZ=UTC MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1
unset DOS_CODEPAGE

work=$(mktemp -d "${TMPDIR:-/tmp}/fat_volumes.XXXXXX")
mounted=""
cleanup() {
  [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($case_name $bits $sector): $*"
  exit 1
}

# The sectors of each volume: FAT16 and FAT32 of a size mkfs.fat accepts
# for the width with every sector size, FAT12 of some hundred clusters.
case $bits in
  12) sectors=$((8 * 1024 * 1024 / sector)) ;;
  16) sectors=$((64 * 1024 * 1024 / sector)) ;;
  32) sectors=$((300 * 1024 * 1024 / sector)) ;;
esac
img=$work/volume.img

# make_volume: the volume, holding folders two deep, many small files (the
# root directory of FAT32 takes several clusters), a file of many clusters
# that ends inside its last one, an empty file and a long name.
make_volume() {
  mkfs.fat -C -F "$bits" -S "$sector" "$img" $((sectors * sector / 1024)) >/dev/null
  local stage=$work/stage i
  mkdir -p "$stage/DIR/SUB" "$stage/EMPTYDIR"
  for i in $(seq 1 300); do echo "file $i" >"$stage/N$i.TXT"; done
  head -c 200001 /dev/urandom >"$stage/DIR/SUB/BIG.BIN"
  : >"$stage/DIR/EMPTY.TXT"
  echo "a long name" >"$stage/DIR/A file with a long name.txt"
  mcopy -s -i "$img" "$stage"/* ::/
}

# extract DIR ARGS...: imgspill on the volume in DIR, nothing on its input.
extract() {
  local dir=$1
  shift
  mkdir -p "$dir"
  (cd "$dir" && "$imgspill" "$@" "$img" </dev/null >"$work/screen" 2>&1) || fail "imgspill $* ended with $?: $(tail -n 3 "$work/screen")"
}

# same_tree A B: the names and contents of two trees match.
same_tree() {
  diff -r "$1" "$2" >"$work/diff" 2>&1 || fail "the trees differ: $(head -n 5 "$work/diff")"
}

# fat_entries: where the first FAT copy of the volume lies and how wide an
# entry is, then first FILE (the first cluster of a file) and put CLUSTER
# VALUE (the entry of CLUSTER in both FAT copies set to VALUE).
fat_entries() {
  reserved=$(od -An -tu2 -j14 -N2 "$img" | tr -d ' ')
  bps=$(od -An -tu2 -j11 -N2 "$img" | tr -d ' ')
  entry=$((bits / 8))
  fat=$((reserved * bps))
  fat_bytes=$(( $(od -An -tu2 -j22 -N2 "$img" | tr -d ' ') ))
  ((fat_bytes != 0)) || fat_bytes=$(od -An -tu4 -j36 -N4 "$img" | tr -d ' ')
  fat_bytes=$((fat_bytes * bps))
}
first() { mshowfat -i "$img" "::/$1" | sed 's/.*<\([0-9]*\).*/\1/'; }
put() {
  local at k hex
  hex=$(printf "%0$((entry * 2))x" "$2")
  for k in 0 1; do
    at=$((fat + k * fat_bytes + $1 * entry))
    printf "$(echo "$hex" | sed 's/\(..\)/\1 /g' | awk '{for (i = NF; i > 0; i--) printf "\\x%s", $i}')" |
      dd of="$img" bs=1 seek="$at" conv=notrunc status=none
  done
}

case $case_name in
  volume)
    make_volume
    extract "$work/ours"
    mkdir "$work/mcopy" "$work/7z"
    mcopy -s -m -n -i "$img" '::*' "$work/mcopy"
    same_tree "$work/ours" "$work/mcopy"
    # 7-Zip sets no times the same way: only names and contents.
    7zz x -y -o"$work/7z" "$img" >/dev/null
    same_tree "$work/ours" "$work/7z"
    bytes=$(find "$work/stage" -type f -printf '%s\n' | awk '{n += $1} END {print n}')
    grep -qxF "Done. Copied $bytes bytes in 303 files, and processed 3 subdirectories." "$work/screen" ||
      fail "the totals: $(tail -n 2 "$work/screen")"
    extract "$work/quiet" --list
    grep -qxF "$bytes bytes in 303 files and 3 subdirectories, 0 damaged files." "$work/screen" ||
      fail "--list: $(tail -n 2 "$work/screen")"
    extract "$work/quiet" --test
    grep -qxF "Tested $bytes bytes in 303 files and 3 subdirectories, 0 damaged files." "$work/screen" ||
      fail "--test: $(tail -n 2 "$work/screen")"
    ;;
  kernel)
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: mounting a loop device needs root"; exit 77; }
    make_volume
    mkdir "$work/mnt"
    if ! mount -o ro,loop -t vfat "$img" "$work/mnt" 2>"$work/mount.err"; then
      echo "SKIP: the kernel mounts no FAT volume here: $(head -n 1 "$work/mount.err")"
      exit 77
    fi
    mounted=$work/mnt
    extract "$work/ours"
    same_tree "$work/ours" "$work/mnt"
    ;;
  zip)
    # The volume made alone, then put where sfdisk's partition 4 begins.
    make_volume
    disk=$work/zip.img
    truncate -s $(((sectors + 32) * sector)) "$disk"
    echo "4 : start=32, size=$sectors, type=6" | sfdisk -q "$disk"
    printf '\x20\x00\x00\x00' | dd of="$img" bs=1 seek=28 conv=notrunc status=none
    dd if="$img" of="$disk" bs=512 seek=32 conv=notrunc status=none
    mkdir "$work/mcopy" "$work/ours"
    mcopy -s -m -n -i "$img" '::*' "$work/mcopy"
    (cd "$work/ours" && "$imgspill" "$disk" </dev/null >"$work/screen" 2>&1) || fail "imgspill ended with $?: $(cat "$work/screen")"
    grep -qxF "Extracting files from partition 4 of disk image file \"$disk\" ..." "$work/screen" ||
      fail "the partition is not named: $(head -n 3 "$work/screen")"
    same_tree "$work/ours" "$work/mcopy"
    ;;
  large_file)
    # A sparse volume of 2.3 GB whose one file's chain and entry are
    # written into it, the file's bytes left as the zeros of the holes but
    # for its last four: fsck.fat takes it as sound.
    command -v python3 >/dev/null || { echo "SKIPPED: python3 is missing"; exit 77; }
    size=2200000004
    mkfs.fat -C -F 32 "$img" 2300000 >/dev/null
    python3 - "$img" "$size" <<'PY'
import struct, sys
path, size = sys.argv[1], int(sys.argv[2])
with open(path, 'r+b') as f:
    boot = f.read(512)
    bps, spc, reserved, fats = struct.unpack_from('<HBHB', boot, 11)
    (fat_sectors,) = struct.unpack_from('<I', boot, 36)
    (root,) = struct.unpack_from('<I', boot, 44)
    cluster = bps * spc
    data = (reserved + fats * fat_sectors) * bps
    first, count = 3, (size + cluster - 1) // cluster
    chain = b''.join(struct.pack('<I', c + 1) for c in range(first, first + count - 1)) + struct.pack('<I', 0x0FFFFFFF)
    for k in range(fats):
        f.seek(reserved * bps + k * fat_sectors * bps + first * 4)
        f.write(chain)
    entry = b'BIG     BIN' + bytes([0x20]) + bytes(8) + struct.pack('<H', first >> 16) + struct.pack('<HH', 0, 0x5A21) + struct.pack('<HI', first & 0xFFFF, size)
    f.seek(data + (root - 2) * cluster)
    f.write(entry)
    f.seek(data + (first - 2) * cluster + size - 4)
    f.write(b'tail')
    # The FSInfo sector's count of free clusters: unknown.
    (fsinfo,) = struct.unpack_from('<H', boot, 48)
    f.seek(fsinfo * bps + 488)
    f.write(struct.pack('<I', 0xFFFFFFFF))
PY
    fsck.fat -n "$img" >"$work/fsck" 2>&1 || fail "fsck.fat -n finds the volume unsound: $(cat "$work/fsck")"
    mdir -i "$img" ::BIG.BIN | grep -q "2 200 000 004" || fail "mdir gives another size: $(mdir -i "$img" ::BIG.BIN)"
    sum=$(mtype -i "$img" ::BIG.BIN | sha256sum | cut -d' ' -f1)
    (cd "$work" && "$imgspill" --list --manifest "$work/sums" "$img" </dev/null >"$work/screen" 2>&1) ||
      fail "imgspill --list ended with $?: $(cat "$work/screen")"
    grep -qE "^[-0-9: ]+ ----A $size BIG.BIN\$" "$work/screen" || fail "the listing's line: $(grep BIG "$work/screen")"
    grep -qxF "$size bytes in 1 files and 0 subdirectories, 0 damaged files." "$work/screen" ||
      fail "the listing's total: $(tail -n 2 "$work/screen")"
    [ "$(cut -d' ' -f1 "$work/sums")" = "$sum" ] || fail "the file's SHA-256 is not mtype's: $(cat "$work/sums")"
    (cd "$work" && "$imgspill" --test "$img" </dev/null >"$work/screen" 2>&1) || fail "imgspill --test ended with $?"
    grep -qxF "Tested $size bytes in 1 files and 0 subdirectories, 0 damaged files." "$work/screen" ||
      fail "the test's total: $(tail -n 2 "$work/screen")"
    ;;
  damaged)
    sector=512
    sectors=$(((bits == 16 ? 64 : 300) * 1024 * 1024 / sector))
    mkfs.fat -C -F "$bits" "$img" $((sectors / 2)) >/dev/null
    for f in A B C; do head -c 5000 /dev/urandom >"$work/$f.BIN"; done
    mcopy -i "$img" "$work/A.BIN" "$work/B.BIN" "$work/C.BIN" ::/
    fat_entries
    a=$(first A.BIN) b=$(first B.BIN) c=$(first C.BIN)
    max=$(( bits == 16 ? 0xFFFF : 0x0FFFFFFF ))
    bad=$(( bits == 16 ? 0xFFF7 : 0x0FFFFFF7 ))
    # B's second cluster linked into C's chain, a lost cluster and an
    # unused bad one past the data in use. On FAT32 the top four bits of
    # an entry are kept as stored and passed over: A's link to its second
    # cluster has them set, and so has the lost cluster's end of chain,
    # shown as found.
    lost=$((c + 20)) unused_bad=$((c + 30)) lost_value=$max
    put $((b + 1)) "$c"
    if ((bits == 32)); then
      lost_value=$((0xFFFFFFFF))
      put "$a" $((0xF0000000 | (a + 1)))
    fi
    put "$lost" "$lost_value"
    put "$unused_bad" "$bad"
    # spill_test: imgspill --test, which finds damage (exit status 2).
    spill_test() {
      set +e
      (cd "$work" && "$imgspill" --test "$img" </dev/null >"$work/screen" 2>&1)
      local code=$?
      set -e
      ((code == 2)) || fail "imgspill --test ended with $code: $(cat "$work/screen")"
    }
    # has LINE...: each line is on imgspill's screen.
    has() {
      local line
      for line in "$@"; do
        grep -qxF -- "$line" "$work/screen" || fail "no line \"$line\": $(cat "$work/screen")"
      done
    }
    spill_test
    has "**** EOF and file size don't match in file B.BIN" \
        "**** Cross linked file?? Cluster 20000 already referenced in file C.BIN" \
        "     cluster $c belongs to B.BIN" \
        "**** The FAT entry at $lost has a value of $lost_value at end of run! Unallocated data?" \
        "**** The FAT entry at $unused_bad has a value of $bad at end of run! Unallocated data?"
    ! grep -q 'A.BIN' "$work/screen" || fail "A.BIN is damaged: $(cat "$work/screen")"
    # fsck.fat finds the same: the two files that share a cluster, and
    # lost clusters.
    set +e
    fsck.fat -n "$img" >"$work/fsck" 2>&1
    fsck_code=$?
    set -e
    ((fsck_code == 1)) || fail "fsck.fat -n ended with $fsck_code: $(cat "$work/fsck")"
    grep -q 'B.BIN' "$work/fsck" && grep -q 'C.BIN' "$work/fsck" ||
      fail "fsck.fat names no B.BIN and C.BIN: $(cat "$work/fsck")"
    # A chain into the FAT's bad mark, shown as found (fsck.fat cannot
    # follow it: imgspill alone).
    put "$a" "$bad"
    spill_test
    has "**** Skipped bad cluster number $bad in file A.BIN"
    ;;
  large)
    # More clusters than a FAT held whole (4M): a FAT32 volume of 2.2 GB
    # in 512-byte clusters, whose entries are read as needed. A file of
    # 40 MB (80,000 clusters, joined into pieces where they follow each
    # other), and one whose chain goes out to clusters far apart in the
    # FAT and back; then a lost chain near the FAT's end.
    bits=32 sector=512
    mkfs.fat -C -F 32 -s 1 "$img" $((2200 * 1024)) >/dev/null
    stage=$work/stage
    mkdir -p "$stage/DIR"
    head -c 41943040 /dev/urandom >"$stage/BIG.BIN"
    head -c 100000 /dev/urandom >"$stage/DIR/JUMP.BIN"
    for i in $(seq 1 50); do echo "file $i" >"$stage/DIR/N$i.TXT"; done
    mcopy -s -i "$img" "$stage"/* ::/
    fat_entries
    j=$(first DIR/JUMP.BIN)
    put $((j + 10)) 4300000
    put 4300000 300000
    put 300000 $((j + 13))
    put $((j + 11)) 0
    put $((j + 12)) 0
    extract "$work/ours"
    mkdir "$work/mcopy"
    mcopy -s -m -n -i "$img" '::*' "$work/mcopy"
    same_tree "$work/ours" "$work/mcopy"
    cmp -s "$stage/BIG.BIN" "$work/ours/BIG.BIN" || fail "BIG.BIN is not the file put there"
    bytes=$(find "$work/mcopy" -type f -printf '%s\n' | awk '{n += $1} END {print n}')
    grep -qxF "Done. Copied $bytes bytes in 52 files, and processed 1 subdirectories." "$work/screen" ||
      fail "the totals: $(tail -n 2 "$work/screen")"
    put 4390000 4390001
    put 4390001 $((0x0FFFFFFF))
    set +e
    (cd "$work" && "$imgspill" --test "$img" </dev/null >"$work/screen" 2>&1)
    code=$?
    set -e
    ((code == 2)) || fail "imgspill --test ended with $code: $(cat "$work/screen")"
    for line in "**** The FAT entry at 4390000 has a value of 4390001 at end of run! Unallocated data?" \
                "**** The FAT entry at 4390001 has a value of 268435455 at end of run! Unallocated data?" \
                "Tested $bytes bytes in 52 files and 1 subdirectories, 0 damaged files, 2 lost clusters."; do
      grep -qxF -- "$line" "$work/screen" || fail "no line \"$line\": $(cat "$work/screen")"
    done
    ;;
  *)
    echo "usage: $0 IMGSPILL volume BITS SECTOR | kernel BITS SECTOR | zip 16 512 | damaged BITS | large 32" >&2
    exit 2
    ;;
esac
echo "PASS ($case_name $bits $sector)"
