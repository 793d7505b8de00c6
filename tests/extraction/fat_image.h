// Builds FAT12 floppy images from a compact description: boot sector
// fields, FAT links and chains, directory entries and cluster data, so that
// each damaged or hostile layout is a few lines of a test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The parameter block as written into the boot sector.
struct boot_fields {
  uint16_t bytes_per_sector = 512;
  uint8_t sectors_per_cluster = 1;
  uint16_t reserved_sectors = 1;
  uint8_t num_fats = 2;
  uint16_t root_entries = 64;
  uint16_t total_sectors = 320;
  uint8_t media = 0xFE;
  uint16_t sectors_per_fat = 1;
  uint16_t hidden_sectors = 0;
};

// One 32-byte directory entry. name and ext are taken byte for byte and
// blank-filled to 8 and 3 bytes.
struct entry {
  std::string name;
  std::string ext;
  uint8_t attr = 0;
  uint8_t case_flags = 0;  // byte 12: 08h name, 10h extension in lower case
  uint16_t upd_time = 0;
  uint16_t upd_date = 0;
  uint16_t first_clus = 0;
  uint32_t file_size = 0;

  entry& at(uint16_t date, uint16_t time) {
    upd_date = date;
    upd_time = time;
    return *this;
  }
};

// The two fields exactly as given (blank-filled), for names that are not
// plain 8.3 names.
entry raw_entry(const std::string& name8, const std::string& ext3, uint8_t attr, uint16_t first_clus,
                uint32_t size);
// "NAME.EXT" split at its dot into the two fields.
entry file_entry(const std::string& name83, uint16_t first_clus, uint32_t size, uint8_t attr = 0);
entry dir_entry(const std::string& name83, uint16_t first_clus);
entry label_entry(const std::string& label11);

// The long-name slots of name (UTF-16, at most 20 slots' worth) for the
// short entry whose 11 name bytes as stored are short11, 32 bytes each in
// the order they are stored: the slot with the last-slot flag first, down
// to ordinal 1, which stands right in front of the short entry.
std::vector<std::string> long_name_slots(const std::u16string& name, const std::string& short11);

uint16_t dos_date(int year, int month, int day);
uint16_t dos_time(int hour, int minute, int second);

// Where an entry goes: the root directory, or a cluster of a subdirectory.
constexpr uint16_t root = 0;

struct fat_image {
  // The layout follows the boot fields given here; changing `boot` later
  // changes only what the boot sector states.
  explicit fat_image(boot_fields fields = {});

  boot_fields boot;
  int32_t cluster_size, offset_fat, fat_size, offset_dir, offset_data, disk_size;

  // The FAT's 12-bit entry of a cluster.
  fat_image& link(uint16_t clus, uint16_t value);
  // Each cluster links to the next; the last one ends the chain (FFFh).
  fat_image& chain(std::initializer_list<uint16_t> clusters);
  // Bytes at the start of a cluster (they may run on into the next ones).
  fat_image& data(uint16_t clus, const std::string& bytes);
  // The entry at an index of the root directory or of a directory cluster.
  fat_image& put(uint16_t where, int index, const entry& e);
  // 32 bytes as given at an index of the root directory or of a directory
  // cluster.
  fat_image& put_raw(uint16_t where, int index, const std::string& raw);
  // The "." and ".." entries at the start of a directory cluster.
  fat_image& dots(uint16_t clus, uint16_t parent_clus);
  // A file in one go: its entry, its data and a chain over the clusters.
  fat_image& file(uint16_t where, int index, const std::string& name83, const std::string& contents,
                  std::initializer_list<uint16_t> clusters, uint8_t attr = 0);
  // Any byte of the image.
  fat_image& poke(int32_t offset, uint8_t value);

  // The whole image (disk_size bytes, or more when the stated disk ends
  // before its data area), or its first `length` bytes.
  std::string bytes() const;
  std::string bytes(size_t length) const;
  void write(const std::string& path) const;
  void write(const std::string& path, size_t length) const;

  int32_t cluster_offset(uint16_t clus) const { return offset_data + (clus - 2) * cluster_size; }

 private:
  std::string image;  // everything but the boot sector's parameter block
};
