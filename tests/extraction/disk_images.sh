#!/usr/bin/env bash
# Images beside floppies: disk images with partition tables made by sfdisk
# (an MBR with extended partitions, a GPT) holding FAT12 volumes made by
# mkfs.fat --offset, each partition's tree checked against what mcopy
# reads of it; images kept compressed (gzip, xz, zstd, bzip2, a zip
# archive), whose tree and screen are those of the image they hold but for
# the line that names it, in memory and through a temporary file; images
# that hold no FAT volume, named in libmagic's words as file(1) gives
# them; and dskpour, a floppy program, which takes a compressed file as
# the bytes it is, as before.
#
#   disk_images.sh IMGSPILL partitions | compressed | large | not_fat
#   disk_images.sh IMGSPILL floppy_programs DSKPOUR
#
# Exit status: 0 passed, 1 failed, 77 skipped (the reason on standard output).
set -euo pipefail
imgspill=$(realpath "$1")
case_name=$2
export LC_ALL=C MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1 TZ=UTC
unset DOS_CODEPAGE

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
  done
}

work=$(mktemp -d "${TMPDIR:-/tmp}/disk_images.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
  echo "$*"
  failures=1
}

# spill NAME OUT ARGS...: imgspill into folder OUT (made), the screen in OUT.txt.
spill() {
  local out=$1 status=0
  shift
  mkdir -p "$out"
  "$imgspill" -C "$out" "$@" </dev/null >"$out.txt" 2>&1 || status=$?
  echo "$status"
}

# same_tree A B: the two folders hold the same files with the same bytes.
same_tree() {
  diff -r "$1" "$2" >/dev/null || fail "$1 and $2 differ: $(diff -r "$1" "$2" | head -5)"
}

# A floppy layout made by mformat, with files in a folder.
make_floppy() {
  mformat -C -i "$1" -f 1440 -v FLOPPY ::
  mkdir -p src/SUB
  head -c 5000 /dev/urandom >src/DATA.BIN
  printf 'hello\n' >src/SUB/HELLO.TXT
  mcopy -s -m -i "$1" src/* ::
}

case $case_name in
  partitions)
    need sfdisk mkfs.fat mcopy mke2fs
    # An MBR: FAT12 in primary 1, ext2 in primary 2, FAT12 in logical 5 and 6.
    truncate -s 16M mbr.img
    printf 'label: dos\n2048,4096,1\n6144,4096,83\n10240,,5\n10241,2047,1\n12289,,1\n' | sfdisk -q mbr.img
    # A GPT: FAT12 in 1, nothing in 2.
    truncate -s 8M gpt.img
    printf 'label: gpt\n2048,4096,EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n6144,,0FC63DAF-8483-4772-8E79-3D69D8477DE4\n' |
      sfdisk -q gpt.img
    mkdir -p src
    for spec in mbr:1:2048:2048 mbr:5:10241:1023 mbr:6:12289:10239 gpt:1:2048:2048; do
      IFS=: read -r table number start kib <<<"$spec"
      mkfs.fat -F 12 -n "P$number" --offset="$start" "$table.img" "$kib" >/dev/null 2>&1
      mkdir -p "src/$table$number/SUB"
      printf 'partition %s of %s\n' "$number" "$table" >"src/$table$number/PART.TXT"
      head -c $((3000 + number * 100)) /dev/urandom >"src/$table$number/SUB/DATA.BIN"
      mcopy -s -m -i "$table.img@@$((start * 512))" "src/$table$number"/* ::
    done
    mke2fs -q -F -E offset=$((6144 * 512)) mbr.img 2048

    # Several FAT partitions: --list lists them, anything else is refused.
    status=0
    "$imgspill" --list mbr.img >list.txt 2>&1 || status=$?
    [ "$status" = 0 ] || fail "--list of the MBR image ended with $status"
    cat >expected.txt <<'EOF'

**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****
Partitions of disk image file "mbr.img" (MBR):
Partition 1: 4096 sectors from sector 2048, type 01h, a FAT volume
Partition 2: 4096 sectors from sector 6144, type 83h
Partition 5: 2047 sectors from sector 10241, type 01h, a FAT volume
Partition 6: 20479 sectors from sector 12289, type 01h, a FAT volume
Give --partition N to read one of them.

EOF
    cmp -s list.txt expected.txt || fail "the list of partitions: $(diff expected.txt list.txt)"
    status=$(spill none mbr.img)
    [ "$status" = 1 ] || fail "the MBR image without --partition ended with $status"
    grep -qx '\*\*\*\* "mbr.img" holds 3 FAT volumes, in partitions 1, 5 and 6: give --partition N to choose one' none.txt ||
      fail "no refusal of several FAT volumes: $(cat none.txt)"
    [ -z "$(ls none)" ] || fail "the refused run made files"

    # Each FAT partition chosen, and the GPT's only one taken without it.
    for spec in mbr:1 mbr:5 mbr:6 gpt:1; do
      IFS=: read -r table number <<<"$spec"
      args=(--partition "$number")
      [ "$table" = gpt ] && args=()
      status=$(spill "out$table$number" "${args[@]}" "$table.img")
      [ "$status" = 0 ] || fail "$table partition $number ended with $status: $(cat "out$table$number.txt")"
      grep -qx "Extracting files from partition $number of disk image file \"$table.img\" ..." "out$table$number.txt" ||
        fail "no line naming partition $number of $table.img: $(cat "out$table$number.txt")"
      start=$(sfdisk -d "$table.img" | sed -n "s/^$table.img$number : start= *\([0-9]*\),.*/\1/p")
      mkdir -p "m$table$number"
      mcopy -s -m -n -i "$table.img@@$((start * 512))" "::*" "m$table$number"
      same_tree "out$table$number" "m$table$number"
      same_tree "out$table$number" "src/$table$number"
    done

    # A partition that holds no FAT volume, one that is no partition, and
    # --partition for an image without a table.
    status=$(spill ext2 --partition 2 mbr.img)
    [ "$status" = 1 ] || fail "the ext2 partition ended with $status"
    what=$(dd if=mbr.img bs=512 skip=6144 count=2048 2>/dev/null | file -b -)
    grep -qxF "**** \"mbr.img\" holds $what, not a FAT volume" ext2.txt || fail "the ext2 partition: $(cat ext2.txt)"
    status=$(spill extended --partition 3 mbr.img)
    [ "$status" = 1 ] || fail "the extended partition ended with $status"
    grep -qxF '**** The partition table of "mbr.img" has no partition 3' extended.txt || fail "$(cat extended.txt)"
    make_floppy floppy.img
    status=$(spill floppy --partition 1 floppy.img)
    [ "$status" = 1 ] || fail "--partition of a floppy ended with $status"
    grep -qxF '**** "floppy.img" holds no partition table: --partition cannot be given' floppy.txt || fail "$(cat floppy.txt)"
    # A floppy's boot sector ends in 55h AAh too: never a table.
    status=$(spill whole floppy.img)
    [ "$status" = 0 ] || fail "the floppy ended with $status"
    grep -qxF 'Extracting files from floppy image file "floppy.img" ...' whole.txt || fail "$(cat whole.txt)"
    same_tree whole src
    ;;

  compressed)
    need gzip xz zstd bzip2 zip dsktrans
    make_floppy raw.img
    status=$(spill raw raw.img)
    [ "$status" = 0 ] || fail "the raw image ended with $status"
    dsktrans -itype raw -otype imd raw.img disk.imd >/dev/null 2>&1
    gzip -c raw.img >disk.img.gz
    xz -c raw.img >disk.img.xz
    zstd -q -c raw.img >disk.img.zst
    bzip2 -c raw.img >disk.img.bz2
    zip -q disk.zip raw.img
    gzip -c disk.imd >disk.imd.gz
    for spec in "disk.img.gz:gzip-compressed floppy image file" "disk.img.xz:xz-compressed floppy image file" \
                "disk.img.zst:zstd-compressed floppy image file" "disk.img.bz2:bzip2-compressed floppy image file" \
                "disk.zip:floppy image file in a zip archive" "disk.imd.gz:gzip-compressed ImageDisk image"; do
      file=${spec%%:*} kind=${spec#*:}
      status=$(spill "out.$file" "$file")
      [ "$status" = 0 ] || fail "$file ended with $status: $(cat "out.$file.txt")"
      # The screen is the raw image's but for the line that names it.
      sed "s|^Extracting files from $kind \"$file\" ...\$|Extracting files from floppy image file \"raw.img\" ...|" \
        "out.$file.txt" | sed "s|out\.$file|raw|g" >screen.txt
      cmp -s screen.txt raw.txt || fail "$file: $(diff raw.txt screen.txt)"
      same_tree "out.$file" raw
    done

    # What cannot be read: a zip archive of two files, a stream cut short.
    zip -q two.zip raw.img disk.imd
    status=$(spill two two.zip)
    [ "$status" = 1 ] || fail "two.zip ended with $status"
    grep -qxF '**** Cannot read zip archive "two.zip": it holds more than one file' two.txt || fail "$(cat two.txt)"
    head -c 2000 disk.img.xz >cut.img.xz
    status=$(spill cut cut.img.xz)
    [ "$status" = 1 ] || fail "cut.img.xz ended with $status"
    grep -q '^\*\*\*\* Cannot read xz-compressed file "cut.img.xz": it cannot be decompressed' cut.txt || fail "$(cat cut.txt)"
    [ -z "$(ls -A two)$(ls -A cut)" ] || fail "a refused run made files"
    ;;

  large)
    # More than 64 MB decompressed: read through a temporary file in
    # $TMPDIR, which nothing of is left in, however the run ends.
    need sfdisk mkfs.fat mcopy gzip
    truncate -s 100M big.img
    printf 'label: dos\n2048,4096,1\n' | sfdisk -q big.img
    mkfs.fat -F 12 -n BIG --offset=2048 big.img 2048 >/dev/null 2>&1
    mkdir -p src && head -c 20000 /dev/urandom >src/DATA.BIN
    mcopy -i big.img@@$((2048 * 512)) src/DATA.BIN ::
    gzip -1 -c big.img >big.img.gz
    mkdir tmp
    status=0
    TMPDIR=$work/tmp "$imgspill" -C out big.img.gz >big.txt 2>&1 </dev/null || status=$?
    [ "$status" = 0 ] || fail "big.img.gz ended with $status: $(cat big.txt)"
    grep -qxF 'Extracting files from gzip-compressed partition 1 of disk image file "big.img.gz" ...' big.txt || fail "$(cat big.txt)"
    same_tree out src
    [ -z "$(ls -A tmp)" ] || fail "the temporary file stayed: $(ls -A tmp)"
    # Stopped at the question of a file that stands in the way.
    status=0
    printf 'n' | TMPDIR=$work/tmp "$imgspill" -C out big.img.gz >stopped.txt 2>&1 || status=$?
    [ "$status" = 1 ] || fail "the run answered N ended with $status"
    [ -z "$(ls -A tmp)" ] || fail "the temporary file stayed after N: $(ls -A tmp)"
    # The user's compressed file is still the image, never replaced by a
    # file extracted under its name, though what is read is the temporary
    # file.
    mcopy -i big.img@@$((2048 * 512)) src/DATA.BIN ::SELF.GZ
    mkdir self && gzip -1 -c big.img >self/SELF.GZ && cp self/SELF.GZ self.gz
    status=0
    printf 'y' | TMPDIR=$work/tmp "$imgspill" -C self self/SELF.GZ >self.txt 2>&1 || status=$?
    [ "$status" = 1 ] || fail "the image under its own name ended with $status: $(cat self.txt)"
    grep -qxF '**** DOS error 5 opening file SELF.GZ for rewrite' self.txt || fail "$(cat self.txt)"
    cmp -s self/SELF.GZ self.gz || fail "the compressed image was replaced"
    ;;

  not_fat)
    need file mke2fs sfdisk
    mkdir iso && printf 'x\n' >iso/A.TXT
    images=()
    if command -v genisoimage >/dev/null; then genisoimage -quiet -o genisoimage.iso iso; images+=(genisoimage.iso); fi
    if command -v xorriso >/dev/null; then xorriso -as mkisofs -quiet -o xorriso.iso iso 2>/dev/null; images+=(xorriso.iso); fi
    truncate -s 4M ext2.img && mke2fs -q -F ext2.img
    # Bytes of a fixed seed: random ones begin with a jump (EBh, E9h) or
    # read as a floppy's layout now and then, which made the case flaky.
    perl -e 'srand(1); print map { chr int rand 256 } 1..1474560' >random.img
    truncate -s 4M empty-mbr.img && echo 'label: dos' | sfdisk -q empty-mbr.img
    truncate -s 4M empty-gpt.img && echo 'label: gpt' | sfdisk -q empty-gpt.img
    images+=(ext2.img random.img empty-mbr.img empty-gpt.img)
    for image in "${images[@]}"; do
      status=$(spill "out.$image" "$image")
      [ "$status" = 1 ] || fail "$image ended with $status"
      what=$(head -c 1048576 "$image" | file -b -)
      [ "$(tail -n 1 "out.$image.txt")" = "**** \"$image\" holds $what, not a FAT volume" ] ||
        fail "$image: $(cat "out.$image.txt")"
      [ -z "$(ls "out.$image")" ] || fail "$image made files"
    done
    ;;

  floppy_programs)
    need gzip mformat
    dskpour=$(realpath "$3")
    make_floppy raw.img
    gzip -c raw.img >disk.img.gz
    cp raw.img drive.img
    status=0
    FLOPPY_DRIVE_A=drive.img "$dskpour" A disk.img.gz </dev/null >pour.txt 2>&1 || status=$?
    [ "$status" = 1 ] || fail "dskpour of disk.img.gz ended with $status"
    grep -qx "\*\*\*\* File \"disk.img.gz\" has incorrect size of *$(stat -c %s disk.img.gz), use DSKSNAP to create" pour.txt ||
      fail "dskpour of disk.img.gz: $(cat pour.txt)"
    cmp -s drive.img raw.img || fail "dskpour wrote the floppy"
    ;;

  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac
exit "$failures"
