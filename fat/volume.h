// What a FAT volume says of itself beyond its layout, from its boot
// sector: the floppy type of its size, the OEM name, the serial number and
// the label of the extended parameter block (FAT32's after its longer
// parameter block; media/fat_layout.h), for the
// listing's heading and for reports.
#pragma once

#include <cstdint>
#include <string>

#include "media/fat_layout.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"

namespace fat {

struct volume_facts {
  int64_t sectors = 0;          // of 512 bytes, as the layout describes the disk
  std::string type;             // the floppy type of exactly that many sectors ("1.44Mb"), "" for none
  bool boot_sector_read = false;  // false: unreadable, and the fields below empty
  std::string oem_name;         // bytes 3 to 10 as stored, trailing blanks dropped
  bool has_serial = false;      // an extended parameter block (28h or 29h)
  uint32_t serial = 0;
  std::string label;            // that block's label (29h), trailing blanks dropped, "" for none
};

// The facts of the volume of layout l in img, whose sectors u holds
// unreadable. A boot sector that cannot be read, or that u holds, gives
// only the size and type.
volume_facts read_volume_facts(media::image& img, const media::volume_layout& l, const media::unreadable_sectors& u);

}  // namespace fat
