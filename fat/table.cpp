#include "fat/table.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "support/support.h"

namespace fat {
namespace {

constexpr std::string_view fat_too_large = "**** FAT size of {bytes} bytes exceeds program limit of {max} FAT entries!";

constexpr std::string_view no_such_copy = "**** There is no FAT copy {copy}: the boot sector gives {copies}";
// The packed FAT the program can hold: 4617 whole 12-bit entries.
constexpr int32_t fat12_size = 6926;

// The most FAT copies a layout has.
constexpr int32_t max_copies = 2;

// The 12-bit entry of cluster clus in a packed FAT.
uint16_t entry_at(const uint8_t* fat12, int32_t clus) { return media::fat12_entry(fat12, clus); }

}  // namespace

bool unreached(const fat_table& t, int32_t clus) { return t.entry[clus] != media::cluster_free && t.owner[clus] == 0; }

int32_t highest_data_cluster(const media::volume_layout& l) {
  if (l.usable_data <= 0) return 1;
  int32_t highest = l.usable_data / media::cluster_bytes(l) + 1;
  // A disk size beyond what the table holds goes as far as the table goes.
  return highest > max_fat ? max_fat : highest;
}

fat_reading unpack_fat(media::image& img, const media::volume_layout& l, const media::unreadable_sectors& u,
                       int32_t first_copy, fat_table& t) {
  t = fat_table{};
  fat_reading r;
  r.first_copy = first_copy;
  const int32_t size = l.z_fat_size;
  if (size > fat12_size) {
    r.failed = failure{{support::fill(fat_too_large, {std::to_string(size), std::to_string(max_fat)})}, std::nullopt};
    return r;
  }
  const int32_t copies = l.fat_copies < max_copies ? l.fat_copies : max_copies;
  if (first_copy > copies) {
    r.failed =
        failure{{support::fill(no_such_copy, {std::to_string(first_copy), std::to_string(copies)})}, std::nullopt};
    return r;
  }
  const int32_t first = first_copy - 1;
  const auto copy_offset = [&l, size](int32_t k) { return l.z_offset_fat + k * size; };
  const auto unreadable = [&](int32_t k, int32_t at, int32_t count) {
    return media::unreadable_in(u, copy_offset(k) + at, count) > 0;
  };

  uint8_t packed[max_copies][fat12_size] = {};
  for (int32_t k = 0; k < copies; ++k)
    if (std::optional<media::image_failure> failed =
            media::read_image(img, copy_offset(k), packed[k], static_cast<uint16_t>(size))) {
      r.failed = failure{{}, std::move(failed)};
      return r;
    }
  uint8_t fat12[fat12_size] = {};
  std::memcpy(fat12, packed[first], static_cast<size_t>(size));
  if (u.given)
    for (int32_t at = 0; at < size; at += media::fat_sector_bytes) {
      const int32_t count = std::min<int32_t>(media::fat_sector_bytes, size - at);
      if (!unreadable(first, at, count)) continue;
      int32_t from = -1;
      for (int32_t k = 0; k < copies && from < 0; ++k)
        if (k != first && !unreadable(k, at, count)) from = k;
      if (from >= 0) std::memcpy(fat12 + at, packed[from] + at, static_cast<size_t>(count));
      if (copies > 1) r.replaced.push_back({(copy_offset(first) + at) / media::fat_sector_bytes, from + 1});
    }

  // Only whole entries; a FAT size of 0 gives none.
  const int32_t last = media::fat12_entries(size) - 1;
  for (int32_t clus = 0; clus <= last; ++clus) t.entry[clus] = entry_at(fat12, clus);

  for (int32_t k = 0; k < copies; ++k) {
    if (k == first || std::memcmp(fat12, packed[k], static_cast<size_t>(size)) == 0) continue;
    fat_reading::difference d{k + 1, {}};
    for (int32_t clus = 0; clus <= last; ++clus) {
      const int32_t at = static_cast<int32_t>(media::fat12_entry_offset(clus));
      if (entry_at(packed[k], clus) == t.entry[clus] || unreadable(k, at, 2) || unreadable(first, at, 2)) continue;
      d.clusters.push_back(static_cast<uint16_t>(clus));
    }
    if (!d.clusters.empty()) r.differences.push_back(std::move(d));
  }
  return r;
}

int32_t differing_entries(const fat_reading& r) {
  int32_t n = 0;
  for (const fat_reading::difference& d : r.differences) n += static_cast<int32_t>(d.clusters.size());
  return n;
}

cluster_kind kind_of_cluster(uint16_t clus) {
  if (clus == media::cluster_free) return cluster_kind::free;
  if (clus >= media::first_data_cluster && clus <= media::last_data_cluster) return cluster_kind::data;
  if (clus == media::cluster_bad) return cluster_kind::bad;
  return cluster_kind::unrecognised;
}

bool take(fat_table& t, uint16_t clus, chain_owner& o, const std::string& path) {
  if (t.owner[clus] != 0) return false;
  if (o.index < 0) {
    o.index = static_cast<int32_t>(t.owners.size());
    t.owners.push_back(path);
  }
  t.owner[clus] = static_cast<uint16_t>(o.index + 1);
  return true;
}

bool taken(const fat_table& t, uint16_t clus) { return clus <= max_fat && t.owner[clus] != 0; }

const std::string* owner_of(const fat_table& t, uint16_t clus) {
  if (!taken(t, clus)) return nullptr;
  return &t.owners[t.owner[clus] - 1u];
}

bool last_in_chain(uint16_t link) { return link >= media::first_end_of_chain && link <= media::last_end_of_chain; }

unreached_clusters count_unreached(const fat_table& t, const media::volume_layout& l) {
  const int32_t highest = highest_data_cluster(l);
  std::bitset<max_fat + 1> linked;  // an unreached cluster links to it
  for (int32_t i = media::first_data_cluster; i <= highest; ++i)
    if (unreached(t, i) && t.entry[i] <= max_fat) linked[t.entry[i]] = true;
  unreached_clusters u;
  for (int32_t i = media::first_data_cluster; i <= highest; ++i) {
    if (!unreached(t, i)) continue;
    if (t.entry[i] == media::cluster_bad) {
      ++u.marked_bad;
      continue;
    }
    ++u.clusters;
    if (!linked[i]) ++u.chains;
  }
  return u;
}

}  // namespace fat
