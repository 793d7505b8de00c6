// A floppy image file, open read-only, and the reading of its bytes.
#pragma once

#include <cstdint>
#include <string>

#include "host/files.h"

namespace media {

struct image {
  host::dos_file file;  // open read-only from open_image to close_image; served from memory where it fits
  std::string name;     // as the user gave it, whole; shown only through support::printable
};

// Why an image cannot be read, as open_image finds it.
enum class image_refusal { none, missing, folder, empty, not_opened };

struct image_opening {
  image_refusal refusal = image_refusal::none;
  uint16_t code = 0;  // not_opened: the DOS code of the failed open
};

// Opens the file name read-only into img (img.name becomes name) and reads
// it into memory when it holds at most memory_bytes; a larger file is read
// where the program reads. Refused: a missing file, a folder, a file that
// delivers no byte from its start (a read that fails counts as a byte: the
// failure is met, and reported, where the program reads), any other failed
// open.
image_opening open_image(image& img, const std::string& name, int64_t memory_bytes);

// Reads count bytes at byte offset of the image into buf; a failure is
// reported and ends the program (support/checked_io.h).
void read_image(image& img, int32_t offset, void* buf, uint16_t count);

// Closes the image; a failure ends the program with a run-time error report.
void close_image(image& img);

}  // namespace media
