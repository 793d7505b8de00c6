// A floppy image file, open read-only, and the reading of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/files.h"
#include "media/container.h"
#include "media/partition_table.h"
#include "media/sector_status.h"

namespace media {

// Where the sectors come from (a raw file or a decoded container) is known
// here and nowhere above: every read of the image delivers its logical
// sectors in the order of a raw image, and recorded says what a container
// holds about each.
struct image {
  host::dos_file file;  // open read-only from open_image to close_image; served from memory where it fits
  // The user's own file, open from open_image to close_image, where file
  // is not it: a compressed image decompressed into a temporary file.
  // Closed otherwise (file is the user's).
  host::dos_file given;
  std::string name;     // as the user gave it, whole; shown only through support::printable
  std::string container;  // the container's kind ("ImageDisk image", ...); "" for a raw image
  // The status of sector k at [k] as the container records it (finished:
  // read, bad_sector: unreadable); empty for a raw image.
  sector_statuses recorded;
  // Of those unreadable, the sectors the container records with a data
  // error (their bytes as read) at [k]; empty for a raw image.
  std::vector<bool> data_errors;
  // An image that stores the MD5 of its medium (an EnCase image): that MD5
  // and the MD5 of the sectors read from it, 32 hexadecimal digits each;
  // both empty otherwise.
  std::string stored_md5;
  std::string read_md5;
  // The file was kept compressed ("gzip", ..., compressed.h) and what is
  // read is what it holds; "" for none.
  std::string compression;
  // The partition table of a raw image (none for a floppy), and the
  // partition that is read as the volume (choose_volume): from 1, 0 for
  // the whole image; volume_start bytes of the image lie in front of it.
  partition_table table;
  uint32_t partition = 0;
  int64_t volume_start = 0;
};

// Enough of a file's start to tell every container's mark.
constexpr uint16_t image_head_bytes = 32;

// What a file is, from its first count bytes (image_head_bytes are enough):
// the kind of its container or EnCase image, as the line naming the image
// shows it ("ImageDisk image", "EnCase image", ...); "" for a raw image.
// The one place that tells them apart.
std::string image_kind(const unsigned char* head, size_t count);

// A use of the image that failed, as the program stops with it: the lines
// of its report, shown after a beep, exit code 1; or, with no lines, an
// operation the program does not check itself, the run-time error report
// (host/run_time_error.h) of the system's error number and what was done.
struct image_failure {
  std::vector<std::string> lines;
  int error = 0;
  std::string doing;
};

// Why an image cannot be read, as open_image finds it.
enum class image_refusal { none, missing, folder, empty, not_opened, container, compressed, decoder_failed, failed };

struct image_opening {
  image_refusal refusal = image_refusal::none;
  uint16_t code = 0;  // not_opened: the DOS code of the failed open
  std::string why;    // container: what was found, as the end of a line naming the container;
                      // compressed: why the compressed file cannot be read, as a line's end;
                      // decoder_failed: what happened to the decoder (container.h: failure)
  std::optional<image_failure> failed;  // failed: the decoded bytes could not be kept
};

// Opens the file name read-only into img (img.name becomes name) and, with
// hold_raw, reads it into memory when it holds at most memory_bytes; a
// larger file, or any without hold_raw (a program that reads it once front
// to back), is read where the program reads. A container (container.h) or an EnCase image
// (ewf.h) is decoded whole into memory, an EnCase medium of more than
// memory_bytes refused. Refused: a missing file, a folder, a file that
// delivers no byte from its start (a read that fails counts as a byte: the
// failure is met, and reported, where the program reads), any other failed
// open, a container or EnCase image that cannot be read (why says what was
// found), one whose decoder failed (decoder_failed: the file is damaged or
// hostile); failed where the memory for its decoded bytes cannot be had.
// With beyond_floppies (imgspill), a file kept compressed (compressed.h)
// is decompressed first and read as what it holds, and a raw image's
// partition table is read into img.table; without (the floppy programs),
// both are raw bytes. The user's file is only read: its decoder is given a sealed
// copy (container.h, ewf.h), its decompressor descriptors that only read it
// (compressed.h).
image_opening open_image(image& img, const std::string& name, int64_t memory_bytes, bool hold_raw = true,
                         bool beyond_floppies = false);

// Why the volume asked for cannot be read.
enum class volume_refusal {
  none,
  no_table,  // a partition was asked for, and the image has no partition table
  no_such,   // the image has no partition of that number
  several,   // none was asked for, and more than one partition holds a FAT volume
  failed,    // the memory for the volume cannot be had: failed says why
};

struct volume_choice {
  volume_refusal refusal = volume_refusal::none;
  std::optional<image_failure> failed;
};

// Makes the volume of img, opened by open_image, the partition number
// (from 1) of its table; with number 0, its one partition that holds a FAT
// volume, or the whole image where it has no table or none that does.
// From then on every read, size and view of img counts in the volume
// (host::file_window), which is held in memory as open_image would hold
// the image (memory_bytes, hold_raw).
[[nodiscard]] volume_choice choose_volume(image& img, uint32_t number, int64_t memory_bytes, bool hold_raw);

// Whether the volume of img, which fat/ refused as an unknown disk, looks
// like a FAT volume all the same, so that the values it was judged by are
// shown: its boot sector is unreadable (boot_unreadable), or begins with
// the jump instruction of a boot sector (EBh, E9h) in an image that has no
// partition table.
bool looks_like_fat(image& img, bool boot_unreadable);

// libmagic's description of what the volume of img holds (described.h),
// from its first megabyte; "" where there is none.
std::string what_it_holds(image& img);

// The container or EnCase image whose bytes are given, named name,
// decoded as open_image decodes a file, through the same confined decoder
// (a fuzz target's way in); a raw image is refused.
container_contents decode_container_bytes(const std::string& name, const unsigned char* bytes, size_t count,
                                          int64_t memory_bytes);

// Makes img an image of the count bytes at bytes (copied), named name, a
// raw image held in memory alone: sectors the caller gathered (a rescue's,
// as they are read). False, with img untouched, when the memory cannot be
// had.
bool hold_sectors(image& img, const std::string& name, const unsigned char* bytes, size_t count);

// Holds the first bytes bytes of img, a raw image not held in memory yet,
// in memory from now on (the whole image when it is no larger); the rest
// is read from the file where the program reads. Where that cannot be,
// nothing changes.
void hold_front(image& img, int64_t bytes);

// The line saying that the sectors read from img are not those whose MD5
// it stores, naming both hashes; "" when they are, or it stores none.
std::string md5_mismatch_line(const image& img);

// Reads count bytes at byte offset of the image into buf, in one call
// however many they are: nothing when all of them arrived; otherwise the
// failure (a read that failed or came short, support/transfer_report.h).
[[nodiscard]] std::optional<image_failure> read_image(image& img, int64_t offset, void* buf, size_t count);

// The bytes of the image: the file's size, or those of a container's
// sectors; or why they cannot be had (a run-time error).
struct image_size {
  int64_t bytes = 0;
  std::optional<image_failure> failed;
};
[[nodiscard]] image_size image_bytes(image& img);

// Closes the image; a failure is one for the run-time error report.
[[nodiscard]] std::optional<image_failure> close_image(image& img);

// The user's file the image was opened from, which nothing the program
// makes may replace: given where it is open, file otherwise.
const host::dos_file& users_file(const image& img);

}  // namespace media
