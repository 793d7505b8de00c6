/*
 * Turns what the FAT reader recorded, and later what the walk left unmarked in the table, into
 * console lines by filling the templates below; both functions only read what they are given and
 * ask nothing.
 */
#include "extraction/fat_report.h"

#include <string>
#include <string_view>

#include "host/console.h"
#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view not_reached = "**** The FAT entry at {clus} has a value of {value} at end of run! Unallocated data?";
constexpr std::string_view sector_taken = "FAT sector {sector} is unreadable: its entries are taken from FAT copy {copy}";
constexpr std::string_view sector_lost =
    "FAT sector {sector} is unreadable in every FAT copy: its entries are read as the image holds them";
constexpr std::string_view copies_differ =
    "FAT copies {first} and {other} differ in {count} entries, of clusters {clusters}: those of FAT copy {used} are used";

}  // namespace

void report_fat_reading(const fat::fat_reading& r) {
  for (const fat::fat_reading::replaced_sector& s : r.replaced) {
    // A copy number above 0 names the copy that supplied the sector; otherwise no copy could, and
    // the line gives the sector alone.
    if (s.copy > 0)
      host::console_line(support::fill(sector_taken, {std::to_string(s.sector), std::to_string(s.copy)}));
    else
      host::console_line(support::fill(sector_lost, {std::to_string(s.sector)}));
  }
  // The values follow the order of the template's placeholders, so first_copy is passed twice, for
  // {first} and {used}.
  for (const fat::fat_reading::difference& d : r.differences)
    host::console_line(support::fill(copies_differ, {std::to_string(r.first_copy), std::to_string(d.copy),
                                                     std::to_string(d.clusters.size()), support::runs_text(d.clusters),
                                                     std::to_string(r.first_copy)}));
}

// Must run after the walk: before it no chain has taken its clusters, and every one in use would
// be reported.
void check_fat(const fat::fat_table& t, const media::volume_layout& l) {
  fat::for_each_unreached(t, l, [](int32_t clus, uint32_t value) {
    support::beep();
    // The value is shown in decimal, so a link of 0FFFh reads 4095.
    host::console_line(support::fill(not_reached, {std::to_string(clus), std::to_string(value)}));
  });
}

}  // namespace extraction
