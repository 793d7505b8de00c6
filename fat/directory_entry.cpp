/*
 * Decodes a stored directory entry and derives its names, label text and times. load_dir_entry
 * comes first and settles what depends on the FAT width; the other functions work from the fields
 * it filled, not from the raw bytes.
 */
#include "fat/directory_entry.h"

#include <cstring>

#include "host/code_page.h"
#include "support/support.h"

namespace fat {
namespace {

constexpr std::string::size_type max_name = 79;

}  // namespace

dir_entry load_dir_entry(const uint8_t* raw, int32_t fat_bits) {
  dir_entry d;
  std::memcpy(d.name, raw + media::de_name, sizeof d.name);
  std::memcpy(d.ext, raw + media::de_ext, sizeof d.ext);
  d.attr = raw[media::de_attr];
  std::memcpy(d.reserved, raw + media::de_reserved, sizeof d.reserved);
  d.upd_time = media::le16(raw, media::de_upd_time);
  d.upd_date = media::le16(raw, media::de_upd_date);
  d.first_clus = media::le16(raw, media::de_first_clus);
  // Low word 0002h with high word 0001h gives cluster 10002h; for the narrower FATs the high word
  // is ignored.
  if (fat_bits == 32) d.first_clus |= uint32_t{media::le16(raw, media::de_first_clus_high)} << 16;
  const uint32_t size = media::le32(raw, media::de_file_size);
  // Stored FFFFFFFFh becomes 4294967295 on FAT32 and -1 otherwise.
  d.file_size = fat_bits == 32 ? int64_t{size} : int64_t{static_cast<int32_t>(size)};
  return d;
}

std::string fix_name(std::string name, std::string ext) {
  if (name.size() > max_name) name.resize(max_name);
  if (ext.size() > max_name) ext.resize(max_name);
  std::string joined = support::noblanks(name) + "." + support::noblanks(ext);
  // A 79-character name fills the limit alone, so this cut drops the dot and the extension.
  if (joined.size() > max_name) joined.resize(max_name);
  // A blank extension leaves "README.", which loses its dot; two blank fields leave only ".",
  // which becomes the empty name that refused_name reports.
  if (!joined.empty() && joined.back() == '.') joined.pop_back();
  return joined;
}

std::string entry_name(const dir_entry& d, bool dos_names, const host::code_page& page) {
  std::string name(d.name, sizeof d.name), ext(d.ext, sizeof d.ext);
  const uint8_t case_flags = d.reserved[media::de_case - media::de_reserved];
  // Case is changed while the text is still in code page bytes, before host_name converts it. Each
  // flag covers its own field: README and TXT with only the extension's flag give README.txt.
  if (!dos_names) {
    if (case_flags & media::case_lower_name) name = host::lower_in_code_page(page, name);
    if (case_flags & media::case_lower_ext) ext = host::lower_in_code_page(page, ext);
  }
  return host::host_name(page, fix_name(name, ext));
}

std::string label_text(const dir_entry& d, const host::code_page& page) {
  return host::from_code_page(page, std::string(d.name, sizeof d.name) + std::string(d.ext, sizeof d.ext));
}

namespace {
// The reserved bytes start at byte 12 of the entry.
uint16_t reserved_word(const dir_entry& d, size_t offset) { return media::le16(d.reserved, offset - media::de_reserved); }
}  // namespace

uint16_t creation_date_of(const dir_entry& d) { return reserved_word(d, media::de_crt_date); }
uint16_t creation_time_of(const dir_entry& d) { return reserved_word(d, media::de_crt_time); }
uint8_t creation_hundredths_of(const dir_entry& d) { return d.reserved[media::de_crt_hundredths - media::de_reserved]; }
uint16_t access_date_of(const dir_entry& d) { return reserved_word(d, media::de_acc_date); }

// No field is checked, so a month or day of 0 passes through unchanged. For example, 15 March
// 2024, 13:45:30 has date word 586Fh and time word 6DAFh, giving 586F6DAFh.
int32_t packed_time_of(const dir_entry& d) {
  uint16_t year = static_cast<uint16_t>(1980 + (d.upd_date >> 9));
  uint16_t month = (d.upd_date >> 5) & 0x0F, day = d.upd_date & 0x1F;
  uint16_t hour = d.upd_time >> 11, minute = (d.upd_time >> 5) & 0x3F;
  uint16_t second = static_cast<uint16_t>((d.upd_time & 0x1F) * 2);
  uint32_t date_word = static_cast<uint32_t>((year - 1980) * 512 + month * 32 + day) & 0xFFFF;
  uint32_t time_word = static_cast<uint32_t>(hour * 2048 + minute * 32 + second / 2) & 0xFFFF;
  // From 2044 on the year sets the top bit, so the result is negative and does not sort by date as
  // a signed number.
  return static_cast<int32_t>(date_word << 16 | time_word);
}

bool refused_name(const std::string& name) { return name.empty() || name == "." || name == ".."; }

}  // namespace fat
