/*
 * Tells whether an entry is unreadable and counts its sector once, which relies on a sector's
 * entries being asked about one after another.
 */
#include "fat/lost_entries.h"

#include "media/fat_layout.h"

namespace fat {

bool lost_entry(lost_entries& l, const media::unreadable_sectors& u, int64_t offset, int32_t& record,
                const std::string& path) {
  if (media::unreadable_in(u, offset, media::dir_entry_bytes) == 0) return false;
  const int32_t sector = static_cast<int32_t>(offset / media::fat_sector_bytes);
  if (sector == l.last_sector) return true;
  l.last_sector = sector;
  // The record is made at the first loss, so undamaged directories get none.
  if (record < 0) {
    record = static_cast<int32_t>(l.lost.size());
    l.lost.push_back({path.empty() ? path : path.substr(0, path.size() - 1), 0});
  }
  ++l.lost[static_cast<std::size_t>(record)].sectors;
  return true;
}

}  // namespace fat
