// The unpacked FAT: the FAT copies of the image as one table of 16-bit
// entries indexed by cluster number, with the set of clusters the walk has
// taken and the entry that took each first, and the classes of what a chain
// meets.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fat/failure.h"
#include "host/fat_layout.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"

namespace fat {

constexpr uint16_t max_fat = 5119;  // highest index of a FAT table

// The link a chain reads from a cluster the walk has taken already: the
// cluster number of the cross-link line.
constexpr uint16_t taken_link = 20000;

struct fat_table {
  uint16_t entry[max_fat + 1] = {};  // 12-bit values as stored; 0 beyond the whole entries the FAT holds
  std::bitset<max_fat + 1> taken;    // clusters some chain of the walk has gone through
  uint16_t owner[max_fat + 1] = {};  // a taken cluster: the index in owners of the entry that took it first
  std::vector<std::string> owners;   // the paths of the entries that took clusters, in the order they took them
};

// Where the entries of the table came from.
struct fat_reading {
  int32_t first_copy = 1;  // the copy read first, numbered from 1
  // A sector of the copy read first that is unreadable: its sector number in
  // the image, and the copy its bytes were taken from, 0 where it is
  // unreadable in every copy (its bytes are the image's).
  struct replaced_sector {
    int32_t sector;
    int32_t copy;
  };
  std::vector<replaced_sector> replaced;
  // Another copy whose entries differ from those read, where the bytes of
  // both read: the clusters whose entries differ, in order.
  struct difference {
    int32_t copy;
    std::vector<uint16_t> clusters;
  };
  std::vector<difference> differences;
  std::optional<failure> failed;  // the table could not be read: t holds nothing to walk
};

// Reads the FAT copies of the image (l.fat_copies of z_fat_size bytes from
// z_offset_fat), first_copy (from 1) first, and unpacks its whole 12-bit
// entries into t, nothing taken. Each sector of it that u holds unreadable
// is taken from the first other copy in which it reads. Fails (the lines of
// the program's stop) when the FAT exceeds the program's limit, or when the
// image has no copy first_copy, and where a read of the image fails.
fat_reading unpack_fat(media::image& img, const host::volume_layout& l, const media::unreadable_sectors& u,
                       int32_t first_copy, fat_table& t);

// One line for each sector taken from another copy ("FAT sector 1 is
// unreadable: its entries are taken from FAT copy 2"), or unreadable in
// every copy, and one for each copy that differs from the one read: how
// many entries, and of which clusters.
void report_fat_reading(const fat_reading& r);

// The entries in which the other copies differ from the one read, summed.
int32_t differing_entries(const fat_reading& r);

// What a cluster number met while following a chain is: tested in this
// order with unsigned comparisons, 0 free; 2 to 0FF6h a data cluster; 0FF7h
// bad; taken_link, taken by the walk already; anything else unrecognised.
enum class cluster_kind { free, data, bad, taken, unrecognised };
cluster_kind kind_of_cluster(uint16_t clus);

// The entry a chain is followed for: its path, and its place in the
// table's owners once it has taken a cluster first (-1 before).
struct chain_owner {
  const std::string& path;
  int32_t index = -1;
};

// The link of data cluster clus, which the chain of o takes: its FAT entry,
// or taken_link when a chain went through it before.
uint16_t take(fat_table& t, uint16_t clus, chain_owner& o);

// The path of the entry that took cluster clus first, or nullptr when no
// chain took it.
const std::string* owner_of(const fat_table& t, uint16_t clus);

// True when a data cluster's link makes it the last of its chain: 0FF8h to
// 0FFFh.
bool last_in_chain(uint16_t link);

// The highest cluster of the data area that the table holds, or 1 for
// none: the last one the end-of-run checks look at.
int32_t highest_data_cluster(const host::volume_layout& l);

// Reports every cluster of the data area whose entry is neither free nor
// taken: lost chains, unused bad clusters. Never stops the program.
void check_fat(const fat_table& t, const host::volume_layout& l);

// The clusters check_fat reports, counted instead: those in use, how many
// and in how many chains (those of them that no other of them links to),
// and apart from them the clusters marked bad (0FF7h), which hold nothing.
struct unreached_clusters {
  int32_t clusters = 0;
  int32_t chains = 0;
  int32_t marked_bad = 0;
};
unreached_clusters count_unreached(const fat_table& t, const host::volume_layout& l);

}  // namespace fat
