// Identification of the floppy in the chosen drive as one of the eight
// standard floppy types, and the image file's size check.
//
// An image file is the floppy's nsect logical sectors of 512 bytes, sector 0
// first, no header: its size is nsect × 512 and names the type.
#pragma once

#include <cstdint>
#include <string>

#include "host/disks.h"

namespace imaging {

struct floppy_type {
  uint16_t lowest;    // disk_size accepted: nine tenths of nominal ...
  uint16_t highest;   // ... to nominal, both inclusive
  uint16_t nominal;   // nsect: logical sectors of the whole floppy
  const char* name;   // disk_type
  uint8_t heads;              // recording surfaces; nominal = cylinders × heads × sectors_per_track
  uint8_t sectors_per_track;
};

constexpr int floppy_type_count = 8;
extern const floppy_type floppy_types[floppy_type_count];

// Set by check_floppy.
extern uint8_t drivenum;        // drive - 'A' (0 = A, 1 = B), the number every transfer is given
extern uint16_t disk_size;      // sectors of the data area: sectors per cluster × clusters, 16 bits
extern uint16_t nsect;          // sectors to transfer
extern std::string disk_type;   // the type's name, at most 10 characters

// The first type whose accepted range holds size, or nullptr (non-standard).
const floppy_type* type_of_disk_size(uint16_t size);

// The type whose nominal sector count is sectors, or nullptr.
const floppy_type* type_of_sector_count(int32_t sectors);

// Identifies the floppy in drive; stops (abort) when the drive or its disk
// cannot be used, the sector size is not 512 or the size is non-standard.
void check_floppy();

// The same from a, the drive allocation query's answer for drive, asked
// by the caller.
void check_floppy(const host::allocation_info& a);

// DSKPOUR: identifies the floppy as above, then stops unless size (the image
// file's size in bytes) is the nominal size of the floppy's type.
void check_floppy(int32_t size);

}  // namespace imaging
