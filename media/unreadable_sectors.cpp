/*
 * Builds one map of an image's unreadable sectors from up to three sources: a rescue map's file,
 * the statuses its container recorded, and the sectors a short image lacks. All of them write into
 * the same unreadable_sectors, whose given flag decides whether a source starts a map or adds to
 * the one already there. unreadable_in then counts from that map.
 */
#include "media/unreadable_sectors.h"

#include <algorithm>
#include <utility>

#include "host/files.h"

namespace media {
map_loading load_unreadable_sectors(image& img, const std::string& map_name, unreadable_sectors& u) {
  image_size size = image_bytes(img);
  if (size.failed) return {0, {}, std::move(size.failed)};
  // The size is capped because the parser is handed a 32-bit length.
  const int32_t bytes = size.bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size.bytes);
  std::string text;
  uint16_t code = read_map_file(map_name, text);
  if (code != 0) return {code, {}, std::nullopt};
  const map_refusal why = parse_image_map(text, bytes, u.map);
  if (why) return {0, *why, std::nullopt};
  const int64_t map_sectors = static_cast<int64_t>(u.map.sectors.size());
  // The image's size is rounded up to whole sectors: with 512-byte sectors, 1000 bytes make 2, so
  // only a map of 3 or more sectors pads the image.
  if (map_sectors > (int64_t{bytes} + map_sector_bytes - 1) / map_sector_bytes)
    (void)host::file_pad_loaded(img.file, map_sectors * map_sector_bytes);
  u.given = true;
  // given must already be set here, or take_recorded would replace the loaded map instead of
  // adding to it.
  take_recorded(img, u);
  return {};
}

void take_recorded(const image& img, unreadable_sectors& u) {
  if (std::find(img.recorded.begin(), img.recorded.end(), sector_status::bad_sector) == img.recorded.end()) return;
  if (!u.given) {
    u.map.sectors = img.recorded;
    u.map.current_pos = static_cast<int64_t>(img.recorded.size()) * map_sector_bytes;
    u.map.current_status = rescue_phase::finished;
    u.given = true;
    return;
  }
  // Only sectors present in both lists are merged. Any recorded status but finished overrides the
  // map's own.
  for (size_t k = 0; k < img.recorded.size() && k < u.map.sectors.size(); ++k)
    if (img.recorded[k] != sector_status::finished) u.map.sectors[k] = sector_status::bad_sector;
}

missing_sectors take_missing(image& img, int64_t system_bytes, int64_t described_bytes, int64_t memory_bytes,
                             unreadable_sectors& u) {
  image_size size = image_bytes(img);
  if (size.failed) return {0, 0, 0, 0, std::move(size.failed)};
  const int64_t bytes = size.bytes;
  const int64_t described_sectors = described_bytes / map_sector_bytes;
  if (bytes >= described_bytes || bytes < system_bytes) return {};
  if (u.given && static_cast<int64_t>(u.map.sectors.size()) >= described_sectors) return {};
  // Rounded down, so a sector held in part counts as lacking: 1000 bytes give first = 1.
  const int64_t first = bytes / map_sector_bytes;
  if (!u.given) {
    u.map = rescue_map{};
    u.map.current_status = rescue_phase::finished;
    u.map.current_pos = described_sectors * map_sector_bytes;
    u.given = true;
  }
  sector_statuses& status = u.map.sectors;
  // Grows the map to first, counting the gap as read, but never shrinks it, which would drop
  // statuses a longer map already has.
  status.resize(static_cast<size_t>(first < static_cast<int64_t>(status.size()) ? status.size() : first),
                sector_status::finished);
  for (int64_t k = first; k < described_sectors; ++k) {
    if (k < static_cast<int64_t>(status.size())) {
      // Only finished is changed; a sector the map already holds as failed or not tried keeps its
      // more exact status.
      if (status[static_cast<size_t>(k)] == sector_status::finished)
        status[static_cast<size_t>(k)] = sector_status::bad_sector;
    } else {
      status.push_back(sector_status::bad_sector);
    }
  }
  if (described_bytes <= memory_bytes) {
    hold_front(img, described_bytes);
    (void)host::file_pad_loaded(img.file, described_bytes);
  }
  return {bytes, described_bytes, first, described_sectors - first, std::nullopt};
}

int32_t unreadable_in(const unreadable_sectors& u, int64_t offset, int32_t count) {
  if (!u.given) return 0;
  return unread_sectors_in(u.map, offset, count);
}

}  // namespace media
