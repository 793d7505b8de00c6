// The partition table of a disk image, an MBR (with its extended
// partitions) or a GPT, and what sector 0 of a volume is: the image's
// volumes found from its first sectors, each an offset and a length within
// the image. Sectors of 512 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace media {

enum class table_kind { none, mbr, gpt };

struct partition {
  uint32_t number = 0;  // MBR: 1 to 4 by slot, 5 on for the logical ones in the chain's order; GPT: the entry's, from 1
  int64_t start = 0;    // bytes from the image's start
  int64_t bytes = 0;    // its length, cut where the image ends
  std::string type;     // MBR: the type byte as "0Ch"; GPT: the type GUID, as sfdisk writes it
  bool fat = false;     // its first sector is a FAT boot sector (fat_boot_sector)
};

struct partition_table {
  table_kind kind = table_kind::none;
  std::vector<partition> partitions;  // in their numbers' order; none but the used ones
};

// "MBR" or "GPT".
const char* table_name(table_kind kind);

// True when the 512 bytes at sector are a FAT boot sector: a jump
// instruction (EBh xx 90h, or E9h), a parameter block every reader could
// take (fat_layout.h: plausible_parameter_block), reserved sectors and
// a total sector count, and a FAT media byte (F0h, F8h to FFh).
bool fat_boot_sector(const unsigned char* sector);

// Reads count bytes at a byte offset of the image into buf, returns how
// many arrived (fewer at its end or where a read fails).
using image_reader = std::function<size_t(int64_t offset, unsigned char* buf, size_t count)>;

// The partition table of an image of image_bytes bytes whose sector 0 is
// sector0. None (a superfloppy, every floppy) unless sector 0 ends in 55h
// AAh, is no FAT boot sector, and its four entries are consistent: each
// boot flag 0 or 80h, each used entry within the image and overlapping no
// other, one at least. A protective entry (EEh) makes it a GPT, read from sector 1 when
// its header checks out (its mark, its own size, entries of 128 bytes or
// more within the image); an extended entry (05h, 0Fh, 85h) adds the
// logical partitions of its chain, which ends at a link that leads
// backwards, outside it or beyond 255 links.
partition_table read_partition_table(const unsigned char* sector0, int64_t image_bytes, const image_reader& read);

}  // namespace media
