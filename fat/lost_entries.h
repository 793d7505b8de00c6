// The directory entries a walk passes over because they lie in unreadable
// sectors (their bytes are zeros, no end of the directory), counted by
// sector for the directory that lost them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/unreadable_sectors.h"

namespace fat {

// A directory whose entries in unreadable sectors the walk passed over.
struct lost_directory {
  std::string where;  // its path; "" for the root directory
  int32_t sectors = 0;
};

// The directories that lost entries, in the order the walk met their
// losses.
struct lost_entries {
  std::vector<lost_directory> lost;
  int32_t last_sector = -1;  // the sector whose entries were passed over last
};

// Whether the directory entry at byte offset of the image lies in a sector
// u holds unreadable: its bytes are no entry. Each such sector met counts
// for the directory being walked, at path (its folders joined by "/", each
// followed by "/"; "" for the root), whose record in l is record (-1 until
// it lost any).
bool lost_entry(lost_entries& l, const media::unreadable_sectors& u, int64_t offset, int32_t& record,
                const std::string& path);

}  // namespace fat
