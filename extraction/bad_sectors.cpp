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
constexpr std::string_view sizing = "sizing a file";

support::rescue_map bad_map;
std::string image_path;  // the directories entered, each followed by "/"; "" in the root
std::vector<std::string::size_type> outer_path;  // image_path's length before each directory entered
int32_t damaged_files = 0;
int32_t damaged_dirs = 0;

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
  clear_pending();
  int32_t image_bytes = host::file_size(f);
  if (host::io_result() != 0) host::run_time_error(host::last_system_error(), sizing);
  std::string text;
  uint16_t code = support::read_map_file(map_name, text);
  if (code == host::dos_file_not_found) refuse(support::fill(map_missing, {map_name}));
  if (code != 0)
    refuse(support::fill(map_not_read, {std::to_string(code), map_name}));
  std::string why = support::parse_map(text, image_bytes, bad_map);
  if (!why.empty())
    refuse(support::fill(map_does_not_fit, {map_name, fname, why}));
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
}

void leave_directory() {
  if (!bad_sectors_given || outer_path.empty()) return;
  image_path.resize(outer_path.back());
  outer_path.pop_back();
}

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

void report_damage_totals() {
  if (!bad_sectors_given) return;
  host::console_line(support::fill(damaged_totals, {std::to_string(damaged_files), std::to_string(damaged_dirs)}));
}

}  // namespace extraction
