// The unpacked FAT: the first FAT copy of the image as 16-bit entries
// indexed by cluster number, with the set of clusters the walk has taken,
// and the classes of what a chain meets.
#pragma once

#include <bitset>
#include <cstdint>

#include "host/fat_layout.h"
#include "media/image.h"

namespace fat {

constexpr uint16_t max_fat = 5119;  // highest index of a FAT table

// The link a chain reads from a cluster the walk has taken already: the
// cluster number of the cross-link line.
constexpr uint16_t taken_link = 20000;

struct fat_table {
  uint16_t entry[max_fat + 1] = {};  // 12-bit values as stored; 0 beyond the whole entries the FAT holds
  std::bitset<max_fat + 1> taken;    // clusters some chain of the walk has gone through
};

// Reads the first FAT copy of the image (z_offset_fat, z_fat_size) and
// unpacks its whole 12-bit entries into t, nothing taken. Stops the program
// (exit code 1) when the FAT exceeds the program's limit.
void unpack_fat(media::image& img, const host::volume_layout& l, fat_table& t);

// What a cluster number met while following a chain is: tested in this
// order with unsigned comparisons, 0 free; 2 to 0FF6h a data cluster; 0FF7h
// bad; taken_link, taken by the walk already; anything else unrecognised.
enum class cluster_kind { free, data, bad, taken, unrecognised };
cluster_kind kind_of_cluster(uint16_t clus);

// The link of data cluster clus, which the chain takes: its FAT entry, or
// taken_link when a chain went through it before.
uint16_t take(fat_table& t, uint16_t clus);

// True when a data cluster's link makes it the last of its chain: 0FF8h to
// 0FFFh.
bool last_in_chain(uint16_t link);

// The highest cluster of the data area that the table holds, or 1 for
// none: the last one the end-of-run checks look at.
int32_t highest_data_cluster(const host::volume_layout& l);

// Reports every cluster of the data area whose entry is neither free nor
// taken: lost chains, unused bad clusters. Never stops the program.
void check_fat(const fat_table& t, const host::volume_layout& l);

// The clusters check_fat reports, counted instead: how many, and in how
// many chains (those of them that no other of them links to).
struct unreached_clusters {
  int32_t clusters = 0;
  int32_t chains = 0;
};
unreached_clusters count_unreached(const fat_table& t, const host::volume_layout& l);

}  // namespace fat
