#include "fat/chain.h"

#include <algorithm>

namespace fat {
namespace {

// The most a file keeps of the last cluster of a chain that ends before its
// size: the whole cluster, and at least 1024 bytes (running on into the
// image bytes behind a smaller one).
constexpr int32_t least_short_piece = 2 * media::fat_sector_bytes;

// FF0h to FF6h: reserved values of a 12-bit FAT, no cluster of a volume;
// FFF0h to FFF6h, 0FFFFFF0h to 0FFFFFF6h those of FAT16 and FAT32.
uint32_t first_reserved_value(const fat_table& t) { return t.marks.last_data - 6; }

// The count of the last cluster's piece of a chain whose size does not
// match: what is left of the recorded size, never below 0 (the chain was
// longer than the size needs: nothing more) and never above the larger of
// the cluster and least_short_piece (the chain ended too early).
uint16_t last_piece_count(int64_t remaining_bytes, int32_t cluster_bytes) {
  const int32_t most = cluster_bytes > least_short_piece ? cluster_bytes : least_short_piece;
  if (remaining_bytes <= 0) return 0;
  if (remaining_bytes > most) return static_cast<uint16_t>(most);
  return static_cast<uint16_t>(remaining_bytes);
}

// Whether clus may be the first cluster of an empty file: 0, or a data
// cluster of the volume (as the file systems' checkers judge it).
bool valid_empty_start(const media::volume_layout& l, const fat_table& t, uint32_t clus) {
  if (clus == 0) return true;
  return clus >= media::first_data_cluster && clus < first_reserved_value(t) &&
         clus <= static_cast<uint32_t>(highest_data_cluster(t, l));
}

}  // namespace

damage damage_of_kind(cluster_kind kind, uint32_t cluster) {
  damage d;
  d.cluster = cluster;
  switch (kind) {
    case cluster_kind::free:
      d.kind = damage_kind::free_cluster;
      break;
    case cluster_kind::bad:
      d.kind = damage_kind::bad_cluster;
      break;
    case cluster_kind::unrecognised:
    case cluster_kind::data:
      d.kind = damage_kind::unrecognised_cluster;
      break;
  }
  return d;
}

damage cross_link(const fat_table& t, uint32_t met, const chain_owner& o) {
  damage d;
  d.kind = damage_kind::cross_linked;
  d.met = met;
  d.loop = o.index >= 0 && owner_index(t, met) == o.index;
  if (const std::string* owner = owner_of(t, d.met)) d.owner = *owner;
  return d;
}

void follow_file_chain(const media::volume_layout& l, fat_table& t, const media::unreadable_sectors& u, entry& e) {
  const int32_t cluster_bytes = media::cluster_bytes(l);
  file_chain& c = e.chain;
  uint32_t clus = e.stored.first_clus;
  int64_t remaining_bytes = e.stored.file_size;
  bool finished = remaining_bytes == 0;
  if (finished && !valid_empty_start(l, t, clus)) {
    c.harm.kind = damage_kind::bad_start_cluster;
    c.harm.cluster = clus;
  }
  // The pieces its size needs, as far as the table holds clusters: memory
  // taken once, but for a file whose clusters are joined.
  const int64_t needed =
      remaining_bytes > 0
          ? std::min<int64_t>((remaining_bytes + cluster_bytes - 1) / cluster_bytes, table_size(t))
          : 0;
  const bool joined = needed > pieces_apart && cluster_bytes <= most_joined_bytes / 2;
  c.pieces.reserve(static_cast<size_t>(joined ? pieces_apart : needed));
  // A cluster's piece, joined to the one before where it follows it; a
  // piece after the damage is met stays apart: the damage comes before it.
  const auto put = [&c, joined](int64_t at, uint32_t first, uint16_t count) {
    if (joined && c.harm.kind == damage_kind::none && !c.pieces.empty()) {
      chain_piece& last = c.pieces.back();
      if (last.offset + last.count == at && last.count + count <= most_joined_bytes) {
        last.count = static_cast<uint16_t>(last.count + count);
        return;
      }
    }
    c.pieces.push_back({at, first, count});
  };
  chain_owner owner;
  uint32_t met = 0;           // the data cluster met last
  bool taken_before = false;  // met was taken before
  while (!finished) {
    const cluster_kind kind = kind_of_cluster(t, clus);
    if (taken_before || kind != cluster_kind::data) {
      c.harm = taken_before ? cross_link(t, met, owner) : damage_of_kind(kind, clus);
      c.at = c.pieces.size();
      break;
    }
    clus = link_of(t, clus);
    met = clus;
    taken_before = !take(t, clus, owner, e.path);
    const uint32_t next_clus = taken_before ? 0 : entry_of(t, clus);
    const int64_t offset = media::cluster_offset(l, clus);
    if (!taken_before && last_in_chain(t, next_clus)) {
      finished = true;
      uint16_t count = static_cast<uint16_t>(remaining_bytes > 0 ? remaining_bytes : 0);
      if (remaining_bytes < 1 || remaining_bytes > cluster_bytes) {
        c.harm.kind = damage_kind::size_mismatch;
        c.harm.short_chain = remaining_bytes > cluster_bytes;
        c.at = c.pieces.size();
        count = last_piece_count(remaining_bytes, cluster_bytes);
      }
      if (count > 0) put(offset, clus, count);
    } else {
      if (remaining_bytes > 0) put(offset, clus, static_cast<uint16_t>(std::min<int64_t>(remaining_bytes, cluster_bytes)));
      // As in 32 bits: from a FAT12 or FAT16 size read as negative, no chain
      // of such a volume (less than 2 GB of clusters) reaches the limit.
      remaining_bytes -= cluster_bytes;
    }
    clus = next_clus;
  }
  for (const chain_piece& p : c.pieces) e.unreadable += media::unreadable_in(u, p.offset, p.count);
}

}  // namespace fat
