#!/usr/bin/env bash
# imgspill --picture on a 1.44 MB floppy made by mkfs.fat and mtools, with a
# rescue map that marks sectors of a known file unreadable and not tried:
# the SVG is well-formed (xmllint), the same in every mode, and drawn by
# rsvg-convert and headless Chromium, in whose pixels the middles of the
# known sectors (file read, unreadable, not tried, free, boot sector, FAT
# copy 2, from the discs' geometry) have the colours of the legend's
# swatches; hostile names (a short name holding "<", "&" and a control
# byte, a label holding markup, an image name that is not UTF-8) appear as
# text and the document parses; an image of no floppy type is a grid; the
# picture never replaces the image or the map.
#
#   picture.sh IMGSPILL PIXELS
#
# Exit status: 0 passed, 1 failed, 77 skipped (the reason on standard output).
set -euo pipefail
imgspill=$1
pixels=$2
for tool in xmllint rsvg-convert chromium mkfs.fat mcopy mshowfat python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }

# The floppy: a folder with a file of 30000 bytes, and a file whose short
# name becomes hostile bytes; its label and serial.
image=$'fl\xff.img'
mkfs.fat -C -n LABEL -i 1234abcd "$image" 1440 >/dev/null
head -c 30000 /dev/zero | tr '\0' 'a' > a.bin
echo hello > x.txt
mmd -i "$image" ::DIR
mcopy -i "$image" a.bin ::DIR/A.BIN
mcopy -i "$image" x.txt ::X.TXT
python3 - "$image" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
root = 19 * 512  # 1.44 MB: boot sector, two FATs of 9 sectors
for k in range(root, root + 14 * 512, 32):
    if data[k:k + 11] == b"X       TXT":
        data[k:k + 11] = b"<S&\x01>   TXT"
    if data[k:k + 11] == b"LABEL      ":
        data[k:k + 11] = b"A<B&C>     "
data[43:54] = b"A<B&C>     "
open(path, "wb").write(data)
PY
# A.BIN: its clusters from mtools, sector 33 + cluster - 2.
clusters=$(mshowfat -i "$image" ::DIR/A.BIN | sed -n 's/.*<\([0-9]*\)-\([0-9]*\)>.*/\1 \2/p')
read -r first last <<<"$clusters"
[ -n "$first" ] || fail "mshowfat gave no run of clusters for A.BIN"
s0=$((33 + first - 2))
bad=$((s0 + 3)) untried=$((s0 + 5)) good=$((s0 + 1))
printf '# map\n0x0 +\n0x0 0x%x +\n0x%x 0x200 -\n0x%x 0x200 +\n0x%x 0x200 ?\n0x%x 0x%x +\n' \
  $((bad * 512)) $((bad * 512)) $(((bad + 1) * 512)) $((untried * 512)) $(((untried + 1) * 512)) \
  $((1474560 - (untried + 1) * 512)) > fl.map
chs() { echo "$(($1 / 36)):$(($1 / 18 % 2)):$(($1 % 18 + 1))"; }

out=$("$imgspill" --test --bad-sectors fl.map --picture test.svg "$image" </dev/null) || [ $? -eq 2 ] ||
  fail "imgspill --test ended with $?: $out"
xmllint --noout test.svg || fail "the picture is not well-formed XML"
"$imgspill" --list --bad-sectors fl.map --picture list.svg "$image" </dev/null >/dev/null || [ $? -eq 2 ] ||
  fail "imgspill --list failed"
mkdir out
"$imgspill" -C out --bad-sectors fl.map --picture extract.svg "$image" </dev/null >/dev/null ||
  fail "imgspill extracting failed"
cmp -s test.svg list.svg && cmp -s test.svg extract.svg || fail "the picture differs between the modes"

# Nothing a viewer runs or fetches.
[ "$(xmllint --xpath 'count(//*[local-name()="script" or local-name()="image" or local-name()="foreignObject"])' test.svg)" = 0 ] ||
  fail "the picture holds a script, an image or a foreign object"
grep -q 'href' test.svg && fail "the picture refers to something outside it"
# Hostile names as text.
grep -q $'&lt;S&amp;\uFFFD&gt;.TXT' test.svg || fail "the hostile short name is not escaped text"
grep -q 'Label "A&lt;B&amp;C&gt;", serial 1234-ABCD' test.svg || fail "the label and serial are not shown as text"
[ "$(xmllint --xpath 'string(/*[local-name()="svg"]/*[local-name()="title"])' test.svg)" = $'fl\uFFFD.img' ] ||
  fail "the image name's byte that is no UTF-8 is not U+FFFD"
grep -q "DIR/A.BIN: sectors $bad, $untried" test.svg || fail "the damaged file is not listed with its sectors"
grep -q "<title>Sector $bad ($(chs $bad | sed 's/\(.*\):\(.*\):\(.*\)/C\1 H\2 S\3/')): file cluster, unreadable, DIR/A.BIN</title>" test.svg ||
  fail "the unreadable sector's tooltip"

# Both renderers: each place has the colour of its legend entry.
size=$(sed -n 's/^<svg [^>]*width="\([0-9]*\)" height="\([0-9]*\)".*/\1,\2/p' test.svg)
rsvg-convert -o rsvg.png test.svg || fail "rsvg-convert cannot draw the picture"
timeout 120 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size="$size" \
  --screenshot="$work/chromium.png" "file://$work/test.svg" >/dev/null 2>&1 ||
  fail "Chromium cannot draw the picture"
for png in rsvg.png chromium.png; do
  mapfile -t got < <(python3 "$pixels" test.svg "$png" 80 18 \
    "$(chs $good)" "$(chs $bad)" "$(chs $untried)" 79:1:18 0:0:1 "$(chs 11)" \
    "legend:file cluster" "legend:mark: unreadable" "legend:mark: not tried yet" legend:free \
    "legend:boot sector" "legend:FAT copy 2")
  [ ${#got[@]} -eq 12 ] || fail "$png: the pixels could not be read"
  [ "${got[0]}" = "${got[6]}" ] || fail "$png: a read sector of A.BIN is ${got[0]}, the legend's file cluster ${got[6]}"
  [ "${got[1]}" = "#e0001b" ] || fail "$png: the unreadable sector is ${got[1]}"
  [ "${got[2]}" = "#202020" ] || fail "$png: the sector not tried is ${got[2]}"
  [ "${got[3]}" = "${got[9]}" ] || fail "$png: the last sector, free, is ${got[3]}, the legend's free ${got[9]}"
  [ "${got[4]}" = "${got[10]}" ] || fail "$png: the boot sector is ${got[4]}, the legend's ${got[10]}"
  [ "${got[5]}" = "${got[11]}" ] || fail "$png: sector 11 is ${got[5]}, the legend's FAT copy 2 ${got[11]}"
  [ "${got[6]}" != "${got[9]}" ] || fail "$png: file and free have one colour"
done

# An image of no floppy type: a grid of clusters.
mkfs.fat -F 12 -C big.img 4000 >/dev/null
mcopy -i big.img a.bin ::A.BIN
"$imgspill" --test --picture big.svg big.img </dev/null >/dev/null || fail "imgspill --test of a 4 MB volume"
xmllint --noout big.svg || fail "the grid is not well-formed XML"
grep -q 'Not a floppy type: 8000 sectors, a block a cluster' big.svg || fail "the grid's line"
grep -q '<rect class="fi" [^>]*><title>Cluster [0-9]*, sectors [0-9]*-[0-9]*: file cluster, read, A.BIN</title>' big.svg ||
  fail "the grid's file cluster"
rsvg-convert -o big.png big.svg || fail "rsvg-convert cannot draw the grid"
# Sectors of 4096 bytes: a cluster's block holds all eight of the picture's
# 512-byte sectors it spans.
mkfs.fat -F 12 -S 4096 -s 1 -C wide.img 8000 >/dev/null
mcopy -i wide.img a.bin ::A.BIN
"$imgspill" --list --picture wide.svg wide.img </dev/null >/dev/null || fail "imgspill --list of a volume of 4096-byte sectors"
grep -q '<title>Cluster 2, sectors 56-63: file cluster, read, A.BIN</title>' wide.svg ||
  fail "the cluster of a volume of 4096-byte sectors: $(grep -o '<title>[^<]*A.BIN</title>' wide.svg)"
# A volume of more clusters than the grid draws blocks: each block a run of
# sectors, a file's block shown as the file's whatever else it holds.
mkfs.fat -F 16 -C larger.img 300000 >/dev/null
mcopy -i larger.img a.bin ::A.BIN
"$imgspill" --list --picture larger.svg larger.img </dev/null >/dev/null || fail "imgspill --list of a 300 MB volume"
xmllint --noout larger.svg || fail "the larger grid is not well-formed XML"
grep -q 'Not a floppy type: 600000 sectors, a block for 147 sectors' larger.svg || fail "the larger grid's line"
blocks=$(grep -c '^<rect class="[a-z0-9]*" x=' larger.svg || true)
[ "$blocks" -le 4096 ] || fail "the larger grid draws $blocks blocks"
grep -q '<title>sectors [0-9]*-[0-9]*: file cluster, read, A.BIN</title>' larger.svg || fail "the larger grid's file"
[ "$(stat -c %s larger.svg)" -lt 1048576 ] || fail "the larger grid takes $(stat -c %s larger.svg) bytes"
# FAT32's serial and label lie after its longer parameter block.
mkfs.fat -F 32 -i 1234ABCD -n WIDE -C fat32.img 40000 >/dev/null
"$imgspill" --test --picture fat32.svg fat32.img </dev/null >/dev/null || fail "imgspill --test of a FAT32 volume"
grep -q 'Label &quot;WIDE&quot;, serial 1234-ABCD\|Label "WIDE", serial 1234-ABCD' fat32.svg ||
  fail "FAT32's label and serial: $(grep -o 'Label [^<]*' fat32.svg)"

# Never over the image or the map; a file given as the picture is kept
# whole when the run stops before the end.
for name in "$image" fl.map; do
  set +e
  said=$("$imgspill" --test --bad-sectors fl.map --picture "$name" "$image" </dev/null)
  code=$?
  set -e
  [ $code -eq 1 ] || fail "--picture $name ended with $code"
  LC_ALL=C grep -q -- '--picture ".*" is the \(floppy image file\|map file\)' <<<"$said" || fail "--picture $name: $said"
done
# Never a file the manifest or a report is written to as well.
for other in --manifest --json; do
  set +e
  said=$("$imgspill" --list "$other" shared.out --picture shared.out "$image" </dev/null)
  code=$?
  set -e
  [ $code -eq 1 ] || fail "--picture shared with $other ended with $code"
  grep -qxF -- "**** $other \"shared.out\" is named by --picture too" <<<"$said" || fail "--picture shared with $other: $said"
  [ ! -e shared.out ] || fail "--picture shared with $other made the file"
done
# The option without its file, or with the image taken for it.
said=$("$imgspill" --test --picture </dev/null) && fail "--picture without a file ran"
grep -qx -- '\*\*\*\* --picture needs the name of a file: IMGSPILL --picture FILE.svg IMAGE' <<<"$said" || fail "$said"
said=$("$imgspill" --test --picture fl.map </dev/null) && fail "--picture taking the image ran"
grep -qx -- '\*\*\*\* --picture needs a file name before the image' <<<"$said" || fail "$said"
echo "passed"
