// The test (imgspill --test): every chain is followed as the
// extraction follows it and nothing is made. Each damage line the
// extraction would show is shown as if the answer were Y, and so is each
// file and subdirectory that unreadable sectors damaged (--bad-sectors). A
// deleted entry (--deleted) is counted apart, with the line of why it
// cannot be recovered where it cannot.
#pragma once

#include <cstdint>

#include "extraction/damage.h"
#include "extraction/deleted.h"
#include "fat/entry.h"

namespace extraction {

struct test_run {
  int32_t files = 0;
  int32_t dirs = 0;
  int64_t bytes = 0;          // what the extraction would write
  damage_tally damage;
  deleted_counts deleted;
};

// What the loop over the walk's events (walk_loop.h) calls, as the
// extraction's of extract.h, every one going on: each damage line shown, taken as if the answer
// were Y.
void show_label(test_run& run, const fat::entry& e);
bool begin_entry(test_run& run, const fat::entry& e);
void take_piece(test_run& run, const fat::entry& e, const fat::chain_piece& p);
bool decide(test_run& run, const fat::entry& e, const fat::damage& d);
bool end_entry(test_run& run, const fat::entry& e);
void show_unrecovered(test_run& run, const fat::entry& e);

}  // namespace extraction
