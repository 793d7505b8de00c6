/*
 * Works out where the FAT, root directory and data area lie in the image, and leaves the result in
 * the z_ globals and usable_data for the FAT and file code. The boot sector's fields are tried
 * first; if they fail the range checks, the first byte of the second sector is looked up among the
 * DOS 1 disk formats, whose fixed values replace them. If that fails too, the values judged are
 * displayed and the program stops with exit code 1.
 */
#include "extraction/geometry.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "extraction/checked_io.h"
#include "extraction/state.h"
#include "host/console.h"
#include "host/fat_layout.h"
#include "host/runtime.h"
#include "support/support.h"

namespace extraction {

namespace {

constexpr std::string_view cannot_recognise = "**** Cannot recognise disk type. File {name}";
constexpr std::string_view not_a_floppy = "     is probably not a floppy image file";
constexpr std::string_view media_byte_is = "Media description byte = {media}";
constexpr std::string_view label_bytes_per_sector = "Bytes/sector            : ";
constexpr std::string_view label_sectors_per_cluster = "Sectors/cluster         : ";
constexpr std::string_view label_offset_fat = "Offset to FAT1          : ";
constexpr std::string_view label_fat_size = "Size of FAT1            : ";
constexpr std::string_view label_num_fat = "No. of FAT copies       : ";
constexpr std::string_view label_offset_dir = "Offset to root dir      : ";
constexpr std::string_view label_num_dir = "No. of root dir entries : ";
constexpr std::string_view label_offset_data = "Offset to data          : ";
constexpr std::string_view label_reserved = "Reserved data           : ";
constexpr std::string_view label_disk_size = "Disk size               : ";

constexpr int32_t sector_size = host::fat_sector_bytes;

constexpr std::string_view dos1_warning = "!!!! WARNING - This was a DOS 1 {kilobytes}k disk!";

// The values the disk was judged by, before it was refused.
struct parameters {
  // Needed only for judging and display, so they are not kept in globals; disk_size and reserved
  // are in bytes.
  uint16_t bytes_per_sector;
  int32_t num_fat, disk_size, reserved;
};

// Takes signed values, so an offset that wrapped round shows as negative: 255 FAT copies of
// 10240000 bytes add up to -1683767296.
void display_line(std::string_view label, int64_t value) {
  host::console_line(std::string(label) + std::to_string(value));
}

void display_disk_parameters(const parameters& p) {
  display_line(label_bytes_per_sector, p.bytes_per_sector);
  display_line(label_sectors_per_cluster, z_clus);
  display_line(label_offset_fat, z_offset_fat);
  display_line(label_fat_size, z_fat_size);
  display_line(label_num_fat, p.num_fat);
  display_line(label_offset_dir, z_offset_dir);
  display_line(label_num_dir, z_num_dir);
  display_line(label_offset_data, z_offset_data);
  display_line(label_reserved, p.reserved);
  display_line(label_disk_size, p.disk_size);
}

}  // namespace

void get_disk_parameters() {
  uint8_t sec[sector_size] = {};
  seek(f, 0);
  fread(f, sec, sector_size);

  parameters p{};
  p.bytes_per_sector = host::le16(sec, host::bs_bytes_per_sector);
  z_clus = sec[host::bs_sectors_per_cluster];
  // Sector counts become bytes with the fixed 512, before the boot sector's own sector size has
  // been checked; a different size is refused below.
  z_offset_fat = host::le16(sec, host::bs_reserved_sectors) * sector_size;
  z_num_dir = host::le16(sec, host::bs_root_entries);
  p.disk_size = host::le16(sec, host::bs_total_sectors) * sector_size;
  z_fat_size = host::le16(sec, host::bs_sectors_per_fat) * sector_size;
  p.num_fat = sec[host::bs_num_fats];
  // A boot sector that is later refused may give sums beyond 32 bits; they
  // wrap round, as the parameter display shows them.
  z_offset_dir = static_cast<int32_t>(uint32_t(z_offset_fat) + uint32_t(p.num_fat) * uint32_t(z_fat_size));
  p.reserved = host::le16(sec, host::bs_hidden_sectors) * sector_size;
  // Each area starts where the one before it ends. For a 1.44 MB disk the FAT is at 512, two
  // copies of 4608 bytes put the root directory at 9728, and 224 entries of 32 bytes put the data
  // at 16896, with no hidden sectors.
  z_offset_data = static_cast<int32_t>(uint32_t(z_offset_dir) + uint32_t(host::dir_entry_bytes) * uint32_t(z_num_dir) +
                                       uint32_t(p.reserved));

  // Later code leans on these limits: a cluster size of 0 would make highest_checked divide by
  // zero, and more than 2 sectors would overrun the 1024-byte block in copy_file. With at most two
  // FAT copies the sums above cannot have wrapped. The FAT size is left to unpack_fat to limit.
  bool accepted = p.bytes_per_sector == sector_size && z_clus >= 1 && z_clus <= 2 &&
                  z_num_dir >= 16 && z_num_dir <= 2048 && p.num_fat >= 1 && p.num_fat <= 2;
  if (accepted) {
    // May be zero or negative when the recorded disk size is too small; highest_checked then has
    // no cluster to look at.
    usable_data = p.disk_size - z_offset_data;
    return;
  }

  std::fill(std::begin(sec), std::end(sec), 0);
  seek(f, sector_size);
  fread(f, sec, sector_size);
  uint8_t media = sec[0];
  // A match overwrites all six z_ globals, so nothing of the refused boot sector remains in them.
  if (const host::dos1_disk* d = host::dos1_disk_of(media)) {
    // Two 512-byte sectors make a kilobyte: 320 sectors are shown as 160k.
    host::console_line(support::fill(dos1_warning, {std::to_string(d->total_sectors / 2)}));
    z_clus = d->sectors_per_cluster;
    z_offset_fat = host::dos1_reserved_sectors * sector_size;
    z_fat_size = d->sectors_per_fat * sector_size;
    z_offset_dir = z_offset_fat + host::dos1_num_fats * z_fat_size;
    z_num_dir = d->root_entries;
    z_offset_data = static_cast<int32_t>(host::dos1_overhead_sectors(*d)) * sector_size;
    usable_data = d->total_sectors * sector_size - z_offset_data;
    return;
  }

  support::beep();
  host::console_line(printable(support::fill(cannot_recognise, {fname})));
  host::console_line(not_a_floppy);
  host::console_line(support::fill(media_byte_is, {std::to_string(media)}));
  // The z_ globals still hold the boot sector's values here, because only a DOS 1 match replaces
  // them.
  display_disk_parameters(p);
  host::host_exit(1);
}

}  // namespace extraction
