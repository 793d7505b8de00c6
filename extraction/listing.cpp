/*
 * Gathers a volume's listing in memory and prints it only at the end. For each entry, begin_entry
 * adds a finished line and its share of the totals, decide and end_entry add marks to that line,
 * and show_listing writes heading, labels, lines and totals. All of them share one listing_run,
 * whose open stack holds the indices of entries begun but not ended, so each begin_entry needs its
 * end_entry, innermost first.
 */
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

// The values given to support::fill carry no names, so their order at each call must follow the
// order of the placeholders here.
constexpr std::string_view counts = "{bytes} bytes in {files} files and {dirs} subdirectories, {damage}.";
constexpr std::string_view unreadable_mark = "unreadable";
constexpr std::string_view deleted_mark = "deleted";
constexpr std::string_view stored_mark = "stored";
constexpr std::string_view heading = "Volume: {type}, {oem}, {label}, {serial}";
constexpr std::string_view floppy_type = "{type} floppy";
constexpr std::string_view sector_count = "{sectors} sectors";
constexpr std::string_view oem_name = "OEM name \"{name}\"";
constexpr std::string_view no_oem_name = "no OEM name";
constexpr std::string_view volume_label = "label \"{name}\"";
constexpr std::string_view no_label = "no label";
constexpr std::string_view serial_number = "serial {serial}";
constexpr std::string_view no_serial = "no serial";
// As wide as a creation time with hundredths, 22 characters, so the columns after it stay aligned.
constexpr std::string_view never_set_time = "---------- --:--:--.--";
constexpr std::string_view never_set_date = "----------";

std::string stamp_text(const host::local_stamp& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// The date and time as stored, field by field.
host::local_stamp stored_stamp(const fat::dir_entry& d) {
  // Year since 1980, month and day take 7, 4 and 5 bits: 0x5A21 gives 45, 1 and 1, so 2025-01-01.
  // Seconds are stored halved. Nothing is range-checked here, so a month of 0 or 15 passes
  // through.
  return {1980 + (d.upd_date >> 9), (d.upd_date >> 5) & 0x0F, d.upd_date & 0x1F,
          d.upd_time >> 11,         (d.upd_time >> 5) & 0x3F, (d.upd_time & 0x1F) * 2};
}

// Five fixed places, with a dash for each clear bit: a read-only file with the archive bit gives
// R---A.
std::string attribute_letters(const fat::dir_entry& d) {
  std::string s;
  s += d.attr & host::attr_read_only ? 'R' : '-';
  s += d.attr & host::attr_hidden ? 'H' : '-';
  s += d.attr & host::attr_system ? 'S' : '-';
  s += d.attr & host::attr_directory ? 'D' : '-';
  s += d.attr & host::attr_archive ? 'A' : '-';
  return s;
}

// The creation time as stored, to the hundredth, and the access date.
std::string long_fields(const fat::dir_entry& d) {
  const uint16_t cd = fat::creation_date_of(d), ct = fat::creation_time_of(d), ad = fat::access_date_of(d);
  const unsigned hundredths = fat::creation_hundredths_of(d);
  char text[64];
  std::string s;
  // Both must be zero to count as never set; a zero date with a nonzero time still prints, as
  // 1980-00-00.
  if (cd == 0 && ct == 0) {
    s = std::string(never_set_time);
  } else {
    // The time counts two-second steps and the hundredths run past 99 to fill them: a step count
    // of 5 with 150 hundredths gives 10 + 1 seconds and .50.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02u.%02u", 1980 + (cd >> 9), (cd >> 5) & 0x0F,
                  cd & 0x1F, ct >> 11, (ct >> 5) & 0x3F, (ct & 0x1F) * 2 + hundredths / 100, hundredths % 100);
    s = text;
  }
  if (ad == 0) return s + " " + std::string(never_set_date);
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (ad >> 9), (ad >> 5) & 0x0F, ad & 0x1F);
  return s + " " + text;
}

listed_entry listed(const fat::entry& e, bool long_form) {
  const bool folder = e.kind == fat::entry_kind::directory;
  // The date and time the extraction gives the entry; those stored where
  // it can give none.
  const host::local_stamp stored = stored_stamp(e.stored);
  host::local_stamp set = stored;
  // The call must come first, since it fills set before the comparison. A date that converts into
  // different fields gets the stored one appended to its line.
  const bool rolled_over = host::stamp_of(fat::packed_time_of(e.stored), set).code == 0 && set != stored;
  std::string line = stamp_text(set) + " ";
  if (long_form) line += long_fields(e.stored) + " ";
  line += attribute_letters(e.stored) + " ";
  // Both forms are ten characters wide, which keeps the paths in one column.
  line += folder ? "     <DIR>" : support::wide_num_str(e.stored.file_size, 10);
  line += " " + e.path + (folder ? "/" : "");
  if (rolled_over) line += " <" + std::string(stored_mark) + " " + stamp_text(stored) + ">";
  std::string fate;
  if (e.deleted) fate = " <" + std::string(deleted_mark) + "> <" + std::string(recovery_mark(e)) + ">";
  return {support::printable(line), fate, {}};
}

}  // namespace

void show_label(listing_run& run, const fat::entry& e) {
  // Only the first label reaches the heading, so the test must come before the push.
  if (run.labels.empty()) run.label = e.name;
  run.labels.push_back(label_line(e));
}

bool begin_entry(listing_run& run, const fat::entry& e) {
  if (e.deleted) {
    count_recovered(run.deleted, e);
    // Deleted files add to their own byte total, leaving run.bytes to the files that are not
    // deleted.
    if (e.kind == fat::entry_kind::file) run.deleted.bytes += static_cast<uint32_t>(e.stored.file_size);
  } else if (e.kind == fat::entry_kind::directory) {
    run.dirs = media::wrapping_add(run.dirs, 1);
  } else {
    run.files = media::wrapping_add(run.files, 1);
    run.bytes += static_cast<uint32_t>(e.stored.file_size);
  }
  // Taken before the push, the size is the new line's index. An index stays good when entries
  // grows and moves its elements; a pointer would not.
  run.open.push_back(run.entries.size());
  run.entries.push_back(listed(e, run.long_form));
  tally_begin(run.damage);
  return true;
}

// Nothing is pushed on open here, so an end_entry for such an entry would close another one.
void show_unrecovered(listing_run& run, const fat::entry& e) {
  run.deleted.not_recovered = media::wrapping_add(run.deleted.not_recovered, 1);
  run.entries.push_back(listed(e, run.long_form));
}

void take_piece(listing_run&, const fat::entry&, const fat::chain_piece&) {}

bool decide(listing_run& run, const fat::entry&, const fat::damage& d) {
  // The mark goes to the innermost open entry, so one must have been begun.
  run.entries[run.open.back()].marks.emplace_back(damage_mark(d));
  tally_chain_damage(run.damage);
  return true;
}

bool end_entry(listing_run& run, const fat::entry& e) {
  // The reference is into entries, not open, so it outlives the pop below.
  listed_entry& listed = run.entries[run.open.back()];
  run.open.pop_back();
  if (e.unreadable > 0) listed.marks.emplace_back(unreadable_mark);
  tally_end(run.damage, e);
  if (e.kind == fat::entry_kind::file) manifest_file(run.hashes, e.path, run.digests);
  return true;
}

std::string heading_line(const fat::volume_facts& v, const std::string& root_label) {
  const std::string type = v.type.empty() ? support::fill(sector_count, {std::to_string(v.sectors)})
                                          : support::fill(floppy_type, {v.type});
  const std::string oem = v.boot_sector_read ? support::fill(oem_name, {v.oem_name}) : std::string(no_oem_name);
  // The root label wins over the one in the volume facts. A name of spaces alone is trimmed to
  // nothing and shown as no label.
  std::string name = root_label.empty() ? v.label : root_label;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const std::string label = name.empty() ? std::string(no_label) : support::fill(volume_label, {name});
  const std::string serial =
      v.has_serial ? support::fill(serial_number, {media::serial_text(v.serial)}) : std::string(no_serial);
  return support::printable(support::fill(heading, {type, oem, label, serial}));
}

// To be called after the walk, since marks can still be added to a line until its entry ends.
void show_listing(const listing_run& run) {
  host::console_line(heading_line(run.volume, run.label));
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
