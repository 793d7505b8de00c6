/*
 * Gathers the facts a volume states about itself, first from its layout and then from its boot
 * sector. The sector count and floppy type need no read, so they are filled in even when sector 0
 * cannot be had. boot_sector_read tells that case apart from a boot sector whose fields are blank.
 */
#include "fat/volume.h"

#include "fat/layout.h"
#include "media/ddrescue_map.h"
#include "media/floppy_types.h"

namespace fat {
namespace {

constexpr size_t oem_name_bytes = 8;
constexpr size_t label_bytes = 11;

// Only the end is stripped, so inner spaces stay and an all-blank field becomes empty.
std::string trimmed(const uint8_t* bytes, size_t count) {
  std::string s(reinterpret_cast<const char*>(bytes), count);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

}  // namespace

volume_facts read_volume_facts(media::image& img, const media::volume_layout& l, const media::unreadable_sectors& u) {
  volume_facts f;
  f.sectors = described_bytes(l) / media::fat_sector_bytes;
  if (const media::floppy_type* t = media::type_of_sectors(f.sectors)) f.type = t->name;
  // The map is asked before the image, since a read may succeed on bytes the map lists as unread.
  if (u.given && media::unread_sectors_in(u.map, 0, media::fat_sector_bytes) > 0) return f;
  uint8_t sector[media::fat_sector_bytes];
  if (media::read_image(img, 0, sector, sizeof sector)) return f;
  f.boot_sector_read = true;
  f.oem_name = trimmed(sector + media::bs_oem_name, oem_name_bytes);
  // FAT32's extended parameter block follows its longer parameter block.
  const bool fat32 = l.fat_bits == 32;
  const uint8_t signature = sector[fat32 ? media::bs32_ext_signature : media::bs_ext_signature];
  // A serial-only signature gives a serial but leaves the label unset.
  f.has_serial = signature == media::ext_serial_and_label || signature == media::ext_serial_only;
  if (f.has_serial) f.serial = media::le32(sector, fat32 ? media::bs32_volume_serial : media::bs_volume_serial);
  if (signature == media::ext_serial_and_label)
    f.label = trimmed(sector + (fat32 ? media::bs32_volume_label : media::bs_volume_label), label_bytes);
  return f;
}

}  // namespace fat
