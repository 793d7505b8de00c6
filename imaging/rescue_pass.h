// Reading a floppy that has unreadable sectors (dsksnap --rescue), in the
// order of its file system (rescue_order.h): the boot sector, the FAT
// copies, the root directory, the folders, the files, the clusters no
// chain reaches, the free clusters (none with files_only), the rest. The
// first pass reads each class once: a run of sectors of one cylinder in one
// request, and after a request that fails each of its sectors alone, once;
// a sector that does not read is left as zeros, every sector staying at its
// own place. Then each retry pass, in the same order, tries every
// unreadable sector alone once more, a disk reset before, up to
// rescue_tries reads alone in all (a FAT sector that another copy holds is
// not tried again). The sectors are kept in memory as they are read and a
// raw image is written as they are.
//
// The map is kept as the rescue goes: saved (rescue_save) when the rescue
// begins, at least every rescue_save_seconds and after each request that
// met an unreadable sector (where the time of the tries went), at a stop
// by a signal (host/keyboard: keep_stop_signals) and at the end. Each save
// first hands the image over to the medium, then writes the map beside it
// in one step (media::write_map_file), so that whenever the program dies the
// map on disk marks as read only sectors the image on disk holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.h"
#include "imaging/floppy.h"
#include "imaging/parameters.h"
#include "imaging/rescue_order.h"
#include "media/ddrescue_map.h"

namespace imaging {

constexpr int rescue_tries = 3;   // reads of one sector, a disk reset between two of them
constexpr long double rescue_save_seconds = 30;  // the longest time between two saves of the map

// Exit code of a rescue whose image has unreadable sectors (zeros). A whole
// image ends with 0, every stop with 1, a stop by a signal with 128 + its
// number (130 for Ctrl-C).
constexpr int exit_image_incomplete = 2;

// A sector that did not read in this run, and the failure of its last try
// (AH BIOS status, AL driver error).
struct unreadable_sector {
  uint16_t sector;
  uint16_t error_code;
};

// A sector that read in this run only at a try after its first (try 2 or
// 3), or that an earlier pass had found unreadable (try 0 when it read at
// its first try now).
struct retried_sector {
  uint16_t sector;
  uint8_t try_number;
};

// Where the image and the map of a rescue are, as each save needs them.
struct rescue_files {
  std::string image;  // the image file's name
  std::string map;    // the map's
  image_format format = image_format::raw;
  const floppy_type* type = nullptr;
  // A raw image open for writing: each sector written as it is read,
  // handed over to the medium before each save. Otherwise an ImageDisk
  // image, written anew whole from the rescue's sectors before each save
  // (replace_imagedisk), or an EnCase image, written only at its end.
  host::dos_file* raw = nullptr;
};

// Where the rescue stands.
struct rescue_state {
  // The status of every sector of the floppy, as the map keeps it
  // (finished: read into the image; bad sector: tried and unreadable, zeros
  // in the image; non-tried: not read yet).
  media::rescue_map map;
  std::vector<uint8_t> sectors;  // the floppy's sectors, 512 bytes each: as read, zeros where not
  std::vector<uint8_t> tries;    // of each sector, the reads of it alone in this run
  std::vector<unreadable_sector> unreadable;  // of this run; each sector once
  std::vector<retried_sector> retried;        // of this run, in the order read
  rescue_files files;
  rescue_order order;      // as the sectors read last told it
  bool files_only = false; // --files-only: no free cluster is read
  bool later = false;      // a later pass: the map was found
  bool retrying = false;   // in a retry pass
  bool stored = true;      // the image holds what was read (not an EnCase image before its end)
  int32_t rescued = 0;     // sectors the map marks as read
  uint16_t position = 0;   // the sector read last
  sector_class reading = sector_class::boot_sector;  // the class being read, for the progress row
  long double last_good = 0;    // timer() at the last sector read (or the start)
  long double last_save = 0;    // timer() at the last save
  bool bad_since_save = false;  // an unreadable sector met since the last save
};

// A floppy of that many sectors, none of them read yet; no unreadable
// sector met.
rescue_state rescue_begin(uint16_t sectors);

// The same for a later pass over map, found beside the image: its sectors
// zeros until the caller puts the image's in.
rescue_state rescue_go_on(media::rescue_map map);

// The first sectors of the floppy as the identification read them: the
// shortest track of any floppy type, in one request, so that the
// identification costs no turn of the disk of its own; or, where that
// request fails, the boot sector and the sector after it as read alone.
constexpr uint16_t first_track_sectors = 8;
struct first_track {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t{first_track_sectors} * 512);
  std::vector<bool> read = std::vector<bool>(first_track_sectors, false);
};

// DSKSNAP --rescue: check_floppy of drive (its letter), from the first
// track read in one request (first). When that fails, the boot sector is
// read alone with rescue_tries tries, and the sector after it too when the
// boot sector holds no parameter block. A second sector that does not read
// is passed over. A boot sector that does not read is told in one line,
// ">> Boot sector of the floppy in drive {drive} does not read: {text}"
// (the text being the BIOS status of its last try), and the type is taken
// from the drive (type_from_drive), told in a line ">> Type taken from the
// drive: {why}"; a drive that tells none stops the run (fatal_stop) with
// "Boot sector of the floppy in drive {drive} does not read: {text}" and
// why on the line below.
floppy_identity rescue_check_floppy(char drive, first_track& first);

// Takes the sectors of first that read and that the map does not mark as
// read: kept, stored and marked read.
void rescue_take(rescue_state& rescue, const first_track& first);

// Reads the floppy in drive drive_number (0 = A) as this header says,
// until nothing is left to read or to try, or a stop signal
// (host::stop_signal) stops it after the request under way. Never stops
// the program but for a failed write of the image or the map.
void rescue_floppy(rescue_state& rescue, uint8_t drive_number);

// The progress row of a rescue at sector position of the floppy:
// "{p:3}% complete; rescued {r:5}%, {n:4} unreadable, last good read {s:5} s
// ago" (a row of one length while the numbers fit their fields), p the share of the way, r the share of the floppy read (one decimal,
// never 100.0 before all of it), n the unreadable sectors of this run, s the
// whole seconds since the last sector read.
void rescue_progress(const rescue_state& rescue, uint16_t position);
std::string rescue_progress_row(const rescue_state& rescue, uint16_t position, long double now);

// The row while a class is read: "{class:18} {i:4} of {n:4}; rescued
// {r:5}%, {n:4} unreadable" (shorter than the row above, which ends the
// rescue over it), i of n the files whole of those the walk found for the
// files, else the sectors of the class read.
std::string rescue_class_row(const rescue_state& rescue);

// Between two requests: saves the map when it is due, rescue_save_seconds
// since the last save or an unreadable sector met since. Nothing after a
// stop signal, whose stop saves it.
void rescue_checkpoint(rescue_state& rescue);

// Saves the map now: the image handed over to the medium (a raw one) or
// written anew (ImageDisk sectors), then the map written beside it (every
// sector not tried while the image does not hold what was read; finished:
// the rescue's end, whose status line says so). Stops (checkio,
// fatal_stop) when either fails. Nothing for a rescue whose files name no
// map (its reads alone).
void rescue_save(rescue_state& rescue, bool finished);

// The files of the volume the walk found, whole or damaged by a sector the
// map does not mark as read: ">> {w} files whole, {d} damaged" and, where
// some are, ": " and their paths, quoted, separated by ", ". "" when no
// volume was found.
std::string files_line(const rescue_state& rescue);

// "**** Unreadable sector {sector} (C/H/S {c}/{h}/{s}): {text}", the text
// being the BIOS status of the failure.
std::string unreadable_line(const unreadable_sector& u, const floppy_type& t);

// ">> Sector {sector} (C/H/S {c}/{h}/{s}) read only at try {k}", or for try
// 0 "... read only in this pass: an earlier one found it unreadable".
std::string retried_line(const retried_sector& r, const floppy_type& t);

// Writes the line of every unreadable sector of this run, in the floppy's
// order, then that of every sector read only on a retry, in the same.
void report_unreadable(const rescue_state& rescue, const floppy_type& t);

// The last line of a rescue: ">> {n} unreadable sectors = {n × 512}
// bytes, zeros in the image; map in "{map_name}"." (", unavailable in the
// image" for an ImageDisk image, ", zeros and read errors in the image"
// for an EnCase image; neither when n is 0).
std::string unreadable_count_line(int32_t n, const std::string& map_name, image_format format);

// The lines of a rescue stopped by signal sig (SIGINT, SIGTERM, SIGHUP)
// after its map was saved: ">> Stopped by {what}: {read} of {sectors}
// sectors read, {unread} to read; map in "{map}"." and how to go on, the
// command of a later pass (go_on), or for an EnCase image that none goes
// on in it.
std::vector<std::string> rescue_stop_lines(int sig, const rescue_state& rescue, const std::string& go_on);

}  // namespace imaging
