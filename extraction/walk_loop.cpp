#include "extraction/walk_loop.h"

#include <string>
#include <string_view>
#include <type_traits>

#include "extraction/stops.h"
#include "host/console.h"
#include "host/runtime.h"
#include "support/printable.h"
#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view long_name_dots =
    "!!!! WARNING - Long name \"{long}\" cannot be a Linux name, made as {path}";
constexpr std::string_view long_name_too_long =
    "!!!! WARNING - Long name \"{long}\" is longer than {limit} bytes, made as {path}";

std::string warning_line(const fat::name_warning& w) {
  if (w.why == fat::name_refusal::dots) return support::fill(long_name_dots, {w.long_name, w.made_as});
  return support::fill(long_name_too_long, {w.long_name, std::to_string(fat::longest_linux_name), w.made_as});
}

// The end of the run at an N to any of its questions.
void go_on(bool answer) {
  if (!answer) host::host_exit(1);
}

// Each piece's bytes are hashed as the run takes it, once for every
// digest the manifest and the reports need (or handed to the reports'
// queue, where no manifest needs them); they are done before the run ends
// the file, whose manifest line takes them.
template <class Run>
void hand_on_file(Run& run, reports& r, const fat::entry& e) {
  const fat::file_chain& c = e.chain;
  const bool damaged = c.harm.kind != fat::damage_kind::none;
  const bool hashed = wants_bytes(r);
  go_on(begin_entry(run, e));
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    if (damaged && c.at == i) go_on(decide(run, e, c.harm));
    if (hashed) entry_bytes(r, c.pieces[i]);
    take_piece(run, e, c.pieces[i]);
  }
  if (damaged && c.at == c.pieces.size()) go_on(decide(run, e, c.harm));
  file_bytes_done(r);
  go_on(end_entry(run, e));
  report_file_end(r, e);
}

template <class Run>
void pull_all(fat::walker& w, Run& run, reports& r) {
  for (;;) {
    const fat::event& ev = fat::next(w);
    // The picture takes every event as it is pulled, a file put off too.
    if (r.picture.given) fat::picture_event(r.picture.picture, ev);
    // Only the extraction makes files, and puts some off.
    if constexpr (std::is_same_v<Run, extraction_run>) {
      if (ev.kind == fat::event_kind::file && puts_off(run, ev.e)) {
        go_on(put_off(run, ev.e));
        continue;
      }
      go_on(settle(run));
    }
    report_event(r, ev);
    switch (ev.kind) {
      case fat::event_kind::label:
        show_label(run, ev.e);
        break;
      case fat::event_kind::name_warning:
        host::console_line(support::printable(warning_line(ev.warning)));
        break;
      case fat::event_kind::file:
        hand_on_file(run, r, ev.e);
        break;
      case fat::event_kind::directory_begin:
        go_on(begin_entry(run, ev.e));
        break;
      case fat::event_kind::directory_damage:
        go_on(decide(run, ev.e, ev.harm));
        break;
      case fat::event_kind::directory_end:
        go_on(end_entry(run, ev.e));
        break;
      case fat::event_kind::unrecovered:
        show_unrecovered(run, ev.e);
        break;
      case fat::event_kind::read_failure:
        stop_at(ev.failure);
      case fat::event_kind::end:
        return;
    }
  }
}

}  // namespace

void walk_loop(fat::walker& w, extraction_run& run, reports& r) { pull_all(w, run, r); }
void walk_loop(fat::walker& w, listing_run& run, reports& r) { pull_all(w, run, r); }
void walk_loop(fat::walker& w, test_run& run, reports& r) { pull_all(w, run, r); }

}  // namespace extraction
