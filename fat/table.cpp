/*
 * Unpacks the FAT into a table of entries and tracks which clusters have been followed. unpack_fat
 * comes first; take then marks clusters as chains are followed, and kind_of_cluster and
 * last_in_chain judge the links. check_fat and count_unreached read the marks, so they belong
 * after the last chain: before it, clusters still to be followed would count as unreached.
 */
#include "fat/table.h"

#include <string>
#include <string_view>

#include "host/console.h"
#include "support/checked_io.h"
#include "support/support.h"

namespace fat {
namespace {

constexpr std::string_view fat_too_large = "**** FAT size of {bytes} bytes exceeds program limit of {max} FAT entries!";
constexpr std::string_view not_reached = "**** The FAT entry at {clus} has a value of {value} at end of run! Unallocated data?";

// The packed FAT the program can hold: 4617 whole 12-bit entries.
constexpr int32_t fat12_size = 6926;

bool unreached(const fat_table& t, int32_t clus) { return t.entry[clus] != host::cluster_free && !t.taken[clus]; }

}  // namespace

int32_t highest_data_cluster(const host::volume_layout& l) {
  // 1 lies below the first data cluster, 2, so loops that start there do nothing.
  if (l.usable_data <= 0) return 1;
  // Clusters count from 2: 1457664 bytes in clusters of 512 are 2847 clusters, the highest being
  // 2848.
  int32_t highest = l.usable_data / host::cluster_bytes(l) + 1;
  // A disk size beyond what the table holds goes as far as the table goes.
  return highest > max_fat ? max_fat : highest;
}

void unpack_fat(media::image& img, const host::volume_layout& l, fat_table& t) {
  uint8_t fat12[fat12_size] = {};
  t = fat_table{};
  support::seek(img.file, l.z_offset_fat);
  // This must come before the read, because fat12 has a fixed size.
  if (l.z_fat_size > fat12_size)
    support::stop(support::fill(fat_too_large, {std::to_string(l.z_fat_size), std::to_string(max_fat)}));
  support::fread(img.file, fat12, static_cast<uint16_t>(l.z_fat_size));

  // Only whole entries; a FAT size of 0 gives none.
  int32_t last = l.z_fat_size * 8 / 12 - 1;
  for (int32_t clus = 0; clus <= last; ++clus) {
    // Two entries share 3 bytes. Cluster 2 takes the low 12 bits of the word at byte 3, cluster 3
    // the high 12 bits of the word at byte 4.
    int32_t fat_offset = clus * 3 / 2;
    uint16_t fat_word = host::le16(fat12, static_cast<size_t>(fat_offset));
    t.entry[clus] = (clus % 2 == 0) ? (fat_word & 0x0FFF) : (fat_word >> 4);
  }
}

cluster_kind kind_of_cluster(uint16_t clus) {
  if (clus == host::cluster_free) return cluster_kind::free;
  if (clus >= host::first_data_cluster && clus <= host::last_data_cluster) return cluster_kind::data;
  if (clus == host::cluster_bad) return cluster_kind::bad;
  if (clus != taken_link) return cluster_kind::unrecognised;
  return cluster_kind::taken;
}

uint16_t take(fat_table& t, uint16_t clus) {
  // A cluster met twice, by a loop or by two chains, gives taken_link in place of its entry, and
  // kind_of_cluster reports that as taken.
  if (t.taken[clus]) return taken_link;
  t.taken[clus] = true;
  return t.entry[clus];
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
    ++u.clusters;
    // A cluster that no unreached one links to begins a chain: 5 to 6 to 7 gives three clusters
    // and one chain.
    if (!linked[i]) ++u.chains;
  }
  return u;
}

}  // namespace fat
