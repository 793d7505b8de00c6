/*
 * Unpacks the image's 12-bit FAT into a table of 16-bit entries, judges the cluster numbers that
 * chain walks meet, and counts or lists the allocated clusters no walk took. The table is the
 * shared state: unpack_fat fills it from the geometry globals, which must be set by then;
 * copy_file overwrites an entry with visited as it takes the cluster; check_fat and
 * count_unreached read what remains, so their results mean something only once the walk is over.
 */
#include "extraction/fat.h"

#include <string>
#include <string_view>

#include "extraction/checked_io.h"
#include "extraction/state.h"
#include "host/console.h"
#include "host/fat_layout.h"
#include "host/runtime.h"
#include "support/support.h"

namespace extraction {

// Wider than the stored 12 bits so that visited (20000) can never equal an unpacked link, which is
// at most 4095.
uint16_t fat[max_fat + 1];

namespace {

constexpr std::string_view fat_too_large = "**** FAT size of {bytes} bytes exceeds program limit of {max} FAT entries!";
constexpr std::string_view not_reached = "**** The FAT entry at {clus} has a value of {value} at end of run! Unallocated data?";

constexpr std::string_view free_in_chain = "{Owner} {name} unexpected free cluster!! FAT corruption";
constexpr std::string_view bad_in_chain = "**** Skipped bad cluster number {clus} in {owner} {name}";
constexpr std::string_view unrecognised_in_chain = "Unrecognised cluster value of {clus} in {owner} {name}";
constexpr std::string_view visited_in_chain = "Cross linked file?? Cluster {clus} already referenced in {owner} {name}";

// The packed FAT the program can hold: 4617 whole 12-bit entries.
constexpr int32_t fat12_size = 6926;

}  // namespace

void unpack_fat() {
  uint8_t fat12[fat12_size] = {};
  for (uint16_t& entry : fat) entry = 0;
  seek(f, z_offset_fat);
  // Tested before the read: fat12 has room for no more, and the narrowing to 16 bits below then
  // loses nothing.
  if (z_fat_size > fat12_size) {
    support::beep();
    host::console_line(support::fill(fat_too_large, {std::to_string(z_fat_size), std::to_string(max_fat)}));
    host::host_exit(1);
  }
  fread(f, fat12, static_cast<uint16_t>(z_fat_size));

  // Only whole entries; a FAT size of 0 gives none.
  int32_t last = z_fat_size * 8 / 12 - 1;
  for (int32_t clus = 0; clus <= last; ++clus) {
    int32_t fat_offset = clus * 3 / 2;
    // Two entries share three bytes, and the word read overlaps its neighbour by four bits. With
    // bytes 3 to 5 being 03 40 00, cluster 2 reads 4003h at offset 3 and keeps the low 12 bits, 3;
    // cluster 3 reads 0040h at offset 4 and keeps the high 12 bits, 4.
    uint16_t fat_word = host::le16(fat12, static_cast<size_t>(fat_offset));
    fat[clus] = (clus % 2 == 0) ? (fat_word & 0x0FFF) : (fat_word >> 4);
  }
}

cluster_kind kind_of_cluster(uint16_t clus) {
  if (clus == 0) return cluster_kind::free;
  if (clus >= first_data_clus && clus <= last_data_clus) return cluster_kind::data;
  if (clus == bad_clus) return cluster_kind::bad;
  // Cluster 1 lands here, and so do 0FF8h to 0FFFh: an end mark is valid as a link, not as a
  // cluster number to visit.
  if (clus != visited) return cluster_kind::unrecognised;
  return cluster_kind::taken;
}

bool last_in_chain(uint16_t link) { return link >= first_end_clus && link <= last_end_clus; }

void report_chain_end(uint16_t clus, chain_owner owner, const std::string& name) {
  std::string_view owner_name = owner == chain_owner::file ? "file" : "directory";
  std::string clus_text = std::to_string(clus);
  switch (kind_of_cluster(clus)) {
    case cluster_kind::free:
      err_msg(support::fill(free_in_chain, {owner == chain_owner::file ? "File" : "Directory", name}));
      break;
    case cluster_kind::bad:
      host::console_line(printable(support::fill(bad_in_chain, {clus_text, owner_name, name})));
      break;
    case cluster_kind::unrecognised:
      err_msg(support::fill(unrecognised_in_chain, {clus_text, owner_name, name}));
      break;
    case cluster_kind::taken:
      err_msg(support::fill(visited_in_chain, {clus_text, owner_name, name}));
      break;
    case cluster_kind::data:
      break;
  }
}

namespace {

// The highest cluster the checks of the end look at, or 1 for none.
int32_t highest_checked() {
  // With 1 the callers' loops, which start at cluster 2, do not run.
  if (usable_data <= 0) return 1;
  // Data clusters are numbered from 2, so n of them end at n + 1: 1457664 bytes in 512-byte
  // clusters are 2847 clusters, the highest being 2848.
  int32_t highest = usable_data / (z_clus * 512) + 1;
  // A disk size beyond what the table holds is checked as far as the table goes.
  return highest > max_fat ? max_fat : highest;
}

bool unreached(int32_t clus) { return fat[clus] != 0 && fat[clus] != visited; }

}  // namespace

void check_fat() {
  const int32_t highest = highest_checked();
  for (int32_t i = first_data_clus; i <= highest; ++i) {
    if (!unreached(i)) continue;
    support::beep();
    host::console_line(support::fill(not_reached, {std::to_string(i), std::to_string(fat[i])}));
  }
}

unreached_clusters count_unreached() {
  const int32_t highest = highest_checked();
  // Filled in a pass of its own, since the link to a cluster may stand in a higher-numbered one.
  bool linked[max_fat + 1] = {};  // an unreached cluster links to it
  for (int32_t i = first_data_clus; i <= highest; ++i)
    if (unreached(i) && fat[i] <= max_fat) linked[fat[i]] = true;
  unreached_clusters u;
  for (int32_t i = first_data_clus; i <= highest; ++i) {
    if (!unreached(i)) continue;
    ++u.clusters;
    // Only a chain's head has no link to it: 5 to 6 to 7 to 0FFFh adds three clusters and one
    // chain. A closed ring has no head and adds clusters only.
    if (!linked[i]) ++u.chains;
  }
  return u;
}

}  // namespace extraction
