// The sectors of an image that a rescue could not read from the floppy and
// that hold zeros in the image (imgspill --bad-sectors MAP IMAGE), from the
// map of the rescue (ddrescue_map.h), and those a container records as not
// read or read with a data error (container.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "media/image.h"
#include "media/ddrescue_map.h"

namespace media {

struct unreadable_sectors {
  bool given = false;  // a map was loaded; without one no sector is unreadable
  rescue_map map;
};

// Why a map could not be loaded; code 0, why empty and nothing failed
// when it was.
struct map_loading {
  uint16_t code = 0;  // the DOS code of the map file's failed read
  std::string why;    // the map does not fit the image: the reason
  std::optional<image_failure> failed;  // the image could not be sized
};

// Reads the map map_name of the open image img into u. An image shorter
// than the map reads on as the zeros of the whole sectors it lacks, which
// the map holds as not read.
map_loading load_unreadable_sectors(image& img, const std::string& map_name, unreadable_sectors& u);

// Adds the sectors the container of img records as unreadable to u, as a
// map naming them would: u is then given. Nothing when it records none.
// load_unreadable_sectors takes them too, so that a map and a container's
// record are both kept.
void take_recorded(const image& img, unreadable_sectors& u);

// The sectors an image lacks of those its boot sector describes: from the
// first it does not hold whole to the last described; count 0 when it
// lacks none.
struct missing_sectors {
  int64_t image_bytes = 0;
  int64_t described_bytes = 0;
  int64_t first = 0;
  int64_t count = 0;
  std::optional<image_failure> failed;  // the image could not be sized: nothing done
};

// When img holds fewer than the described_bytes of its boot sector, but at
// least its system_bytes (boot sector, FAT copies and root directory; a
// shorter image is left to fail where it is read), and u does not already
// cover the whole described disk (a map of GNU ddrescue, which writes no
// byte past the last sector it read): the sectors it lacks, beyond those u
// covers, are made unreadable in u as a map naming them would (u is then
// given), and img reads on as zeros up to described_bytes where that is at
// most memory_bytes. Returns the sectors lacked, none when it does nothing.
missing_sectors take_missing(image& img, int64_t system_bytes, int64_t described_bytes, int64_t memory_bytes,
                             unreadable_sectors& u);

// Unreadable sectors among the image bytes [offset, offset + count); 0
// without a map.
int32_t unreadable_in(const unreadable_sectors& u, int64_t offset, int32_t count);

}  // namespace media
