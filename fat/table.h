// The unpacked FAT: the FAT copies of the image as one table of entries
// indexed by cluster number (12, 16 or 32 bits each as stored), with the
// cluster-owner table (for each cluster, the entry whose chain took it
// first), and the classes of what a chain meets.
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

constexpr uint16_t max_fat = 5119;  // highest index of a FAT12 table

// A table holds every whole entry of the FAT (a FAT12 one entries 0 to
// max_fat, as it always has), 4 bytes each, and 4 more for each entry's
// owner: 8 MB for a FAT32 volume of 1M clusters (4 GB of 4 KB clusters).
struct fat_table {
  int32_t bits = 12;              // the width of an entry: 12, 16 or 32
  media::cluster_marks marks = media::marks_of(12);
  std::vector<uint32_t> entry;    // the values as stored (a FAT32 entry's top four bits too); 0 beyond the
                                  // whole entries the FAT holds
  // The cluster-owner table: for each cluster, 1 + the index in owners of
  // the entry whose chain went through it first; 0 while no chain has.
  std::vector<uint32_t> owner;
  std::vector<std::string> owners;  // the paths of the entries that took clusters, in the order they took them
};

// The entries of t: its highest index + 1.
inline uint32_t table_size(const fat_table& t) { return static_cast<uint32_t>(t.entry.size()); }

// The cluster number of FAT entry value v of t: a FAT32 entry's low 28 bits.
inline uint32_t link_of(const fat_table& t, uint32_t v) { return t.bits == 32 ? v & 0x0FFFFFFF : v; }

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
    std::vector<uint32_t> clusters;
  };
  std::vector<difference> differences;
  std::optional<failure> failed;  // the table could not be read: t holds nothing to walk
};

// Reads the FAT copies of the image (l.fat_copies of z_fat_size bytes from
// z_offset_fat), first_copy (from 1) first, and unpacks its whole entries
// of l.fat_bits into t, nothing taken. Each 512 bytes of it that u holds
// unreadable are taken from the first other copy in which they read. Fails
// (the lines of the program's stop) when a FAT12 FAT of 512-byte sectors
// exceeds the program's limit of 6926 bytes, as it always has, or when the
// image has no copy first_copy, and where a read of the image fails.
fat_reading unpack_fat(media::image& img, const media::volume_layout& l, const media::unreadable_sectors& u,
                       int32_t first_copy, fat_table& t);

// The entries in which the other copies differ from the one read, summed.
int32_t differing_entries(const fat_reading& r);

// What a cluster number met while following a chain is: tested in this
// order with unsigned comparisons, 0 free; 2 to the FAT's last data value
// (0FF6h, FFF6h, 0FFFFFF6h) a data cluster that the table holds; its bad
// mark (0FF7h, FFF7h, 0FFFFFF7h) bad; anything else unrecognised. A FAT32
// number is judged by its low 28 bits.
enum class cluster_kind { free, data, bad, unrecognised };
cluster_kind kind_of_cluster(const fat_table& t, uint32_t clus);

// The entry a chain is followed for: its place in the table's owners once
// it has taken a cluster first (-1 before).
struct chain_owner {
  int32_t index = -1;
};

// The chain of o, the entry at path, goes through data cluster clus: true
// when it takes it now (its link is t.entry[clus]), false when a chain went
// through it before (owner_of names its entry).
bool take(fat_table& t, uint32_t clus, chain_owner& o, const std::string& path);

// Whether a chain went through cluster clus.
bool taken(const fat_table& t, uint32_t clus);

// The path of the entry that took cluster clus first, or nullptr when no
// chain took it.
const std::string* owner_of(const fat_table& t, uint32_t clus);

// True when a data cluster's link makes it the last of its chain: 0FF8h to
// 0FFFh, FFF8h to FFFFh, 0FFFFFF8h to 0FFFFFFFh.
bool last_in_chain(const fat_table& t, uint32_t link);

// The highest cluster of the data area that the table holds, or 1 for
// none: the last one the end-of-run checks look at.
int32_t highest_data_cluster(const fat_table& t, const media::volume_layout& l);

// Whether data cluster clus has an entry that is not free and no chain
// went through it: a lost chain's, or an unused bad cluster.
bool unreached(const fat_table& t, int32_t clus);

// The unreached clusters up to highest_data_cluster, counted: those in use, how many
// and in how many chains (those of them that no other of them links to),
// and apart from them the clusters marked bad, which hold nothing.
struct unreached_clusters {
  int32_t clusters = 0;
  int32_t chains = 0;
  int32_t marked_bad = 0;
};
unreached_clusters count_unreached(const fat_table& t, const media::volume_layout& l);

}  // namespace fat
