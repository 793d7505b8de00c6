/*
 * Judges whether a deleted file or folder can be recovered, taking a file's data to lie in
 * consecutive clusters from the stored first one. A cluster qualifies while its FAT entry is free
 * and neither the live tree nor an earlier recovered entry holds it, so the order of the calls
 * decides who gets a contested cluster. A file is settled in one call; a folder needs two, the
 * second once its first cluster has been read.
 */
#include "fat/undelete.h"

#include <cstring>

namespace fat {
namespace {

// The 11 name bytes of a folder's first two entries.
constexpr char dot_name[] = ".          ";
constexpr char dot_dot_name[] = "..         ";

// The highest cluster a deleted entry may have: the last of the data area
// that is a data cluster.
int64_t last_recoverable(const media::volume_layout& l, const fat_table& t) {
  // The data area can reach past the last number a link can name: a FAT12 highest of 5119 is cut
  // to 4086 (0FF6h).
  const int64_t highest = highest_data_cluster(t, l);
  return highest < int64_t{t.marks.last_data} ? highest : int64_t{t.marks.last_data};
}

// The bit vectors are indexed unchecked, so callers first compare clus with last_recoverable.
bool free_for_recovery(const fat_table& t, const recovery_state& r, int64_t clus) {
  const size_t c = static_cast<size_t>(clus);
  return entry_of(t, static_cast<uint32_t>(c)) == media::cluster_free && !r.live[c] && !r.recovered[c];
}

}  // namespace

void judge_deleted_file(const media::volume_layout& l, const fat_table& t, recovery_state& r,
                        const media::unreadable_sectors& u, entry& e) {
  const int32_t cluster_bytes = media::cluster_bytes(l);
  const int64_t size = e.stored.file_size;
  const int64_t first = e.stored.first_clus;
  if (size == 0) {
    e.fate = recovery::recoverable;
    return;
  }
  if (size > 0 && first < media::first_data_cluster) {
    e.fate = recovery::no_cluster;
    return;
  }
  // A FAT12 or FAT16 size from 2 GB on reads as negative: it runs past any
  // data area.
  const int64_t needed = size < 0 ? int64_t{table_size(t)} + 1 : (size + cluster_bytes - 1) / cluster_bytes;
  const int64_t last = last_recoverable(l, t);
  // The whole run is tested before anything is marked, so a file that fails at its third cluster
  // leaves r and its pieces untouched. A negative size asks for more clusters than the table has
  // and so ends inside this loop.
  for (int64_t k = 0; k < needed; ++k) {
    const int64_t clus = first + k;
    if (clus > last) {
      e.fate = recovery::past_data_area;
      return;
    }
    if (!free_for_recovery(t, r, static_cast<int32_t>(clus))) {
      e.fate = recovery::in_use;
      e.cluster = static_cast<uint32_t>(clus);
      return;
    }
  }
  int32_t remaining = size;
  for (int64_t k = 0; k < needed; ++k) {
    const uint32_t clus = static_cast<uint32_t>(first + k);
    // With 1024-byte clusters a 1500-byte file gets pieces of 1024 and 476 bytes.
    const uint16_t count = static_cast<uint16_t>(remaining < cluster_bytes ? remaining : cluster_bytes);
    e.chain.pieces.push_back({media::cluster_offset(l, clus), clus, count});
    remaining -= count;
  }
  for (const chain_piece& p : e.chain.pieces) {
    r.recovered[p.cluster] = true;
    e.unreadable += media::unreadable_in(u, p.offset, p.count);
  }
  e.fate = recovery::recoverable;
}

void judge_deleted_directory(const media::volume_layout& l, const fat_table& t, const recovery_state& r,
                             entry& e) {
  const int64_t clus = e.stored.first_clus;
  if (clus < media::first_data_cluster) {
    e.fate = recovery::no_cluster;
  } else if (clus > last_recoverable(l, t)) {
    e.fate = recovery::past_data_area;
  } else if (!free_for_recovery(t, r, clus)) {
    e.fate = recovery::in_use;
    e.cluster = static_cast<uint32_t>(clus);
  } else {
    // Nothing is reserved in r yet: the cluster stays open to other entries until
    // judge_dot_entries accepts its contents.
    e.fate = recovery::recoverable;
  }
}

void judge_dot_entries(const media::volume_layout& l, recovery_state& r, const media::unreadable_sectors& u,
                       entry& e, const uint8_t* block) {
  const uint32_t clus = e.stored.first_clus;
  const dir_entry dot = load_dir_entry(block, l.fat_bits);
  const dir_entry dot_dot = load_dir_entry(block + dir_entry_size, l.fat_bits);
  // The names must match in all 11 bytes, padding included; the cluster that ".." names is not
  // compared.
  const bool dots = std::memcmp(block, dot_name, 11) == 0 && (dot.attr & host::attr_directory) &&
                    dot.first_clus == clus && std::memcmp(block + dir_entry_size, dot_dot_name, 11) == 0 &&
                    (dot_dot.attr & host::attr_directory);
  if (!dots) {
    e.fate = recovery::no_dot_entries;
    return;
  }
  r.recovered[static_cast<size_t>(clus)] = true;
  e.unreadable += media::unreadable_in(u, media::cluster_offset(l, clus), media::cluster_bytes(l));
  e.fate = recovery::recoverable;
}

}  // namespace fat
