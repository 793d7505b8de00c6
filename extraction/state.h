// The program-wide state of the extraction: the image, the totals and the
// image geometry, which every phase reads. Each value is zero (empty) at
// start, set by the phase that finds it and never reset during a run.
#pragma once

#include <cstdint>
#include <string>

#include "host/files.h"

namespace extraction {

// Set by the program's flow.
extern host::dos_file f;    // the image, open read-only during the walk
extern std::string fname;   // the image file's name as given, whole (at most host::max_name_length);
                            // shown only through printable

// Kept by the walk.
extern int64_t tot_bytes;   // bytes written into the extracted files
extern int32_t tot_files;   // files extracted
extern int32_t tot_dirs;    // subdirectory entries processed
extern int16_t dir_level;   // depth of the directory being walked; 0 in the root

// Geometry, set by get_disk_parameters (geometry.h); in bytes from the
// start of the image unless stated.
extern int32_t z_clus;         // sectors of 512 bytes per cluster: 1 or 2 once set
extern int32_t z_offset_fat;   // first FAT copy
extern int32_t z_fat_size;     // size of one FAT copy
extern int32_t z_offset_dir;   // root directory
extern int32_t z_num_dir;      // entries (32 bytes each) in the root directory
extern int32_t z_offset_data;  // cluster 2; cluster c at z_offset_data + (c - 2) * z_clus * 512
extern int32_t usable_data;    // data area up to the disk size stated; may be 0 or negative

}  // namespace extraction
