// ImageDisk (.IMD) files written from raw sectors, as the format's published
// description has them: the "IMD " text header ended by 1Ah, then each
// track as mode, cylinder, head, sector count, size code, the sector
// numbering map, and one data record per sector (a type byte, then 512
// bytes, or one byte repeated for a compressed sector, or nothing for an
// unavailable one).
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The type byte of a sector's data record.
enum class imd_record : uint8_t {
  unavailable = 0,
  normal = 1,
  compressed = 2,
  deleted = 3,
  data_error = 5,
  compressed_error = 6,
};

struct imd_layout {
  int cylinders, heads, sectors;
  int size_code = 2;  // 128 << size_code bytes a sector
};

// The IMD of raw (cylinders × heads × sectors sectors of 128 << size_code
// bytes, in cylinder, head, sector order): every sector normal, compressed
// where all its bytes are equal, except those named in records (by
// logical sector); tracks at or past drop_from_track (cylinder × heads +
// head) are left out.
std::string imd_image(const std::string& raw, const imd_layout& l, const std::map<int, imd_record>& records = {},
                      int drop_from_track = -1);
