// The ten floppy types: their sector counts and geometry, and the sector
// counts the floppy programs accept as each.
#pragma once

#include <cstdint>

namespace media {

// The accepted ranges overlap no other row: each is nine tenths of its
// nominal count up to the nominal count, but for 1.72Mb, whose range starts
// above the 1.68Mb row.
struct floppy_type {
  uint16_t lowest;    // disk_size accepted: nine tenths of nominal ...
  uint16_t highest;   // ... to nominal, both inclusive
  uint16_t nominal;   // logical sectors of the whole floppy: the sectors a transfer moves
  const char* name;   // as the messages show it, at most 10 characters
  uint8_t heads;              // recording surfaces; nominal = cylinders × heads × sectors_per_track
  uint8_t sectors_per_track;
};

constexpr int floppy_type_count = 10;
extern const floppy_type floppy_types[floppy_type_count];

// The type of exactly sectors sectors of 512 bytes (its nominal count), or
// nullptr: the one lookup of a floppy type by its size.
const floppy_type* type_of_sectors(int64_t sectors);

// The type of cylinders × heads × sectors_per_track sectors of 512 bytes,
// or nullptr.
const floppy_type* type_of_geometry(int32_t cylinders, int32_t heads, int32_t sectors_per_track);

}  // namespace media
