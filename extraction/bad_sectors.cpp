#include "extraction/bad_sectors.h"

#include <string_view>
#include <vector>

#include "extraction/checked_io.h"
#include "extraction/state.h"
#include "host/console.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "host/runtime.h"
#include "support/mapfile.h"
#include "support/support.h"

namespace extraction {

bool bad_sectors_given = false;

namespace {

constexpr std::string_view unreadable_sectors = "!!!! WARNING - {count} unreadable sectors in {where}";
constexpr std::string_view map_missing = "**** Map \"{map}\" does not exist";
constexpr std::string_view map_not_read = "**** DOS error {code} reading map \"{map}\"";
constexpr std::string_view map_does_not_fit = "**** Map \"{map}\" does not fit image \"{image}\": {why}";
constexpr std::string_view in_file = "file {path}";
constexpr std::string_view in_directory = "directory {path}";
constexpr std::string_view boot_sector = "the boot sector";
constexpr std::string_view reserved_sectors = "the reserved sectors";
constexpr std::string_view fat_copy = "FAT copy {number}";
constexpr std::string_view root_directory = "the root directory";
constexpr std::string_view damaged_totals = "Damaged by unreadable sectors: {files} files and {dirs} subdirectories.";
constexpr std::string_view lost_in = "Lost in {where}: the entries of {sectors} unreadable sectors, up to {entries} files and subdirectories.";
constexpr std::string_view lost_clusters =
    "Clusters in use that no entry reached, likely what those entries held: {clusters} = {bytes} bytes in {chains} chains.";
constexpr std::string_view sizing = "sizing a file";

constexpr int32_t entries_per_sector = 512 / 32;

// A directory that lost entries: the walk met unreadable sectors in it
// before its end, and passed over their entries.
struct lost_directory {
  std::string where;  // "the root directory", or its path in the image
  int32_t sectors = 0;
};

support::rescue_map bad_map;
std::string image_path;  // the directories entered, each followed by "/"; "" in the root
std::vector<std::string::size_type> outer_path;  // image_path's length before each directory entered
int32_t damaged_files = 0;
int32_t damaged_dirs = 0;
std::vector<lost_directory> lost_dirs;  // in the order the walk met their losses
std::vector<int> lost_record = {-1};    // per level walked, the root first: its place in lost_dirs, -1 for none
int32_t last_lost_sector = -1;          // the sector whose entries were passed over last

[[noreturn]] void refuse(const std::string& line) {
  support::beep();
  host::console_line(printable(line));
  host::host_exit(1);
}

// where: the place's text, with its value (a path, a number) put in.
void warn(int32_t count, std::string_view where, const std::string& value = "") {
  host::console_line(
      printable(support::fill(unreadable_sectors, {std::to_string(count), support::fill(where, {value})})));
}

}  // namespace

void load_bad_sectors(const std::string& map_name) {
  host::counted<int32_t> size = host::file_size(f);
  if (size.result.code != 0) host::run_time_error(size.result.error, sizing);
  int32_t image_bytes = size.count;
  std::string text;
  uint16_t code = support::read_map_file(map_name, text);
  if (code == host::dos_file_not_found) refuse(support::fill(map_missing, {map_name}));
  if (code != 0)
    refuse(support::fill(map_not_read, {std::to_string(code), map_name}));
  std::string why = support::parse_image_map(text, image_bytes, bad_map);
  if (!why.empty())
    refuse(support::fill(map_does_not_fit, {map_name, fname, why}));
  // An image left short reads on as the zeros of the whole sectors it
  // lacks, which the map holds as not read.
  const int64_t map_sectors = static_cast<int64_t>(bad_map.sectors.size());
  if (map_sectors > (int64_t{image_bytes} + support::map_sector_bytes - 1) / support::map_sector_bytes)
    (void)host::file_pad_loaded(f, map_sectors * support::map_sector_bytes);
  bad_sectors_given = true;
}

int32_t unreadable_in(int32_t offset, int32_t count) {
  if (!bad_sectors_given) return 0;
  return support::unread_sectors_in(bad_map, offset, count);
}

void report_boot_sector() {
  if (int32_t n = unreadable_in(0, 512)) warn(n, boot_sector);
}

void report_system_areas() {
  if (!bad_sectors_given) return;
  if (int32_t n = unreadable_in(512, z_offset_fat - 512)) warn(n, reserved_sectors);
  // The FAT copies lie one after the other up to the root directory.
  if (z_fat_size > 0) {
    int32_t copies = (z_offset_dir - z_offset_fat) / z_fat_size;
    for (int32_t k = 0; k < copies; ++k)
      if (int32_t n = unreadable_in(z_offset_fat + k * z_fat_size, z_fat_size))
        warn(n, fat_copy, std::to_string(k + 1));
  }
  if (int32_t n = unreadable_in(z_offset_dir, z_num_dir * 32)) warn(n, root_directory);
}

void enter_directory(const std::string& dir_name) {
  if (!bad_sectors_given) return;
  outer_path.push_back(image_path.size());
  image_path += dir_name + "/";
  lost_record.push_back(-1);
}

void leave_directory() {
  if (!bad_sectors_given || outer_path.empty()) return;
  image_path.resize(outer_path.back());
  outer_path.pop_back();
  lost_record.pop_back();
}

bool lost_entry(int32_t offset) {
  if (unreadable_in(offset, 32) == 0) return false;
  const int32_t sector = offset / 512;
  if (sector != last_lost_sector) {
    last_lost_sector = sector;
    int& record = lost_record.back();
    if (record < 0) {
      std::string where = image_path;
      if (where.empty())
        where = root_directory;
      else
        where.pop_back();
      record = static_cast<int>(lost_dirs.size());
      lost_dirs.push_back({where, 0});
    }
    ++lost_dirs[static_cast<size_t>(record)].sectors;
  }
  return true;
}

bool entries_lost() { return !lost_dirs.empty(); }

void report_damaged_file(const std::string& filename, int32_t count) {
  if (!bad_sectors_given || count <= 0) return;
  warn(count, in_file, image_path + filename);
  damaged_files = wrapping_add(damaged_files, 1);
}

void report_damaged_directory(int32_t count) {
  if (!bad_sectors_given || count <= 0) return;
  std::string path = image_path;
  if (!path.empty()) path.pop_back();
  warn(count, in_directory, path);
  damaged_dirs = wrapping_add(damaged_dirs, 1);
}

void report_damage_totals(const unreached_clusters& unreached) {
  if (!bad_sectors_given) return;
  host::console_line(support::fill(damaged_totals, {std::to_string(damaged_files), std::to_string(damaged_dirs)}));
  if (lost_dirs.empty()) return;
  for (const lost_directory& d : lost_dirs)
    host::console_line(printable(support::fill(
        lost_in, {d.where, std::to_string(d.sectors), std::to_string(int64_t{d.sectors} * entries_per_sector)})));
  host::console_line(support::fill(
      lost_clusters, {std::to_string(unreached.clusters),
                      std::to_string(int64_t{unreached.clusters} * z_clus * 512), std::to_string(unreached.chains)}));
}

}  // namespace extraction
