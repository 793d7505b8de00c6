/*
 * Counts recoverable deleted entries by kind and words the closing line about them.
 */
#include "extraction/deleted.h"

#include <string_view>

#include "media/fat_layout.h"
#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view recovered =
    "Recovered {bytes} bytes in {files} deleted files and {dirs} deleted subdirectories, {n} not recovered.";
constexpr std::string_view recoverable =
    "Recoverable {bytes} bytes in {files} deleted files and {dirs} deleted subdirectories, {n} not recoverable.";

}  // namespace

// Only dirs or files changes here; bytes and not_recovered are left as they are. The caller must
// pass recoverable entries only, as the fate is not checked.
void count_recovered(deleted_counts& counts, const fat::entry& e) {
  if (e.kind == fat::entry_kind::directory)
    counts.dirs = media::wrapping_add(counts.dirs, 1);
  else
    counts.files = media::wrapping_add(counts.files, 1);
}

std::string deleted_totals_line(const deleted_counts& counts, bool written) {
  // Both texts take the same four values in the same order, so one list serves either.
  return support::fill(written ? recovered : recoverable,
                       {std::to_string(counts.bytes), std::to_string(counts.files), std::to_string(counts.dirs),
                        std::to_string(counts.not_recovered)});
}

}  // namespace extraction
