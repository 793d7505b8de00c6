/*
 * Sorts the sectors of a floppy into reading classes, from what has been read so far. order_of
 * starts with all sectors as the rest and refines them in stages: the layout, then the FAT, then
 * the walk of the tree; a stage that fails returns the order as far as it got. The result fits
 * only the map it was made from, so it has to be made again as more sectors are read.
 */
#include "imaging/rescue_order.h"

#include <algorithm>

#include "fat/layout.h"
#include "fat/table.h"
#include "fat/walker.h"
#include "media/fat_layout.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"

namespace imaging {
namespace {

constexpr int32_t sector_bytes = media::fat_sector_bytes;

// The sectors a file's bytes lie in (those of its pieces), as imgspill
// counts its damage.
std::vector<uint16_t> sectors_of(const fat::file_chain& chain) {
  std::vector<uint16_t> sectors;
  // An empty piece is skipped, since its last byte would lie before its first. A piece of 600
  // bytes at offset 1024 ends at byte 1623 and gives sectors 2 and 3.
  for (const fat::chain_piece& p : chain.pieces)
    if (p.count > 0)
      for (int32_t s = p.offset / sector_bytes; s <= (p.offset + p.count - 1) / sector_bytes; ++s)
        sectors.push_back(static_cast<uint16_t>(s));
  return sectors;
}

// Marks the sectors [first, end) of the floppy as of class c.
void classify(rescue_order& o, int32_t first, int32_t end, sector_class c) {
  // Both ends are held to the floppy, so that a layout or cluster reaching past it marks only
  // sectors that exist.
  for (int32_t s = std::max(first, 0); s < end && s < static_cast<int32_t>(o.of.size()); ++s)
    o.of[static_cast<size_t>(s)] = c;
}

// Whether FAT sector k (from 0, within a copy) is read in some copy.
bool fat_sector_known(const rescue_order& o, const media::rescue_map& map, int32_t k) {
  for (int32_t copy = 0; copy < o.fat_copies; ++copy) {
    const size_t s = static_cast<size_t>(o.fat_first + copy * o.fat_sectors + k);
    if (s < map.sectors.size() && map.sectors[s] == media::sector_status::finished) return true;
  }
  return false;
}

}  // namespace

rescue_order order_of(const std::vector<uint8_t>& sectors, const media::rescue_map& map) {
  rescue_order o;
  const int32_t count = static_cast<int32_t>(map.sectors.size());
  o.of.assign(map.sectors.size(), sector_class::rest);
  if (count == 0) return o;
  o.of[0] = sector_class::boot_sector;
  media::image img;
  if (!media::hold_sectors(img, "", sectors.data(), sectors.size())) return o;
  media::unreadable_sectors u{true, map};
  const fat::layout_reading read = fat::read_layout(img, u);
  const media::volume_layout& l = read.layout;
  // The layout counts only when its FAT starts after the boot sector and is not empty, and its
  // data area starts no later than the floppy's end.
  if (read.failed || l.z_offset_fat < sector_bytes || l.z_fat_size <= 0 ||
      l.z_offset_data > count * sector_bytes) {
    (void)media::close_image(img);
    // A boot sector not read: the system area as the floppy of that size
    // is formatted, so that the FAT copies come first, and tell the layout.
    if (map.sectors[0] != media::sector_status::finished)
      for (const media::floppy_format& d : media::formatted_disks)
        if (d.total_sectors == count) {
          // The first sector after the copies: 1 reserved sector and 2 copies of 9 would give 19.
          // As this layout is only assumed, fat_copies stays 0 and held_by_another_copy answers
          // false for it.
          const int32_t fats = media::format_reserved_sectors + media::format_num_fats * d.sectors_per_fat;
          classify(o, media::format_reserved_sectors, fats, sector_class::fat_copies);
          classify(o, fats, static_cast<int32_t>(media::format_overhead_sectors(d)), sector_class::root_directory);
          break;
        }
    return o;
  }
  o.fat_first = l.z_offset_fat / sector_bytes;
  // Rounded up to whole sectors: 4608 bytes take 9, 4609 take 10.
  o.fat_sectors = (l.z_fat_size + sector_bytes - 1) / sector_bytes;
  o.fat_copies = l.fat_copies;
  const int32_t root_first = l.z_offset_dir / sector_bytes, data_first = l.z_offset_data / sector_bytes;
  classify(o, 1, o.fat_first, sector_class::boot_sector);
  classify(o, o.fat_first, root_first, sector_class::fat_copies);
  classify(o, root_first, data_first, sector_class::root_directory);

  fat::fat_table table;
  // Without a usable table the system area keeps its classes and the clusters stay in the rest,
  // still to be read front to back.
  const fat::fat_reading fats = fat::unpack_fat(img, l, u, 1, table);
  if (fats.failed) {
    (void)media::close_image(img);
    return o;
  }
  // The walk: its files in walk order, every cluster a chain goes through
  // taken in the table.
  std::vector<found_file> files;
  fat::walker w(img, l, table, u, fat::naming{}, false);
  bool read_failed = false;
  for (const fat::event* ev = &fat::next(w); ev->kind != fat::event_kind::end; ev = &fat::next(w)) {
    if (ev->kind == fat::event_kind::read_failure) read_failed = true;
    if (ev->kind == fat::event_kind::file) files.push_back({ev->e.path, sectors_of(ev->e.chain)});
  }
  (void)media::close_image(img);
  // A walk with a read failure may have missed files, so its findings are dropped: files stays
  // empty and volume false.
  if (read_failed) return o;
  o.volume = true;

  std::vector<bool> in_file(map.sectors.size(), false);
  for (const found_file& f : files)
    for (uint16_t k : f.sectors)
      if (k < in_file.size()) in_file[k] = true;
  const int32_t highest = fat::highest_data_cluster(table, l);
  for (int32_t c = media::first_data_cluster; c <= highest; ++c) {
    const int32_t first = media::cluster_offset(l, static_cast<uint16_t>(c)) / sector_bytes;
    const int32_t at = static_cast<int32_t>(media::fat12_entry_offset(c));  // in a copy; the entry spans two bytes
    // Unknown FAT entries come first, since neither taken nor free can be told from them. A taken
    // cluster is judged by its first sector: files when a file's bytes lie there, otherwise
    // folders.
    sector_class k;
    // An entry can straddle two FAT sectors: that of cluster 341 lies in bytes 511 and 512, so
    // both sectors 0 and 1 of a copy must be known.
    if (!fat_sector_known(o, map, at / sector_bytes) || !fat_sector_known(o, map, (at + 1) / sector_bytes))
      k = sector_class::rest;
    else if (fat::taken(table, static_cast<uint16_t>(c)))
      k = first >= 0 && first < count && in_file[static_cast<size_t>(first)] ? sector_class::files
                                                                              : sector_class::folders;
    else
      k = fat::entry_of(table, static_cast<uint32_t>(c)) == media::cluster_free ? sector_class::free : sector_class::unreached;
    classify(o, first, first + l.z_clus, k);
  }
  o.files = std::move(files);
  return o;
}

bool held_by_another_copy(const rescue_order& o, const media::rescue_map& map, uint16_t s) {
  // Asked of a sector that is itself not read; a finished one would find itself and give true.
  if (o.fat_copies < 2 || s < o.fat_first || s >= o.fat_first + o.fat_copies * o.fat_sectors) return false;
  // The same place in each copy: with copies of 9 sectors from sector 1, sector 12 gives 2, the
  // place that sector 3 has in the first copy.
  const int32_t within = (s - o.fat_first) % o.fat_sectors;
  return fat_sector_known(o, map, within);
}

const char* class_name(sector_class c) {
  switch (c) {
    case sector_class::boot_sector: return "boot sector";
    case sector_class::fat_copies: return "FAT copies";
    case sector_class::root_directory: return "root directory";
    case sector_class::folders: return "folders";
    case sector_class::files: return "files";
    case sector_class::unreached: return "unreached clusters";
    case sector_class::free: return "free clusters";
    case sector_class::rest: return "the rest";
  }
  return "";
}

}  // namespace imaging
