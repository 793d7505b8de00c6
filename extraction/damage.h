// What counts as damage: the one rule of the extraction, the listing and
// the test. Each run keeps a damage_tally, counts every live entry in it
// as the walk hands it on, and the run adds what it finds of the volume as
// a whole; the same tally gives the exit status of --list and --test and
// the text the totals line ends with.
//
// A kind of damage is a member of damage_tally, counted where it is found,
// and a row of the table in damage.cpp that names it in the totals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extraction/bad_sectors.h"
#include "fat/table.h"
#include "fat/entry.h"
#include "media/fat_layout.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"

namespace extraction {

struct damage_tally {
  // Live entries (a deleted one is counted apart, deleted.h) whose chain
  // went wrong, or that hold unreadable sectors; each counts once.
  int32_t files = 0;
  int32_t dirs = 0;
  damage_counts unreadable;         // those of them that hold unreadable sectors
  int32_t lost_clusters = 0;        // clusters in use that no entry reached (fat::count_unreached)
  int32_t marked_bad = 0;           // clusters the FAT marks bad that no entry reached
  int32_t fat_entries_differ = 0;   // entries in which another FAT copy differs from those read
  int32_t unreadable_sectors = 0;   // of the image: a map's, a container's, those a short image lacks
  bool md5_differs = false;         // the sectors read are not those whose MD5 the image stores
  std::vector<bool> open;           // per entry begun and not yet ended, innermost last: damage met
};

// As a run begins entry e, and as it ends it: e counts once when a damage
// was met between the two (tally_chain_damage) or it holds unreadable
// sectors.
void tally_begin(damage_tally& t);
void tally_chain_damage(damage_tally& t);
void tally_end(damage_tally& t, const fat::entry& e);

// After the walk: the volume's own damage, from the unreadable sectors,
// the FAT as the walk left it, the reading of its copies and the image.
void tally_volume(damage_tally& t, const media::unreadable_sectors& u, const fat::fat_table& table,
                  const fat::fat_reading& copies, const media::volume_layout& l, const media::image& img);

// True when the tally holds damage of any kind: --list and --test end with
// 2 then.
bool found_damage(const damage_tally& t);

// The damage in words, as the totals line ends: "{files} damaged files",
// then each other kind that is above 0 ("0 damaged files, 3 lost
// clusters").
std::string damage_text(const damage_tally& t);

}  // namespace extraction
