// Identification of the floppy in the chosen drive as one of the ten
// floppy types, and the image file's size check.
//
// An image file is the floppy's logical sectors (its type's nominal count)
// of 512 bytes, sector 0 first, no header: its size is nominal × 512 and
// names the type.
#pragma once

#include <cstdint>
#include <string>

#include "host/disks.h"
#include "media/disk_allocation.h"
#include "media/floppy_types.h"

namespace imaging {

using media::floppy_type;
using media::floppy_type_count;
using media::floppy_types;
using media::type_of_sectors;  // the type whose nominal sector count is a count, or nullptr

// A drive has two names. The user types, and the messages show, its letter
// 'A' or 'B'; every call of the host layer but one takes its number, 0 for
// A and 1 for B. The one, the allocation query (DL of INT 21h function 1Ch,
// 1 for A), is asked here and in rescue_pass.cpp through allocation_drive.
constexpr uint8_t drive_number(char letter) { return static_cast<uint8_t>(letter - 'A'); }
constexpr uint8_t allocation_drive(char letter) { return static_cast<uint8_t>(letter - 'A' + 1); }

// What check_floppy found in the drive.
struct floppy_identity {
  uint16_t disk_size;       // sectors of the data area: sectors per cluster × clusters, 16 bits
  const floppy_type* type;  // never nullptr: nominal is the number of sectors to transfer
};

// The first type whose accepted range holds size, or nullptr (non-standard).
const floppy_type* type_of_disk_size(uint16_t size);

// Identifies the floppy in drive (its letter); stops (fatal_stop) when the
// drive or its disk cannot be used, the sector size is not 512 or the size
// is non-standard.
floppy_identity check_floppy(char drive);

// The same from a, the drive allocation query's answer for drive, asked
// by the caller.
floppy_identity check_floppy(char drive, const media::allocation_info& a);

// The floppy in drive (its letter) as the drive itself tells it, without
// reading its boot sector (host::drive_size): the floppy driver's
// geometry of a floppy drive, the size of any other block device or of a
// regular file. type is the floppy type of that many sectors (by the
// driver's geometry: cylinders × heads × sectors per track, when they are
// one), or nullptr for none; told names what was found, as "1.44Mb, by the
// floppy driver's geometry: 80 cylinders, 2 heads, 18 sectors per track",
// "1.44Mb, by the size of the medium: 1474560 bytes", or why no type
// fits ("the medium has 1558 sectors, no floppy type's count").
struct drive_type {
  const floppy_type* type = nullptr;
  host::drive_geometry geometry;
  std::string told;
};
drive_type type_from_drive(char drive);

// DSKPOUR: identifies the floppy as above, then stops unless size (the
// image file's size in bytes) is the nominal size of the floppy's type.
// file_name is the image file's, for the messages.
floppy_identity check_floppy_for_image(char drive, const std::string& file_name, int32_t size);

// A floppy taken by what the drive says of its medium (--any), whatever
// its sectors hold.
struct drive_floppy {
  // nominal (and lowest, highest): the medium's sectors. heads and
  // sectors_per_track: the floppy driver's, else those of the floppy type
  // of that many sectors, else 0 (not known). name: that type's, else
  // "non-standard".
  floppy_type type;
  // How it was taken, for the line naming it: "by the drive's geometry:
  // 1600 sectors = 819200 bytes (80 cylinders, 2 heads, 10 sectors a track)".
  std::string geometry;
};

// The floppy in drive (its letter) by the floppy driver's geometry, or
// else by the size of the drive's file or block device; stops (fatal_stop)
// when the drive cannot be used, naming why (one larger than 2949120 bytes
// is never taken for a floppy).
drive_floppy floppy_from_drive_geometry(char drive);

// Cylinder, head and sector (from 1) of a logical sector on a floppy of
// type t, whose heads and sectors per track are not 0.
struct chs_address {
  uint16_t cylinder, head, sector;
};
chs_address chs_of(uint16_t sector, const floppy_type& t);

// "{sector} (C/H/S {c}/{h}/{s})"; the number alone for a floppy of no
// known geometry (heads or sectors per track 0, as --any may take one).
std::string sector_named(uint16_t sector, const floppy_type& t);

}  // namespace imaging
