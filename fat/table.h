// The unpacked FAT: the FAT copies of the image as one table of entries
// indexed by cluster number (12, 16 or 32 bits each as stored), held whole
// or read as needed, with the cluster-owner table (for each cluster, the
// entry whose chain took it first), and the classes of what a chain meets.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fat/failure.h"
#include "media/fat_layout.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"

namespace fat {

constexpr uint16_t max_fat = 5119;  // highest index of a FAT12 table

// The entries of a table held whole up to this many (16 MB, every floppy's
// and a volume's of up to 4M clusters); a larger FAT is read as needed.
constexpr uint32_t most_entries_held = uint32_t{1} << 22;

// A FAT too large to hold whole: its entries read from the image a page at
// a time into a bounded cache, each page's sectors unreadable in the copy
// read first taken from another copy as when it was unpacked. Once the
// walk is over (seal_table) it keeps only the entries of the clusters no
// chain took that are not free, and reads nothing more.
struct fat_pages {
  static constexpr uint32_t page_entries = 16384;  // 64 KB of FAT32, 32 KB of FAT16
  static constexpr size_t most_pages = 32;         // 2 MB of entries at most
  struct page {
    uint32_t number = UINT32_MAX;  // entries number × page_entries on; UINT32_MAX for none
    uint64_t used = 0;             // the cache's clock at its last use
    std::vector<uint32_t> entries;
  };
  media::image* img = nullptr;
  const media::unreadable_sectors* unreadable = nullptr;
  int64_t fat_offset = 0;   // of the first copy
  int32_t fat_size = 0;     // bytes of a copy
  int32_t copies = 0;
  int32_t first = 0;        // the copy read first, from 0
  std::vector<page> pages;
  uint64_t clock = 0;
  size_t last = 0;          // the page used last
  std::optional<failure> failed;  // a read of a page that failed: its entries read as 0
  bool sealed = false;
  std::vector<std::pair<uint32_t, uint32_t>> unreached;  // sealed: cluster and entry, ascending
};

// A run of clusters one chain took, one after the other.
struct owner_run {
  uint32_t count = 0;
  uint32_t owner = 0;  // the index in fat_table::owners
};
struct owner_run_at {
  uint32_t first = 0;
  owner_run run;
};

// A table holds the entries of the FAT (a FAT12 one entries 0 to max_fat,
// as it always has): whole, 4 bytes each, up to most_entries_held, or read
// as needed (pages). The cluster-owner table beside it holds a bit for
// each cluster and the runs of clusters each chain took: its size follows
// the chains, not the volume.
struct fat_table {
  int32_t bits = 12;              // the width of an entry: 12, 16 or 32
  media::cluster_marks marks = media::marks_of(12);
  uint32_t size = 0;              // the entries: the highest index + 1
  std::vector<uint32_t> entry;    // held whole: the values as stored (a FAT32 entry's top four bits too); 0
                                  // beyond the whole entries the FAT holds
  std::unique_ptr<fat_pages> pages;  // read as needed, null while held whole; its cache changes as entries
                                     // are read, the table itself as it was
  std::vector<bool> taken_clusters;  // a chain went through cluster c
  // The runs, each begun after every run before it (chains are mostly
  // taken in ascending order; a deque: a run stays where it is), and by
  // first cluster those begun below one of them.
  std::deque<owner_run_at> ascending_runs;
  std::map<uint32_t, owner_run> other_runs;
  std::vector<std::string> owners;  // the paths of the entries that took clusters, in the order they took them
};

// The entries of t: its highest index + 1.
inline uint32_t table_size(const fat_table& t) { return t.size; }

// The entry of cluster c of a paged table.
uint32_t paged_entry(const fat_table& t, uint32_t c);

// The entry of cluster c (below table_size) as stored. Once a paged table
// is sealed, only that of a cluster no chain took.
inline uint32_t entry_of(const fat_table& t, uint32_t c) { return t.pages ? paged_entry(t, c) : t.entry[c]; }

// The cluster number of FAT entry value v of t: a FAT32 entry's low 28 bits.
inline uint32_t link_of(const fat_table& t, uint32_t v) { return t.bits == 32 ? v & 0x0FFFFFFF : v; }

// The walk over t is over (l its volume's layout): a paged table keeps the
// entries the end of the run looks at (those of the clusters no chain
// took, up to highest_data_cluster, that are not free) and reads nothing
// more; a table held whole stays as it is.
void seal_table(fat_table& t, const media::volume_layout& l);

// A read of the FAT that failed after it was unpacked, once: the walk
// stops with it.
std::optional<failure> take_table_failure(fat_table& t);

// Forgets every cluster taken, giving back the bits that said which were.
std::vector<bool> forget_owners(fat_table& t);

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
// image has no copy first_copy, and where a read of the image fails. A
// FAT16 or FAT32 table of more than held_whole entries is paged: img and
// u must then stay as they are until the walk over it is over.
fat_reading unpack_fat(media::image& img, const media::volume_layout& l, const media::unreadable_sectors& u,
                       int32_t first_copy, fat_table& t, uint32_t held_whole = most_entries_held);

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
// it has taken a cluster first (-1 before), and the run it took last.
struct chain_owner {
  int32_t index = -1;
  owner_run* run = nullptr;
  uint32_t run_end = 0;  // the cluster after that run
};

// The chain of o, the entry at path, goes through data cluster clus: true
// when it takes it now (its link is entry_of(t, clus)), false when a chain went
// through it before (owner_of names its entry).
bool take(fat_table& t, uint32_t clus, chain_owner& o, const std::string& path);

// Whether a chain went through cluster clus.
bool taken(const fat_table& t, uint32_t clus);

// The index in t.owners of the entry that took cluster clus first, -1
// when no chain took it.
int32_t owner_index(const fat_table& t, uint32_t clus);

// The path of the entry that took cluster clus first, or nullptr when no
// chain took it.
const std::string* owner_of(const fat_table& t, uint32_t clus);

// True when a data cluster's link makes it the last of its chain: 0FF8h to
// 0FFFh, FFF8h to FFFFh, 0FFFFFF8h to 0FFFFFFFh.
bool last_in_chain(const fat_table& t, uint32_t link);

// The entries a table of the volume laid out as l holds (unpack_fat): a
// FAT12 one max_fat + 1 whatever its FAT holds, a FAT16 or FAT32 one the
// whole entries of its FAT, at most those of the clusters of its data area.
uint32_t table_entries(const media::volume_layout& l);

// The highest cluster of the data area that a table of l holds, or 1 for
// none: the last one the end-of-run checks and the picture look at.
int32_t highest_data_cluster(const media::volume_layout& l);
int32_t highest_data_cluster(const fat_table& t, const media::volume_layout& l);

// Whether data cluster clus has an entry that is not free and no chain
// went through it: a lost chain's, or an unused bad cluster.
bool unreached(const fat_table& t, int32_t clus);

// Calls f(first, run) for each run of clusters a chain took.
template <typename F>
void for_each_owner_run(const fat_table& t, F f) {
  for (const owner_run_at& r : t.ascending_runs) f(r.first, r.run);
  for (const auto& [first, run] : t.other_runs) f(first, run);
}

// Calls f(clus, entry) for each unreached data cluster up to
// highest_data_cluster, ascending.
template <typename F>
void for_each_unreached(const fat_table& t, const media::volume_layout& l, F f) {
  if (t.pages && t.pages->sealed) {
    for (const auto& [clus, value] : t.pages->unreached) f(static_cast<int32_t>(clus), value);
    return;
  }
  const int32_t highest = highest_data_cluster(t, l);
  for (int32_t i = media::first_data_cluster; i <= highest; ++i)
    if (unreached(t, i)) f(i, entry_of(t, static_cast<uint32_t>(i)));
}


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
