// The on-disk layout of a FAT floppy, as DOS reads it: the fields of the
// boot sector's parameter block and of a directory entry as byte offsets,
// the little-endian loaders that read them, and the disks of the first DOS
// version, which have no parameter block and are told by their media byte.
//
// Every field is little-endian whatever the host's byte order, and is read
// byte by byte, so alignment never matters; no record is laid over a
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

constexpr uint16_t fat_sector_bytes = 512;  // the sector every DOS floppy has

// Boot sector (sector 0) fields: byte offsets, width in bits.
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
constexpr size_t bs_signature = 510;           // 16, 55h AAh

// Directory entry fields: byte offsets, width in bytes.
constexpr size_t dir_entry_bytes = 32;
constexpr size_t de_name = 0;         // 8, blank-filled
constexpr size_t de_ext = 8;          // 3, blank-filled
constexpr size_t de_attr = 11;        // 1
constexpr size_t de_reserved = 12;    // 10
constexpr size_t de_upd_time = 22;    // 2
constexpr size_t de_upd_date = 24;    // 2
constexpr size_t de_first_clus = 26;  // 2
constexpr size_t de_file_size = 28;   // 4

// The 16- and 32-bit little-endian values at bytes + offset.
inline uint16_t le16(const uint8_t* bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}
inline uint32_t le32(const uint8_t* bytes, size_t offset) {
  return le16(bytes, offset) | static_cast<uint32_t>(le16(bytes, offset + 2)) << 16;
}

// A disk of the first DOS version: one reserved sector (the boot sector),
// two FAT copies, sectors of 512 bytes; its media byte starts its FAT, at
// the start of the second sector.
constexpr uint16_t dos1_reserved_sectors = 1;
constexpr uint8_t dos1_num_fats = 2;

struct dos1_disk {
  uint8_t media;
  uint16_t total_sectors;       // the whole disk; its size in KB is half this
  uint8_t sectors_per_cluster;
  uint16_t sectors_per_fat;
  uint16_t root_entries;
};

constexpr dos1_disk dos1_disks[] = {
    {0xFE, 320, 1, 1, 64},   // 160 KB, single-sided
    {0xFC, 360, 1, 2, 64},   // 180 KB, single-sided
    {0xFF, 640, 2, 1, 112},  // 320 KB, double-sided
    {0xFD, 720, 2, 2, 112},  // 360 KB, double-sided
};

// The DOS 1 disk of that media byte, or nullptr.
constexpr const dos1_disk* dos1_disk_of(uint8_t media) {
  for (const dos1_disk& d : dos1_disks)
    if (d.media == media) return &d;
  return nullptr;
}

// Sectors before a DOS 1 disk's data area: boot sector, FATs, root
// directory.
constexpr uint32_t dos1_overhead_sectors(const dos1_disk& d) {
  return dos1_reserved_sectors + uint32_t{dos1_num_fats} * d.sectors_per_fat +
         uint32_t{d.root_entries} * dir_entry_bytes / fat_sector_bytes;
}

}  // namespace host
