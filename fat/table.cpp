#include "fat/table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "support/support.h"
#include "support/transfer_report.h"

namespace fat {
namespace {

constexpr std::string_view fat_too_large = "**** FAT size of {bytes} bytes exceeds program limit of {max} FAT entries!";

constexpr std::string_view no_such_copy = "**** There is no FAT copy {copy}: the boot sector gives {copies}";
// The packed FAT the program can hold: 4617 whole 12-bit entries.
constexpr int32_t fat12_size = 6926;

// The FAT copy the memory is taken for before its read, whatever the
// image's size (an image shorter than its FAT may read on as zeros).
constexpr int64_t unchecked_fat_bytes = int64_t{4} << 20;

// The pieces a FAT16 or FAT32 FAT is read in: whole sectors of every size,
// whole entries of both widths.
constexpr int32_t fat_piece_bytes = 64 * 1024;

// The most FAT copies a layout has.
constexpr int32_t max_copies = 2;

// The entry of cluster clus in a packed FAT of entries bits wide, as stored.
uint32_t entry_at(const uint8_t* fat, int32_t bits, uint32_t clus) {
  if (bits == 32) return media::le32(fat, size_t{clus} * 4);
  if (bits == 16) return media::le16(fat, size_t{clus} * 2);
  return media::fat12_entry(fat, static_cast<int32_t>(clus));
}

}  // namespace

bool unreached(const fat_table& t, int32_t clus) {
  return t.entry[static_cast<size_t>(clus)] != media::cluster_free && t.owner[static_cast<size_t>(clus)] == 0;
}

int32_t highest_data_cluster(const fat_table& t, const media::volume_layout& l) {
  if (l.usable_data <= 0 || t.entry.empty()) return 1;
  const int64_t highest = l.usable_data / media::cluster_bytes(l) + 1;
  // A disk size beyond what the table holds goes as far as the table goes.
  const int64_t last = int64_t{table_size(t)} - 1;
  return static_cast<int32_t>(highest > last ? last : highest);
}

fat_reading unpack_fat(media::image& img, const media::volume_layout& l, const media::unreadable_sectors& u,
                       int32_t first_copy, fat_table& t) {
  t = fat_table{};
  t.bits = l.fat_bits;
  t.marks = media::marks_of(l.fat_bits);
  fat_reading r;
  r.first_copy = first_copy;
  const int32_t size = l.z_fat_size < 0 ? 0 : l.z_fat_size;
  const bool fat12 = l.fat_bits == 12;
  if (fat12 && l.sector_bytes == media::fat_sector_bytes && size > fat12_size) {
    r.failed = failure{{support::fill(fat_too_large, {std::to_string(size), std::to_string(max_fat)})}, std::nullopt};
    return r;
  }
  const int32_t copies = l.fat_copies < max_copies ? l.fat_copies : max_copies;
  if (first_copy > copies) {
    r.failed =
        failure{{support::fill(no_such_copy, {std::to_string(first_copy), std::to_string(copies)})}, std::nullopt};
    return r;
  }
  // Only whole entries; a FAT size of 0 gives none. A FAT12 table holds
  // max_fat + 1 entries whatever the FAT holds (a FAT12 FAT of larger
  // sectors is read as far as they reach); a FAT16 or FAT32 one those of
  // the clusters of the data area, what the FAT holds beyond them being
  // never read: no cluster has them.
  const int64_t whole = int64_t{size} * 8 / l.fat_bits;
  const int64_t held = fat12 ? max_fat + 1 : std::min<int64_t>(whole, int64_t{l.clusters} + media::first_data_cluster);
  const int64_t last = std::min(whole, held) - 1;
  const int32_t read_bytes = fat12 ? size : static_cast<int32_t>((last + 1) * (l.fat_bits / 8));
  // The copies must lie in the image before memory is taken for them.
  const media::image_size image = media::image_bytes(img);
  if (image.failed) {
    r.failed = failure{{}, image.failed};
    return r;
  }
  const int32_t first = first_copy - 1;
  const auto copy_offset = [&l, size](int32_t k) { return int64_t{l.z_offset_fat} + int64_t{k} * size; };
  const auto unreadable = [&](int32_t k, int64_t at, int32_t count) {
    return media::unreadable_in(u, copy_offset(k) + at, count) > 0;
  };

  for (int32_t k = 0; k < copies; ++k) {
    // A copy larger than any floppy's FAT that runs past the image's end is
    // not given the memory it states: its read comes short there.
    const int64_t room = std::max<int64_t>(0, std::min<int64_t>(read_bytes, image.bytes - copy_offset(k)));
    if (room < read_bytes && read_bytes > unchecked_fat_bytes) {
      r.failed = failure{{}, media::image_failure{support::read_report(0, static_cast<size_t>(read_bytes),
                                                                       static_cast<size_t>(room)), 0, {}}};
      return r;
    }
  }
  t.entry.assign(static_cast<size_t>(held), 0);
  t.owner.assign(static_cast<size_t>(held), 0);

  // The copies are read a piece at a time, each piece of every copy side by
  // side: a FAT12 FAT whole (its entries straddle bytes), a wider one in
  // pieces of whole sectors and entries.
  const int32_t piece_bytes = fat12 ? read_bytes : std::min(read_bytes, fat_piece_bytes);
  std::vector<uint8_t> packed[max_copies];
  std::vector<uint8_t> fat(static_cast<size_t>(piece_bytes));
  std::vector<fat_reading::difference> differing;
  for (int32_t k = 0; k < copies; ++k) {
    packed[k].assign(static_cast<size_t>(piece_bytes), 0);
    differing.push_back({k + 1, {}});
  }
  const int32_t entry_bytes = fat12 ? 2 : l.fat_bits / 8;
  for (int32_t begin = 0; begin < read_bytes; begin += piece_bytes) {
    const int32_t bytes = std::min(piece_bytes, read_bytes - begin);
    for (int32_t k = 0; k < copies; ++k)
      if (std::optional<media::image_failure> failed =
              media::read_image(img, copy_offset(k) + begin, packed[k].data(), static_cast<size_t>(bytes))) {
        r.failed = failure{{}, std::move(failed)};
        return r;
      }
    std::memcpy(fat.data(), packed[first].data(), static_cast<size_t>(bytes));
    if (u.given)
      for (int32_t at = begin; at < begin + bytes; at += media::fat_sector_bytes) {
        const int32_t count = std::min<int32_t>(media::fat_sector_bytes, begin + bytes - at);
        if (!unreadable(first, at, count)) continue;
        int32_t from = -1;
        for (int32_t k = 0; k < copies && from < 0; ++k)
          if (k != first && !unreadable(k, at, count)) from = k;
        if (from >= 0) std::memcpy(fat.data() + (at - begin), packed[from].data() + (at - begin), static_cast<size_t>(count));
        if (copies > 1)
          r.replaced.push_back({static_cast<int32_t>((copy_offset(first) + at) / media::fat_sector_bytes), from + 1});
      }
    // The entries of this piece, cluster numbers from the FAT's start.
    const int64_t from_clus = fat12 ? 0 : int64_t{begin} / entry_bytes;
    const int64_t to_clus = fat12 ? last : std::min<int64_t>(last, (int64_t{begin} + bytes) / entry_bytes - 1);
    for (int64_t clus = from_clus; clus <= to_clus; ++clus)
      t.entry[static_cast<size_t>(clus)] = entry_at(fat.data(), l.fat_bits, static_cast<uint32_t>(clus - from_clus));
    for (int32_t k = 0; k < copies; ++k) {
      if (k == first || std::memcmp(fat.data(), packed[k].data(), static_cast<size_t>(bytes)) == 0) continue;
      for (int64_t clus = from_clus; clus <= to_clus; ++clus) {
        const int64_t at = fat12 ? static_cast<int64_t>(media::fat12_entry_offset(static_cast<int32_t>(clus)))
                                 : clus * entry_bytes;
        const uint32_t within = static_cast<uint32_t>(clus - from_clus);
        if (entry_at(packed[k].data(), l.fat_bits, within) == t.entry[static_cast<size_t>(clus)] ||
            unreadable(k, at, entry_bytes) || unreadable(first, at, entry_bytes))
          continue;
        differing[static_cast<size_t>(k)].clusters.push_back(static_cast<uint32_t>(clus));
      }
    }
  }
  for (fat_reading::difference& d : differing)
    if (!d.clusters.empty()) r.differences.push_back(std::move(d));
  return r;
}

int32_t differing_entries(const fat_reading& r) {
  int32_t n = 0;
  for (const fat_reading::difference& d : r.differences) n += static_cast<int32_t>(d.clusters.size());
  return n;
}

cluster_kind kind_of_cluster(const fat_table& t, uint32_t clus) {
  const uint32_t c = link_of(t, clus);
  if (c == media::cluster_free) return cluster_kind::free;
  if (c >= media::first_data_cluster && c <= t.marks.last_data) return c < table_size(t) ? cluster_kind::data : cluster_kind::unrecognised;
  if (c == t.marks.bad) return cluster_kind::bad;
  return cluster_kind::unrecognised;
}

bool take(fat_table& t, uint32_t clus, chain_owner& o, const std::string& path) {
  if (t.owner[clus] != 0) return false;
  if (o.index < 0) {
    o.index = static_cast<int32_t>(t.owners.size());
    t.owners.push_back(path);
  }
  t.owner[clus] = static_cast<uint32_t>(o.index + 1);
  return true;
}

bool taken(const fat_table& t, uint32_t clus) { return clus < table_size(t) && t.owner[clus] != 0; }

const std::string* owner_of(const fat_table& t, uint32_t clus) {
  if (!taken(t, clus)) return nullptr;
  return &t.owners[t.owner[clus] - 1u];
}

bool last_in_chain(const fat_table& t, uint32_t link) {
  const uint32_t c = link_of(t, link);
  return c >= t.marks.first_end && c <= t.marks.last_end;
}

unreached_clusters count_unreached(const fat_table& t, const media::volume_layout& l) {
  const int32_t highest = highest_data_cluster(t, l);
  std::vector<bool> linked(t.entry.size());  // an unreached cluster links to it
  for (int32_t i = media::first_data_cluster; i <= highest; ++i) {
    const uint32_t next = link_of(t, t.entry[static_cast<size_t>(i)]);
    if (unreached(t, i) && next < table_size(t)) linked[next] = true;
  }
  unreached_clusters u;
  for (int32_t i = media::first_data_cluster; i <= highest; ++i) {
    if (!unreached(t, i)) continue;
    if (link_of(t, t.entry[static_cast<size_t>(i)]) == t.marks.bad) {
      ++u.marked_bad;
      continue;
    }
    ++u.clusters;
    if (!linked[i]) ++u.chains;
  }
  return u;
}

}  // namespace fat
