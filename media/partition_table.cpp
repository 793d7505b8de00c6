#include "media/partition_table.h"

#include <algorithm>

#include "media/fat_layout.h"

namespace media {
namespace {

constexpr int64_t sector_bytes = 512;

// The MBR: four 16-byte entries from offset 446.
constexpr size_t mbr_entries = 446;
constexpr size_t mbr_entry_bytes = 16;
constexpr size_t pe_boot_flag = 0;  // 8: 0, or 80h for the one started from
constexpr size_t pe_type = 4;       // 8
constexpr size_t pe_first = 8;      // 32: the first sector (an extended chain's: from where it says)
constexpr size_t pe_sectors = 12;   // 32
constexpr uint8_t type_unused = 0x00;
constexpr uint8_t type_protective = 0xEE;

bool extended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// The GPT header at sector 1 and its entries.
constexpr char gpt_mark[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
constexpr size_t gh_header_bytes = 12;   // 32
constexpr size_t gh_entries_first = 72;  // 64: the sector of the first entry
constexpr size_t gh_entry_count = 80;    // 32
constexpr size_t gh_entry_bytes = 84;    // 32
constexpr size_t ge_type = 0;            // 16: the type GUID, all zeros for an unused entry
constexpr size_t ge_first = 32;          // 64
constexpr size_t ge_last = 40;           // 64, inclusive
constexpr uint32_t most_gpt_entries = 1024;
constexpr uint32_t most_links = 255;

uint64_t le64(const unsigned char* b, size_t at) {
  return le32(b, at) | uint64_t{le32(b, at + 4)} << 32;
}

std::string hex_byte(uint8_t b) {
  constexpr char digits[] = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 0xF], 'h'};
}

// A GUID as it is written: its first three fields stored low byte first.
std::string guid_text(const unsigned char* g) {
  constexpr char digits[] = "0123456789ABCDEF";
  constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string s;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += digits[g[order[i]] >> 4];
    s += digits[g[order[i]] & 0xF];
  }
  return s;
}

// The partition from sector first, of sectors sectors, into t, its first
// sector read to tell a FAT volume; false when it lies outside the image.
bool add(partition_table& t, uint32_t number, uint64_t first, uint64_t sectors, std::string type, int64_t image_bytes,
         const image_reader& read) {
  if (sectors == 0 || first == 0 || first >= static_cast<uint64_t>(image_bytes / sector_bytes)) return false;
  partition p;
  p.number = number;
  p.start = static_cast<int64_t>(first) * sector_bytes;
  p.bytes = static_cast<int64_t>(std::min<uint64_t>(sectors, static_cast<uint64_t>((image_bytes - p.start) / sector_bytes))) *
            sector_bytes;
  p.type = std::move(type);
  unsigned char boot[sector_bytes] = {};
  p.fat = read(p.start, boot, sizeof boot) == sizeof boot && fat_boot_sector(boot);
  t.partitions.push_back(std::move(p));
  return true;
}

// The logical partitions of the extended partition from sector base, of
// sectors sectors, numbered from 5.
void add_logical(partition_table& t, uint64_t base, uint64_t sectors, int64_t image_bytes, const image_reader& read) {
  uint64_t link = 0;  // the next extended boot record, from base
  uint32_t number = 5;
  for (uint32_t links = 0; links < most_links; ++links) {
    unsigned char ebr[sector_bytes];
    if (read(static_cast<int64_t>(base + link) * sector_bytes, ebr, sizeof ebr) != sizeof ebr) return;
    if (le16(ebr, bs_signature) != 0xAA55) return;
    const unsigned char* own = ebr + mbr_entries;
    const unsigned char* next = own + mbr_entry_bytes;
    const uint64_t first = le32(own, pe_first), count = le32(own, pe_sectors);
    if (own[pe_type] != type_unused && count > 0 && link + first + count <= sectors)
      if (add(t, number, base + link + first, count, hex_byte(own[pe_type]), image_bytes, read)) ++number;
    const uint64_t following = le32(next, pe_first);
    if (!extended(next[pe_type]) || following <= link || following >= sectors) return;
    link = following;
  }
}

partition_table read_gpt(int64_t image_bytes, const image_reader& read) {
  partition_table none;
  unsigned char header[sector_bytes];
  if (read(sector_bytes, header, sizeof header) != sizeof header) return none;
  if (!std::equal(gpt_mark, gpt_mark + sizeof gpt_mark, header)) return none;
  const uint32_t header_bytes = le32(header, gh_header_bytes);
  const uint64_t first = le64(header, gh_entries_first);
  const uint32_t count = le32(header, gh_entry_count), entry_bytes = le32(header, gh_entry_bytes);
  const uint64_t image_sectors = static_cast<uint64_t>(image_bytes / sector_bytes);
  if (header_bytes < 92 || header_bytes > sector_bytes || entry_bytes < 128 || entry_bytes % 8 != 0 ||
      entry_bytes > 4096 || count > most_gpt_entries || first < 2 || first >= image_sectors)
    return none;
  std::vector<unsigned char> entries(size_t{count} * entry_bytes);
  if (read(static_cast<int64_t>(first) * sector_bytes, entries.data(), entries.size()) != entries.size()) return none;
  partition_table t;
  t.kind = table_kind::gpt;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* e = entries.data() + size_t{i} * entry_bytes;
    if (std::all_of(e + ge_type, e + ge_type + 16, [](unsigned char b) { return b == 0; })) continue;
    const uint64_t from = le64(e, ge_first), last = le64(e, ge_last);
    if (last < from) continue;
    (void)add(t, i + 1, from, last - from + 1, guid_text(e + ge_type), image_bytes, read);
  }
  return t;
}

}  // namespace

const char* table_name(table_kind kind) { return kind == table_kind::gpt ? "GPT" : "MBR"; }

bool fat_boot_sector(const unsigned char* s) {
  const bool jump = (s[0] == 0xEB && s[2] == 0x90) || s[0] == 0xE9;
  const parameter_block p = read_parameter_block(s);
  const uint8_t media = s[bs_media];
  const bool sized = le16(s, bs_total_sectors) != 0 || le32(s, bs_total_sectors32) != 0;
  return jump && plausible_parameter_block(p) && p.reserved_sectors >= 1 && sized &&
         (media == 0xF0 || media >= 0xF8);
}

partition_table read_partition_table(const unsigned char* sector0, int64_t image_bytes, const image_reader& read) {
  partition_table none;
  if (le16(sector0, bs_signature) != 0xAA55 || fat_boot_sector(sector0)) return none;
  const int64_t image_sectors = image_bytes / sector_bytes;
  struct used {
    uint64_t first, count;
    uint8_t type;
  };
  std::vector<used> slots(4);
  bool any = false;
  for (size_t i = 0; i < 4; ++i) {
    const unsigned char* e = sector0 + mbr_entries + i * mbr_entry_bytes;
    if (e[pe_boot_flag] != 0 && e[pe_boot_flag] != 0x80) return none;
    slots[i] = {le32(e, pe_first), le32(e, pe_sectors), e[pe_type]};
    if (slots[i].type == type_unused) continue;
    // A protective entry may claim more than the image holds (all of a
    // disk of more than 2 TB, or one cut short).
    if (slots[i].count == 0 || slots[i].first == 0 || static_cast<int64_t>(slots[i].first) >= image_sectors) return none;
    if (slots[i].type != type_protective && static_cast<int64_t>(slots[i].first + slots[i].count) > image_sectors)
      return none;
    for (size_t j = 0; j < i; ++j)
      if (slots[j].type != type_unused && slots[i].first < slots[j].first + slots[j].count &&
          slots[j].first < slots[i].first + slots[i].count)
        return none;
    any = true;
  }
  // An MBR that holds no partition says nothing the boot sector does not:
  // read as the image holds it.
  if (!any) return none;
  for (const used& u : slots)
    if (u.type == type_protective) return read_gpt(image_bytes, read);
  partition_table t;
  t.kind = table_kind::mbr;
  for (uint32_t i = 0; i < 4; ++i)
    if (slots[i].type != type_unused && !extended(slots[i].type))
      (void)add(t, i + 1, slots[i].first, slots[i].count, hex_byte(slots[i].type), image_bytes, read);
  for (uint32_t i = 0; i < 4; ++i)
    if (extended(slots[i].type)) add_logical(t, slots[i].first, slots[i].count, image_bytes, read);
  std::sort(t.partitions.begin(), t.partitions.end(),
            [](const partition& a, const partition& b) { return a.number < b.number; });
  return t;
}

}  // namespace media
