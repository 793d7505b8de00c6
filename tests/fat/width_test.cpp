// A volume's FAT is FAT12, FAT16 or FAT32 by its count of clusters (fewer
// than 4085, fewer than 65525, more), whatever its boot sector's label says;
// its sector size and FAT32's root cluster are taken from the parameter
// block.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "common/scratch.h"
#include "fat/layout.h"
#include "media/image.h"

namespace {

void put16(std::string& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

struct volume_case {
  const char* what;
  uint32_t clusters;     // the data clusters the parameter block gives room for
  uint16_t sector;       // bytes
  bool fat32_fields;     // a FAT32 parameter block: no root entries, its FAT size at 36
  const char* label;     // at 54 (FAT12, FAT16) or 82 (FAT32): never judged by
  int32_t bits;          // the width read
};

// The boot sector of a volume of c: 1 reserved sector, 2 FATs of the
// sectors that hold an entry for every cluster, 512 root entries (none for
// FAT32), 1 sector a cluster.
std::string boot_sector(const volume_case& c) {
  std::string b(c.sector, '\0');
  const uint32_t entry_bits = c.fat32_fields ? 32 : c.clusters < 4085 ? 12 : 16;
  const uint32_t fat_sectors = ((c.clusters + 2) * entry_bits / 8 + c.sector - 1) / c.sector;
  const uint32_t root_entries = c.fat32_fields ? 0 : 512;
  const uint32_t root_sectors = root_entries * 32 / c.sector;
  const uint32_t total = 1 + 2 * fat_sectors + root_sectors + c.clusters;
  b[0] = static_cast<char>(0xEB);
  put16(b, 11, c.sector);
  b[13] = 1;
  put16(b, 14, 1);
  b[16] = 2;
  put16(b, 17, root_entries);
  if (total < 0x10000)
    put16(b, 19, total);
  else
    put32(b, 32, total);
  b[21] = static_cast<char>(0xF8);
  if (c.fat32_fields) {
    put32(b, 36, fat_sectors);
    put32(b, 44, 2);
    b.replace(82, 8, c.label);
  } else {
    put16(b, 22, fat_sectors);
    b.replace(54, 8, c.label);
  }
  put16(b, 510, 0xAA55);
  return b;
}

TEST(Width, FollowsTheCountOfClustersNotTheLabel) {
  const volume_case cases[] = {
      {"4084 clusters labelled FAT16", 4084, 512, false, "FAT16   ", 12},
      {"4085 clusters labelled FAT12", 4085, 512, false, "FAT12   ", 16},
      {"65524 clusters labelled FAT32", 65524, 512, false, "FAT32   ", 16},
      {"65525 clusters labelled FAT16", 65525, 512, true, "FAT16   ", 32},
      {"4084 clusters of 1024-byte sectors", 4084, 1024, false, "FAT12   ", 12},
      {"4085 clusters of 2048-byte sectors", 4085, 2048, false, "FAT16   ", 16},
      {"65525 clusters of 4096-byte sectors", 65525, 4096, true, "FAT32   ", 32},
  };
  scratch_dir dir;
  for (const volume_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir / "volume.img";
    std::ofstream(name, std::ios::binary | std::ios::trunc) << boot_sector(c);
    media::image img;
    ASSERT_EQ(media::open_image(img, name, 4 << 20).refusal, media::image_refusal::none);
    const fat::layout_reading r = fat::read_layout(img, {});
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.layout.fat_bits, c.bits);
    EXPECT_EQ(r.layout.sector_bytes, c.sector);
    EXPECT_EQ(r.layout.z_offset_fat, c.sector);
    EXPECT_EQ(r.layout.usable_data / media::cluster_bytes(r.layout), int64_t{c.clusters});
    EXPECT_EQ(r.layout.root_cluster, c.fat32_fields ? 2u : 0u);
    EXPECT_FALSE(r.fsinfo.found);  // no FSInfo sector named
    EXPECT_FALSE(media::close_image(img));
  }
}

}  // namespace
