// Where the FAT, the root directory and the data clusters lie in the image,
// from its boot sector or, for the disks of the first DOS version, from the
// media byte at the start of its FAT.
#pragma once

#include <cstdint>

namespace extraction {

// Geometry, in bytes from the start of the image unless stated.
extern int32_t z_clus;         // sectors of 512 bytes per cluster: 1 or 2 once set
extern int32_t z_offset_fat;   // first FAT copy
extern int32_t z_fat_size;     // size of one FAT copy
extern int32_t z_offset_dir;   // root directory
extern int32_t z_num_dir;      // entries (32 bytes each) in the root directory
extern int32_t z_offset_data;  // cluster 2; cluster c at z_offset_data + (c - 2) * z_clus * 512
extern int32_t usable_data;    // data area up to the disk size stated; may be 0 or negative

// Reads the boot sector of the open image and sets the geometry, or stops
// the program (exit code 1) when the disk type cannot be recognised.
void get_disk_parameters();

}  // namespace extraction
