#include "extraction/testing.h"

#include "host/console.h"
#include "support/printable.h"

namespace extraction {
namespace {

test_run& run_of(void* context) { return *static_cast<test_run*>(context); }

void no_label(void*, const fat::entry&) {}

void begin(void* context, const fat::entry& e) {
  test_run& run = run_of(context);
  if (e.deleted)
    count_recovered(run.deleted, e);
  else if (e.kind == fat::entry_kind::directory)
    run.dirs = media::wrapping_add(run.dirs, 1);
  else
    run.files = media::wrapping_add(run.files, 1);
  tally_begin(run.damage);
}

void count_piece(void* context, const fat::entry& e, const fat::chain_piece& p) {
  test_run& run = run_of(context);
  (e.deleted ? run.deleted.bytes : run.bytes) += p.count;
}

bool show_damage(void* context, const fat::damage& d) {
  test_run& run = run_of(context);
  host::console_line(support::printable(fat::damage_line(d)));
  const std::string owner = fat::owner_line(d);
  if (!owner.empty()) host::console_line(support::printable(owner));
  tally_chain_damage(run.damage);
  return true;
}

void end(void* context, const fat::entry& e) {
  test_run& run = run_of(context);
  report_damaged_entry(e);
  tally_end(run.damage, e);
}

void show_unrecovered(void* context, const fat::entry& e) {
  test_run& run = run_of(context);
  host::console_line(support::printable(fat::recovery_line(e)));
  run.deleted.not_recovered = media::wrapping_add(run.deleted.not_recovered, 1);
}

}  // namespace

fat::sink test_sink(test_run& run) { return {&run, no_label, begin, count_piece, show_damage, end, show_unrecovered}; }

}  // namespace extraction
