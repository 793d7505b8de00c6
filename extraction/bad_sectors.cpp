/*
 * Turns the record of unreadable sectors into console messages around an extraction. Loading the
 * map comes first, and trouble with it stops the run. The reports then either ask
 * media::unreadable_in how many bad sectors fall in a byte range of the image, or print counts
 * that the caller has already gathered. No state is kept here: map, layout, entries and counts are
 * all passed in.
 */
#include "extraction/bad_sectors.h"

#include <string_view>

#include "extraction/stops.h"
#include "host/console.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "support/printable.h"
#include "support/support.h"

namespace extraction {
namespace {

// support::fill gets its values as a plain list, in the order the placeholders stand in the text.
// Rewording that swaps two placeholders must swap the arguments of the call too.
constexpr std::string_view unreadable_sectors = "!!!! WARNING - {count} unreadable sectors in {where}";
constexpr std::string_view map_missing = "**** Map \"{map}\" does not exist";
constexpr std::string_view map_not_read = "**** DOS error {code} reading map \"{map}\"";
constexpr std::string_view map_does_not_fit = "**** Map \"{map}\" does not fit image \"{image}\": {why}";
constexpr std::string_view in_file = "file {path}";
constexpr std::string_view in_directory = "directory {path}";
constexpr std::string_view in_recovered_file = "recovered file {path}";
constexpr std::string_view in_recovered_directory = "recovered directory {path}";
constexpr std::string_view boot_sector = "the boot sector";
constexpr std::string_view reserved_sectors = "the reserved sectors";
constexpr std::string_view fat_copy = "FAT copy {number}";
constexpr std::string_view root_directory = "the root directory";
constexpr std::string_view damaged_totals = "Damaged by unreadable sectors: {files} files and {dirs} subdirectories.";
constexpr std::string_view lost_in = "Lost in {where}: the entries of {sectors} unreadable sectors, up to {entries} files and subdirectories.";
constexpr std::string_view lost_clusters =
    "Clusters in use that no entry reached, likely what those entries held: {clusters} = {bytes} bytes in {chains} chains.";

constexpr std::string_view map_beside =
    "!!!! WARNING - A rescue map lies beside the image: --bad-sectors \"{map}\" names the damage it records";
constexpr std::string_view image_short =
    "!!!! WARNING - The image holds {bytes} of the {described} bytes its boot sector describes: {missing}";
constexpr std::string_view sectors_missing = "sectors {first}-{last} are missing";
constexpr std::string_view sector_missing = "sector {first} is missing";

// where: the place's text, with its value (a path, a number) put in.
void warn(int32_t count, std::string_view where, const std::string& value = "") {
  // The inner fill completes the place first, so "FAT copy {number}" with "2" becomes "FAT copy
  // 2", and that result then stands for {where}. Places without a placeholder leave value at its
  // default. The whole line goes through printable because a path may be part of it.
  host::console_line(support::printable(
      support::fill(unreadable_sectors, {std::to_string(count), support::fill(where, {value})})));
}

}  // namespace

void load_bad_sectors(media::image& img, const std::string& map_name, media::unreadable_sectors& u) {
  const media::map_loading loading = media::load_unreadable_sectors(img, map_name, u);
  if (loading.failed) stop_at(*loading.failed);
  // A missing map is tested before the general code check, which would otherwise catch it as just
  // another nonzero code and show the less helpful text.
  if (loading.code == host::dos_file_not_found) stop(support::printable(support::fill(map_missing, {map_name})));
  if (loading.code != 0)
    stop(support::printable(support::fill(map_not_read, {std::to_string(loading.code), map_name})));
  if (!loading.why.empty())
    stop(support::printable(support::fill(map_does_not_fit, {map_name, img.name, loading.why})));
}

void report_map_beside(const std::string& image) {
  const std::string map = media::map_name_beside(image);
  host::dos_file f;
  // The open serves only to find out whether the map exists. Any error, not just a missing file,
  // ends the function without a message, as this is a hint and must not disturb the run.
  if (host::file_open(f, map, host::open_mode::read_only).code != 0) return;
  (void)host::file_close(f);
  host::console_line(support::printable(support::fill(map_beside, {map})));
}

void report_boot_sector(const media::unreadable_sectors& u) {
  if (int32_t n = media::unreadable_in(u, 0, media::fat_sector_bytes)) warn(n, boot_sector);
}

void report_missing_sectors(const media::missing_sectors& m) {
  if (m.count <= 0) return;
  const std::string first = std::to_string(m.first);
  // The range names its last sector inclusively, hence the - 1: first 700 with count 20 gives
  // "sectors 700-719 are missing".
  const std::string missing = m.count == 1 ? support::fill(sector_missing, {first})
                                           : support::fill(sectors_missing, {first, std::to_string(m.first + m.count - 1)});
  host::console_line(
      support::fill(image_short, {std::to_string(m.image_bytes), std::to_string(m.described_bytes), missing}));
}

void report_system_areas(const media::unreadable_sectors& u, const media::volume_layout& l) {
  if (!u.given) return;
  // The third argument is a length, not an end offset. The range starts right after the boot
  // sector, which has its own report, and is empty when the FAT follows at once.
  if (int32_t n = media::unreadable_in(u, media::fat_sector_bytes, l.z_offset_fat - media::fat_sector_bytes))
    warn(n, reserved_sectors);
  // The FAT copies lie one after the other up to the root directory.
  if (l.z_fat_size > 0) {
    // The number of copies is derived from the space before the root directory: 9216 bytes with a
    // FAT size of 4608 give 2. The check above keeps a zero size out of the division.
    int32_t copies = (l.z_offset_dir - l.z_offset_fat) / l.z_fat_size;
    for (int32_t k = 0; k < copies; ++k)
      if (int32_t n = media::unreadable_in(u, l.z_offset_fat + k * l.z_fat_size, l.z_fat_size))
        warn(n, fat_copy, std::to_string(k + 1));
  }
  if (int32_t n = media::unreadable_in(u, l.z_offset_dir, l.z_num_dir * media::dir_entry_bytes))
    warn(n, root_directory);
}

void report_damaged_entry(const fat::entry& e) {
  if (e.unreadable <= 0) return;
  if (e.kind == fat::entry_kind::directory)
    warn(e.unreadable, e.deleted ? in_recovered_directory : in_directory, e.path);
  else
    warn(e.unreadable, e.deleted ? in_recovered_file : in_file, e.path);
}

void report_damage_totals(const media::unreadable_sectors& u, const damage_counts& counts,
                          const std::vector<fat::lost_directory>& lost, const fat::fat_table& table,
                          const media::volume_layout& l) {
  if (!u.given) return;
  host::console_line(support::fill(damaged_totals, {std::to_string(counts.files), std::to_string(counts.dirs)}));
  if (lost.empty()) return;
  // An empty where means the root directory. The count is widened to 64 bits before the
  // multiplication so that the product cannot overflow; 3 sectors give up to 48 entries.
  for (const fat::lost_directory& d : lost)
    host::console_line(support::printable(support::fill(
        lost_in, {d.where.empty() ? root_directory : std::string_view(d.where), std::to_string(d.sectors), std::to_string(int64_t{d.sectors} * media::entries_per_sector)})));
  // This depends on the table as the walk left it, so it has to run after the walk. It is reached
  // only when some directory lost entries.
  const fat::unreached_clusters unreached = fat::count_unreached(table, l);
  host::console_line(support::fill(
      lost_clusters, {std::to_string(unreached.clusters),
                      std::to_string(int64_t{unreached.clusters} * media::cluster_bytes(l)),
                      std::to_string(unreached.chains)}));
}

}  // namespace extraction
