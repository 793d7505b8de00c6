// The walk over a FAT volume's directory tree, pulled one event at a
// time: the root directory first (FAT32's a chain of clusters, walked as a
// subdirectory's but with no event of its own), every subdirectory where its entry
// stands, each file's chain followed through the FAT before the file is
// handed on. The walker keeps its own stack of the directories it is in;
// it reads the image only, never prints, asks, makes anything or ends the
// program, and nothing its caller does with an event changes its path.
//
// The events of one walk, in walk order:
//   label               a volume label
//   name_warning        a long name that cannot be a Linux name: the entry
//                       it belongs to follows, under its short name
//   file                a file with its whole chain (pieces, damage and
//                       where it falls among them, unreadable sectors)
//   directory_begin     a subdirectory, before its entries
//   directory_damage    its chain went wrong (after the entries of the
//                       clusters walked before)
//   directory_end       after its entries, its unreadable sectors counted,
//                       the clusters walked as its chain's pieces
//   unrecovered         a deleted entry that cannot be recovered
//   read_failure        the image could not be read: the walk is over
//   end                 the walk is over; every pull after it gives end
// Entries that are free, "." or "..", and deleted ones unless asked for,
// give none.
//
// Asked for deleted entries too, the walker hands on each deleted file and
// folder that can be recovered where its entry stands, marked deleted, as
// file or directory_begin ... directory_end. Their clusters are judged
// against every cluster the live tree takes, the live entries after them
// in the walk included: a first walk over the table, with short names and
// its events ignored, finds those before the first event, and the table
// forgets them again.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fat/entry.h"
#include "fat/linux_name.h"
#include "fat/long_name.h"
#include "fat/lost_entries.h"
#include "fat/table.h"
#include "fat/undelete.h"
#include "host/code_page.h"
#include "media/fat_layout.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"

namespace fat {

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

enum class event_kind {
  label,
  name_warning,
  file,
  directory_begin,
  directory_damage,
  directory_end,
  unrecovered,
  read_failure,
  end,
};

// A long name that cannot be a Linux name, and the path its entry is made
// under instead (its folders and its short name).
struct name_warning {
  name_refusal why = name_refusal::none;
  std::string long_name;  // in UTF-8, each '/' made '_'
  std::string made_as;
};

struct event {
  event_kind kind = event_kind::end;
  entry e;               // label, file, directory_*, unrecovered: the entry (a directory's as far as walked)
  damage harm;           // directory_damage
  name_warning warning;  // name_warning
  media::image_failure failure;  // read_failure
};

// The long-name slots met in a row in front of the entry being walked, in
// its directory: a live run and a deleted one; a slot of the one kind ends
// a run of the other, and every other entry ends both.
struct slots_in_front {
  long_name_run live;
  deleted_slots deleted;
};

// One directory the walker is in.
struct walk_frame {
  enum class source : uint8_t {
    root,       // the root directory's entries, read one by one (FAT12, FAT16)
    chain,      // a subdirectory's chain, cluster by cluster, each taken for it
    recovered,  // a deleted folder recovered: its first cluster alone, read when it was judged
  };
  source from = source::root;
  entry dir;                         // the directory; none for the root
  std::string::size_type outer = 0;  // the length of the walker's path outside it
  int32_t lost_record = -1;          // its place in the walker's lost entries, -1 for none
  slots_in_front slots;              // they may run on into the next cluster
  std::vector<uint8_t> block;        // the cluster whose entries are being walked
  int64_t offset = 0;                // of block in the image
  int32_t index = 0;                 // the next entry of block, or of the root directory
  bool loaded = false;               // block holds a cluster whose entries are being walked
  bool end_met = false;              // the directory's end entry was met
  // chain:
  bool started = false;              // its first cluster was looked at
  uint32_t clus = 0;                 // the cluster to walk next
  bool last = false;                 // the cluster walked is the chain's last
  bool taken_before = false;         // the cluster walked was taken before by a chain
  std::vector<uint32_t> own;         // the clusters of the chain so far
  chain_owner owner;
};

constexpr std::size_t no_entry_lent = static_cast<std::size_t>(-1);

struct walker {
  // Walks the volume of img, laid out as l, whose FAT is t, with the
  // unreadable sectors of u, named as names says, with deleted the deleted
  // entries too. Every cluster a live chain goes through is taken in t (the
  // clusters recovered are not). Nothing is read before the first pull.
  walker(media::image& img, const media::volume_layout& l, fat_table& t, const media::unreadable_sectors& u,
         const naming& names, bool deleted);
  // The walker keeps what it is given: no temporary.
  walker(media::image&, const media::volume_layout&&, fat_table&, const media::unreadable_sectors&, const naming&,
         bool) = delete;
  walker(media::image&, const media::volume_layout&, fat_table&, const media::unreadable_sectors&&, const naming&,
         bool) = delete;

  media::image& img;
  const media::volume_layout& layout;
  fat_table& table;
  const media::unreadable_sectors& unreadable;
  naming names;
  bool deleted;                  // deleted entries handed on too
  recovery_state recovery;       // with deleted
  std::string path;              // the directories entered, each followed by "/"; "" in the root
  std::deque<walk_frame> frames; // the directories it is in, the root first (a deque: a frame stays where it is)
  int32_t below_deleted = 0;     // recovered folders being walked: every entry in them is deleted
  lost_entries lost;
  std::vector<event> pending;    // made and not pulled yet, from next_pending on
  std::size_t next_pending = 0;
  std::size_t entry_lent = no_entry_lent;  // the directory_begin event that holds its frame's entry
  bool started = false;
  bool over = false;             // nothing more to walk
  bool seals = true;             // its end seals the table (seal_table): the walk the run's end looks at
};

// The next event of the walk; it stays as it is until the next pull.
const event& next(walker& w);

// The directories whose entries in unreadable sectors the walk passed over,
// in the order it met their losses; complete once it is over.
const std::vector<lost_directory>& lost_directories(const walker& w);

}  // namespace fat
