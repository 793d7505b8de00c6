// What is known of each 512-byte sector of a floppy: whether it was read,
// as a rescue map keeps it, a container records it and dskpour is told it.
// The map's file writes each status as the character GNU ddrescue gives it;
// that character is made and read only where the map's text is
// (ddrescue_map.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace media {

enum class sector_status : uint8_t {
  non_tried,    // not read yet
  non_trimmed,  // failed, not trimmed
  non_scraped,  // failed, not scraped
  bad_sector,   // failed: tried sector by sector; a container's unreadable sector
  finished,     // read
};

// The status of sector k at [k].
using sector_statuses = std::vector<sector_status>;

}  // namespace media
