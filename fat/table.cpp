#include "fat/table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "host/console.h"
#include "support/support.h"

namespace fat {
namespace {

constexpr std::string_view fat_too_large = "**** FAT size of {bytes} bytes exceeds program limit of {max} FAT entries!";
constexpr std::string_view not_reached = "**** The FAT entry at {clus} has a value of {value} at end of run! Unallocated data?";

constexpr std::string_view no_such_copy = "**** There is no FAT copy {copy}: the boot sector gives {copies}";
constexpr std::string_view sector_taken = "FAT sector {sector} is unreadable: its entries are taken from FAT copy {copy}";
constexpr std::string_view sector_lost =
    "FAT sector {sector} is unreadable in every FAT copy: its entries are read as the image holds them";
constexpr std::string_view copies_differ =
    "FAT copies {first} and {other} differ in {count} entries, of clusters {clusters}: those of FAT copy {used} are used";

// The packed FAT the program can hold: 4617 whole 12-bit entries.
constexpr int32_t fat12_size = 6926;

// The most FAT copies a layout has.
constexpr int32_t max_copies = 2;

// The 12-bit entry of cluster clus in a packed FAT.
uint16_t entry_at(const uint8_t* fat12, int32_t clus) {
  const uint16_t word = host::le16(fat12, static_cast<size_t>(clus * 3 / 2));
  return (clus % 2 == 0) ? (word & 0x0FFF) : (word >> 4);
}

bool unreached(const fat_table& t, int32_t clus) { return t.entry[clus] != host::cluster_free && !t.taken[clus]; }

}  // namespace

int32_t highest_data_cluster(const host::volume_layout& l) {
  if (l.usable_data <= 0) return 1;
  int32_t highest = l.usable_data / host::cluster_bytes(l) + 1;
  // A disk size beyond what the table holds goes as far as the table goes.
  return highest > max_fat ? max_fat : highest;
}

fat_reading unpack_fat(media::image& img, const host::volume_layout& l, const media::unreadable_sectors& u,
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
    for (int32_t at = 0; at < size; at += host::fat_sector_bytes) {
      const int32_t count = std::min<int32_t>(host::fat_sector_bytes, size - at);
      if (!unreadable(first, at, count)) continue;
      int32_t from = -1;
      for (int32_t k = 0; k < copies && from < 0; ++k)
        if (k != first && !unreadable(k, at, count)) from = k;
      if (from >= 0) std::memcpy(fat12 + at, packed[from] + at, static_cast<size_t>(count));
      if (copies > 1) r.replaced.push_back({(copy_offset(first) + at) / host::fat_sector_bytes, from + 1});
    }

  // Only whole entries; a FAT size of 0 gives none.
  const int32_t last = size * 8 / 12 - 1;
  for (int32_t clus = 0; clus <= last; ++clus) t.entry[clus] = entry_at(fat12, clus);

  for (int32_t k = 0; k < copies; ++k) {
    if (k == first || std::memcmp(fat12, packed[k], static_cast<size_t>(size)) == 0) continue;
    fat_reading::difference d{k + 1, {}};
    for (int32_t clus = 0; clus <= last; ++clus) {
      const int32_t at = clus * 3 / 2;
      if (entry_at(packed[k], clus) == t.entry[clus] || unreadable(k, at, 2) || unreadable(first, at, 2)) continue;
      d.clusters.push_back(static_cast<uint16_t>(clus));
    }
    if (!d.clusters.empty()) r.differences.push_back(std::move(d));
  }
  return r;
}

void report_fat_reading(const fat_reading& r) {
  for (const fat_reading::replaced_sector& s : r.replaced) {
    if (s.copy > 0)
      host::console_line(support::fill(sector_taken, {std::to_string(s.sector), std::to_string(s.copy)}));
    else
      host::console_line(support::fill(sector_lost, {std::to_string(s.sector)}));
  }
  for (const fat_reading::difference& d : r.differences)
    host::console_line(support::fill(copies_differ, {std::to_string(r.first_copy), std::to_string(d.copy),
                                                     std::to_string(d.clusters.size()), support::runs_text(d.clusters),
                                                     std::to_string(r.first_copy)}));
}

int32_t differing_entries(const fat_reading& r) {
  int32_t n = 0;
  for (const fat_reading::difference& d : r.differences) n += static_cast<int32_t>(d.clusters.size());
  return n;
}

cluster_kind kind_of_cluster(uint16_t clus) {
  if (clus == host::cluster_free) return cluster_kind::free;
  if (clus >= host::first_data_cluster && clus <= host::last_data_cluster) return cluster_kind::data;
  if (clus == host::cluster_bad) return cluster_kind::bad;
  if (clus != taken_link) return cluster_kind::unrecognised;
  return cluster_kind::taken;
}

uint16_t take(fat_table& t, uint16_t clus, chain_owner& o) {
  if (t.taken[clus]) return taken_link;
  t.taken[clus] = true;
  if (o.index < 0) {
    o.index = static_cast<int32_t>(t.owners.size());
    t.owners.push_back(o.path);
  }
  t.owner[clus] = static_cast<uint16_t>(o.index);
  return t.entry[clus];
}

const std::string* owner_of(const fat_table& t, uint16_t clus) {
  if (clus > max_fat || !t.taken[clus]) return nullptr;
  return &t.owners[t.owner[clus]];
}

bool last_in_chain(uint16_t link) { return link >= host::first_end_of_chain && link <= host::last_end_of_chain; }

void check_fat(const fat_table& t, const host::volume_layout& l) {
  const int32_t highest = highest_data_cluster(l);
  for (int32_t i = host::first_data_cluster; i <= highest; ++i) {
    if (!unreached(t, i)) continue;
    support::beep();
    host::console_line(support::fill(not_reached, {std::to_string(i), std::to_string(t.entry[i])}));
  }
}

unreached_clusters count_unreached(const fat_table& t, const host::volume_layout& l) {
  const int32_t highest = highest_data_cluster(l);
  std::bitset<max_fat + 1> linked;  // an unreached cluster links to it
  for (int32_t i = host::first_data_cluster; i <= highest; ++i)
    if (unreached(t, i) && t.entry[i] <= max_fat) linked[t.entry[i]] = true;
  unreached_clusters u;
  for (int32_t i = host::first_data_cluster; i <= highest; ++i) {
    if (!unreached(t, i)) continue;
    if (t.entry[i] == host::cluster_bad) {
      ++u.marked_bad;
      continue;
    }
    ++u.clusters;
    if (!linked[i]) ++u.chains;
  }
  return u;
}

}  // namespace fat
