// The floppy drives: absolute sector transfers, the first two sectors that
// the allocation query judges (media/disk_allocation.h) and the disk
// reset, in place of DOS's INT 25h, INT 26h and INT 21h functions 1Ch and
// 0Dh.
//
// Drive A is the path in the environment variable FLOPPY_DRIVE_A (default
// /dev/fd0), drive B the one in FLOPPY_DRIVE_B (default /dev/fd1). A path may
// name a block device (a floppy drive, a USB floppy drive, a loop device) or
// a regular file that serves as a virtual floppy. Sectors are 512 bytes,
// logical sector k at byte offset 512 × k.
//
// Every query opens the path anew and closes it again, and so does every
// transfer outside a run of transfers (hold_drive to release_drive), so a
// medium swapped in between (another floppy, another file renamed onto the
// path, another file behind a loop device) is the one used. Within a run the
// path is opened once, by its first transfer. Block devices are read with
// direct I/O: every read reaches the medium, nothing comes from the system's
// cache of an earlier medium. Writes to a block device use direct I/O too,
// so a write that fails reports so at the transfer that meets it, and
// release_drive flushes the device's own write cache at the end of a run;
// every other write (a regular file, a device without direct I/O) reaches
// the medium before the transfer reports success.
//
// A target larger than the largest floppy (2949120 bytes) is never taken for
// a floppy: its first sectors are refused and every write to it fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/dos_errors.h"

namespace host {

constexpr uint16_t disk_sector_bytes = 512;
constexpr uint16_t disk_max_sectors = 127;          // per transfer
constexpr int64_t largest_floppy_bytes = 2949120;   // 5760 sectors
constexpr size_t disk_buffer_alignment = 4096;      // of memory.h's blocks: a multiple of any sector size

// The path assigned to a drive: 0 = A, 1 = B. Empty for any other number.
std::string drive_path(uint8_t drivenum);

// The line that refuses drive drivenum (0 or 1) for cause, as the query
// shows it: "Drive A is /dev/fd1 (FLOPPY_DRIVE_A): cause".
std::string drive_refusal(uint8_t drivenum, const std::string& cause);

// Every transfer returns its outcome (dos_errors.h) as INT 25h/26h report
// it: code 0 for success (carry clear); otherwise the code is the word of
// the BIOS status (AH, its high byte) and the driver error (AL, its low
// byte), with the Linux error behind it (0 where the layer refuses the
// target itself). One table in disks.cpp says which Linux outcome gives
// which pair:
//   no medium (also a block device of no size, such as
//     a loop device without its file), path cannot be
//     opened, not a block device nor a regular file    AH 80h AL 2
//   write-protected medium, read-only target (a loop
//     device attached read-only, a regular file
//     without any write permission bit)                AH 03h AL 0
//   I/O error (EIO)                                    AH 10h AL 4
//   transfer past the end of the medium                AH 04h AL 8
//   no such drive, or a write to a target larger
//     than the largest floppy                          AH 01h AL 1
//   anything else                                      AH 20h AL 12

// Reads count sectors (1 to 127) from logical sector first of drive drivenum
// (0 = A, 1 = B) into buf, which holds at least count × 512 bytes. A buffer
// aligned to 512 bytes is transferred without a copy. On failure the
// contents of buf are undefined.
outcome absolute_read(uint8_t drivenum, uint16_t count, uint16_t first, void* buf);

// Writes count sectors (1 to 127) from buf to logical sector first of drive
// drivenum. A regular file is never extended: a transfer reaching past its
// end fails before anything is written (AH 04h AL 8). Nothing is written to a
// target larger than 2949120 bytes (AH 01h AL 1).
outcome absolute_write(uint8_t drivenum, uint16_t count, uint16_t first, const void* buf);

// Reads count sectors (1 to 127) as absolute_read does, but from the medium
// itself, for comparing with what was written. Within a run of writes of
// drivenum to a block device, the writes so far are first flushed past the
// device's own write cache (fdatasync; a failed flush fails the read-back
// as a failed write, AH 10h AL 4 for an I/O error) and the device's buffers
// in the system dropped (BLKFLSBUF, as root); every other target was
// written synchronously. The read then uses direct I/O: always on a block
// device; on a regular file where its file system allows it, and
// otherwise buffered after the file's cached pages of the range are
// dropped. Within the run the path is opened once for read-backs, by the
// first one.
outcome absolute_read_back(uint8_t drivenum, uint16_t count, uint16_t first, void* buf);

// Joined transfers: the sectors of several buffers (each of 1 to 127
// sectors, at most disk_max_parts of them) moved as one transfer, parts[0]
// from logical sector first, each later part right after the one before,
// in as few requests as the drive takes (buffers that follow each other in
// memory are one piece). They keep the rules of the single transfers
// above: the held drive, direct I/O, the bounce of a buffer not aligned to
// 512 bytes (each part through it in turn) and the table of failures. A
// write to a block device goes in pieces of whole parts, each no larger
// than one request of the device, and stops at the first piece that fails,
// so that it reaches no further than the request that failed. A failure
// tells the pair of the request that met it, not which part: the caller
// moves the parts again one by one to learn that. On failure the contents
// of the parts (a read), or the sectors from first on (a write), are
// undefined.
constexpr size_t disk_max_parts = 64;

struct disk_part {
  void* data;        // a write only reads it
  uint16_t sectors;  // 1 to 127
};

outcome absolute_read_joined(uint8_t drivenum, const disk_part* parts, size_t count, uint16_t first);
outcome absolute_write_joined(uint8_t drivenum, const disk_part* parts, size_t count, uint16_t first);

// Starts a run of transfers of drive drivenum: its path is opened by the
// next transfer (whose result reports a failed open as any transfer does)
// and kept open for every later transfer of the same direction, until
// release_drive (and so is the path of its read-backs). A transfer of
// another drive or direction opens its own.
void hold_drive(uint8_t drivenum);

// Ends the run: after direct writes to a block device, flushes them to the
// medium (the device's own write cache included) and reports a failed flush
// as a failed write (AH 10h AL 4 for an I/O error); then closes the path.
// Success when nothing was held or written, when a read-back has flushed
// every write already, and for every other target, which each write
// reached synchronously.
outcome release_drive();

// The first two sectors of the disk in drive drivenum (0 = A, 1 = B), read
// in one request through a path opened for it alone and closed again; or,
// given read_already (1024 bytes, as the caller read them: a rescue's first
// track), those, the path opened for its refusals alone.
struct first_sectors {
  // Not empty: the path cannot be opened, or its target is larger than
  // 2949120 bytes or smaller than two sectors; the line that refuses the
  // drive (drive_refusal). Empty too for a drive number other than 0 and 1.
  std::string refusal;
  bool read = false;  // bytes holds both sectors
  std::string cause;  // opened but not read: why, in words, as drive_refusal's cause
  int error = 0;      // the Linux error of a failed open or read; 0 for the layer's own refusals
  alignas(disk_buffer_alignment) unsigned char bytes[2 * disk_sector_bytes] = {};
};
first_sectors drive_first_sectors(uint8_t drivenum, const unsigned char* read_already = nullptr);

// The size of the medium in drive drivenum (0 = A, 1 = B) as the drive
// itself tells it, without reading a sector: the floppy driver's geometry
// for a floppy drive (its sectors, heads and sectors per track), the size
// of any other block device or of a regular file (heads and sectors per
// track then 0).
struct drive_geometry {
  outcome result;              // 0, or the failure of a transfer's open of the path; refusal says why
  bool from_driver = false;    // the floppy driver's geometry
  int64_t sectors = 0;         // of 512 bytes, whole ones
  int64_t bytes = 0;           // the medium's size
  uint16_t heads = 0, sectors_per_track = 0;
  std::string refusal{};       // as drive_refusal gives it
};
drive_geometry drive_size(uint8_t drivenum);

// Whether the file called name (links followed, as for any name the user
// types) holds the very medium of drive drivenum: the same file as the
// drive's path, the same block device, or the file behind a loop device on
// either side, as the kernel tells it. False when either path cannot be
// looked at, and for any drive number other than 0 and 1.
bool drive_medium_is(uint8_t drivenum, const std::string& name);

// The disk reset: whatever is pending for drives A and B is written out to
// the medium and the system's cached blocks of both are dropped. Paths that
// cannot be opened are passed over; nothing is reported.
void disk_reset();

}  // namespace host
