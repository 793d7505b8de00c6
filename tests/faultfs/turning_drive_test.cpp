// faultfs's drive that turns: the simulated seconds a read of the drive
// takes, read from the clock it shows beside the image.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/scratch.h"
#include "faultfs/fault_mount.h"

namespace {

// An image of that many sectors of zeros.
void make_image(const std::string& path, int sectors) {
  write_file(path, std::string(static_cast<size_t>(sectors) * 512, '\0'));
}

// Reads count sectors at first from the served file in one call; the
// errno of a failure, or 0. The buffer is page-aligned, as a program's for
// direct I/O: the kernel splits a large call at pages of it, so the
// requests then begin at whole sectors.
int read_sectors(int fd, int first, int count) {
  const size_t bytes = static_cast<size_t>(count) * 512;
  void* buf = std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096);
  ssize_t n = ::pread(fd, buf, bytes, off_t{first} * 512);
  int error = n < 0 ? errno : 0;
  std::free(buf);
  return error;
}

struct Turning : testing::Test {
  scratch_dir dir;
  std::string image = dir / "floppy.img";
};

// 160 turns of reading and a turn lost at each of the 79 moves to the next
// cylinder (the 18 ms seek ends after sector 1 has passed), on the HD drive
// and on the 720 KB one, whatever the size of the requests.
TEST_F(Turning, AWholeCleanFloppyReadsIn47Point8Seconds) {
  struct kind {
    int sectors;
    std::vector<int> request_sizes;
  };
  for (const kind& k : {kind{2880, {1, 7, 18, 36, 127, 128, 256, 2880}}, kind{1440, {1, 9, 18, 127, 1440}}})
    for (int size : k.request_sizes) {
      make_image(image, k.sectors);
      fault_mount disk(image, {.turning = true});
      if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
      EXPECT_EQ(disk.clock(), "0.000000000");
      int fd = ::open(disk.file.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      for (int at = 0; at < k.sectors; at += size)
        ASSERT_EQ(read_sectors(fd, at, at + size <= k.sectors ? size : k.sectors - at), 0);
      ::close(fd);
      EXPECT_EQ(disk.clock(), "47.800000000") << k.sectors << " sectors in requests of " << size;
      if (size <= 256) {
        EXPECT_EQ(disk.requests().size(), size_t((k.sectors + size - 1) / size)) << size;
      }
    }
}

// A failing sector holds the drive for its turns from the moment it comes
// round and ends the request with EIO; the head is then where that sector
// begins, so the next sector passes by first.
TEST_F(Turning, AFailingSectorCostsItsTurnsAndEndsTheRequest) {
  struct kind {
    unsigned fail_turns;
    const char* failed;   // the clock when the request of sectors 0-17 failed at sector 5
    const char* then;     // after the read of sectors 6-17 that follows
  };
  for (const kind& k : {kind{3, "0.655555555", "0.800000000"}, kind{1, "0.255555555", "0.400000000"}}) {
    make_image(image, 2880);
    fault_mount disk(image, {.fail_read = "5", .turning = true, .fail_turns = k.fail_turns});
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    int fd = ::open(disk.file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_sectors(fd, 0, 18), EIO);
    EXPECT_EQ(disk.clock(), k.failed) << k.fail_turns;
    EXPECT_EQ(read_sectors(fd, 6, 12), 0);
    EXPECT_EQ(disk.clock(), k.then) << k.fail_turns;
    ::close(fd);
  }
}

// A flaky sector fails while it has failures left, each costing its turns;
// only the first failing sector of a request counts one.
TEST_F(Turning, AFlakySectorFailsItsTriesThenReads) {
  make_image(image, 2880);
  fault_mount disk(image, {.flaky_read = "0,1", .flaky_tries = 1, .turning = true});
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  int fd = ::open(disk.file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_sectors(fd, 0, 2), EIO);  // sector 0: 3 turns
  EXPECT_EQ(read_sectors(fd, 0, 2), EIO);  // sector 0 read at turn 4, sector 1 fails: 3 turns more
  EXPECT_EQ(read_sectors(fd, 0, 2), 0);    // sector 0 again at turn 7, then 1
  EXPECT_EQ(disk.clock(), "1.422222222");
  ::close(fd);
}

// A change of head costs nothing; a move of the head costs 3 ms a
// cylinder and 15 ms to settle, then the sector is waited for.
TEST_F(Turning, SeeksCostTheirCylindersAndAChangeOfHeadNothing) {
  make_image(image, 2880);
  fault_mount disk(image, {.turning = true});
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  int fd = ::open(disk.file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_sectors(fd, 0, 1), 0);   // C/H/S 0/0/1: ends at 1/18 of a turn
  EXPECT_EQ(read_sectors(fd, 19, 1), 0);  // 0/1/2, the next angle on the other head
  EXPECT_EQ(disk.clock(), "0.022222222");
  EXPECT_EQ(read_sectors(fd, 362, 1), 0);  // 10/0/3: 45 ms of seek end at 67.2 ms, sector 3 passed at 22.2 ms
  EXPECT_EQ(disk.clock(), "0.233333333");
  EXPECT_EQ(read_sectors(fd, 36 * 3 + 17, 1), 0);  // 3/0/18: 36 ms, waits for 188.9 ms of the turn
  EXPECT_EQ(disk.clock(), "0.400000000");
  ::close(fd);
}

}  // namespace
