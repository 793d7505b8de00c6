// The walk over a FAT12 volume's directory tree: the root directory first,
// every subdirectory where its entry stands, each entry's chain followed
// through the FAT. For every entry that is neither free, deleted nor "." /
// "..", in walk order, the walk makes a record of what the image says of it
// and hands it to a sink, which acts on it (extraction/ writes the files).
// The walk reads the image only and creates nothing on the host.
//
// Asked for deleted entries too, the walk hands on each deleted file and
// folder where its entry stands, marked deleted, with whether it can be
// recovered (see recovery). Its clusters are judged against every cluster
// the live tree takes, the live entries after it in the walk included.
//
// Where a chain goes wrong, the walk asks the sink's decision: go on, or end
// the run. The road of one entry:
//   label:      label
//   file:       begin, piece for each piece of its chain (the decision
//               where its damage falls among them), end
//   directory:  begin, the walk of its entries (a decision wherever its own
//               chain goes wrong), end
//   deleted, not recoverable: unrecovered
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fat/directory_entry.h"
#include "fat/table.h"
#include "host/code_page.h"
#include "host/fat_layout.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"

namespace fat {

enum class entry_kind { label, file, directory };

// What went wrong in a chain, and where.
enum class damage_kind {
  none,
  free_cluster,          // the chain runs into a free cluster
  bad_cluster,           // into a cluster marked bad: only a line, no question
  unrecognised_cluster,  // into a cluster number of no class
  cross_linked,          // into a cluster taken already (the line names taken_link)
  size_mismatch,         // a file's chain ends before or after its recorded size
  entries_after_end,     // a directory's end entry, with more clusters in its chain
  bad_start_cluster,     // an empty file's first cluster is neither 0 nor a data cluster of the volume:
                         // only a line, no question, no data lost
};

// count bytes of the image at offset: a file's share of one cluster of its
// chain.
struct chain_piece {
  uint16_t cluster;
  int32_t offset;
  uint16_t count;
};

// A file's chain as the walk followed it: the pieces the file's bytes come
// from, in order, and what ended it. The damage is met before pieces[at]
// (at == pieces.size(): after the last one); cluster is the number that
// ended the chain (free, bad, unrecognised, cross_linked).
struct file_chain {
  std::vector<chain_piece> pieces;
  damage_kind damage = damage_kind::none;
  uint16_t cluster = 0;
  std::size_t at = 0;
  bool loop = false;         // cross_linked: the cluster taken before is one of this chain's own
  bool short_chain = false;  // size_mismatch: the chain ends before the recorded size
  uint16_t met = 0;          // cross_linked: the cluster taken before, whose link read as taken_link; 0 for none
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

// One entry of the tree, as the image has it.
struct entry {
  entry_kind kind = entry_kind::file;
  dir_entry stored;          // its 32 bytes, a first name byte 05h made E5h
  std::string name;          // the name it is made and shown under, in UTF-8: its long name, or its short
                             // name (entry_name); a label's text (label_text). The one name of the entry
                             // that every line and every sink shows.
  std::string path;          // from the root: the folders above it and its name, joined by "/"
  int16_t level = 0;         // directories above it below the root, plus 1: 1 in the root directory
  file_chain chain;          // a file's; empty for directories, whose chain is followed as they are walked
  int32_t unreadable = 0;    // unreadable sectors among a file's pieces, or among a directory's own
                             // clusters (set before its end)
  bool deleted = false;      // its entry is deleted (first byte E5h), or stands in a deleted folder;
                             // a lost first character is '_' in its name
  recovery fate = recovery::live;
  uint16_t cluster = 0;      // in_use: the first cluster of its that is not free
};

// Why a deleted entry is not recovered, as the line that says so.
std::string recovery_line(const entry& e);

// The fate of a deleted entry in one word, as a listing marks it:
// "recoverable" or "unrecoverable".
std::string_view recovery_mark(const entry& e);

// Damage met in the chain of entry of.
struct damage {
  damage_kind kind;
  uint16_t cluster;  // the number that ended the chain, where it names one
  const entry& of;
  bool loop = false;         // cross_linked: into a cluster of the same chain
  bool short_chain = false;  // size_mismatch: the chain ends before the recorded size
  uint16_t met = 0;                    // cross_linked: the cluster taken before, where it is known
  const std::string* owner = nullptr;  // and the path of the entry that took it first
};

// The line the damage is shown with: the damage line of today's program,
// "**** " first for those that ask (all but a bad cluster and a bad start
// cluster).
std::string damage_line(const damage& d);

// The line that follows a cross-link's: "     cluster {met} belongs to
// {path}"; "" where the cluster taken before is not known.
std::string owner_line(const damage& d);

// The damage in one word, as a listing marks its entry: "free", "bad",
// "unrecognised", "cross-linked", "loop", "short" (the chain ends before
// the recorded size), "long" (it goes on after the size, or after a
// directory's last entry), "bad-start".
std::string_view damage_mark(const damage& d);

// True for the damage that the extraction asks about.
bool damage_asks(damage_kind kind);

// What acts on the entries. Every member is called with context.
struct sink {
  void* context = nullptr;
  void (*label)(void* context, const entry& e);
  void (*begin)(void* context, const entry& e);
  void (*piece)(void* context, const entry& e, const chain_piece& p);
  // The decision: true to go on (the chain ends at the damage, the entry
  // keeps what it has), false to end the run at once (exit code 1).
  bool (*decide)(void* context, const damage& d);
  void (*end)(void* context, const entry& e);
  // A deleted entry that cannot be recovered (only when deleted entries are
  // asked for).
  void (*unrecovered)(void* context, const entry& e) = nullptr;
  // Called before the walk shows a line or reads the image where the read
  // can fail (which ends the walk, and the program stops), and before it
  // returns: whatever the sink put off is done first, so that nothing comes
  // out of order and nothing is left undone by a stop. Never called between
  // the begin and the end of a file.
  void (*settle)(void* context) = nullptr;
};

// How the walk names the entries it makes records of.
struct naming {
  // The short names exactly as stored, the long-name slots passed over
  // silently; otherwise a long name where the slots give a whole one, and
  // the lower-case flags of byte 12 applied to a short name.
  bool dos_names = false;
  // The code page the names and labels are read in (host/code_page.h);
  // while null, as a code page with no conversion open.
  const host::code_page* page = nullptr;
};

// A directory whose entries in unreadable sectors the walk passed over
// (their bytes are zeros, no end of the directory).
struct lost_directory {
  std::string where;  // "the root directory", or its path
  int32_t sectors = 0;
};

// What a walk found: the directories that lost entries, in the order the
// walk met their losses (none without unreadable sectors); and the read of
// the image that failed, where one did: the walk ended there, nothing after
// it handed on, no end of the directories it was in.
struct walk_result {
  std::vector<lost_directory> lost;
  std::optional<media::image_failure> failed;
};

// Walks the whole tree of the volume in img and hands every entry to s,
// named as names says, with deleted the deleted ones too. A long name that
// cannot be a Linux name ("." or "..", or longer than 255 bytes) is shown
// in a warning line, and the entry gets its short name. The clusters
// recovered are not taken in t.
walk_result walk(media::image& img, const host::volume_layout& l, fat_table& t, const media::unreadable_sectors& u,
                 const sink& s, const naming& names = {}, bool deleted = false);

}  // namespace fat
