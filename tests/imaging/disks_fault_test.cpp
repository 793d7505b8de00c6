// Real I/O errors through the drive layer: drive A is a file served by
// faultfs, whose chosen sectors fail with EIO in the kernel, as a floppy
// with bad sectors does.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/scratch.h"
#include "faultfs/fault_mount.h"
#include "floppy_images.h"
#include "host/disks.h"
#include "media/disk_allocation.h"

namespace {

constexpr uint16_t data_error = 0x1004;  // AH 10h, AL 4: "Data error (bad CRC)" twice

// A 1.44 MB floppy as drive A, its sector 1000 unreadable and sectors 1500
// to 1510 unwritable.
struct DisksFault : testing::Test {
  scratch_dir dir;
  std::string backing = dir / "floppy.img";
  std::string image;  // the floppy's contents before the test
  std::unique_ptr<fault_mount> disk;

  void SetUp() override {
    make_floppy(backing, 1440);
    image = read_file(backing);
    disk = std::make_unique<fault_mount>(backing, "1000", "1500-1510");
    if (!disk->mounted()) GTEST_SKIP() << disk->why_not;
    ::setenv("FLOPPY_DRIVE_A", disk->file.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("FLOPPY_DRIVE_A"); }

  std::string sectors(const std::string& of, uint16_t first, uint16_t count) const {
    return of.substr(size_t{first} * 512, size_t{count} * 512);
  }
};

struct transfer_case {
  const char* what;
  uint16_t first, count;
  bool fails;
};

TEST_F(DisksFault, ReadTouchingABadSectorIsADataError) {
  const transfer_case cases[] = {
      {"the bad sector alone", 1000, 1, true},
      {"a whole transfer around it", 900, 127, true},
      {"ending at it", 874, 127, true},
      {"starting at it", 1000, 127, true},
      {"ending just before it", 873, 127, false},
      {"starting just after it", 1001, 127, false},
      {"an unwritable sector", 1500, 11, false},
  };
  for (const transfer_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> buf(size_t{c.count} * 512, '\x5a');
    host::outcome r = host::absolute_read(0, c.count, c.first, buf.data());
    if (c.fails) {
      EXPECT_NE(r.code, 0);
      EXPECT_EQ(r.code, data_error);
    } else {
      ASSERT_EQ(r.code, 0) << std::hex << r.code;
      EXPECT_EQ(std::string(buf.begin(), buf.end()), sectors(image, c.first, c.count));
    }
  }
  EXPECT_EQ(differing_sectors(read_file(backing), image), "");
}

TEST_F(DisksFault, WriteTouchingABadSectorIsADataErrorAndChangesNothing) {
  const transfer_case cases[] = {
      {"a bad sector alone", 1505, 1, true},
      {"the first bad sector", 1500, 1, true},
      {"the last bad sector", 1510, 1, true},
      {"a whole transfer across them", 1400, 127, true},
      {"ending just before them", 1373, 127, false},
      {"starting just after them", 1511, 127, false},
      {"an unreadable sector", 1000, 1, false},
  };
  std::string expected = image;
  for (const transfer_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string data(size_t{c.count} * 512, static_cast<char>('A' + (&c - cases)));
    host::outcome r = host::absolute_write(0, c.count, c.first, data.data());
    if (c.fails) {
      EXPECT_NE(r.code, 0);
      EXPECT_EQ(r.code, data_error);
    } else {
      EXPECT_EQ(r.code, 0) << std::hex << r.code;
      expected.replace(size_t{c.first} * 512, data.size(), data);
    }
    // A failed transfer leaves every sector of it as it was.
    EXPECT_EQ(differing_sectors(read_file(backing), expected), "");
  }
}

// A flaky sector fails as many reads as it is told to, a whole transfer
// around it counting as one, and reads from then on; its neighbours are
// never hit on their own.
TEST(DisksFaultFlaky, AFlakySectorFailsItsFirstReadsOnly) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440);
  const std::string image = read_file(dir / "floppy.img");
  for (unsigned tries : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(tries) + " failing reads");
    fault_mount disk(dir / "floppy.img", "", "", "1000", tries);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    ::setenv("FLOPPY_DRIVE_A", disk.file.c_str(), 1);
    std::vector<char> buf(127 * 512);
    EXPECT_EQ(host::absolute_read(0, 1, 999, buf.data()).code, 0);
    host::outcome whole = host::absolute_read(0, 127, 900, buf.data());
    EXPECT_NE(whole.code, 0);
    EXPECT_EQ(whole.code, data_error);
    for (unsigned k = 1; k < tries; ++k) EXPECT_NE(host::absolute_read(0, 1, 1000, buf.data()).code, 0) << k;
    ASSERT_EQ(host::absolute_read(0, 1, 1000, buf.data()).code, 0);
    EXPECT_EQ(std::string(buf.data(), 512), image.substr(1000 * 512, 512));
    ASSERT_EQ(host::absolute_read(0, 127, 900, buf.data()).code, 0);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), image.substr(900 * 512, 127 * 512));
    ::unsetenv("FLOPPY_DRIVE_A");
  }
}

// The identification reads sectors 0 and 1: a floppy whose boot sector
// cannot be read is a drive that cannot be used.
TEST(DisksFaultQuery, UnreadableBootSectorMakesTheDriveUnusable) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440);
  for (const char* bad : {"0", "1"}) {
    SCOPED_TRACE(std::string("bad sector ") + bad);
    fault_mount disk(dir / "floppy.img", bad, "");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    ::setenv("FLOPPY_DRIVE_A", disk.file.c_str(), 1);
    EXPECT_EQ(media::drive_allocation(1).result.code, 0xff);
    ::unsetenv("FLOPPY_DRIVE_A");
  }
  // The same floppy without the fault is a 1.44 MB floppy.
  fault_mount disk(dir / "floppy.img", "", "");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  ::setenv("FLOPPY_DRIVE_A", disk.file.c_str(), 1);
  media::allocation_info a = media::drive_allocation(1);
  ::unsetenv("FLOPPY_DRIVE_A");
  EXPECT_EQ(a.sectors_per_cluster, 1);
  EXPECT_EQ(a.bytes_per_sector, 512);
  EXPECT_EQ(a.clusters, 2847);
}

}  // namespace
