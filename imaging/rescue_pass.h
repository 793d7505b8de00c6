// Reading a floppy that has unreadable sectors (dsksnap --rescue): a
// transfer that fails is read again sector by sector, each sector tried up
// to rescue_tries times with a disk reset between tries; a sector that
// never reads is left as zeros, every sector staying at its own place, and
// is kept with its failure for the report and the map.
//
// The map is kept as the rescue goes: saved (rescue_save) when the rescue
// begins, at least every rescue_save_seconds and after each transfer that
// met an unreadable sector (where the time of the tries went), once it is
// stored, at a stop by
// a signal (host/keyboard: keep_stop_signals) and at the end. Each save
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
  // The image as it is written: a raw image open for writing, handed over
  // to the medium before each save; or an ImageDisk image's sectors, from
  // sector 0 on, written anew whole before each save (replace_imagedisk);
  // neither for an EnCase image, written only at its end.
  host::dos_file* raw = nullptr;
  const std::vector<uint8_t>* imagedisk = nullptr;
};

// Where the rescue stands. rescue_read and rescue_sector mark the sectors
// they read.
struct rescue_state {
  // The status of every sector of the floppy, as the map keeps it
  // (finished: read into the image; bad sector: tried and unreadable, zeros
  // in the image; non-tried: not read yet).
  media::rescue_map map;
  std::vector<unreadable_sector> unreadable;  // of this run, in the order met; each sector once
  std::vector<retried_sector> retried;        // of this run, in the order read
  rescue_files files;
  // Sectors [0, stored_end) are in the image or its sectors but for those
  // of [pending_first, pending_end), read and not yet stored: a save
  // marks the others as not tried, whatever the rescue knows of them.
  uint16_t stored_end = 0;
  uint16_t pending_first = 0, pending_end = 0;
  bool later = false;           // a later pass: the map was found
  int32_t rescued = 0;          // sectors the map marks as read
  long double last_good = 0;    // timer() at the last sector read (or the start)
  long double last_save = 0;    // timer() at the last save
  bool bad_since_save = false;  // an unreadable sector met since the last save
};

// A floppy of that many sectors, none of them read yet; no unreadable
// sector met.
rescue_state rescue_begin(uint16_t sectors);

// The same for a later pass over map, found beside the image.
rescue_state rescue_go_on(media::rescue_map map);

// Reads number_sectors (1 to 127) sectors at first_sector of drive
// drive_number (0 = A, 1 = B) into buffer in one transfer; when that
// fails, each of its sectors is read alone (rescue_sector), the map saved
// first when rescue_save_seconds have passed. Never stops the program:
// afterwards every sector of the range is in buffer, read or as zeros,
// but for those after a stop signal (host::stop_signal), which are zeros
// and left not tried. The range is pending until the caller stores it.
void rescue_read(rescue_state& rescue, uint8_t drive_number, uint16_t number_sectors, uint16_t first_sector,
                 uint8_t* buffer);

// DSKSNAP --rescue: check_floppy of drive (its letter), with the first two sectors read as a
// rescue reads: when the query's one read of both fails, each is read
// alone with rescue_tries tries (the second only when the boot sector holds
// no parameter block). A second sector that does not read is passed over.
// A boot sector that does not read is told in one line, ">> Boot sector of
// the floppy in drive {drive} does not read: {text}" (the text being the
// BIOS status of its last try), and the type is taken from the drive
// (type_from_drive), told in a line ">> Type taken from the drive: {why}";
// a drive that tells none stops the run (fatal_stop) with "Boot sector of
// the floppy in drive {drive} does not read: {text}" and why on the line
// below.
floppy_identity rescue_check_floppy(char drive);

// Reads one sector into buffer (512 bytes), up to rescue_tries times with a
// disk reset between tries, the progress row drawn before each try.
// Returns true when it read; otherwise buffer holds zeros, and the sector
// is marked bad and kept in unreadable.
bool rescue_sector(rescue_state& rescue, uint8_t drive_number, uint16_t sector, uint8_t* buffer);

// The progress row of a rescue at sector position of the floppy:
// "{p:3}% complete; rescued {r:5}%, {n:4} unreadable, last good read {s:5} s
// ago" (a row of one length while the numbers fit their fields), p the share of the way, r the share of the floppy read (one decimal,
// never 100.0 before all of it), n the unreadable sectors of this run, s the
// whole seconds since the last sector read.
void rescue_progress(const rescue_state& rescue, uint16_t position);
std::string rescue_progress_row(const rescue_state& rescue, uint16_t position, long double now);

// The sectors read so far are stored in the image: [0, stored_end) in a
// first pass, every one in a later pass; none is pending.
void rescue_stored(rescue_state& rescue, uint16_t stored_end);

// Between two transfers, all read so far stored: saves the map when it is
// due, rescue_save_seconds since the last save or an unreadable sector met
// since. Nothing after a stop signal, whose stop saves it.
void rescue_checkpoint(rescue_state& rescue);

// Saves the map now: the image handed over to the medium (a raw one) or
// written anew (ImageDisk sectors), then the map written beside it, the
// sectors not stored marked not tried (finished: the rescue's end, whose
// status line says so). Stops (checkio, fatal_stop) when either fails.
// Nothing for a rescue whose files name no map (its reads alone).
void rescue_save(rescue_state& rescue, bool finished);

// "**** Unreadable sector {sector} (C/H/S {c}/{h}/{s}): {text}", the text
// being the BIOS status of the failure.
std::string unreadable_line(const unreadable_sector& u, const floppy_type& t);

// ">> Sector {sector} (C/H/S {c}/{h}/{s}) read only at try {k}", or for try
// 0 "... read only in this pass: an earlier one found it unreadable".
std::string retried_line(const retried_sector& r, const floppy_type& t);

// Writes the line of every unreadable sector of this run, in order, then
// that of every sector read only on a retry.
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
