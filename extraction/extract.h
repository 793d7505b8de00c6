// The extraction: what imgspill does with each entry the walk hands on
// (fat/walker.h), as the loop over its events (walk_loop.h) calls it. A
// volume label is shown; a subdirectory is made in the
// current directory, entered while its entries are walked and left again;
// every other entry is written as a file into the current directory with
// its size, date, time and attributes. A deleted entry recovered is made
// the same way, with a line that says so; one that cannot be gets a line
// that says why. Damage is shown and asked about as
// the walk meets it. An entry that stands under a file's name is replaced
// by a new file after the overwrite question, never written through; the
// image itself is never replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extraction/damage.h"
#include "extraction/deleted.h"
#include "extraction/file_batch.h"
#include "extraction/joined_writes.h"
#include "extraction/manifest.h"
#include "fat/entry.h"
#include "host/files.h"
#include "media/image.h"

namespace extraction {

// The run's totals, as the last lines give them.
struct run_totals {
  int64_t bytes = 0;         // bytes written into the extracted files
  int32_t files = 0;         // files extracted
  int32_t dirs = 0;          // subdirectory entries processed
  damage_tally damage;
  deleted_counts recovered;  // the deleted entries, apart from all the others
};

// The state of the extraction during one walk.
struct extraction_run {
  // Files are put off into the batch unless their bytes are hashed (for
  // a manifest, whose lines come in the walk's order, or a report):
  // digests are those the loop took of each file's bytes (reports.h).
  extraction_run(media::image& img, manifest& m, const support::digests& d, bool hashed)
      : image(img), hashes(m), digests(d), batch(img, !hashed) {}
  media::image& image;
  manifest& hashes;             // each file's line once complete
  const support::digests& digests;
  run_totals totals;
  host::dos_file file;          // the file being written
  bool replacing = false;       // its name was taken when it was begun, and the user let it be replaced
  joined_writes writes;         // its writes put off
  file_batch batch;             // the files made side by side
  std::vector<bool> entered;    // per subdirectory being walked, outermost first: whether it was entered
};

// The line that shows a volume label.
std::string label_line(const fat::entry& e);

// Whether file e is put off into the batch (file_batch.h: batch_takes).
bool puts_off(const extraction_run& run, const fat::entry& e);

// File e put off, with its pieces; the batch settles when it is full.
// False at an N to a question the settling asked.
bool put_off(extraction_run& run, const fat::entry& e);

// Names the files put off, in order. From the first that was not made, or
// whose name is taken, every one is dropped unnamed and made one by one, so
// that it meets what it would have met; a failure other than a name taken
// ends the batch for the rest of the run. Nothing else may be shown,
// asked, made or read from the image file while files are put off. False
// at an N to a question of a file made one by one, nothing after it made.
bool settle(extraction_run& run);

// The volume label's line.
void show_label(extraction_run& run, const fat::entry& e);

// A subdirectory made and entered; a file made unnamed in the current
// directory, after the overwrite question where its name is taken. False
// at an N: to the overwrite question, or to go on into the current
// directory when a folder could not be entered.
bool begin_entry(extraction_run& run, const fat::entry& e);

// One piece of the file begun, written (put off and joined with the next
// ones).
void take_piece(extraction_run& run, const fat::entry& e, const fat::chain_piece& p);

// The damage d of entry e: what was put off is written, then its line and,
// where it asks, "Continue? (Y/N)". True to go on.
bool decide(extraction_run& run, const fat::entry& e, const fat::damage& d);

// A subdirectory stamped and left; a file stamped and named. False at an
// N: to the overwrite question of a name taken since the file was begun,
// or to go on after its time or attributes could not be set.
bool end_entry(extraction_run& run, const fat::entry& e);

// The line of a deleted entry that is not recovered.
void show_unrecovered(extraction_run& run, const fat::entry& e);

}  // namespace extraction
