// A 32-byte directory entry of a FAT volume, and the names and time the
// program makes of it.
#pragma once

#include <cstdint>
#include <string>

#include "host/code_page.h"
#include "media/fat_layout.h"

namespace fat {

// A directory entry, field by field as stored (media/fat_layout.h).
struct dir_entry {
  char name[8];         // blank-filled; the first byte holds a name-byte mark
  char ext[3];          // blank-filled
  uint8_t attr;         // attribute bits
  uint8_t reserved[10];
  uint16_t upd_time;    // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
  uint16_t upd_date;    // bits 15-9 year - 1980, 8-5 month, 4-0 day
  uint32_t first_clus;  // 0 for an empty file; FAT32's with its high half
  // Bytes; not used for directories and labels. FAT32's 32 bits are
  // unsigned (a file of up to 4 GB - 1); FAT12's and FAT16's are read as a
  // 32-bit signed value, as they always were: a size from 2 GB on, which
  // no such volume can hold, reads as negative.
  int64_t file_size;
};

constexpr int dir_entry_size = static_cast<int>(media::dir_entry_bytes);

// The entry stored in the 32 bytes at raw, in a volume whose FAT entries
// are fat_bits wide: only FAT32's first cluster has a high half, and only
// FAT32's size is unsigned.
dir_entry load_dir_entry(const uint8_t* raw, int32_t fat_bits = 12);

// The name of an entry's blank-filled fields: trimmed name, a dot and the
// trimmed extension (no dot when the extension is blank), at most 79
// characters, byte for byte as stored (host::host_name makes a Linux name
// of it). The blanks and the dot are the bytes 20h and 2Eh, which are those
// characters in every code page host::open_code_page takes.
std::string fix_name(std::string name, std::string ext);

// The short name of an entry: fix_name of its fields, as a Linux name in
// UTF-8 from page (host::host_name). Unless dos_names, a name or an
// extension that byte 12 marks as lower case has its letters in lower
// case within page (host::lower_in_code_page), as the Linux kernel shows
// it.
std::string entry_name(const dir_entry& d, bool dos_names, const host::code_page& page);

// The text of a volume label entry: its 11 name bytes in UTF-8 from page.
std::string label_text(const dir_entry& d, const host::code_page& page);

// The creation date and time, and hundredths of a second (0 to 199) to add,
// and the access date, from the reserved bytes (media/fat_layout.h); 0
// where never set.
uint16_t creation_date_of(const dir_entry& d);
uint16_t creation_time_of(const dir_entry& d);
uint8_t creation_hundredths_of(const dir_entry& d);
uint16_t access_date_of(const dir_entry& d);

// The entry's date and time in DOS packed form, unpacked into their fields
// and packed again: date in the high word, time in the low word. Files and
// folders get them alike.
int32_t packed_time_of(const dir_entry& d);

// True for a name that must not be made or entered in the current
// directory: empty, "." or "..". The platform refuses it as a bad path (3).
bool refused_name(const std::string& name);

}  // namespace fat
