// The record of one entry of a FAT volume's tree as the image has it,
// with what the walk found of its chain: the pieces its bytes come from,
// the damage that ended it, and for a deleted entry whether it can be
// recovered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fat/directory_entry.h"

namespace fat {

enum class entry_kind { label, file, directory };

// What went wrong in a chain.
enum class damage_kind {
  none,
  free_cluster,          // the chain runs into a free cluster
  bad_cluster,           // into a cluster marked bad
  unrecognised_cluster,  // into a cluster number of no class
  cross_linked,          // into a cluster a chain took before (the cluster-owner table names the entry)
  size_mismatch,         // a file's chain ends before or after its recorded size
  entries_after_end,     // a directory's end entry, with more clusters in its chain
  bad_start_cluster,     // an empty file's first cluster is neither 0 nor a data cluster of the volume:
                         // no data lost
};

// The damage of one chain.
struct damage {
  damage_kind kind = damage_kind::none;
  uint32_t cluster = 0;      // the number that ended the chain: free, bad, unrecognised; an empty file's
                             // first cluster (bad_start_cluster)
  bool loop = false;         // cross_linked: the cluster taken before is one of this chain's own
  bool short_chain = false;  // size_mismatch: the chain ends before the recorded size
  uint32_t met = 0;          // cross_linked: the cluster taken before
  std::string owner;         // cross_linked: the path of the entry that took it first
};

// count bytes of the image at offset: a file's share of one cluster of its
// chain, 16 bytes. A file of more than pieces_apart clusters has its
// clusters that follow each other in the image joined, as many as
// most_joined_bytes hold, into one piece each (cluster is the first of
// them): a 4 GB file of 512-byte clusters has 8M clusters, and 66,000
// pieces where they follow each other.
struct chain_piece {
  int64_t offset;
  uint32_t cluster;
  uint16_t count;  // at most fat::max_cluster_bytes, or most_joined_bytes for clusters joined
};
constexpr int64_t pieces_apart = 65536;
constexpr uint16_t most_joined_bytes = 65024;

// A file's chain as the walk followed it: the pieces the file's bytes come
// from, in order, and what ended it, met before pieces[at] (at ==
// pieces.size(): after the last one).
struct file_chain {
  std::vector<chain_piece> pieces;
  damage harm;
  std::size_t at = 0;
};

// What a deleted entry's clusters allow, by the rule of undelete tools: a
// file's are the clusters its size needs, in order from its first cluster;
// a folder's is its first cluster alone. They must all be free: free in the
// FAT, taken by no live chain and by no entry recovered before.
enum class recovery {
  live,             // no deleted entry
  recoverable,      // a file: its pieces are those clusters; a folder: walked in its first cluster
  in_use,           // cluster (of the entry) is not free
  past_data_area,   // the clusters run past the last one of the data area
  no_cluster,       // a file with bytes, or a folder, whose first cluster is no data cluster
  no_dot_entries,   // a folder whose first cluster does not begin with its "." and ".." entries
};

struct entry {
  entry_kind kind = entry_kind::file;
  dir_entry stored;          // its 32 bytes, a first name byte 05h made E5h
  std::string name;          // the name it is made and shown under, in UTF-8: its long name, or its short
                             // name (entry_name); a label's text (label_text). The one name of the entry
                             // that every line takes.
  std::string path;          // from the root: the folders above it and its name, joined by "/"
  int16_t level = 0;         // directories above it below the root, plus 1: 1 in the root directory
  file_chain chain;          // a file's; a directory's is followed as it is walked, and its end event
                             // holds the clusters walked, whole, as pieces
  int32_t unreadable = 0;    // unreadable sectors among a file's pieces, or among a directory's own
                             // clusters (complete at its end)
  bool deleted = false;      // its entry is deleted (first byte E5h), or stands in a deleted folder;
                             // a lost first character is '_' in its name
  recovery fate = recovery::live;
  uint32_t cluster = 0;      // in_use: the first cluster of its that is not free
};

}  // namespace fat
