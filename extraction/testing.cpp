/*
 * Keeps the running counts of a test run as the walk loop hands it events. begin_entry opens an
 * entry's damage tally, decide adds to it and end_entry closes it; returning true keeps the loop
 * from ending the program.
 */
#include "extraction/testing.h"

#include "extraction/bad_sectors.h"
#include "extraction/damage_lines.h"
#include "host/console.h"
#include "support/printable.h"

namespace extraction {

void show_label(test_run&, const fat::entry&) {}

// Deletion is tested before the kind, so a deleted folder counts among the deleted and not in
// dirs.
bool begin_entry(test_run& run, const fat::entry& e) {
  if (e.deleted)
    count_recovered(run.deleted, e);
  else if (e.kind == fat::entry_kind::directory)
    run.dirs = media::wrapping_add(run.dirs, 1);
  else
    run.files = media::wrapping_add(run.files, 1);
  tally_begin(run.damage);
  return true;
}

void take_piece(test_run& run, const fat::entry& e, const fat::chain_piece& p) {
  (e.deleted ? run.deleted.bytes : run.bytes) += p.count;
}

bool decide(test_run& run, const fat::entry& e, const fat::damage& d) {
  host::console_line(support::printable(damage_line(e, d)));
  const std::string owner = owner_line(d);
  if (!owner.empty()) host::console_line(support::printable(owner));
  tally_chain_damage(run.damage);
  return true;
}

bool end_entry(test_run& run, const fat::entry& e) {
  report_damaged_entry(e);
  tally_end(run.damage, e);
  return true;
}

// The loop calls this without begin_entry or end_entry, so no damage tally is open here.
void show_unrecovered(test_run& run, const fat::entry& e) {
  host::console_line(support::printable(recovery_line(e)));
  run.deleted.not_recovered = media::wrapping_add(run.deleted.not_recovered, 1);
}

}  // namespace extraction
