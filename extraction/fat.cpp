#include "extraction/fat.h"

#include <string>
#include <string_view>

#include "extraction/geometry.h"
#include "extraction/imgspill.h"
#include "host/console.h"
#include "host/fat_layout.h"
#include "host/runtime.h"
#include "support/support.h"

namespace extraction {

uint16_t fat[max_fat + 1];

namespace {

constexpr std::string_view fat_size_of = "**** FAT size of ";
constexpr std::string_view exceeds_limit = " bytes exceeds program limit of ";
constexpr std::string_view fat_entries = " FAT entries!";
constexpr std::string_view entry_at = "**** The FAT entry at ";
constexpr std::string_view has_value = " has a value of ";
constexpr std::string_view at_end_of_run = " at end of run! Unallocated data?";

// The packed FAT the program can hold: 4617 whole 12-bit entries.
constexpr int32_t fat12_size = 6926;

}  // namespace

void unpack_fat() {
  uint8_t fat12[fat12_size] = {};
  for (uint16_t& entry : fat) entry = 0;
  seek(f, z_offset_fat);
  if (z_fat_size > fat12_size) {
    support::beep();
    host::console_line(std::string(fat_size_of) + std::to_string(z_fat_size) +
                       std::string(exceeds_limit) + std::to_string(max_fat) + std::string(fat_entries));
    host::host_exit(1);
  }
  fread(f, fat12, static_cast<uint16_t>(z_fat_size));

  // Only whole entries; a FAT size of 0 gives none.
  int32_t last = z_fat_size * 8 / 12 - 1;
  for (int32_t clus = 0; clus <= last; ++clus) {
    int32_t fat_offset = clus * 3 / 2;
    uint16_t fat_word = host::le16(fat12, static_cast<size_t>(fat_offset));
    fat[clus] = (clus % 2 == 0) ? (fat_word & 0x0FFF) : (fat_word >> 4);
  }
}

void check_fat() {
  if (usable_data <= 0) return;
  int32_t highest = usable_data / (z_clus * 512) + 1;
  // A disk size beyond what the table holds is checked as far as the table goes.
  if (highest > max_fat) highest = max_fat;
  for (int32_t i = first_data_clus; i <= highest; ++i) {
    if (fat[i] == 0 || fat[i] == visited) continue;
    support::beep();
    host::console_line(std::string(entry_at) + std::to_string(i) + std::string(has_value) +
                       std::to_string(fat[i]) + std::string(at_end_of_run));
  }
}

}  // namespace extraction
