// Reading a floppy that has unreadable sectors (dsksnap --rescue): a
// transfer that fails is read again sector by sector, each sector tried up
// to rescue_tries times with a disk reset between tries; a sector that
// never reads is left as zeros, every sector staying at its own place, and
// is kept with its failure for the report and the map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/floppy.h"
#include "imaging/parameters.h"
#include "media/rescue_map.h"

namespace imaging {

constexpr int rescue_tries = 3;   // reads of one sector, a disk reset between two of them

// Exit code of a rescue whose image has unreadable sectors (zeros). A whole
// image ends with 0, every stop with 1.
constexpr int exit_image_incomplete = 2;

// A sector that did not read in this run, and the failure of its last try
// (AH BIOS status, AL driver error).
struct unreadable_sector {
  uint16_t sector;
  uint16_t error_code;
};

// Where the rescue stands. rescue_read and rescue_sector mark the sectors
// they read.
struct rescue_state {
  // The status of every sector of the floppy, as the map keeps it
  // (finished: read into the image; bad sector: tried and unreadable, zeros
  // in the image; non-tried: not read yet).
  media::rescue_map map;
  std::vector<unreadable_sector> unreadable;  // of this run, in the order met; each sector once
};

// A floppy of that many sectors, none of them read yet; no unreadable
// sector met.
rescue_state rescue_begin(uint16_t sectors);

// Reads number_sectors (1 to 127) sectors at first_sector of drive
// drive_number (0 = A) into buffer in one transfer; when that fails, each of
// its sectors is read alone (rescue_sector). Never stops the program:
// afterwards every sector of the range is in buffer, read or as zeros.
void rescue_read(rescue_state& rescue, uint8_t drive_number, uint16_t number_sectors, uint16_t first_sector,
                 uint8_t* buffer);

// DSKSNAP --rescue: check_floppy of drive (its letter), with the first two sectors read as a
// rescue reads: when the query's one read of both fails, each is read
// alone with rescue_tries tries (the second only when the boot sector holds
// no parameter block). A second sector that does not read is passed over;
// a boot sector that does not read stops the run (fatal_stop) with
// "Boot sector of the floppy in drive {drive} does not read: {text}", the
// text being the BIOS status of its last try.
floppy_identity rescue_check_floppy(char drive);

// Reads one sector into buffer (512 bytes), up to rescue_tries times with a
// disk reset between tries. Returns true when it read; otherwise buffer
// holds zeros, and the sector is marked bad and kept in unreadable.
bool rescue_sector(rescue_state& rescue, uint8_t drive_number, uint16_t sector, uint8_t* buffer);

// Cylinder, head and sector (from 1) of a logical sector on a floppy of
// type t.
struct chs_address {
  uint16_t cylinder, head, sector;
};
chs_address chs_of(uint16_t sector, const floppy_type& t);

// "**** Unreadable sector {sector} (C/H/S {c}/{h}/{s}): {text}", the text
// being the BIOS status of the failure.
std::string unreadable_line(const unreadable_sector& u, const floppy_type& t);

// Writes the line of every unreadable sector of this run, in order.
void report_unreadable(const rescue_state& rescue, const floppy_type& t);

// The last line of a rescue: ">> {n} unreadable sectors = {n × 512}
// bytes, zeros in the image; map in "{map_name}"." (", unavailable in the
// image" for an ImageDisk image, ", zeros and read errors in the image"
// for an EnCase image; neither when n is 0).
std::string unreadable_count_line(int32_t n, const std::string& map_name, image_format format);

}  // namespace imaging
