// The partition table read from an image's first sectors: when sector 0 is
// a table and when it is a floppy's boot sector, the entries that make a
// table inconsistent, an extended chain that loops, a GPT's header.
#include "media/partition_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds small disk images in memory, byte by byte, and checks what the partition reader makes of
// them. The disk type starts as zeros; its put functions store little-endian numbers, entry and
// fat_boot lay records over them, and table() hands the result to read_partition_table with a
// callback for further reads. Later writes replace earlier ones, so a test first lays down a valid
// structure and then spoils one part. The last test skips the table and gives a single sector to
// fat_boot_sector.
constexpr size_t sector = 512;

struct disk {
  std::vector<unsigned char> bytes;
  // Zeros matter: an entry slot that no test fills has type 0 and counts as unused, and a sector
  // without a boot record has no jump or signature.
  explicit disk(size_t sectors) : bytes(sectors * sector, 0) {}
  void put16(size_t at, uint16_t v) {
    bytes[at] = v & 0xFF;
    bytes[at + 1] = v >> 8;
  }
  void put32(size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  }
  void put64(size_t at, uint64_t v) {
    put32(at, static_cast<uint32_t>(v));
    put32(at + 4, static_cast<uint32_t>(v >> 32));
  }
  // Low byte first, AA55h puts 55h at offset 510 and AAh at 511.
  void signature(size_t s) { put16(s * sector + 510, 0xAA55); }
  // MBR entry slot (0 to 3) of the record at sector s.
  void entry(size_t s, int slot, uint8_t flag, uint8_t type, uint32_t first, uint32_t count) {
    // Four entries of 16 bytes start at 446; slot 3 takes 494 to 509 and ends just before the
    // signature.
    const size_t at = s * sector + 446 + 16 * static_cast<size_t>(slot);
    bytes[at] = flag;
    bytes[at + 4] = type;
    put32(at + 8, first);
    put32(at + 12, count);
    // Each entry also signs its sector, so a case that wants the signature gone must clear it
    // after this call.
    signature(s);
  }
  // A FAT boot sector as mkfs.fat writes it, at sector s.
  void fat_boot(size_t s) {
    // Only the jump, the bytes from 11 to 23 and the signature are written, so entries already
    // placed at 446 and beyond survive. That lets one sector look like a table and a boot sector
    // at once.
    const size_t at = s * sector;
    bytes[at] = 0xEB;
    bytes[at + 1] = 0x3C;
    bytes[at + 2] = 0x90;
    put16(at + 11, 512);
    bytes[at + 13] = 4;
    put16(at + 14, 1);
    bytes[at + 16] = 2;
    put16(at + 17, 512);
    put16(at + 19, 4096);
    bytes[at + 21] = 0xF8;
    // 4096 sectors at 4 per cluster give about 1014 clusters; at 12 bits each they need 1524
    // bytes, which fit in 3 sectors.
    put16(at + 22, 3);
    signature(s);
  }
  media::partition_table table() const {
    return media::read_partition_table(bytes.data(), static_cast<int64_t>(bytes.size()),
                                       [this](int64_t offset, unsigned char* buf, size_t count) {
                                         // The negative test comes first, as the cast would turn
                                         // such an offset into a huge one. A read from the end or
                                         // beyond gives 0 bytes, and one that crosses the end is
                                         // cut short.
                                         if (offset < 0 || static_cast<size_t>(offset) >= bytes.size()) return size_t{0};
                                         const size_t n = std::min(count, bytes.size() - static_cast<size_t>(offset));
                                         std::memcpy(buf, bytes.data() + offset, n);
                                         return n;
                                       });
  }
};

// Keeps the order of the table, so a comparison checks both the numbering and the sequence.
std::vector<uint32_t> numbers(const media::partition_table& t) {
  std::vector<uint32_t> n;
  for (const media::partition& p : t.partitions) n.push_back(p.number);
  return n;
}

TEST(PartitionTable, SectorZeroIsATableOnlyWhenItsEntriesAreConsistentAndItIsNoBootSector) {
  struct {
    const char* what;
    void (*make)(disk&);
    media::table_kind kind;
  } cases[] = {
      {"one FAT partition", [](disk& d) { d.entry(0, 0, 0x80, 0x01, 64, 64); }, media::table_kind::mbr},
      {"no 55h AAh", [](disk& d) { d.entry(0, 0, 0, 0x01, 64, 64), d.put16(510, 0); }, media::table_kind::none},
      {"a floppy's boot sector with an entry's bytes",
       [](disk& d) { d.entry(0, 0, 0, 0x01, 64, 64), d.fat_boot(0); }, media::table_kind::none},
      {"no entry used", [](disk& d) { d.signature(0); }, media::table_kind::none},
      {"a boot flag of 01h", [](disk& d) { d.entry(0, 0, 0x01, 0x01, 64, 64); }, media::table_kind::none},
      {"an entry past the image's end", [](disk& d) { d.entry(0, 0, 0, 0x01, 64, 200); }, media::table_kind::none},
      {"an entry from sector 0", [](disk& d) { d.entry(0, 0, 0, 0x01, 0, 64); }, media::table_kind::none},
      {"an entry of no sectors", [](disk& d) { d.entry(0, 0, 0, 0x01, 64, 0); }, media::table_kind::none},
      {"two entries that overlap",
       [](disk& d) { d.entry(0, 0, 0, 0x01, 64, 64), d.entry(0, 1, 0, 0x06, 100, 20); }, media::table_kind::none},
      {"a protective entry beyond the image, no GPT header",
       [](disk& d) { d.entry(0, 0, 0, 0xEE, 1, 0xFFFFFFFF); }, media::table_kind::none},
  };
  for (const auto& c : cases) {
    disk d(256);
    // The boot sector at 64 is what makes the valid entry's partition count as FAT. It goes in
    // before the case's own change, which may overwrite anything.
    d.fat_boot(64);
    c.make(d);
    const media::partition_table t = d.table();
    EXPECT_EQ(t.kind, c.kind) << c.what;
    if (c.kind == media::table_kind::mbr) {
      // Stops before the indexing below if the list is empty.
      ASSERT_EQ(t.partitions.size(), 1u) << c.what;
      EXPECT_EQ(t.partitions[0].start, 64 * 512);
      EXPECT_EQ(t.partitions[0].bytes, 64 * 512);
      EXPECT_EQ(t.partitions[0].type, "01h");
      EXPECT_TRUE(t.partitions[0].fat);
    }
  }
}

// Logical partitions numbered from 5 in the chain's order; a link that
// leads back ends the chain rather than looping.
TEST(PartitionTable, AnExtendedChainEndsAtALinkBackwards) {
  disk d(512);
  d.entry(0, 0, 0, 0x83, 16, 16);
  // The extended partition spans sectors 100 to 499. It is only a container, so number 2 is absent
  // from the list expected below.
  d.entry(0, 1, 0, 0x0F, 100, 400);
  // A logical partition's start counts from the record that holds it: 100 + 1 = 101.
  d.entry(100, 0, 0, 0x01, 1, 50);    // logical 5: sectors 101 to 150
  // A link counts from the start of the extended partition, not from its own record: 100 + 60 =
  // 160.
  d.entry(100, 1, 0, 0x05, 60, 100);  // the next record at 160
  d.entry(160, 0, 0, 0x06, 1, 50);    // logical 6: 161 to 210
  // By the same rule 100 + 0 = 100, a record already visited.
  d.entry(160, 1, 0, 0x05, 0, 100);   // back to the first: the end
  d.fat_boot(101);
  const media::partition_table t = d.table();
  EXPECT_EQ(t.kind, media::table_kind::mbr);
  EXPECT_EQ(numbers(t), (std::vector<uint32_t>{1, 5, 6}));
  ASSERT_EQ(t.partitions.size(), 3u);
  EXPECT_FALSE(t.partitions[0].fat);
  EXPECT_TRUE(t.partitions[1].fat);
  EXPECT_EQ(t.partitions[1].start, 101 * 512);
  EXPECT_EQ(t.partitions[2].start, 161 * 512);
  EXPECT_EQ(t.partitions[2].type, "06h");
}

TEST(PartitionTable, AGptIsReadFromItsHeaderWhenItChecksOut) {
  // Builds a GPT disk with one used entry; the two parameters let a caller leave out the header's
  // mark or choose the entry size.
  const auto gpt = [](bool marked, uint32_t entry_bytes) {
    disk d(256);
    d.entry(0, 0, 0, 0xEE, 1, 255);
    if (marked) std::memcpy(d.bytes.data() + 512, "EFI PART", 8);
    d.put32(512 + 12, 92);
    // The entry array starts at sector 2, byte 1024, so the second entry lies one entry size
    // further.
    d.put64(512 + 72, 2);
    d.put32(512 + 80, 4);
    d.put32(512 + 84, entry_bytes);
    // Entry 2 (the first stays unused): basic data, sectors 64 to 127.
    const size_t e = 1024 + entry_bytes;
    const unsigned char basic_data[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                          0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    std::memcpy(d.bytes.data() + e, basic_data, 16);
    d.put64(e + 32, 64);
    // The last sector is included, so the length is 127 - 64 + 1 = 64 sectors.
    d.put64(e + 40, 127);
    d.fat_boot(64);
    return d.table();
  };
  const media::partition_table t = gpt(true, 128);
  EXPECT_EQ(t.kind, media::table_kind::gpt);
  ASSERT_EQ(numbers(t), (std::vector<uint32_t>{2}));
  // A GUID's first three fields are stored low byte first and its last eight bytes in order, so
  // the text differs from the byte sequence.
  EXPECT_EQ(t.partitions[0].type, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
  EXPECT_EQ(t.partitions[0].bytes, 64 * 512);
  EXPECT_TRUE(t.partitions[0].fat);
  // Without the mark the protective entry alone makes no table, though it fits the image.
  EXPECT_EQ(gpt(false, 128).kind, media::table_kind::none);
  // An entry of 64 bytes is below the 128 that GPT requires.
  EXPECT_EQ(gpt(true, 64).kind, media::table_kind::none);
}

TEST(PartitionTable, AFatBootSectorNeedsItsJumpAndAParameterBlockEveryReaderTakes) {
  struct {
    const char* what;
    void (*change)(disk&);
    bool fat;
  } cases[] = {
      {"as mkfs.fat writes it", [](disk&) {}, true},
      {"a near jump", [](disk& d) { d.bytes[0] = 0xE9, d.bytes[2] = 0; }, true},
      {"no jump", [](disk& d) { d.bytes[0] = 0xFA; }, false},
      {"sectors of 1000 bytes", [](disk& d) { d.put16(11, 1000); }, false},
      {"no reserved sector", [](disk& d) { d.put16(14, 0); }, false},
      {"no FAT", [](disk& d) { d.bytes[16] = 0; }, false},
      {"no size", [](disk& d) { d.put16(19, 0); }, false},
      {"a size of 32 bits", [](disk& d) { d.put16(19, 0), d.put32(32, 70000); }, true},
      {"the media byte F5h", [](disk& d) { d.bytes[21] = 0xF5; }, false},
      {"the media byte F0h", [](disk& d) { d.bytes[21] = 0xF0; }, true},
  };
  for (const auto& c : cases) {
    disk d(1);
    d.fat_boot(0);
    // Each case starts from a fresh valid sector, so the result depends on its own change alone.
    c.change(d);
    EXPECT_EQ(media::fat_boot_sector(d.bytes.data()), c.fat) << c.what;
  }
}

}  // namespace
