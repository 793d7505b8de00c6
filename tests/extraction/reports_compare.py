#!/usr/bin/env python3
"""The reports of imgspill against The Sleuth Kit's on the same image.

  reports_compare.py dfxml OURS.dfxml FIWALK.xml
      every fileobject fiwalk lists as allocated, but its volume label
      entry, its $ entries and the "." and ".." of each folder, is in ours
      with the same filename, name_type, filesize, mtime, atime, crtime (to
      the second), byte runs and MD5 and SHA-1; and ours lists no
      allocated entry fiwalk does not.
  reports_compare.py bodyfile OURS.body FLS.body
      every line of fls -r -m / but its volume label's and its $ entries'
      is in ours, field for field but the MD5 (ours gives it, fls 0), the
      inode number (TSK's own numbering; ours 0) and a read-only entry's
      mode (TSK's -wx-wx-wx, ours r-xr-xr-x); ours has no others.
  reports_compare.py json OURS.jsonl OURS.dfxml
      the JSON Lines: a volume object first and a summary last, each entry
      the facts of the DFXML's fileobject in the same place.
Exit status 0 when they agree, 1 with the differences on standard output.
"""
import datetime
import json
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
OURS = "{https://imgspill.invalid/dfxml/1}"


def text(fo, tag):
    el = fo.find(NS + tag)
    return None if el is None else (el.text or "")


def when(value):
    # fiwalk writes UTC without a zone; we write it with "Z" (and a
    # creation time's hundredths, which fiwalk leaves out).
    if value is None:
        return None
    return value.rstrip("Z").split(".")[0]


def facts(fo):
    runs = tuple((r.get("file_offset"), r.get("img_offset"), r.get("len"))
                 for r in fo.iter(NS + "byte_run"))
    hashes = {h.get("type"): h.text for h in fo.findall(NS + "hashdigest")}
    return {
        "name_type": text(fo, "name_type"),
        "filesize": text(fo, "filesize"),
        "mtime": when(text(fo, "mtime")),
        "atime": when(text(fo, "atime")),
        "crtime": when(text(fo, "crtime")),
        "byte_runs": runs,
        "md5": hashes.get("md5"),
        "sha1": hashes.get("sha1"),
    }


def allocated(path):
    found = {}
    for fo in ET.parse(path).getroot().iter(NS + "fileobject"):
        name = text(fo, "filename")
        last = name.rsplit("/", 1)[-1]
        if text(fo, "alloc") != "1" or last in (".", "..") or name.startswith("$") \
                or name.endswith("(Volume Label Entry)"):
            continue
        found[name] = facts(fo)
    return found


def compare_dfxml(ours_path, theirs_path):
    ours, theirs = allocated(ours_path), allocated(theirs_path)
    bad = []
    for name in sorted(set(ours) | set(theirs)):
        if name not in ours:
            bad.append(f"only fiwalk lists {name}")
        elif name not in theirs:
            bad.append(f"only imgspill lists {name}")
        elif ours[name] != theirs[name]:
            for k in ours[name]:
                if ours[name][k] != theirs[name][k]:
                    bad.append(f"{name}: {k} {ours[name][k]!r} (fiwalk {theirs[name][k]!r})")
    return bad


def body_lines(path, ours):
    lines = {}
    for line in open(path, encoding="utf-8", errors="surrogateescape"):
        f = line.rstrip("\n").split("|")
        name = f[1]
        if not ours and (name.startswith("/$") or name.endswith("(Volume Label Entry)")):
            continue
        f[0] = "md5"
        f[2] = "inode"
        # TSK takes a read-only file's read bits away, not its write bits.
        if not ours:
            f[3] = f[3].replace("r/r-wx-wx-wx", "r/rr-xr-xr-x").replace("d/d-wx-wx-wx", "d/dr-xr-xr-x")
        lines[name] = f
    return lines


def compare_bodyfile(ours_path, theirs_path):
    ours, theirs = body_lines(ours_path, True), body_lines(theirs_path, False)
    bad = []
    for name in sorted(set(ours) | set(theirs)):
        if ours.get(name) != theirs.get(name):
            bad.append(f"{name}: {'|'.join(ours.get(name, ['-']))} (fls {'|'.join(theirs.get(name, ['-']))})")
    return bad


def compare_json(json_path, dfxml_path):
    objects = [json.loads(line) for line in open(json_path, encoding="utf-8")]
    bad = []
    if not objects or objects[0]["type"] != "volume":
        bad.append("the first object is not the volume")
    if not objects or objects[-1]["type"] != "summary":
        bad.append("the last object is not the summary")
    dfxml = list(ET.parse(dfxml_path).getroot().iter(NS + "fileobject"))
    entries = [o for o in objects if o["type"] in ("file", "directory")]
    if len(entries) != len(dfxml):
        bad.append(f"{len(entries)} entries in the JSON, {len(dfxml)} in the DFXML")
    # Both are written in the walk's order.
    for o, fo in zip(entries, dfxml):
        if text(fo, "filename") != o["path"]:
            bad.append(f"{o['path']} in the JSON where the DFXML has {text(fo, 'filename')}")
            continue
        x = facts(fo)
        # The JSON's access date is the stored (local) one; the DFXML's its
        # midnight in UTC.
        if x["atime"]:
            x["atime"] = datetime.datetime.fromisoformat(x["atime"] + "+00:00").astimezone().date().isoformat()
        got = {
            "name_type": "d" if o["type"] == "directory" else "r",
            "filesize": str(o["size"]),
            "mtime": when(o["mtime"]),
            "atime": o["atime"],
            "crtime": when(o["crtime"]),
            "byte_runs": tuple((str(r["file_offset"]), str(r["img_offset"]), str(r["len"])) for r in o["byte_runs"]),
            "md5": o.get("md5"),
            "sha1": o.get("sha1"),
        }
        if got != x:
            bad.append(f"{o['path']}: JSON {got} DFXML {x}")
    summary = objects[-1] if objects else {}
    files = sum(1 for o in entries if o["type"] == "file" and not o["deleted"])
    if summary.get("files") != files:
        bad.append(f"summary files {summary.get('files')}, {files} file objects")
    return bad


def main():
    kind, ours, theirs = sys.argv[1:4]
    bad = {"dfxml": compare_dfxml, "bodyfile": compare_bodyfile, "json": compare_json}[kind](ours, theirs)
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
