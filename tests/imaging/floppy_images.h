// Floppy images for the tests of the floppy programs: the ten types as
// mtools' mformat lays them out (DMF as its distribution disks have it:
// clusters of 4 sectors, 16 root entries), DOS 1 disks without a parameter
// block, and every sector told apart by its contents.
#pragma once

#include <cstdint>
#include <string>

struct floppy_kind {
  int kb;                        // mformat -f kb, or the half of sectors
  uint16_t sectors;              // nsect
  uint8_t sectors_per_cluster;   // as the allocation query reports them
  uint16_t clusters;
  const char* name;              // disk_type
  const char* format = nullptr;  // mformat's geometry options where -f kb has none
};

constexpr floppy_kind floppy_kinds[] = {
    {160, 320, 1, 313, "160Kb"},   {180, 360, 1, 351, "180Kb"},  {320, 640, 2, 315, "320Kb"},
    {360, 720, 2, 354, "360Kb"},   {720, 1440, 2, 713, "720Kb"}, {1200, 2400, 1, 2371, "1.2Mb"},
    {1440, 2880, 1, 2847, "1.44Mb"}, {2880, 5760, 2, 2863, "2.88Mb"},
    {1680, 3360, 4, 838, "1.68Mb", "-t 80 -h 2 -s 21 -c 4 -r 1"},
    {1722, 3444, 1, 3409, "1.72Mb", "-t 82 -h 2 -s 21"},
};

const floppy_kind& floppy_of_kb(int kb);

// The full path of an installed program (mtools' and the like); throws
// when it is not installed.
std::string tool(const std::string& name);

// Creates (or replaces) path as a 1.44 MB floppy formatted by mformat
// holding HELLO.TXT ("hello\n") and BIG.BIN (20000 'b', clusters 3 to 42),
// both staged in the folder scratch. Throws when mtools fails.
void make_files_floppy(const std::string& path, const std::string& scratch);

// Creates (or replaces) path as a freshly formatted floppy of kb kilobytes
// with mformat, then stamps every sector from the data area on (see
// stamp_sectors) with seed. Throws when mformat fails.
void make_floppy(const std::string& path, int kb, int seed = 1);

// A DOS 1 disk: a floppy of kb (160, 180, 320 or 360) whose boot sector has
// no parameter block; only the media byte at the start of the FAT names it.
void make_dos1_floppy(const std::string& path, int kb, int seed = 1);

// Writes into every sector from sector 40 on (past the boot sector, FATs and
// root directory of every type) a pattern made of the sector number and
// seed, so that a sector out of place or from another medium shows.
void stamp_sectors(std::string& image, int seed);

// Bytes of one sector of an image file.
std::string sector_of(const std::string& image, uint32_t sector);

// The sectors in which two images differ (the first eight at most), or ""
// when they are equal.
std::string differing_sectors(const std::string& a, const std::string& b);
