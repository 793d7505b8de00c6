// The image file DSKSNAP writes, in the form --format asks for
// (parameters.h: image_format): a raw image is written as it is read; a
// container's sectors are held until the last is read, then encoded and
// written whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.h"
#include "imaging/floppy.h"
#include "imaging/parameters.h"
#include "media/sector_status.h"

namespace imaging {

// The image file being written, file_name, open from its creation.
struct image_output {
  image_format format = image_format::raw;
  std::string file_name;
  host::dos_file file;
  std::vector<uint8_t> held;  // a container's sectors read so far, in floppy order
};

// The check of one block written to the image file file_name: written as
// asked, or the target disk is full.
void check_block_write(const std::string& file_name, uint16_t requested, host::counted<uint16_t> written);

// Appends the parts (buffers of the floppy, in order): to a raw image at
// once, in one joined write checked as one block; held for a container.
void store_blocks(image_output& out, const host::file_part* parts, size_t count);

// The end of the image of a floppy of type t: a container encoded from
// what is held, sector k recorded as unreadable where status[k] is not
// finished (status empty: every sector read), and written; the file
// closed. Every failure stops (checkio, fatal_stop).
void finish_image(image_output& out, const floppy_type& t, const media::sector_statuses& status);

// The ImageDisk file of sectors (t.nominal × 512 bytes; fewer: the rest
// zeros) with status as finish_image takes it, written whole under
// file_name in place of what stood there and handed over to the medium: a
// rescue writing its image anew at each save of its map.
void replace_imagedisk(const std::string& file_name, const std::vector<uint8_t>& sectors, const floppy_type& t,
                       const media::sector_statuses& status);

}  // namespace imaging
