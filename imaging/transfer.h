// The transfer of a whole floppy, as both floppy programs run it: which
// drive, which floppy, how many sectors, through which buffers, and how far
// it has come.
#pragma once

#include <cstdint>

#include "imaging/buffer_pool.h"
#include "imaging/floppy.h"

namespace imaging {

struct transfer {
  char drive;                // the drive letter; drive_number (floppy.h) for the host's calls
  const floppy_type* type;   // the floppy identified; never nullptr
  uint16_t sectors;          // logical sectors to move: the type's nominal count
  buffer_pool pool;
  uint16_t next_sector = 0;  // the floppy's next logical sector to transfer
};

}  // namespace imaging
