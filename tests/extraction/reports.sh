#!/usr/bin/env bash
# imgspill's reports (--dfxml, --bodyfile, --json) against The Sleuth Kit's
# on the same image, with reports_compare.py as the judge:
#
#   reports.sh IMGSPILL made       an image made by mkfs.fat and mtools: long
#                                  names, names XML escapes, subfolders,
#                                  a read-only file, deleted files
#   reports.sh IMGSPILL damaged    that image with a cross-linked FAT and a
#                                  map of unreadable sectors
#   reports.sh IMGSPILL e01        that image as an EnCase image (ewfacquire)
#   reports.sh IMGSPILL corpus IMAGE   an image written by another system
#   reports.sh IMGSPILL names      a long name holding a control character
#   reports.sh IMGSPILL standard_output   a report named "-"
#   reports.sh IMGSPILL refusals   report names refused, a stopped run
#   reports.sh IMGSPILL partition  that image's volume in a disk's partition
#   reports.sh IMGSPILL large      a FAT16 volume of 8 MB, larger than the
#                                  image kept in memory
#   reports.sh IMGSPILL many       a run of three images, one refused, in every
#                                  mode, and one that stops in its walk
#
# For each image: the DFXML validates against the DFXML schema (xmllint
# --schema); its allocated files and folders are fiwalk -X's, with the same
# names, sizes, times, byte runs, MD5 and SHA-1; the body file is fls -r -m
# /'s for the entries both list (with --deleted, the deleted ones too);
# mactime -b reads it; the JSON Lines hold the DFXML's facts; and the
# listing, the test and the extraction write the same reports.
#
# Exit status: 0 passed, 1 failed, 77 skipped (the reason on standard output).
set -euo pipefail

imgspill=$(realpath "$1")
case_name=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
compare=$here/reports_compare.py
schema=$(realpath "$here/../../../shared/dfxml/dfxml.xsd" 2>/dev/null || true)

export LC_ALL=C.UTF-8 MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1 TZ=America/New_York
unset DOS_CODEPAGE

for tool in xmllint fiwalk fls mactime python3 mformat; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 77; }
done
[ -n "$schema" ] && [ -f "$schema" ] || { echo "SKIPPED: the DFXML schema ../shared/dfxml/dfxml.xsd is missing"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/reports.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# made IMAGE: a 1.44 MB image with long names, names holding & and ',
# a subfolder two deep, a read-only file, and two deleted files.
made() {
  local image=$1
  mkfs.fat -C -n REPORTS -f 2 "$image" 1440 >/dev/null
  mmd -i "$image" ::Docs ::Docs/Deeper
  head -c 3000 /dev/urandom >a.bin
  head -c 70000 /dev/urandom >b.bin
  echo small >c.txt
  mcopy -i "$image" a.bin '::A long name & more.bin'
  mcopy -i "$image" b.bin "::Docs/It's here.bin"
  mcopy -i "$image" c.txt ::Docs/Deeper/C.TXT
  mcopy -i "$image" c.txt ::GONE.TXT
  mcopy -i "$image" a.bin ::Docs/GONETOO.BIN
  mcopy -i "$image" c.txt ::READONLY.TXT
  mattrib -i "$image" +r ::READONLY.TXT
  mdel -i "$image" ::GONE.TXT ::Docs/GONETOO.BIN
}

# reports NAME IMAGE [OPTION...]: the three reports of imgspill --list
# IMAGE in NAME.dfxml, NAME.body and NAME.jsonl; the exit code in rc.
rc=0
reports() {
  local name=$1 image=$2
  shift 2
  rc=0
  "$imgspill" --list "$@" --dfxml "$name.dfxml" --bodyfile "$name.body" --json "$name.jsonl" "$image" \
    </dev/null >"$name.out" 2>"$name.err" || rc=$?
}

# check IMAGE EXIT [OPTION...]: the reports of IMAGE (exit code EXIT)
# against the schema, fiwalk, fls and mactime, and the same from --test
# and from an extraction.
check() {
  local image=$1 exit=$2
  shift 2
  reports ours "$image" "$@"
  [ "$rc" -eq "$exit" ] || fail "$image: exit code $rc, not $exit: $(cat ours.out ours.err)"
  xmllint --noout --schema "$schema" ours.dfxml 2>xmllint.err || fail "$image: the DFXML does not validate: $(cat xmllint.err)"
  rm -f fiwalk.xml
  fiwalk -X fiwalk.xml "$image" 2>/dev/null || fail "$image: fiwalk fails"
  python3 "$compare" dfxml ours.dfxml fiwalk.xml >dfxml.diff || fail "$image: DFXML against fiwalk: $(cat dfxml.diff)"
  fls -r -m / "$image" >fls.body || fail "$image: fls fails"
  # Without --deleted, the deleted entries fls lists are not ours.
  if [[ " $* " != *" --deleted "* ]]; then grep -v ' (deleted)|' fls.body >fls.live || true; mv fls.live fls.body; fi
  python3 "$compare" bodyfile ours.body fls.body >body.diff || fail "$image: body file against fls: $(cat body.diff)"
  python3 "$compare" json ours.jsonl ours.dfxml >json.diff || fail "$image: JSON against the DFXML: $(cat json.diff)"
  mactime -b ours.body -d >timeline.csv 2>mactime.err || fail "$image: mactime -b fails: $(cat mactime.err)"
  [ "$(wc -l <timeline.csv)" -gt 1 ] || fail "$image: mactime -b gives no timeline"
  # Every mode writes the same reports.
  rc=0
  "$imgspill" --test "$@" --dfxml test.dfxml --bodyfile test.body --json test.jsonl "$image" </dev/null >test.out 2>&1 || rc=$?
  rm -rf out
  "$imgspill" -C out "$@" --dfxml extract.dfxml --bodyfile extract.body --json extract.jsonl "$image" \
     </dev/null >extract.out 2>&1 || true
  for kind in dfxml body jsonl; do
    cmp -s "ours.$kind" "test.$kind" || fail "$image: --test writes another $kind report"
    if [ "$exit" -eq 0 ]; then cmp -s "ours.$kind" "extract.$kind" || fail "$image: the extraction writes another $kind report"; fi
  done
}

# The image's own digests in the DFXML's volume and the JSON's volume line,
# the first: those of md5sum, sha1sum and sha256sum.
image_digests() {
  local h sum
  head -1 ours.jsonl | grep -q '^{"type":"volume"' || fail "$1: the JSON's first line is not the volume's: $(head -1 ours.jsonl)"
  for h in md5 sha1 sha256; do
    sum=$(${h}sum <"$1" | cut -d' ' -f1)
    grep -q "<imgspill:hashdigest type='$h'>$sum</imgspill:hashdigest>" ours.dfxml || fail "$1: the DFXML's $h of the image"
    head -1 ours.jsonl | grep -q "\"$h\":\"$sum\"" || fail "$1: the JSON's $h of the image: $(head -1 ours.jsonl)"
  done
}

case $case_name in
  partition)
    # The volume's offset and each run's img_offset count from the disk's
    # start, fs_offset from the volume's, as fiwalk gives them.
    command -v sfdisk >/dev/null || { echo "SKIPPED: sfdisk is missing"; exit 77; }
    made floppy.img
    truncate -s 4M disk.img
    printf 'label: dos\n2048,2880,1\n' | sfdisk -q disk.img
    dd if=floppy.img of=disk.img bs=512 seek=2048 conv=notrunc status=none
    reports ours disk.img
    [ "$rc" -eq 0 ] || fail "disk.img: exit code $rc: $(cat ours.out ours.err)"
    xmllint --noout --schema "$schema" ours.dfxml 2>xmllint.err || fail "disk.img: the DFXML does not validate: $(cat xmllint.err)"
    grep -q "<volume offset='1048576'>" ours.dfxml || fail "the volume's offset: $(grep '<volume' ours.dfxml)"
    fiwalk -X fiwalk.xml disk.img 2>/dev/null || fail "disk.img: fiwalk fails"
    python3 "$compare" dfxml ours.dfxml fiwalk.xml >dfxml.diff || fail "disk.img: DFXML against fiwalk: $(cat dfxml.diff)"
    grep -q '"img_offset":10[0-9]\{5\}' ours.jsonl || fail "the JSON's img_offset does not count from the disk's start"
    ;;
  made)
    made floppy.img
    check floppy.img 0
    check floppy.img 0 --deleted
    grep -q '"path":"A long name & more.bin"' ours.jsonl || fail "the JSON does not hold the name with &"
    grep -q '<filename>A long name &amp; more.bin</filename>' ours.dfxml || fail "the DFXML does not escape &"
    grep -q "<filename>Docs/It&apos;s here.bin</filename>" ours.dfxml || fail "the DFXML does not escape '"
    grep -q '"recovery":"recoverable"' ours.jsonl || fail "no deleted entry recovered in the JSON"
    grep -q '^[0-9a-f]\{32\}|/READONLY.TXT|0|r/rr-xr-xr-x|' ours.body || fail "the read-only file's mode in the body file"
    ;;
  damaged)
    made floppy.img
    # READONLY.TXT's chain led on into the folder Docs's cluster: a cross-link.
    python3 - floppy.img <<'PY'
import sys
img = bytearray(open(sys.argv[1], "rb").read())
def first_cluster(name):  # of an entry of the root directory (sectors 19 to 32)
    for o in range(512 * 19, 512 * 33, 32):
        if img[o:o + 11] == name:
            return img[o + 26] | img[o + 27] << 8
def set_entry(n, v):  # FAT12 entry n, in both copies (sectors 1 and 10)
    for start in (512, 512 * 10):
        o = start + n * 3 // 2
        if n & 1:
            img[o] = (img[o] & 0x0F) | ((v << 4) & 0xF0)
            img[o + 1] = v >> 4
        else:
            img[o] = v & 0xFF
            img[o + 1] = (img[o + 1] & 0xF0) | (v >> 8)
set_entry(first_cluster(b"READONLYTXT"), 2)  # on into cluster 2, the folder Docs's
open(sys.argv[1], "wb").write(img)
PY
    # Sectors 40 and 41 unreadable.
    printf '# Mapfile\n0x00000000  +  1\n0x00000000  0x00005000  +\n0x00005000  0x00000400  -\n0x00005400  0x00162C00  +\n' >floppy.map
    reports ours floppy.img --bad-sectors floppy.map
    [ "$rc" -eq 2 ] || fail "damaged: exit code $rc, not 2: $(cat ours.out ours.err)"
    xmllint --noout --schema "$schema" ours.dfxml 2>xmllint.err || fail "damaged: the DFXML does not validate: $(cat xmllint.err)"
    grep -q "<imgspill:damage kind='cross_linked' cluster='2' owner='Docs'/>" ours.dfxml ||
      fail "damaged: no cross-link with its owner in the DFXML: $(grep -A3 READONLY ours.dfxml)"
    grep -q '"damage":\[{"kind":"cross_linked","cluster":2,"owner":"Docs","loop":false}\]' ours.jsonl ||
      fail "damaged: no cross-link in the JSON"
    # Sector 40 is the last of the first file's, 41 the first of the next.
    for s in 40 41; do
      grep -q "<imgspill:unreadable count='1'>$s</imgspill:unreadable>" ours.dfxml ||
        fail "damaged: unreadable sector $s in the DFXML: $(grep unreadable ours.dfxml)"
      grep -q "\"unreadable_sectors\":\[$s\]" ours.jsonl || fail "damaged: unreadable sector $s in the JSON"
    done
    tail -1 ours.jsonl | grep -q '"damaged":3' || fail "damaged: the summary: $(tail -1 ours.jsonl)"
    # fiwalk follows the cross-linked chain on; the other files agree.
    fiwalk -X fiwalk.xml floppy.img 2>/dev/null
    python3 "$compare" dfxml ours.dfxml fiwalk.xml >dfxml.diff || true
    if grep -v '^READONLY.TXT:' dfxml.diff | grep -q .; then fail "damaged: DFXML against fiwalk: $(cat dfxml.diff)"; fi
    ;;
  e01)
    command -v ewfacquire >/dev/null || { echo "SKIPPED: ewfacquire is missing"; exit 77; }
    made raw.img
    ewfacquire -u -q -c none -S 1MiB -t disk raw.img >/dev/null
    check disk.E01 0
    grep -q "<imgspill:hashdigest type='md5'>$(md5sum <raw.img | cut -c1-32)</imgspill:hashdigest>" ours.dfxml ||
      fail "e01: the image's MD5 is not the raw image's"
    ;;
  corpus)
    cp "$1" image.img
    chmod u+w image.img
    exit_code=0
    "$imgspill" --test image.img </dev/null >/dev/null 2>&1 || exit_code=$?
    check image.img "$exit_code"
    check image.img "$exit_code" --deleted
    image_digests image.img
    ;;
  large)
    # A volume larger than the image kept in memory: its digests read as
    # it is, not taken beside the walk.
    mkfs.fat -C -F 16 -s 1 large.img 8192 >/dev/null
    head -c 3000000 /dev/urandom >big.bin
    mcopy -i large.img big.bin ::BIG.BIN
    check large.img 0
    image_digests large.img
    ;;
  names)
    # The bell character (U+0007) in place of the X of a long name: no XML
    # can hold it.
    mkfs.fat -C -f 2 floppy.img 1440 >/dev/null
    echo x >x.txt
    mcopy -i floppy.img x.txt '::Bell X here.txt'
    python3 - floppy.img <<'PY'
import sys
img = bytearray(open(sys.argv[1], "rb").read())
at = img.find("X".encode("utf-16-le"), 512 * 19)
img[at:at + 2] = b"\x07\x00"
open(sys.argv[1], "wb").write(img)
PY
    reports ours floppy.img
    [ "$rc" -eq 0 ] || fail "names: exit code $rc"
    xmllint --noout --schema "$schema" ours.dfxml 2>xmllint.err || fail "names: the DFXML does not validate: $(cat xmllint.err)"
    grep -q "<filename>Bell $(printf '\xef\xbf\xbd') here.txt</filename>" ours.dfxml || fail "names: the DFXML's filename"
    grep -q "<imgspill:name_bytes>42656c6c200720686572652e747874</imgspill:name_bytes>" ours.dfxml ||
      fail "names: the name's bytes in the DFXML"
    python3 -c 'import json, sys; o = json.loads(open(sys.argv[1]).readlines()[1]); sys.exit(o["path"] != "Bell \x07 here.txt")' \
      ours.jsonl || fail "names: the JSON's path: $(sed -n 2p ours.jsonl)"
    fls -r -m / floppy.img >fls.body
    python3 "$compare" bodyfile ours.body fls.body >body.diff || fail "names: body file against fls: $(cat body.diff)"
    ;;
  standard_output)
    # "-": the report alone on standard output, the program's lines on
    # standard error; the same report as in a file.
    made floppy.img
    reports ours floppy.img
    for kind in dfxml bodyfile json; do
      rc=0
      "$imgspill" --list "--$kind" - floppy.img </dev/null >"out.$kind" 2>err || rc=$?
      [ "$rc" -eq 0 ] || fail "standard_output: --$kind -: exit code $rc: $(cat err)"
      grep -q '^Listing floppy image file "floppy.img" \.\.\.$' err || fail "standard_output: --$kind -: the lines are not on standard error"
    done
    cmp -s out.dfxml ours.dfxml || fail "standard_output: another DFXML on standard output"
    cmp -s out.bodyfile ours.body || fail "standard_output: another body file on standard output"
    cmp -s out.json ours.jsonl || fail "standard_output: other JSON Lines on standard output"
    [ ! -e ./- ] || fail "standard_output: a file named - was made"
    rc=0
    "$imgspill" --list --dfxml - --json - floppy.img </dev/null >out 2>&1 || rc=$?
    [ "$rc" -eq 1 ] && grep -q '^\*\*\*\* --dfxml "-" is named by --json too$' out ||
      fail "standard_output: two reports on standard output: $rc $(cat out)"
    ;;
  refusals)
    made floppy.img
    # A report never replaces the image, and two options never name one file.
    rc=0
    "$imgspill" --list --dfxml floppy.img floppy.img </dev/null >out 2>&1 || rc=$?
    [ "$rc" -eq 1 ] && grep -q '^\*\*\*\* --dfxml "floppy.img" is the floppy image file$' out ||
      fail "refusals: --dfxml naming the image: $rc $(cat out)"
    rc=0
    "$imgspill" --list --json r.txt --bodyfile r.txt floppy.img </dev/null >out 2>&1 || rc=$?
    [ "$rc" -eq 1 ] && grep -q '^\*\*\*\* --bodyfile "r.txt" is named by --json too$' out ||
      fail "refusals: one name for two reports: $rc $(cat out)"
    rc=0
    "$imgspill" --list --json </dev/null >out 2>&1 || rc=$?
    [ "$rc" -eq 1 ] && grep -q '^\*\*\*\* --json needs the name of a file: IMGSPILL --json FILE IMAGE$' out ||
      fail "refusals: --json without its file: $rc $(cat out)"
    # A run that stops (an N at the first question) leaves the name as it was.
    echo before >kept.dfxml
    mkdir -p out.d && touch out.d/READONLY.TXT
    rc=0
    (cd out.d && "$imgspill" --dfxml ../kept.dfxml ../floppy.img </dev/null >../out 2>&1) || rc=$?
    [ "$rc" -eq 1 ] || fail "refusals: the stopped run's exit code $rc: $(cat out)"
    [ "$(cat kept.dfxml)" = before ] || fail "refusals: a stopped run replaced the report"
    [ -z "$(find . -name 'kept.dfxml.tmp*')" ] || fail "refusals: a stopped run left its temporary report"
    ;;
  many)
    # One volume per image, each the one a run of that image alone writes
    # (which the cases above hold against fiwalk and fls); a refused image
    # named by the run's own objects; the body file's names beginning with
    # each image's folder, one timeline for mactime -b.
    made one.img
    mkfs.fat -C -n SECOND -f 2 two.img 720 >/dev/null
    mmd -i two.img ::SUB
    mcopy -i two.img c.txt ::SUB/TWO.TXT
    echo junk >junk.img
    for image in one two; do reports "$image" "$image.img"; done
    fiwalk -X two.fiwalk two.img 2>/dev/null || fail "many: fiwalk fails on two.img"
    python3 "$compare" dfxml two.dfxml two.fiwalk >dfxml.diff || fail "many: two.img's DFXML against fiwalk: $(cat dfxml.diff)"
    for mode in --list --test "-C out -y -k"; do
      rm -rf out
      rc=0
      # shellcheck disable=SC2086
      "$imgspill" $mode --dfxml run.dfxml --bodyfile run.body --json run.jsonl one.img junk.img two.img \
        </dev/null >run.out 2>&1 || rc=$?
      [ "$rc" -eq 1 ] || fail "many $mode: exit code $rc, not 1: $(cat run.out)"
      grep -q '^Image "junk.img": refused\.$' run.out || fail "many $mode: the refused image's line: $(tail -5 run.out)"
      xmllint --noout --schema "$schema" run.dfxml 2>xmllint.err || fail "many $mode: the DFXML does not validate: $(cat xmllint.err)"
      python3 - run.dfxml one.dfxml two.dfxml run.jsonl one.jsonl two.jsonl >many.diff <<'PY' || fail "many $mode: $(cat many.diff)"
import json, re, sys
run_x, one_x, two_x, run_j, one_j, two_j = sys.argv[1:]
volume = re.compile(r"^  <volume .*?^  </volume>\n", re.S | re.M)
def volumes(path):
    return volume.findall(open(path, encoding="utf-8").read())
bad = []
if volumes(run_x) != volumes(one_x) + volumes(two_x):
    bad.append("the DFXML's volumes are not those of the images' own runs")
text = open(run_x, encoding="utf-8").read()
for image in ("one.img", "junk.img", "two.img"):
    if "<image_filename>%s</image_filename>" % image not in text:
        bad.append("the DFXML's source does not name " + image)
if "<imgspill:image name='junk.img' folder='junk' outcome='refused'/>" not in text:
    bad.append("the DFXML does not say junk.img was refused")
if "<imgspill:total images='3' files='5' " not in text or " refused='1' stopped='0'/>" not in text:
    bad.append("the DFXML's total: " + text[text.find("<imgspill:total"):][:120])
lines = open(run_j, encoding="utf-8").read().splitlines()
objects = [json.loads(l) for l in lines]
one, two = (open(p, encoding="utf-8").read().splitlines() for p in (one_j, two_j))
want = one + [None] + [None] + two + [None] + [None]
if len(lines) != len(want):
    bad.append(f"{len(lines)} JSON lines, not {len(want)}")
else:
    for i, (got, w) in enumerate(zip(lines, want)):
        if w is not None and got != w:
            bad.append(f"JSON line {i + 1} is not the image's own run's: {got[:80]}")
    ends = [o for o in objects if o["type"] in ("image", "total")]
    got = [(o["type"], o.get("image"), o.get("outcome"), o.get("folder")) for o in ends]
    if got != [("image", "one.img", "complete", "one"), ("image", "junk.img", "refused", "junk"),
               ("image", "two.img", "complete", "two"), ("total", None, None, None)]:
        bad.append(f"the JSON's images and total: {got}")
    if ends[-1] != {"type": "total", "images": 3, "files": 5, "bytes": ends[0]["bytes"] + ends[2]["bytes"],
                    "damaged": 0, "refused": 1, "stopped": 0}:
        bad.append(f"the JSON's total: {ends[-1]}")
    for o in objects:
        if o["type"] in ("volume", "summary") and o["image"] not in ("one.img", "two.img"):
            bad.append(f"a {o['type']} object names {o['image']}")
print("\n".join(bad))
sys.exit(1 if bad else 0)
PY
      sed 's#|/#|one/#' one.body >want.body
      sed 's#|/#|two/#' two.body >>want.body
      cmp -s run.body want.body || fail "many $mode: the body file is not the images' own with their folders: $(diff run.body want.body | head -5)"
      mactime -b run.body -d >timeline.csv 2>mactime.err || fail "many $mode: mactime -b fails: $(cat mactime.err)"
      grep -q ',"one/Docs/Deeper/C.TXT"$' timeline.csv && grep -q ',"two/SUB/TWO.TXT"$' timeline.csv ||
        fail "many $mode: the timeline does not hold both images: $(head -5 timeline.csv)"
    done
    # An image whose extraction stops in its walk, after its reports
    # flushed much of its volume (more than 64 KB of them): taken back out,
    # the report whole; on standard output the volume was never written.
    mkfs.fat -C -f 2 stops.img 1440 >/dev/null
    mkdir many && for i in $(seq 1 300); do echo "file $i" >"many/F$i.TXT"; done
    mcopy -s -i stops.img many ::MANY
    mcopy -i stops.img c.txt ::LAST.TXT
    reports stops stops.img
    [ "$(wc -c <stops.dfxml)" -gt 200000 ] || fail "many: the stopping image's DFXML is too small to be flushed on the way"
    rm -rf out && mkdir -p out/stops/LAST.TXT
    rc=0
    "$imgspill" -C out -y --overwrite --dfxml run.dfxml --bodyfile run.body --json run.jsonl stops.img two.img \
      </dev/null >run.out 2>&1 || rc=$?
    [ "$rc" -eq 1 ] && grep -q '^Image "stops.img": stopped\.$' run.out || fail "many stopped: $rc $(tail -5 run.out)"
    xmllint --noout --schema "$schema" run.dfxml 2>xmllint.err || fail "many stopped: the DFXML does not validate: $(cat xmllint.err)"
    grep -q "<imgspill:image name='stops.img' folder='stops' outcome='stopped'/>" run.dfxml ||
      fail "many stopped: the DFXML does not say stops.img stopped"
    ! grep -q "F1.TXT\|image='stops.img'" run.dfxml || fail "many stopped: the DFXML holds the stopped volume"
    ! grep -q '"F1.TXT"\|"volume","image":"stops.img"' run.jsonl || fail "many stopped: the JSON holds the stopped volume"
    sed 's#|/#|two/#' two.body >want.body
    cmp -s run.body want.body || fail "many stopped: the body file: $(head -3 run.body)"
    rm -rf out && mkdir -p out/stops/LAST.TXT
    rc=0
    "$imgspill" -C out -y --overwrite --json - stops.img two.img </dev/null >out.jsonl 2>run.out || rc=$?
    [ "$rc" -eq 1 ] || fail "many stopped, --json -: exit code $rc"
    python3 -c 'import json, sys; [json.loads(l) for l in open(sys.argv[1])]' out.jsonl || fail "many stopped: --json - is not JSON Lines"
    cmp -s <(grep -v '"type":"image"\|"type":"total"' out.jsonl) two.jsonl ||
      fail "many stopped: --json - holds more than two.img's volume: $(head -c 300 out.jsonl)"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "passed"
