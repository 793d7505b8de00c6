#include "fat/layout.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "media/floppy_types.h"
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
constexpr std::string_view formatted_taken =
    "!!!! WARNING - The boot sector is unreadable: the image is read as a {type} floppy, by its size and the media byte {media} of FAT copy {copy}";

constexpr int32_t sector_size = media::fat_sector_bytes;

std::string display_line(std::string_view label, int64_t value) { return std::string(label) + std::to_string(value); }

// The FSInfo sector of a FAT32 volume whose parameter block is p, as its
// writer left it; nothing where it is unreadable or holds no marks.
fsinfo_hints read_fsinfo(media::image& img, const media::unreadable_sectors& u, const media::parameter_block& p) {
  fsinfo_hints h;
  if (p.fsinfo_sector == 0 || p.fsinfo_sector >= p.reserved_sectors) return h;
  const int64_t offset = int64_t{p.fsinfo_sector} * p.bytes_per_sector;
  if (media::unreadable_in(u, offset, sector_size) > 0) return h;
  uint8_t sec[sector_size] = {};
  if (std::optional<media::image_failure> failed = media::read_image(img, offset, sec, sector_size)) {
    h.failed = std::move(failed);
    return h;
  }
  if (media::le32(sec, media::fsinfo_lead) != media::fsinfo_lead_mark ||
      media::le32(sec, media::fsinfo_struct) != media::fsinfo_struct_mark)
    return h;
  h.found = true;
  h.free_count = media::le32(sec, media::fsinfo_free_count);
  h.next_free = media::le32(sec, media::fsinfo_next_free);
  return h;
}

// A byte as two hexadecimal digits and "h": F0h.
std::string hex_byte(uint8_t b) {
  constexpr char digits[] = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 0xF], 'h'};
}

// The layout of a disk formatted as f.
media::volume_layout layout_of(const media::floppy_format& f) {
  media::volume_layout l;
  l.z_clus = f.sectors_per_cluster;
  l.z_offset_fat = media::format_reserved_sectors * sector_size;
  l.z_fat_size = f.sectors_per_fat * sector_size;
  l.fat_copies = media::format_num_fats;
  l.z_offset_dir = l.z_offset_fat + l.fat_copies * l.z_fat_size;
  l.z_num_dir = f.root_entries;
  l.z_offset_data = static_cast<int32_t>(media::format_overhead_sectors(f)) * sector_size;
  l.usable_data = f.total_sectors * sector_size - l.z_offset_data;
  return l;
}

// The media byte at the start of FAT copy copy (from 0) of a disk formatted
// as f, or -1 when that sector is unreadable, into found; a failed read of
// it is returned.
std::optional<media::image_failure> media_byte_of(media::image& img, const media::unreadable_sectors& u,
                                                  const media::floppy_format& f, int copy, int& found) {
  const int32_t offset = (media::format_reserved_sectors + copy * f.sectors_per_fat) * sector_size;
  found = -1;
  if (media::unreadable_in(u, offset, sector_size) > 0) return std::nullopt;
  uint8_t byte = 0;
  if (std::optional<media::image_failure> failed = media::read_image(img, offset, &byte, 1)) return failed;
  found = byte;
  return std::nullopt;
}

// The layout of an image whose boot sector cannot be read, into r: the
// first formatted layout of the image's size whose FAT copies, each that
// reads (one at least), begin with its media byte, with its warning; false
// when none fits, or the read failed (r.failed).
bool formatted_layout(media::image& img, const media::unreadable_sectors& u, layout_reading& r) {
  // A short image whose map covers the whole floppy reads on as zeros
  // (media/unreadable_sectors.h): its size is the map's.
  media::image_size size = media::image_bytes(img);
  if (size.failed) {
    r.failed = failure{{}, std::move(size.failed)};
    return false;
  }
  int64_t bytes = size.bytes;
  if (u.given) bytes = std::max<int64_t>(bytes, static_cast<int64_t>(u.map.sectors.size()) * media::map_sector_bytes);
  for (const media::floppy_format& f : media::formatted_disks) {
    if (int64_t{f.total_sectors} * sector_size != bytes) continue;
    int told_by = 0;  // the FAT copy, from 1, whose media byte tells the type
    bool fits = true;
    for (int copy = 0; copy < media::format_num_fats && fits; ++copy) {
      int media_byte = -1;
      if (std::optional<media::image_failure> failed = media_byte_of(img, u, f, copy, media_byte)) {
        r.failed = failure{{}, std::move(failed)};
        return false;
      }
      if (media_byte < 0) continue;
      fits = media_byte == f.media;
      if (told_by == 0) told_by = copy + 1;
    }
    if (!fits || told_by == 0) continue;
    const media::floppy_type* t = media::type_of_sectors(f.total_sectors);
    const char* type = t != nullptr ? t->name : "";
    r.warning = support::fill(formatted_taken, {type, hex_byte(f.media), std::to_string(told_by)});
    r.layout = layout_of(f);
    return true;
  }
  return false;
}

// The layout of a FAT16 or FAT32 volume, or of a FAT12 one of sectors
// larger than 512 bytes, from its parameter block p, into r: false where p
// describes none (such a volume is read by the floppy's rules). The root
// directory's sectors are rounded up, the FAT's width follows from the
// count of clusters; hidden sectors lie before the volume and move nothing
// in it.
bool wide_layout(media::image& img, const media::unreadable_sectors& u, const media::parameter_block& p,
                 layout_reading& r) {
  if (!media::plausible_parameter_block(p) || !media::readable_sector_size(p.bytes_per_sector) ||
      p.num_fats > 2 || int64_t{p.sectors_per_cluster} * p.bytes_per_sector > max_cluster_bytes)
    return false;
  const int64_t bps = p.bytes_per_sector;
  const int64_t fat_sectors = p.sectors_per_fat != 0 ? p.sectors_per_fat : p.sectors_per_fat32;
  const int64_t total = p.total_sectors != 0 ? p.total_sectors : p.total_sectors32;
  const int64_t root_sectors = (int64_t{p.root_entries} * media::dir_entry_bytes + bps - 1) / bps;
  const int64_t data_start = p.reserved_sectors + p.num_fats * fat_sectors + root_sectors;
  if (fat_sectors == 0 || p.reserved_sectors == 0 || total <= data_start) return false;
  const int64_t clusters = (total - data_start) / p.sectors_per_cluster;
  const int32_t bits = media::fat_bits_of(static_cast<uint32_t>(std::min<int64_t>(clusters, UINT32_MAX)));
  if (bits == 12 && bps == sector_size) return false;
  if (bits == 32 ? (p.root_entries != 0 || p.sectors_per_fat != 0 || p.root_cluster < media::first_data_cluster ||
                    clusters > 0x0FFFFFF5)
                 : p.root_entries < 16)
    return false;
  // One FAT copy must hold an entry for every cluster; the parameter block
  // must keep the offsets within 31 bits.
  if (fat_sectors * bps * 8 / bits < clusters + media::first_data_cluster || data_start * bps > INT32_MAX)
    return false;
  media::volume_layout& l = r.layout;
  l.sector_bytes = static_cast<int32_t>(bps);
  l.fat_bits = bits;
  l.z_clus = p.sectors_per_cluster;
  l.z_offset_fat = static_cast<int32_t>(p.reserved_sectors * bps);
  l.z_fat_size = static_cast<int32_t>(fat_sectors * bps);
  l.fat_copies = p.num_fats;
  l.z_offset_dir = static_cast<int32_t>(l.z_offset_fat + p.num_fats * fat_sectors * bps);
  l.z_num_dir = p.root_entries;
  l.z_offset_data = static_cast<int32_t>(data_start * bps);
  l.usable_data = (total - data_start) * bps;
  l.clusters = static_cast<uint32_t>(clusters);
  if (bits == 32) {
    l.root_cluster = p.root_cluster;
    r.fsinfo = read_fsinfo(img, u, p);
    if (r.fsinfo.failed) {
      r.failed = failure{{}, std::move(r.fsinfo.failed)};
      return true;
    }
  }
  return true;
}

}  // namespace

layout_reading read_layout(media::image& img, const media::unreadable_sectors& u) {
  layout_reading r;
  if (media::unreadable_in(u, 0, sector_size) > 0 && (formatted_layout(img, u, r) || r.failed)) return r;
  uint8_t sec[sector_size] = {};
  if (std::optional<media::image_failure> failed = media::read_image(img, 0, sec, sector_size)) {
    r.failed = failure{{}, std::move(failed)};
    return r;
  }

  const media::parameter_block p = media::read_parameter_block(sec);
  if (wide_layout(img, u, p, r)) return r;
  media::volume_layout& l = r.layout;
  l.z_clus = p.sectors_per_cluster;
  l.z_offset_fat = p.reserved_sectors * sector_size;
  l.z_num_dir = p.root_entries;
  const int32_t disk_size = p.total_sectors * sector_size;
  l.z_fat_size = p.sectors_per_fat * sector_size;
  l.fat_copies = p.num_fats;
  // A boot sector that is later refused may give sums beyond 32 bits; they
  // wrap round, as the parameter display shows them.
  l.z_offset_dir =
      static_cast<int32_t>(uint32_t(l.z_offset_fat) + uint32_t(p.num_fats) * uint32_t(l.z_fat_size));
  // The hidden sectors of a volume within a larger image (a partition)
  // are those in front of it there, not space in front of its data area.
  const int32_t reserved = img.volume_start == 0 ? p.hidden_sectors * sector_size : 0;
  l.z_offset_data = static_cast<int32_t>(uint32_t(l.z_offset_dir) +
                                         uint32_t(media::dir_entry_bytes) * uint32_t(l.z_num_dir) + uint32_t(reserved));

  bool accepted = media::plausible_parameter_block(p) && p.bytes_per_sector == sector_size && l.z_clus <= max_sectors_per_cluster &&
                  l.z_num_dir >= 16 && l.z_num_dir <= 2048 && p.num_fats <= 2;
  if (accepted) {
    l.usable_data = disk_size - l.z_offset_data;
    return r;
  }

  if (std::optional<media::image_failure> failed = media::read_image(img, sector_size, sec, sector_size)) {
    r.failed = failure{{}, std::move(failed)};
    return r;
  }
  uint8_t media = sec[0];
  if (const media::floppy_format* d = media::dos1_disk_of(media)) {
    r.warning = support::fill(dos1_warning, {std::to_string(d->total_sectors / 2)});
    r.layout = layout_of(*d);
    return r;
  }

  r.failed = failure{{support::printable(support::fill(cannot_recognise, {img.name})), std::string(not_a_floppy),
                      support::fill(media_byte_is, {std::to_string(media)}),
                      display_line(label_bytes_per_sector, p.bytes_per_sector),
                      display_line(label_sectors_per_cluster, l.z_clus), display_line(label_offset_fat, l.z_offset_fat),
                      display_line(label_fat_size, l.z_fat_size), display_line(label_num_fat, p.num_fats),
                      display_line(label_offset_dir, l.z_offset_dir), display_line(label_num_dir, l.z_num_dir),
                      display_line(label_offset_data, l.z_offset_data), display_line(label_reserved, reserved),
                      display_line(label_disk_size, disk_size)},
                     std::nullopt};
  return r;
}

int64_t described_bytes(const media::volume_layout& l) { return int64_t{l.z_offset_data} + l.usable_data; }

}  // namespace fat
