// dsksnap --series: a box of floppies imaged one after another, each image
// named by counting on from the first (disk-001.img, disk-002.img, ...),
// and a catalogue beside them with one JSON line per floppy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/hashes.h"

namespace imaging {

// The name of the image after name: the last run of digits in its last
// part, before the extension when there is one, counted up by one in as
// many digits as it had or more (disk-009.img: disk-010.img, 99.img:
// 100.img); "" when that part holds no digit.
std::string next_series_name(const std::string& name);

// The catalogue of the series whose first image is first, in the same
// folder: its name without the extension, the number and the '-', '_',
// '.' or blanks in front of the number, and ".catalogue.jsonl"
// (box/disk-001.img: box/disk.catalogue.jsonl; 001.img:
// catalogue.jsonl).
std::string catalogue_name(const std::string& first);

// What the catalogue says of one floppy.
struct catalogue_entry {
  std::string image;            // the image's name in the catalogue's folder
  std::string format;           // raw, imd, td0 or e01
  std::string map;              // a rescue's map in that folder; "" for none
  std::string type;             // the floppy type's name
  int32_t sectors = 0;          // of the floppy
  support::digests digests;     // of its sectors in the image
  std::vector<int32_t> unreadable;  // the sectors left unreadable, in order
  std::string started, ended;   // UTC, ISO 8601
  std::vector<uint8_t> boot_sector;  // sector 0 as read; empty when it did not read
};

// The entry's JSON line, ended by a newline: "image", "format", "map"
// (with a rescue), "type", "sectors", "md5", "sha1", "sha256",
// "unreadable" (an array of sector numbers), "started", "ended", and from
// the boot sector's extended parameter block "label" (blanks and zero
// bytes at its end cut, read in code page 437) and "serial" ("1A2B-3C4D"), each null where
// the boot sector has none or did not read.
std::string catalogue_line(const catalogue_entry& e);

// text as a JSON string, in double quotes; text is UTF-8.
std::string json_string(const std::string& text);

}  // namespace imaging
