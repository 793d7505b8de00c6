#include "fat/layout.h"

#include <string>
#include <string_view>

#include "host/console.h"
#include "support/checked_io.h"
#include "support/printable.h"
#include "support/support.h"

namespace fat {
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

constexpr std::string_view dos1_warning = "!!!! WARNING - This was a DOS 1 {kilobytes}k disk!";

constexpr int32_t sector_size = host::fat_sector_bytes;

std::string display_line(std::string_view label, int64_t value) { return std::string(label) + std::to_string(value); }

}  // namespace

host::volume_layout read_layout(media::image& img) {
  uint8_t sec[sector_size] = {};
  media::read_image(img, 0, sec, sector_size);

  const host::parameter_block p = host::read_parameter_block(sec);
  host::volume_layout l;
  l.z_clus = p.sectors_per_cluster;
  l.z_offset_fat = p.reserved_sectors * sector_size;
  l.z_num_dir = p.root_entries;
  const int32_t disk_size = p.total_sectors * sector_size;
  l.z_fat_size = p.sectors_per_fat * sector_size;
  // A boot sector that is later refused may give sums beyond 32 bits; they
  // wrap round, as the parameter display shows them.
  l.z_offset_dir =
      static_cast<int32_t>(uint32_t(l.z_offset_fat) + uint32_t(p.num_fats) * uint32_t(l.z_fat_size));
  const int32_t reserved = p.hidden_sectors * sector_size;
  l.z_offset_data = static_cast<int32_t>(uint32_t(l.z_offset_dir) +
                                         uint32_t(host::dir_entry_bytes) * uint32_t(l.z_num_dir) + uint32_t(reserved));

  bool accepted = host::plausible_parameter_block(p) && p.bytes_per_sector == sector_size && l.z_clus <= max_sectors_per_cluster &&
                  l.z_num_dir >= 16 && l.z_num_dir <= 2048 && p.num_fats <= 2;
  if (accepted) {
    l.usable_data = disk_size - l.z_offset_data;
    return l;
  }

  media::read_image(img, sector_size, sec, sector_size);
  uint8_t media = sec[0];
  if (const host::dos1_disk* d = host::dos1_disk_of(media)) {
    host::console_line(support::fill(dos1_warning, {std::to_string(d->total_sectors / 2)}));
    host::volume_layout old;
    old.z_clus = d->sectors_per_cluster;
    old.z_offset_fat = host::dos1_reserved_sectors * sector_size;
    old.z_fat_size = d->sectors_per_fat * sector_size;
    old.z_offset_dir = old.z_offset_fat + host::dos1_num_fats * old.z_fat_size;
    old.z_num_dir = d->root_entries;
    old.z_offset_data = static_cast<int32_t>(host::dos1_overhead_sectors(*d)) * sector_size;
    old.usable_data = d->total_sectors * sector_size - old.z_offset_data;
    return old;
  }

  support::stop({support::printable(support::fill(cannot_recognise, {img.name})), std::string(not_a_floppy),
                 support::fill(media_byte_is, {std::to_string(media)}),
                 display_line(label_bytes_per_sector, p.bytes_per_sector),
                 display_line(label_sectors_per_cluster, l.z_clus), display_line(label_offset_fat, l.z_offset_fat),
                 display_line(label_fat_size, l.z_fat_size), display_line(label_num_fat, p.num_fats),
                 display_line(label_offset_dir, l.z_offset_dir), display_line(label_num_dir, l.z_num_dir),
                 display_line(label_offset_data, l.z_offset_data), display_line(label_reserved, reserved),
                 display_line(label_disk_size, disk_size)});
}

int64_t described_bytes(const host::volume_layout& l) { return int64_t{l.z_offset_data} + l.usable_data; }

}  // namespace fat
