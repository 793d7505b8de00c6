#include "media/unreadable_sectors.h"

#include "host/runtime.h"
#include "support/checked_io.h"

namespace media {
namespace {

constexpr std::string_view sizing = "sizing a file";

}  // namespace

map_loading load_unreadable_sectors(image& img, const std::string& map_name, unreadable_sectors& u) {
  const host::counted<int32_t> size = host::file_size(img.file);
  if (size.result.code != 0) host::run_time_error(size.result.error, sizing);
  const int32_t image_bytes = size.count;
  std::string text;
  uint16_t code = read_map_file(map_name, text);
  if (code != 0) return {code, {}};
  std::string why = parse_image_map(text, image_bytes, u.map);
  if (!why.empty()) return {0, why};
  const int64_t map_sectors = static_cast<int64_t>(u.map.sectors.size());
  if (map_sectors > (int64_t{image_bytes} + map_sector_bytes - 1) / map_sector_bytes)
    (void)host::file_pad_loaded(img.file, map_sectors * map_sector_bytes);
  u.given = true;
  return {};
}

int32_t unreadable_in(const unreadable_sectors& u, int32_t offset, int32_t count) {
  if (!u.given) return 0;
  return unread_sectors_in(u.map, offset, count);
}

}  // namespace media
