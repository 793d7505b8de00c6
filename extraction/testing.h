// The test sink (imgspill --test): every chain is followed as the
// extraction follows it and nothing is made. Each damage line the
// extraction would show is shown as if the answer were Y, and so is each
// file and subdirectory that unreadable sectors damaged (--bad-sectors). A
// deleted entry (--deleted) is counted apart, with the line of why it
// cannot be recovered where it cannot.
#pragma once

#include <cstdint>

#include "extraction/damage.h"
#include "extraction/deleted.h"
#include "fat/walk.h"

namespace extraction {

struct test_run {
  int32_t files = 0;
  int32_t dirs = 0;
  int64_t bytes = 0;          // what the extraction would write
  damage_tally damage;
  deleted_counts deleted;
};

// The sink that tests, with run as its context.
fat::sink test_sink(test_run& run);

}  // namespace extraction
