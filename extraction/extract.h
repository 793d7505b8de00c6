// The extraction sink: what imgspill does with each entry the walk hands
// it (fat/walk.h). A volume label is shown; a subdirectory is made in the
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
#include "fat/layout.h"
#include "fat/walk.h"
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

// The state of the extraction sink during one walk.
struct extraction_run {
  // Files are put off into the batch unless a manifest is written: its
  // lines come in the walk's order, from the bytes as written.
  extraction_run(media::image& img, manifest& m) : image(img), hashes(m), batch(img, !m.given) {}
  media::image& image;
  manifest& hashes;             // each file's bytes as written, and its line once complete
  run_totals totals;
  host::dos_file file;          // the file being written
  bool replacing = false;       // its name was taken when it was begun, and the user let it be replaced
  joined_writes writes;         // its writes put off
  file_batch batch;             // the files made side by side
  std::vector<bool> entered;    // per subdirectory being walked, outermost first: whether it was entered
  uint8_t block[fat::max_cluster_bytes];  // a piece read from an image not in memory, for the manifest
};

// The line that shows a volume label.
std::string label_line(const fat::entry& e);

// The sink that extracts into the current directory, with run as its
// context.
fat::sink extraction_sink(extraction_run& run);

}  // namespace extraction
