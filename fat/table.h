// The unpacked FAT: the FAT copies of the image as one table of 16-bit
// entries indexed by cluster number, with the cluster-owner table (for each
// cluster, the entry whose chain took it first), and the classes of what a
// chain meets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fat/failure.h"
#include "media/fat_layout.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"

namespace fat {

constexpr uint16_t max_fat = 5119;  // highest index of a FAT table

struct fat_table {
  uint16_t entry[max_fat + 1] = {};  // 12-bit values as stored; 0 beyond the whole entries the FAT holds
  // The cluster-owner table: for each cluster, 1 + the index in owners of
  // the entry whose chain went through it first; 0 while no chain has.
  uint16_t owner[max_fat + 1] = {};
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
fat_reading unpack_fat(media::image& img, const media::volume_layout& l, const media::unreadable_sectors& u,
                       int32_t first_copy, fat_table& t);

// The entries in which the other copies differ from the one read, summed.
int32_t differing_entries(const fat_reading& r);

// What a cluster number met while following a chain is: tested in this
// order with unsigned comparisons, 0 free; 2 to 0FF6h a data cluster; 0FF7h
// bad; anything else unrecognised.
enum class cluster_kind { free, data, bad, unrecognised };
cluster_kind kind_of_cluster(uint16_t clus);

// The entry a chain is followed for: its place in the table's owners once
// it has taken a cluster first (-1 before).
struct chain_owner {
  int32_t index = -1;
};

// The chain of o, the entry at path, goes through data cluster clus: true
// when it takes it now (its link is t.entry[clus]), false when a chain went
// through it before (owner_of names its entry).
bool take(fat_table& t, uint16_t clus, chain_owner& o, const std::string& path);

// Whether a chain went through cluster clus.
bool taken(const fat_table& t, uint16_t clus);

// The path of the entry that took cluster clus first, or nullptr when no
// chain took it.
const std::string* owner_of(const fat_table& t, uint16_t clus);

// True when a data cluster's link makes it the last of its chain: 0FF8h to
// 0FFFh.
bool last_in_chain(uint16_t link);

// The highest cluster of the data area that the table holds, or 1 for
// none: the last one the end-of-run checks look at.
int32_t highest_data_cluster(const media::volume_layout& l);

// Whether data cluster clus has an entry that is not free and no chain
// went through it: a lost chain's, or an unused bad cluster.
bool unreached(const fat_table& t, int32_t clus);

// The unreached clusters up to highest_data_cluster, counted: those in use, how many
// and in how many chains (those of them that no other of them links to),
// and apart from them the clusters marked bad (0FF7h), which hold nothing.
struct unreached_clusters {
  int32_t clusters = 0;
  int32_t chains = 0;
  int32_t marked_bad = 0;
};
unreached_clusters count_unreached(const fat_table& t, const media::volume_layout& l);

}  // namespace fat
