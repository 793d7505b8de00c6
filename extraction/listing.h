// The listing (imgspill --list): what the walk hands on is listed,
// nothing is made and nothing asked. Each damage is taken as if the answer
// were Y and marked on its entry. The lines are shown after the walk, the
// volume label first:
//   YYYY-MM-DD HH:MM:SS RHSDA       SIZE PATH [<MARK> ...]
// the date and time the extraction sets (host::stamp_of), followed by
// "<stored YYYY-MM-DD HH:MM:SS>", the fields as stored, after the path
// where they differ; the attributes as letters, '-' for a bit clear; "<DIR>" in place of a
// folder's size; the path from the root, a folder's ending in '/'. With a
// manifest, each file's bytes as the extraction would write them are
// hashed into it. A deleted entry (--deleted) is marked "<deleted>", then
// "<recoverable>" or "<unrecoverable>", and counted apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extraction/damage.h"
#include "extraction/deleted.h"
#include "extraction/manifest.h"
#include "fat/layout.h"
#include "fat/entry.h"
#include "media/fat_layout.h"
#include "media/image.h"

namespace extraction {

struct listed_entry {
  std::string line;   // up to and with the path
  std::string fate;   // a deleted entry's marks, shown before those of its damage
  std::vector<std::string> marks;
};

struct listing_run {
  // digests: those the loop took of each file's bytes (reports.h).
  listing_run(media::image& img, manifest& m, const support::digests& d) : image(img), hashes(m), digests(d) {}
  media::image& image;
  manifest& hashes;
  const support::digests& digests;
  std::vector<std::string> labels;   // the label lines
  std::vector<listed_entry> entries;  // in walk order
  std::vector<std::size_t> open;      // the entries begun and not yet ended, innermost last
  int32_t files = 0;
  int32_t dirs = 0;
  int64_t bytes = 0;     // the files' recorded sizes
  damage_tally damage;
  deleted_counts deleted;
};

// What the loop over the walk's events (walk_loop.h) calls, as the
// extraction's of extract.h, every one going on: each entry listed, a damage marked on its
// entry and taken as if the answer were Y.
void show_label(listing_run& run, const fat::entry& e);
bool begin_entry(listing_run& run, const fat::entry& e);
void take_piece(listing_run& run, const fat::entry& e, const fat::chain_piece& p);
bool decide(listing_run& run, const fat::entry& e, const fat::damage& d);
bool end_entry(listing_run& run, const fat::entry& e);
void show_unrecovered(listing_run& run, const fat::entry& e);

// Shows the lines and the last line of counts, run.damage complete.
void show_listing(const listing_run& run);

}  // namespace extraction
