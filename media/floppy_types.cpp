/*
 * Looks up a floppy type by sector count or by geometry in one static table; both lookups match
 * nominal, not the accepted range.
 */
#include "media/floppy_types.h"

namespace media {

const floppy_type floppy_types[floppy_type_count] = {
    {288, 320, 320, "160Kb", 1, 8},      // 40 cylinders
    {324, 360, 360, "180Kb", 1, 9},      // 40
    {576, 640, 640, "320Kb", 2, 8},      // 40
    {648, 720, 720, "360Kb", 2, 9},      // 40
    {1296, 1440, 1440, "720Kb", 2, 9},   // 80
    {2160, 2400, 2400, "1.2Mb", 2, 15},  // 80
    {2592, 2880, 2880, "1.44Mb", 2, 18}, // 80
    {3024, 3360, 3360, "1.68Mb", 2, 21}, // 80, DMF
    {3361, 3444, 3444, "1.72Mb", 2, 21}, // 82
    {5184, 5760, 5760, "2.88Mb", 2, 36}, // 80
};

const floppy_type* type_of_sectors(int64_t sectors) {
  for (const floppy_type& t : floppy_types)
    if (sectors == t.nominal) return &t;
  return nullptr;
}

const floppy_type* type_of_geometry(int32_t cylinders, int32_t heads, int32_t sectors_per_track) {
  // The 1.68Mb and 1.72Mb rows share heads and sectors per track, so the product decides: 80 × 2 ×
  // 21 = 3360, 82 × 2 × 21 = 3444.
  for (const floppy_type& t : floppy_types)
    if (heads == t.heads && sectors_per_track == t.sectors_per_track &&
        int64_t{cylinders} * heads * sectors_per_track == t.nominal)
      return &t;
  return nullptr;
}

}  // namespace media
