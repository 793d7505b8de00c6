// A floppy image file, open read-only, and the reading of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/files.h"
#include "media/container.h"
#include "media/sector_status.h"

namespace media {

// Where the sectors come from (a raw file or a decoded container) is known
// here and nowhere above: every read of the image delivers its logical
// sectors in the order of a raw image, and recorded says what a container
// holds about each.
struct image {
  host::dos_file file;  // open read-only from open_image to close_image; served from memory where it fits
  std::string name;     // as the user gave it, whole; shown only through support::printable
  std::string container;  // the container's kind ("ImageDisk image", ...); "" for a raw image
  // The status of sector k at [k] as the container records it (finished:
  // read, bad_sector: unreadable); empty for a raw image.
  sector_statuses recorded;
  // An image that stores the MD5 of its medium (an EnCase image): that MD5
  // and the MD5 of the sectors read from it, 32 hexadecimal digits each;
  // both empty otherwise.
  std::string stored_md5;
  std::string read_md5;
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
enum class image_refusal { none, missing, folder, empty, not_opened, container, decoder_failed, failed };

struct image_opening {
  image_refusal refusal = image_refusal::none;
  uint16_t code = 0;  // not_opened: the DOS code of the failed open
  std::string why;    // container: what was found, as the end of a line naming the container;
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
// hostile); failed where the memory for its decoded bytes cannot be had. The user's file is only read: its decoder is given a sealed
// copy (container.h, ewf.h).
image_opening open_image(image& img, const std::string& name, int64_t memory_bytes, bool hold_raw = true);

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

}  // namespace media
