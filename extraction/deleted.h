// What became of the deleted entries of a walk (imgspill --deleted), as
// each run counts them, and the line that gives the counts after the
// totals.
#pragma once

#include <cstdint>
#include <string>

#include "fat/entry.h"

namespace extraction {

struct deleted_counts {
  int64_t bytes = 0;          // bytes of the deleted files recovered, or that would be
  int32_t files = 0;          // deleted files recovered, or recoverable
  int32_t dirs = 0;           // deleted subdirectories recovered, or recoverable
  int32_t not_recovered = 0;  // deleted entries that cannot be
};

// Counts a recoverable deleted entry as its run begins it.
void count_recovered(deleted_counts& counts, const fat::entry& e);

// "Recovered {bytes} bytes in {files} deleted files and {dirs} deleted
// subdirectories, {n} not recovered." after an extraction; after a listing
// or a test (written false) "Recoverable {bytes} bytes ..., {n} not
// recoverable."
std::string deleted_totals_line(const deleted_counts& counts, bool written);

}  // namespace extraction
