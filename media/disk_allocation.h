// The drive allocation query of DOS (INT 21h function 1Ch): what the first
// two sectors of the disk in a drive tell of its allocation, judged by the
// FAT format (fat_layout.h); the drive itself is read by host/disks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/dos_errors.h"

namespace media {

// The query's answer.
struct allocation_info {
  uint8_t sectors_per_cluster;  // AL
  uint16_t bytes_per_sector;    // CX
  uint16_t clusters;            // DX
  // Why the drive or its disk cannot be used, as one line for the user: the
  // drive, its path, where the path came from and the cause, for example
  // "Drive A is /dev/fd1 (FLOPPY_DRIVE_A): No such file or directory".
  // Empty for a usable disk and for a drive number other than 1 and 2.
  std::string refusal{};
  // Code 0 for a usable disk; otherwise code FFh, the query's answer in AL
  // (the fields above 0), and the Linux error of a failed open or read
  // behind it.
  host::outcome result{};
};

// drive: 1 = A, 2 = B (as DL of INT 21h function 1Ch). The answer comes from
// the boot sector's parameter block (bytes per sector, sectors per cluster,
// and the clusters of the data area: total sectors less reserved sectors,
// FATs and root directory, divided by sectors per cluster); a disk without a
// valid parameter block is recognised by the media byte at the start of its
// second sector as one of the four DOS 1 types (FEh 160 KB, FCh 180 KB,
// FFh 320 KB, FDh 360 KB). The answer is FFh (result) when the path cannot
// be opened or read, when the disk has neither, when the target is larger
// than 2949120 bytes, and for any other drive number.
allocation_info drive_allocation(uint8_t drive);

// Whether the query above answers for a disk whose first two sectors are
// first_two (1024 bytes): a valid parameter block, or else a DOS 1 media
// byte. When false, why not, as the query's refusal names it.
bool dos_disk_sectors(const unsigned char* first_two, std::string* why_not = nullptr);

// Reads one sector (0 or 1) of drive drivenum into buf (512 bytes) as the
// caller sees fit; true when it read.
using sector_reader = std::function<bool(uint8_t drivenum, uint16_t sector, void* buf)>;

// As drive_allocation, but when the read of the first two sectors fails,
// they are read again one at a time by read_sector: the boot sector first,
// and the second sector only when the boot sector holds no valid parameter
// block. A boot sector that does not read is refused (FFh); a second
// sector that does not read leaves the answer to the boot sector.
allocation_info drive_allocation(uint8_t drive, const sector_reader& read_sector);

// The same for the disk whose first two sectors the caller has read
// already (first_two, 1024 bytes): the drive is opened for its refusals,
// not read.
allocation_info drive_allocation(uint8_t drive, const unsigned char* first_two);

}  // namespace media
