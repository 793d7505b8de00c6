// ImageDisk (.IMD) files written from the sectors of a floppy, as the
// format's published description has them: the text header "IMD 1.18: "
// with the date and time, a comment, 1Ah; then each track in cylinder,
// head order as mode, cylinder, head, sector count, size code (2: 512
// bytes), the sector numbering map (1 to the count), and one data record a
// sector: type 1 and its 512 bytes, type 2 and one byte for a sector of
// equal bytes, type 0 (no data) for a sector that was never read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/floppy_types.h"
#include "media/sector_status.h"

namespace media {

// The container's name, as the line naming an image shows it.
constexpr const char* imagedisk_kind = "ImageDisk image";

// When the image was made, local time, as the header shows it.
struct imagedisk_stamp {
  uint16_t year, month, day, hour, minute, second;
};

// The whole IMD file of a floppy of type t whose sectors (t.nominal × 512
// bytes, in cylinder, head, sector order) are at sectors; status[k] is
// the status of sector k: finished holds data, any other is recorded as
// unavailable. An empty status: every sector read. comment is the
// header's comment (its lines ended by CR LF; no 1Ah).
std::string imagedisk_file(const unsigned char* sectors, const sector_statuses& status, const floppy_type& t,
                           const imagedisk_stamp& when, const std::string& comment);

}  // namespace media
