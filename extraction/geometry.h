// Where the FAT, the root directory and the data clusters lie in the image,
// from its boot sector or, for the disks of the first DOS version, from the
// media byte at the start of its FAT.
#pragma once

namespace extraction {

// Reads the boot sector of the open image and sets the geometry (the z_
// values and usable_data of state.h), or stops the program (exit code 1)
// when the disk type cannot be recognised.
void get_disk_parameters();

}  // namespace extraction
