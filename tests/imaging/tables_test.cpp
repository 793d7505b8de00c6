// The tables of the floppy programs: BIOS status and driver error texts of a
// failed transfer, file error texts, and the floppy type bounds.
#include <gtest/gtest.h>

#include "imaging/absolute_transfer.h"
#include "imaging/checkio.h"
#include "imaging/floppy.h"

namespace {

using imaging::transfer_direction;

// Calls the lookup functions directly, with no floppy and no program run, and compares their
// answers with tables written out here. Codes become texts, with a numbered fallback for a code
// the table lacks, and sizes become a floppy type or a null pointer. The cases lean on the edges:
// codes just outside a table, status bytes with several bits set, and sizes on both sides of each
// bound.
TEST(TransferTexts, BiosStatusByExactMatchOnly) {
  struct {
    uint8_t ah;
    const char* text;
  } cases[] = {
      {0x80, "Attachment failed to respond"}, {0x40, "Seek operation failed"},
      {0x20, "Controller failed"},            {0x10, "Data error (bad CRC)"},
      {0x08, "DMA failure"},                  {0x04, "Requested sector not found"},
      {0x03, "Write-protect fault"},          {0x02, "Bad address mark"},
      {0x01, "Bad command"},
      {0x12, "Undefined INT 25H AH error code of  18"},  // two status bits at once
      {0x00, "Undefined INT 25H AH error code of   0"},
      {0xc0, "Undefined INT 25H AH error code of 192"},
      {0xff, "Undefined INT 25H AH error code of 255"},
  };
  // The code is cast to int so that a failure prints a number and not a character.
  for (const auto& c : cases) EXPECT_EQ(imaging::bios_status_text(transfer_direction::read, c.ah), c.text) << int(c.ah);
}

TEST(TransferTexts, DriverErrors) {
  // The place in this array is the code itself, 0 to 12, so the order of the texts matters.
  const char* texts[] = {"Write-protect error", "Unknown unit",         "Drive not ready",
                         "Unknown command",     "Data error (bad CRC)", "Bad request structure length",
                         "Seek error",          "Unknown media type",   "Sector not found",
                         "Printer out of paper", "Write fault",         "Read fault",
                         "General failure"};
  for (uint8_t al = 0; al <= 12; ++al)
    EXPECT_EQ(imaging::driver_error_text(transfer_direction::read, al), texts[al]) << int(al);
  EXPECT_EQ(imaging::driver_error_text(transfer_direction::read, 15), "Undefined INT 25H AL error code of  15");
  // 13 is the first code past the table. The fallback pads its number to three places.
  EXPECT_EQ(imaging::driver_error_text(transfer_direction::read, 13), "Undefined INT 25H AL error code of  13");
}

// The direction changes only the interrupt named in the fallback, 25H for a read and 26H for a
// write; a status the table knows has the same text both ways.
TEST(TransferTexts, DskpourNamesItsOwnInterrupt) {
  EXPECT_EQ(imaging::bios_status_text(transfer_direction::write, 0x12), "Undefined INT 26H AH error code of  18");
  EXPECT_EQ(imaging::driver_error_text(transfer_direction::write, 15), "Undefined INT 26H AL error code of  15");
  EXPECT_EQ(imaging::bios_status_text(transfer_direction::write, 0x03), "Write-protect fault");
}

// Codes missing from the table, even those between or near known ones, give their number
// right-aligned in five places, which 65535 fills.
TEST(FileErrors, TableAndFallback) {
  struct {
    uint16_t code;
    const char* text;
  } cases[] = {
      {2, "File not found"}, {3, "Path not found"}, {4, "Too many open files"},
      {5, "File access denied"}, {6, "Invalid file handle"}, {15, "Invalid drive number"},
      {100, "Disk read error"}, {101, "Disk write error"},
      {18, "Error number    18"}, {7, "Error number     7"}, {107, "Error number   107"},
      {149, "Error number   149"}, {163, "Error number   163"}, {65535, "Error number 65535"},
  };
  for (const auto& c : cases) EXPECT_EQ(imaging::file_error_text(c.code), c.text) << c.code;
}

// A type takes sizes from nine tenths of its nominal sector count up to the count itself: 160Kb
// runs from 288 to 320. So the data area alone is enough, as with 2847, which is 2880 less 33
// sectors for the boot sector, FATs and root directory. 1.72Mb is the exception: nine tenths of
// 3444 would reach into 1.68Mb, so it begins at 3361, right after 3360.
TEST(FloppyTypes, DiskSizeBounds) {
  struct {
    uint16_t disk_size;
    const char* type;  // nullptr: non-standard
    uint16_t nsect;
  } cases[] = {
      {0, nullptr, 0},        {287, nullptr, 0},       {288, "160Kb", 320},    {313, "160Kb", 320},
      {320, "160Kb", 320},    {321, nullptr, 0},       {323, nullptr, 0},      {324, "180Kb", 360},
      {360, "180Kb", 360},    {361, nullptr, 0},       {575, nullptr, 0},      {576, "320Kb", 640},
      {640, "320Kb", 640},    {641, nullptr, 0},       {647, nullptr, 0},      {648, "360Kb", 720},
      {708, "360Kb", 720},    {720, "360Kb", 720},     {721, nullptr, 0},      {1295, nullptr, 0},
      {1296, "720Kb", 1440},  {1440, "720Kb", 1440},   {1441, nullptr, 0},     {2159, nullptr, 0},
      {2160, "1.2Mb", 2400},  {2400, "1.2Mb", 2400},   {2401, nullptr, 0},     {2591, nullptr, 0},
      {2592, "1.44Mb", 2880}, {2847, "1.44Mb", 2880},  {2880, "1.44Mb", 2880}, {2881, nullptr, 0},
      {3023, nullptr, 0},     {3024, "1.68Mb", 3360},  {3352, "1.68Mb", 3360}, {3360, "1.68Mb", 3360},
      {3361, "1.72Mb", 3444}, {3409, "1.72Mb", 3444},  {3444, "1.72Mb", 3444}, {3445, nullptr, 0},
      {5183, nullptr, 0},     {5184, "2.88Mb", 5760},  {5760, "2.88Mb", 5760}, {5761, nullptr, 0},
      {65535, nullptr, 0},
  };
  for (const auto& c : cases) {
    const imaging::floppy_type* t = imaging::type_of_disk_size(c.disk_size);
    if (c.type == nullptr) {
      EXPECT_EQ(t, nullptr) << c.disk_size;
    } else {
      // Ends the test on a null pointer, since the next lines read through it.
      ASSERT_NE(t, nullptr) << c.disk_size;
      EXPECT_STREQ(t->name, c.type) << c.disk_size;
      EXPECT_EQ(t->nominal, c.nsect) << c.disk_size;
    }
  }
}

// Here only the exact nominal count names a type, with no range below it: 2881 and 1000 give none.
TEST(FloppyTypes, ImageSizes) {
  struct {
    // Wider than 16 bits, so that 65536 + 2880 arrives as 68416 and is not cut to 2880.
    int32_t sectors;
    const char* type;
  } cases[] = {
      {320, "160Kb"}, {360, "180Kb"}, {640, "320Kb"}, {720, "360Kb"}, {1440, "720Kb"},
      {2400, "1.2Mb"}, {2880, "1.44Mb"}, {3360, "1.68Mb"}, {3444, "1.72Mb"}, {5760, "2.88Mb"},
      {0, nullptr}, {1000, nullptr}, {2881, nullptr},
      // A count whose low 16 bits are a floppy's is still not that floppy.
      {65536 + 2880, nullptr}, {2 * 65536 + 320, nullptr},
  };
  for (const auto& c : cases) {
    const imaging::floppy_type* t = imaging::type_of_sectors(c.sectors);
    // Where a type is expected, a null result is compared as an empty name, so it fails that row
    // without being read through and the remaining rows still run.
    if (c.type == nullptr)
      EXPECT_EQ(t, nullptr) << c.sectors;
    else
      EXPECT_STREQ(t != nullptr ? t->name : "", c.type) << c.sectors;
  }
}

}  // namespace
