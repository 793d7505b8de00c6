// The on-disk format of a FAT volume (FAT12, FAT16, FAT32), as DOS reads it: the fields of the
// boot sector's parameter block and of a directory entry as byte offsets,
// the little-endian loaders that read them, the parameter block read into a
// record and the one check of it that every reader makes, the attribute
// bits and name-byte marks of a directory entry, the slots of a long name
// (VFAT), the classes of a cluster number of each FAT's width and how a FAT12 packs them,
// where a volume's areas lie and how many entries a directory cluster
// holds, and the disks of the first DOS version, which have no parameter
// block and are told by their media byte.
//
// Every field is little-endian whatever the host's byte order, and is read
// byte by byte, so alignment never matters; no record is laid over a
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/attributes.h"

namespace media {

constexpr uint16_t fat_sector_bytes = 512;  // the sector every DOS floppy has

// Boot sector (sector 0) fields: byte offsets, width in bits.
constexpr size_t bs_oem_name = 3;              // 8 bytes, blank-filled
constexpr size_t bs_bytes_per_sector = 11;     // 16
constexpr size_t bs_sectors_per_cluster = 13;  // 8
constexpr size_t bs_reserved_sectors = 14;     // 16, the boot sector included
constexpr size_t bs_num_fats = 16;             // 8
constexpr size_t bs_root_entries = 17;         // 16, 32 bytes each
constexpr size_t bs_total_sectors = 19;        // 16; 0: see bs_total_sectors32
constexpr size_t bs_media = 21;                // 8, F0h or above
constexpr size_t bs_sectors_per_fat = 22;      // 16
constexpr size_t bs_sectors_per_track = 24;    // 16
constexpr size_t bs_heads = 26;                // 16
constexpr size_t bs_hidden_sectors = 28;       // 16, the low half of the count
constexpr size_t bs_total_sectors32 = 32;      // 32
// The extended parameter block of DOS 4 and later, where bs_ext_signature
// holds 29h (serial number and label) or 28h (serial number only).
constexpr size_t bs_ext_signature = 38;        // 8
constexpr size_t bs_volume_serial = 39;        // 32
constexpr size_t bs_volume_label = 43;         // 11 bytes, blank-filled
constexpr uint8_t ext_serial_and_label = 0x29;
constexpr uint8_t ext_serial_only = 0x28;
constexpr size_t bs_signature = 510;           // 16, 55h AAh
// The parameter block of a FAT32 volume goes on where that of FAT12 and
// FAT16 has its extended one (which follows it, at bs32_ext_signature).
constexpr size_t bs32_sectors_per_fat = 36;    // 32; bs_sectors_per_fat holds 0
constexpr size_t bs32_root_cluster = 44;       // 32, the root directory's first cluster
constexpr size_t bs32_fsinfo_sector = 48;      // 16, from the volume's start
constexpr size_t bs32_ext_signature = 66;      // 8, as bs_ext_signature
constexpr size_t bs32_volume_serial = 67;      // 32
constexpr size_t bs32_volume_label = 71;       // 11 bytes, blank-filled

// The FSInfo sector of a FAT32 volume: its marks and the free count and
// next free cluster its writer last left there, hints that may be stale.
constexpr size_t fsinfo_lead = 0;              // 32, 41615252h
constexpr size_t fsinfo_struct = 484;          // 32, 61417272h
constexpr size_t fsinfo_free_count = 488;      // 32, FFFFFFFFh: not known
constexpr size_t fsinfo_next_free = 492;       // 32
constexpr uint32_t fsinfo_lead_mark = 0x41615252;
constexpr uint32_t fsinfo_struct_mark = 0x61417272;

// Directory entry fields: byte offsets, width in bytes.
constexpr size_t dir_entry_bytes = 32;
constexpr int32_t entries_per_sector = static_cast<int32_t>(fat_sector_bytes / dir_entry_bytes);  // of 512 bytes
constexpr size_t de_name = 0;         // 8, blank-filled
constexpr size_t de_ext = 8;          // 3, blank-filled
constexpr size_t de_attr = 11;        // 1
constexpr size_t de_reserved = 12;    // 10
// Within the reserved bytes, as DOS 7 and Windows keep them: the creation
// time (its hundredths of a second 0 to 199 above the even second, then
// time and date packed as upd_time and upd_date) and the date of the last
// access; 0 where never set.
constexpr size_t de_crt_hundredths = 13;  // 1
constexpr size_t de_crt_time = 14;        // 2
constexpr size_t de_crt_date = 16;        // 2
constexpr size_t de_acc_date = 18;        // 2
constexpr size_t de_first_clus_high = 20;  // 2, FAT32's high half of the first cluster; reserved elsewhere
constexpr size_t de_upd_time = 22;    // 2
constexpr size_t de_upd_date = 24;    // 2
constexpr size_t de_first_clus = 26;  // 2
constexpr size_t de_file_size = 28;   // 4

// The attribute byte of a directory entry holds DOS's attribute bits
// (host/attributes.h). Read-only, hidden, system and volume label at once:
// no entry of its own, but a slot of the long name of the short entry
// behind it.
constexpr uint8_t attr_long_name = 0x0F;

// Byte 12 of a short entry without a long name: its name or extension, stored
// in capitals, is in lower case.
constexpr size_t de_case = 12;               // 1, the first byte of the reserved ones
constexpr uint8_t case_lower_name = 0x08;
constexpr uint8_t case_lower_ext = 0x10;

// A long-name slot (VFAT): an entry of attribute attr_long_name in front
// of a short entry, holding 13 characters of its long name in UTF-16; the
// slots stand last part first. Fields: byte offsets, width in bits.
constexpr size_t slot_ordinal = 0;          // 8: 1 to slot_most, with slot_last_flag on the slot stored first
constexpr uint8_t slot_last_flag = 0x40;
constexpr uint8_t slot_ordinal_bits = 0x3F;
constexpr uint8_t slot_most = 20;           // 260 characters: room for the 255 of a long name
constexpr size_t slot_checksum = 13;        // 8: of the short entry's 11 name bytes
constexpr size_t slot_chars = 13;           // characters a slot holds, 16 bits each, at:
constexpr size_t slot_char_offsets[slot_chars] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Marks in the first byte of a directory entry's name.
constexpr uint8_t name_end_of_directory = 0x00;  // this entry and all after it are free
constexpr uint8_t name_e5 = 0x05;                // the name begins with the byte E5h
constexpr uint8_t name_dot = 0x2E;               // "." or "..", the links of a subdirectory
constexpr uint8_t name_deleted = 0xE5;

// The classes of a cluster number, as a FAT entry (the link to the next
// cluster of a chain) or a directory entry's first cluster holds it. The
// values are those of a 12-bit FAT; cluster_marks gives each FAT's own.
constexpr uint16_t cluster_free = 0;
constexpr uint16_t first_data_cluster = 2;       // the first cluster of the data area
constexpr uint16_t last_data_cluster = 0x0FF6;
constexpr uint16_t cluster_bad = 0x0FF7;
constexpr uint16_t first_end_of_chain = 0x0FF8;  // 0FF8h to 0FFFh: the last cluster of its chain
constexpr uint16_t last_end_of_chain = 0x0FFF;

// The marks of a FAT whose entries are bits wide (12, 16, or 32, of which
// the low 28 bits are the cluster number: the top four are kept as stored
// and passed over where the number is judged). Above last_data: reserved values, then the bad
// cluster, then the end-of-chain values up to the highest.
struct cluster_marks {
  uint32_t last_data;
  uint32_t bad;
  uint32_t first_end;
  uint32_t last_end;
};
constexpr cluster_marks marks_of(int32_t bits) {
  if (bits == 32) return {0x0FFFFFF6, 0x0FFFFFF7, 0x0FFFFFF8, 0x0FFFFFFF};
  if (bits == 16) return {0xFFF6, 0xFFF7, 0xFFF8, 0xFFFF};
  return {last_data_cluster, cluster_bad, first_end_of_chain, last_end_of_chain};
}

// The count of data clusters below which a volume's FAT is FAT12 (4085),
// and FAT16 (65525); from it on, FAT32. The width follows from the count
// alone, never from the boot sector's label.
constexpr uint32_t fat16_least_clusters = 4085;
constexpr uint32_t fat32_least_clusters = 65525;
constexpr int32_t fat_bits_of(uint32_t clusters) {
  return clusters < fat16_least_clusters ? 12 : clusters < fat32_least_clusters ? 16 : 32;
}

// The sector sizes a FAT volume is read with.
constexpr bool readable_sector_size(uint32_t bytes) {
  return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
}

// The 16- and 32-bit little-endian values at bytes + offset.
inline uint16_t le16(const uint8_t* bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}
inline uint32_t le32(const uint8_t* bytes, size_t offset) {
  return le16(bytes, offset) | static_cast<uint32_t>(le16(bytes, offset + 2)) << 16;
}

// A volume serial number as DOS shows it: "1A2B-3C4D".
inline std::string serial_text(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>(serial >> 16),
                static_cast<unsigned>(serial & 0xFFFF));
  return text;
}

// A FAT12 table packs two 12-bit entries into three bytes: the entry of
// cluster clus is in the 16-bit little-endian word at byte clus × 3 / 2,
// its low 12 bits for an even clus, its high 12 bits for an odd one.
constexpr size_t fat12_entry_offset(int32_t clus) { return static_cast<size_t>(clus) * 3 / 2; }

inline uint16_t fat12_entry(const uint8_t* fat, int32_t clus) {
  const uint16_t word = le16(fat, fat12_entry_offset(clus));
  return (clus % 2 == 0) ? (word & 0x0FFF) : (word >> 4);
}

// Stores value (12 bits) as the entry of cluster clus, its neighbour's
// half byte kept.
inline void put_fat12_entry(uint8_t* fat, int32_t clus, uint16_t value) {
  const size_t at = fat12_entry_offset(clus);
  uint16_t word = le16(fat, at);
  word = clus % 2 == 0 ? static_cast<uint16_t>((word & 0xF000) | (value & 0x0FFF))
                       : static_cast<uint16_t>((word & 0x000F) | (value & 0x0FFF) << 4);
  fat[at] = static_cast<uint8_t>(word);
  fat[at + 1] = static_cast<uint8_t>(word >> 8);
}

// The whole entries a packed FAT of bytes bytes holds, its entries bits
// wide (12, 16 or 32).
constexpr int64_t whole_entries(int64_t bytes, int32_t bits) { return bytes * 8 / bits; }

// The boot sector's parameter block, field by field as stored.
struct parameter_block {
  uint16_t bytes_per_sector;
  uint8_t sectors_per_cluster;
  uint16_t reserved_sectors;
  uint8_t num_fats;
  uint16_t root_entries;
  uint16_t total_sectors;    // 0 when total_sectors32 holds the count
  uint8_t media;
  uint16_t sectors_per_fat;
  uint16_t hidden_sectors;   // the low half of the count
  uint32_t total_sectors32;
  uint32_t sectors_per_fat32;  // FAT32's, where sectors_per_fat is 0
  uint32_t root_cluster;       // FAT32's
  uint16_t fsinfo_sector;      // FAT32's
};

// The parameter block of the boot sector at sector (512 bytes at least).
inline parameter_block read_parameter_block(const uint8_t* sector) {
  return {le16(sector, bs_bytes_per_sector), sector[bs_sectors_per_cluster], le16(sector, bs_reserved_sectors),
          sector[bs_num_fats],               le16(sector, bs_root_entries),  le16(sector, bs_total_sectors),
          sector[bs_media],                  le16(sector, bs_sectors_per_fat), le16(sector, bs_hidden_sectors),
          le32(sector, bs_total_sectors32),  le32(sector, bs32_sectors_per_fat), le32(sector, bs32_root_cluster),
          le16(sector, bs32_fsinfo_sector)};
}

constexpr bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The check every reader makes of a parameter block: a sector size that is
// a power of two from 128 to 4096 bytes, a cluster size that is a power of
// two (1 to 128 sectors) and at least one FAT. Each reader then applies
// limits of its own.
constexpr bool plausible_parameter_block(const parameter_block& p) {
  return power_of_two(p.bytes_per_sector) && p.bytes_per_sector >= 128 && p.bytes_per_sector <= 4096 &&
         power_of_two(p.sectors_per_cluster) && p.num_fats >= 1;
}

// Where the areas of a FAT volume lie in its image, in bytes from its start
// unless stated. The z_ names are the program's long-standing names of
// these values.
struct volume_layout {
  int32_t z_clus = 0;         // sectors of sector_bytes per cluster
  int32_t z_offset_fat = 0;   // the first FAT copy
  int32_t z_fat_size = 0;     // the size of one FAT copy
  int32_t z_offset_dir = 0;   // the root directory (FAT12, FAT16)
  int32_t z_num_dir = 0;      // entries (32 bytes each) in the root directory (FAT12, FAT16)
  int32_t z_offset_data = 0;  // cluster 2, the first of the data area
  int64_t usable_data = 0;    // the data area up to the disk size stated; may be 0 or negative
  int32_t fat_copies = 1;     // the FAT copies, one after the other from z_offset_fat
  int32_t sector_bytes = fat_sector_bytes;  // 512, 1024, 2048 or 4096
  int32_t fat_bits = 12;      // 12, 16 or 32: the width of an entry, by the count of clusters
  uint32_t root_cluster = 0;  // FAT32: the first cluster of the root directory's chain; 0 for
                              // a root directory of z_num_dir entries at z_offset_dir
  uint32_t clusters = 0;      // FAT16, FAT32: the data clusters the parameter block gives room for
};

// a + b with 32-bit wrap-around, as the sizes and sums of an image behave.
constexpr int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t cluster_bytes(const volume_layout& l) { return l.z_clus * l.sector_bytes; }

// The directory entries one cluster of a subdirectory holds.
constexpr int32_t entries_per_cluster(const volume_layout& l) {
  return cluster_bytes(l) / static_cast<int32_t>(dir_entry_bytes);
}

// The byte offset of data cluster cluster (2 or above) in the image.
constexpr int64_t cluster_offset(const volume_layout& l, uint32_t cluster) {
  return int64_t{cluster - first_data_cluster} * cluster_bytes(l) + l.z_offset_data;
}

// The layout of a floppy without a parameter block to tell it: one reserved
// sector (the boot sector), two FAT copies, sectors of 512 bytes; its media
// byte starts each FAT copy, the first at the start of the second sector.
constexpr uint16_t format_reserved_sectors = 1;
constexpr uint8_t format_num_fats = 2;

struct floppy_format {
  uint8_t media;
  uint16_t total_sectors;       // the whole disk; its size in KB is half this
  uint8_t sectors_per_cluster;
  uint16_t sectors_per_fat;
  uint16_t root_entries;
};

// The disks of the first DOS version, told by their media byte alone.
constexpr floppy_format dos1_disks[] = {
    {0xFE, 320, 1, 1, 64},   // 160 KB, single-sided
    {0xFC, 360, 1, 2, 64},   // 180 KB, single-sided
    {0xFF, 640, 2, 1, 112},  // 320 KB, double-sided
    {0xFD, 720, 2, 2, 112},  // 360 KB, double-sided
};

// The DOS 1 disk of that media byte, or nullptr.
constexpr const floppy_format* dos1_disk_of(uint8_t media) {
  for (const floppy_format& d : dos1_disks)
    if (d.media == media) return &d;
  return nullptr;
}

// The layout each floppy type is formatted with (by DOS, Windows and
// mformat), for a floppy whose boot sector cannot be read: told by its
// size and the media byte of its FAT. Two layouts share the size of
// 1.68 MB; where both fit, the first is taken.
constexpr floppy_format formatted_disks[] = {
    {0xFE, 320, 1, 1, 64},     // 160 KB
    {0xFC, 360, 1, 2, 64},     // 180 KB
    {0xFF, 640, 2, 1, 112},    // 320 KB
    {0xFD, 720, 2, 2, 112},    // 360 KB
    {0xF9, 1440, 2, 3, 112},   // 720 KB
    {0xF9, 2400, 1, 7, 224},   // 1.2 MB
    {0xF0, 2880, 1, 9, 224},   // 1.44 MB
    {0xF0, 3360, 4, 3, 16},    // 1.68 MB, DMF
    {0xF0, 3360, 1, 10, 224},  // 1.68 MB, mformat
    {0xF0, 3444, 1, 10, 224},  // 1.72 MB
    {0xF0, 5760, 2, 9, 240},   // 2.88 MB
};

// Sectors before the data area of a disk of that format: boot sector, FATs,
// root directory.
constexpr uint32_t format_overhead_sectors(const floppy_format& d) {
  return format_reserved_sectors + uint32_t{format_num_fats} * d.sectors_per_fat +
         uint32_t{d.root_entries} * dir_entry_bytes / fat_sector_bytes;
}

}  // namespace media
