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

// Where the bytes of copy `first` at [at, at + count) of the FAT are
// unreadable (u), the copy they are taken from instead: the first other
// copy in which they read; -1 where they read in first, or in no copy.
int32_t copy_for(const media::unreadable_sectors& u, int64_t fat_offset, int32_t fat_size, int32_t copies,
                 int32_t first, int64_t at, int32_t count, bool& unreadable_in_first) {
  const auto unreadable = [&](int32_t k) {
    return media::unreadable_in(u, fat_offset + int64_t{k} * fat_size + at, count) > 0;
  };
  unreadable_in_first = unreadable(first);
  if (!unreadable_in_first) return -1;
  for (int32_t k = 0; k < copies; ++k)
    if (k != first && !unreadable(k)) return k;
  return -1;
}

// Reads page n of the paged table into p, or fails.
std::optional<media::image_failure> read_page(const fat_table& t, fat_pages::page& p, uint32_t n) {
  const fat_pages& f = *t.pages;
  const int32_t entry_bytes = t.bits / 8;
  const uint32_t from = n * fat_pages::page_entries;
  const uint32_t count = std::min(fat_pages::page_entries, t.size - from);
  const int32_t bytes = static_cast<int32_t>(count) * entry_bytes;
  const int64_t begin = int64_t{from} * entry_bytes;
  std::vector<uint8_t> raw(static_cast<size_t>(bytes));
  if (std::optional<media::image_failure> failed =
          media::read_image(*f.img, f.fat_offset + int64_t{f.first} * f.fat_size + begin, raw.data(), raw.size()))
    return failed;
  if (f.unreadable->given)
    for (int64_t at = begin - begin % media::fat_sector_bytes; at < begin + bytes; at += media::fat_sector_bytes) {
      bool lost = false;
      const int32_t k = copy_for(*f.unreadable, f.fat_offset, f.fat_size, f.copies, f.first, at,
                                 media::fat_sector_bytes, lost);
      if (k < 0) continue;
      // The sector's part within the page.
      const int64_t lo = std::max(at, begin), hi = std::min(at + media::fat_sector_bytes, begin + bytes);
      if (std::optional<media::image_failure> failed =
              media::read_image(*f.img, f.fat_offset + int64_t{k} * f.fat_size + lo, raw.data() + (lo - begin),
                                static_cast<size_t>(hi - lo)))
        return failed;
    }
  p.entries.resize(count);
  for (uint32_t i = 0; i < count; ++i) p.entries[i] = entry_at(raw.data(), t.bits, i);
  p.number = n;
  return std::nullopt;
}

}  // namespace

uint32_t paged_entry(const fat_table& t, uint32_t c) {
  fat_pages& f = *t.pages;
  if (f.sealed) {
    const auto at = std::lower_bound(f.unreached.begin(), f.unreached.end(), std::pair<uint32_t, uint32_t>{c, 0});
    return at != f.unreached.end() && at->first == c ? at->second : media::cluster_free;
  }
  const uint32_t n = c / fat_pages::page_entries;
  ++f.clock;
  if (f.last < f.pages.size() && f.pages[f.last].number == n) {
    f.pages[f.last].used = f.clock;
    return f.pages[f.last].entries[c % fat_pages::page_entries];
  }
  size_t slot = 0;
  bool found = false;
  for (size_t i = 0; i < f.pages.size() && !found; ++i)
    if (f.pages[i].number == n) slot = i, found = true;
  if (!found) {
    // The page used longest ago gives its place, once the cache is full.
    if (f.pages.size() < fat_pages::most_pages) {
      slot = f.pages.size();
      f.pages.emplace_back();
    } else {
      for (size_t i = 1; i < f.pages.size(); ++i)
        if (f.pages[i].used < f.pages[slot].used) slot = i;
    }
    if (std::optional<media::image_failure> failed = read_page(t, f.pages[slot], n)) {
      if (!f.failed) f.failed = failure{{}, std::move(failed)};
      f.pages[slot].number = UINT32_MAX;
      return media::cluster_free;
    }
  }
  f.last = slot;
  f.pages[slot].used = f.clock;
  return f.pages[slot].entries[c % fat_pages::page_entries];
}

void seal_table(fat_table& t, const media::volume_layout& l) {
  if (!t.pages || t.pages->sealed) return;
  std::vector<std::pair<uint32_t, uint32_t>> kept;
  for_each_unreached(t, l, [&kept](int32_t clus, uint32_t value) { kept.emplace_back(clus, value); });
  fat_pages& f = *t.pages;
  f.unreached = std::move(kept);
  f.pages = {};
  f.sealed = true;
}

std::optional<failure> take_table_failure(fat_table& t) {
  if (!t.pages || !t.pages->failed) return std::nullopt;
  std::optional<failure> failed = std::move(t.pages->failed);
  t.pages->failed.reset();
  return failed;
}

std::vector<bool> forget_owners(fat_table& t) {
  std::vector<bool> taken(t.taken_clusters.size(), false);
  std::swap(taken, t.taken_clusters);
  t.ascending_runs.clear();
  t.other_runs.clear();
  t.owners.clear();
  return taken;
}

bool unreached(const fat_table& t, int32_t clus) {
  const uint32_t c = static_cast<uint32_t>(clus);
  return !t.taken_clusters[c] && entry_of(t, c) != media::cluster_free;
}

uint32_t table_entries(const media::volume_layout& l) {
  if (l.fat_bits == 12) return max_fat + 1;
  const int64_t size = l.z_fat_size < 0 ? 0 : l.z_fat_size;
  const int64_t whole = media::whole_entries(size, l.fat_bits);
  return static_cast<uint32_t>(std::min<int64_t>(whole, int64_t{l.clusters} + media::first_data_cluster));
}

int32_t highest_data_cluster(const media::volume_layout& l) {
  const uint32_t entries = table_entries(l);
  if (l.usable_data <= 0 || entries == 0) return 1;
  const int64_t highest = l.usable_data / media::cluster_bytes(l) + 1;
  // A disk size beyond what the table holds goes as far as the table goes.
  const int64_t last = int64_t{entries} - 1;
  return static_cast<int32_t>(highest > last ? last : highest);
}

int32_t highest_data_cluster(const fat_table& t, const media::volume_layout& l) {
  return t.size == 0 ? 1 : highest_data_cluster(l);
}

fat_reading unpack_fat(media::image& img, const media::volume_layout& l, const media::unreadable_sectors& u,
                       int32_t first_copy, fat_table& t, uint32_t held_whole) {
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
  const int64_t whole = media::whole_entries(size, l.fat_bits);
  const int64_t held = table_entries(l);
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
  t.size = static_cast<uint32_t>(held);
  t.taken_clusters.assign(static_cast<size_t>(held), false);
  // A FAT larger than the bound is read here for the copies' comparison
  // and its unreadable sectors, and its entries read again as needed.
  const bool paged = !fat12 && held > int64_t{held_whole};
  if (paged) {
    t.pages = std::make_unique<fat_pages>();
    fat_pages& f = *t.pages;
    f.img = &img;
    f.unreadable = &u;
    f.fat_offset = l.z_offset_fat;
    f.fat_size = size;
    f.copies = copies;
    f.first = first_copy - 1;
  } else {
    t.entry.assign(static_cast<size_t>(held), 0);
  }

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
        bool lost = false;
        const int32_t from = copy_for(u, l.z_offset_fat, size, copies, first, at, count, lost);
        if (!lost) continue;
        if (from >= 0) std::memcpy(fat.data() + (at - begin), packed[from].data() + (at - begin), static_cast<size_t>(count));
        if (copies > 1)
          r.replaced.push_back({static_cast<int32_t>((copy_offset(first) + at) / media::fat_sector_bytes), from + 1});
      }
    // The entries of this piece, cluster numbers from the FAT's start.
    const int64_t from_clus = fat12 ? 0 : int64_t{begin} / entry_bytes;
    const int64_t to_clus = fat12 ? last : std::min<int64_t>(last, (int64_t{begin} + bytes) / entry_bytes - 1);
    if (!paged)
      for (int64_t clus = from_clus; clus <= to_clus; ++clus)
        t.entry[static_cast<size_t>(clus)] = entry_at(fat.data(), l.fat_bits, static_cast<uint32_t>(clus - from_clus));
    for (int32_t k = 0; k < copies; ++k) {
      if (k == first || std::memcmp(fat.data(), packed[k].data(), static_cast<size_t>(bytes)) == 0) continue;
      for (int64_t clus = from_clus; clus <= to_clus; ++clus) {
        const int64_t at = fat12 ? static_cast<int64_t>(media::fat12_entry_offset(static_cast<int32_t>(clus)))
                                 : clus * entry_bytes;
        const uint32_t within = static_cast<uint32_t>(clus - from_clus);
        if (entry_at(packed[k].data(), l.fat_bits, within) == entry_at(fat.data(), l.fat_bits, within) ||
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
  if (t.taken_clusters[clus]) return false;
  t.taken_clusters[clus] = true;
  if (o.index < 0) {
    o.index = static_cast<int32_t>(t.owners.size());
    t.owners.push_back(path);
  }
  // A chain mostly goes on to the next cluster: its run grows.
  if (o.run != nullptr && clus == o.run_end) {
    ++o.run->count;
  } else {
    const owner_run run{1, static_cast<uint32_t>(o.index)};
    if (t.ascending_runs.empty() || clus > t.ascending_runs.back().first)
      o.run = &t.ascending_runs.emplace_back(owner_run_at{clus, run}).run;
    else
      o.run = &t.other_runs.try_emplace(clus, run).first->second;
  }
  o.run_end = clus + 1;
  return true;
}

bool taken(const fat_table& t, uint32_t clus) { return clus < table_size(t) && t.taken_clusters[clus]; }

int32_t owner_index(const fat_table& t, uint32_t clus) {
  if (!taken(t, clus)) return -1;
  // A taken cluster lies in a run that begins at or before it: the last
  // such of either kind, which holds it.
  const auto after = std::upper_bound(t.ascending_runs.begin(), t.ascending_runs.end(), clus,
                                      [](uint32_t c, const owner_run_at& r) { return c < r.first; });
  if (after != t.ascending_runs.begin()) {
    const owner_run_at& r = *std::prev(after);
    if (clus - r.first < r.run.count) return static_cast<int32_t>(r.run.owner);
  }
  auto at = t.other_runs.upper_bound(clus);
  --at;
  return static_cast<int32_t>(at->second.owner);
}

const std::string* owner_of(const fat_table& t, uint32_t clus) {
  const int32_t k = owner_index(t, clus);
  return k < 0 ? nullptr : &t.owners[static_cast<size_t>(k)];
}

bool last_in_chain(const fat_table& t, uint32_t link) {
  const uint32_t c = link_of(t, link);
  return c >= t.marks.first_end && c <= t.marks.last_end;
}

unreached_clusters count_unreached(const fat_table& t, const media::volume_layout& l) {
  // The unreached clusters in use and those another of them links to.
  std::vector<uint32_t> in_use;
  std::vector<uint32_t> linked;
  unreached_clusters u;
  for_each_unreached(t, l, [&](int32_t clus, uint32_t value) {
    const uint32_t next = link_of(t, value);
    if (next < table_size(t)) linked.push_back(next);
    if (next == t.marks.bad)
      ++u.marked_bad;
    else
      in_use.push_back(static_cast<uint32_t>(clus));
  });
  std::sort(linked.begin(), linked.end());
  for (const uint32_t clus : in_use) {
    ++u.clusters;
    if (!std::binary_search(linked.begin(), linked.end(), clus)) ++u.chains;
  }
  return u;
}

}  // namespace fat
