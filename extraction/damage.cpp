/*
 * Keeps one tally of damage per run and turns it into a yes-or-no answer and a text. Entries are
 * bracketed by tally_begin and tally_end, with a stack of flags remembering chain damage in
 * between, so nested directories are judged separately. Volume-wide damage is added by
 * tally_volume, and the table of rows drives both found_damage and damage_text.
 */
#include "extraction/damage.h"

#include <string_view>

#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view damaged_files = "{n} damaged files";

// The kinds named only when found, in the order of the totals.
struct damage_row {
  std::string_view words;  // {n}: the count
  int32_t (*count)(const damage_tally& t);
};

// Files have no row because their count is shown even at 0. A flag such as md5_differs counts as 1
// so that the same "above 0" test works for it.
constexpr damage_row rows[] = {
    {"{n} damaged subdirectories", [](const damage_tally& t) { return t.dirs; }},
    {"{n} lost clusters", [](const damage_tally& t) { return t.lost_clusters; }},
    {"{n} clusters marked bad", [](const damage_tally& t) { return t.marked_bad; }},
    {"{n} FAT entries that differ between the copies", [](const damage_tally& t) { return t.fat_entries_differ; }},
    {"{n} unreadable sectors", [](const damage_tally& t) { return t.unreadable_sectors; }},
    {"the MD5 stored in the image does not match", [](const damage_tally& t) { return t.md5_differs ? 1 : 0; }},
};

}  // namespace

void tally_begin(damage_tally& t) { t.open.push_back(false); }

// Only the innermost open entry is marked; a damaged file does not make its directory damaged.
// Outside any entry the call does nothing.
void tally_chain_damage(damage_tally& t) {
  if (!t.open.empty()) t.open.back() = true;
}

void tally_end(damage_tally& t, const fat::entry& e) {
  // Needs a matching tally_begin, since back() on an empty stack is undefined. The flag is popped
  // before the early returns so that the stack stays paired for deleted and undamaged entries too.
  const bool chain_damaged = t.open.back();
  t.open.pop_back();
  if (e.deleted || (!chain_damaged && e.unreadable <= 0)) return;
  const bool folder = e.kind == fat::entry_kind::directory;
  int32_t& entries = folder ? t.dirs : t.files;
  entries = media::wrapping_add(entries, 1);
  if (e.unreadable <= 0) return;
  int32_t& unreadable = folder ? t.unreadable.dirs : t.unreadable.files;
  unreadable = media::wrapping_add(unreadable, 1);
}

void tally_volume(damage_tally& t, const media::unreadable_sectors& u, const fat::fat_table& table,
                  const fat::fat_reading& copies, const media::volume_layout& l, const media::image& img) {
  const fat::unreached_clusters unreached = fat::count_unreached(table, l);
  t.lost_clusters = unreached.clusters;
  t.marked_bad = unreached.marked_bad;
  t.fat_entries_differ = fat::differing_entries(copies);
  t.unreadable_sectors = u.given ? media::unread_sectors(u.map) : 0;
  t.md5_differs = !media::md5_mismatch_line(img).empty();
}

bool found_damage(const damage_tally& t) {
  if (t.files > 0) return true;
  for (const damage_row& r : rows)
    if (r.count(t) > 0) return true;
  return false;
}

std::string damage_text(const damage_tally& t) {
  std::string text = support::fill(damaged_files, {std::to_string(t.files)});
  for (const damage_row& r : rows)
    if (const int32_t n = r.count(t); n > 0) text += ", " + support::fill(r.words, {std::to_string(n)});
  return text;
}

}  // namespace extraction
