/*
 * Defines the one copy of each value that the phases share; the numbers start at zero and fname
 * empty.
 */
#include "extraction/state.h"

namespace extraction {

host::dos_file f;
std::string fname;

int64_t tot_bytes = 0;
int32_t tot_files = 0;
int32_t tot_dirs = 0;
int16_t dir_level = 0;

int32_t z_clus = 0;
int32_t z_offset_fat = 0;
int32_t z_fat_size = 0;
int32_t z_offset_dir = 0;
int32_t z_num_dir = 0;
int32_t z_offset_data = 0;
int32_t usable_data = 0;

}  // namespace extraction
