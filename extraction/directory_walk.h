// The walk over the image's directory tree: the root directory first, then
// every subdirectory, which is made in the current directory, entered while
// its entries are walked, and left again for the directory it was entered
// from. A link or anything but a directory under a subdirectory's name is
// never entered; a failed return to the parent stops the program with a
// run-time error report.
#pragma once

#include <cstdint>
#include <string>

#include "host/fat_layout.h"

namespace extraction {

// A 32-byte directory entry, field by field as stored.
struct t_dir {
  char name[8];         // blank-filled; first byte 00h end of directory, E5h deleted,
                        // 05h a name beginning with E5h, 2Eh "." and ".."
  char ext[3];          // blank-filled
  uint8_t attr;         // attribute bits, see below
  uint8_t reserved[10];
  uint16_t upd_time;    // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
  uint16_t upd_date;    // bits 15-9 year - 1980, 8-5 month, 4-0 day
  uint16_t first_clus;  // 0 for an empty file
  int32_t file_size;    // bytes; not used for directories and labels
};

constexpr int dir_entry_size = static_cast<int>(host::dir_entry_bytes);
constexpr uint8_t attr_volume = 0x08;
constexpr uint8_t attr_directory = 0x10;

// The entry stored in the 32 bytes at raw.
t_dir load_dir_entry(const uint8_t* raw);

// The name of an entry's blank-filled fields: trimmed name, a dot and the
// trimmed extension (no dot when the extension is blank), at most 79
// characters, byte for byte as stored (host::host_name makes a Linux name
// of it). The blanks and the dot are the bytes 20h and 2Eh, which are those
// characters in every code page host::open_code_page takes.
std::string fix_name(std::string name, std::string ext);

// The entry's date and time in DOS packed form, unpacked into their fields
// and packed again: date in the high word, time in the low word. Files and
// folders get them alike.
int32_t packed_time_of(const t_dir& d);

// The name an entry is made and shown under: fix_name of its fields, as a
// Linux name in UTF-8 (host::host_name).
std::string entry_name(const t_dir& d);

// True for a name that must not be made or entered in the current
// directory: empty, "." or "..". The platform refuses it as a bad path (3).
bool refused_name(const std::string& name);

// Walks the root directory and, through it, the whole tree.
void process_root_directory();

// Classifies one entry and hands it on. finished becomes true only for the
// end-of-directory entry.
void process_directory_entry(t_dir dir_entry, bool& finished);

// Makes, enters, walks and leaves one subdirectory.
void process_subdirectory(t_dir dir_entry);

}  // namespace extraction
