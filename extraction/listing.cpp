#include "extraction/listing.h"

#include <cstdio>
#include <string_view>

#include "extraction/damage_lines.h"
#include "extraction/extract.h"
#include "extraction/stops.h"
#include "host/console.h"
#include "host/file_stamps.h"
#include "support/printable.h"
#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view counts = "{bytes} bytes in {files} files and {dirs} subdirectories, {damage}.";
constexpr std::string_view unreadable_mark = "unreadable";
constexpr std::string_view deleted_mark = "deleted";
constexpr std::string_view stored_mark = "stored";

std::string stamp_text(const host::local_stamp& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// The date and time as stored, field by field.
host::local_stamp stored_stamp(const fat::dir_entry& d) {
  return {1980 + (d.upd_date >> 9), (d.upd_date >> 5) & 0x0F, d.upd_date & 0x1F,
          d.upd_time >> 11,         (d.upd_time >> 5) & 0x3F, (d.upd_time & 0x1F) * 2};
}

std::string attribute_letters(const fat::dir_entry& d) {
  std::string s;
  s += d.attr & host::attr_read_only ? 'R' : '-';
  s += d.attr & host::attr_hidden ? 'H' : '-';
  s += d.attr & host::attr_system ? 'S' : '-';
  s += d.attr & host::attr_directory ? 'D' : '-';
  s += d.attr & host::attr_archive ? 'A' : '-';
  return s;
}

listed_entry listed(const fat::entry& e) {
  const bool folder = e.kind == fat::entry_kind::directory;
  // The date and time the extraction gives the entry; those stored where
  // it can give none.
  const host::local_stamp stored = stored_stamp(e.stored);
  host::local_stamp set = stored;
  const bool rolled_over = host::stamp_of(fat::packed_time_of(e.stored), set).code == 0 && set != stored;
  std::string line = stamp_text(set) + " " + attribute_letters(e.stored) + " ";
  line += folder ? "     <DIR>" : support::numl_str(e.stored.file_size, 10);
  line += " " + e.path + (folder ? "/" : "");
  if (rolled_over) line += " <" + std::string(stored_mark) + " " + stamp_text(stored) + ">";
  std::string fate;
  if (e.deleted) fate = " <" + std::string(deleted_mark) + "> <" + std::string(recovery_mark(e)) + ">";
  return {support::printable(line), fate, {}};
}

}  // namespace

void show_label(listing_run& run, const fat::entry& e) { run.labels.push_back(label_line(e)); }

bool begin_entry(listing_run& run, const fat::entry& e) {
  if (e.deleted) {
    count_recovered(run.deleted, e);
    if (e.kind == fat::entry_kind::file) run.deleted.bytes += static_cast<uint32_t>(e.stored.file_size);
  } else if (e.kind == fat::entry_kind::directory) {
    run.dirs = media::wrapping_add(run.dirs, 1);
  } else {
    run.files = media::wrapping_add(run.files, 1);
    run.bytes += static_cast<uint32_t>(e.stored.file_size);
  }
  run.open.push_back(run.entries.size());
  run.entries.push_back(listed(e));
  tally_begin(run.damage);
  return true;
}

void show_unrecovered(listing_run& run, const fat::entry& e) {
  run.deleted.not_recovered = media::wrapping_add(run.deleted.not_recovered, 1);
  run.entries.push_back(listed(e));
}

void take_piece(listing_run&, const fat::entry&, const fat::chain_piece&) {}

bool decide(listing_run& run, const fat::entry&, const fat::damage& d) {
  run.entries[run.open.back()].marks.emplace_back(damage_mark(d));
  tally_chain_damage(run.damage);
  return true;
}

bool end_entry(listing_run& run, const fat::entry& e) {
  listed_entry& listed = run.entries[run.open.back()];
  run.open.pop_back();
  if (e.unreadable > 0) listed.marks.emplace_back(unreadable_mark);
  tally_end(run.damage, e);
  if (e.kind == fat::entry_kind::file) manifest_file(run.hashes, e.path, run.digests);
  return true;
}

void show_listing(const listing_run& run) {
  for (const std::string& label : run.labels) host::console_line(label);
  for (const listed_entry& e : run.entries) {
    std::string line = e.line + e.fate;
    for (const std::string& m : e.marks) line += " <" + m + ">";
    host::console_line(line);
  }
  host::console_line(support::fill(counts, {std::to_string(run.bytes), std::to_string(run.files),
                                            std::to_string(run.dirs), damage_text(run.damage)}));
}

}  // namespace extraction
