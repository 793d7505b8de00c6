// Rescue reads against a floppy with bad and flaky sectors (drive A served
// by faultfs): what reaches the buffer, what the state and the list of
// unreadable sectors say, and the requests the drive saw: a failed
// transfer read again sector by sector, every sector tried up to three
// times with a disk reset (an fsync of the drive) between two tries.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/scratch.h"
#include "faultfs/fault_mount.h"
#include "floppy_images.h"
#include "imaging/rescue_pass.h"
#include "media/ddrescue_map.h"

namespace {

constexpr uint16_t data_error = 0x1004;

std::string read_request(uint32_t first, uint32_t count, bool ok) {
  return "read " + std::to_string(first * 512) + " " + std::to_string(count * 512) + (ok ? " ok" : " EIO");
}

// The requests of one sector read alone that fails `failures` times before
// it reads (or never reads when failures is 3 or more).
void add_sector_tries(std::vector<std::string>& r, uint32_t sector, unsigned failures) {
  for (unsigned attempt = 1; attempt <= 3; ++attempt) {
    if (attempt > 1) r.push_back("fsync");
    bool ok = attempt > failures;
    r.push_back(read_request(sector, 1, ok));
    if (ok) return;
  }
}

struct Rescue : testing::Test {
  scratch_dir dir;
  std::string backing = dir / "floppy.img";
  std::string image;

  void SetUp() override {
    make_floppy(backing, 1440, 3);
    image = read_file(backing);
  }
  void TearDown() override { ::unsetenv("FLOPPY_DRIVE_A"); }

  // The requests faultfs saw from the first read of the rescue on.
  static std::vector<std::string> rescue_requests(const fault_mount& disk, size_t before) {
    std::vector<std::string> all = disk.requests();
    return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
  }
};

TEST_F(Rescue, ATransferThatFailsIsReadSectorBySector) {
  fault_mount disk(backing, "1000,1002", "");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  ::setenv("FLOPPY_DRIVE_A", disk.file.c_str(), 1);
  imaging::rescue_state rescue = imaging::rescue_begin(2880);
  std::vector<uint8_t> buf(127 * 512, 0x5a);
  size_t before = disk.requests().size();
  imaging::rescue_read(rescue, 0, 127, 900, buf.data());

  std::string expected = image.substr(900 * 512, 127 * 512);
  expected.replace(100 * 512, 512, std::string(512, '\0'));
  expected.replace(102 * 512, 512, std::string(512, '\0'));
  EXPECT_TRUE(std::string(buf.begin(), buf.end()) == expected);
  media::sector_statuses state(2880, media::sector_status::non_tried);
  std::fill_n(state.begin() + 900, 127, media::sector_status::finished);
  state[1000] = state[1002] = media::sector_status::bad_sector;
  EXPECT_EQ(rescue.map.sectors, state);
  ASSERT_EQ(rescue.unreadable.size(), 2u);
  EXPECT_EQ(rescue.unreadable[0].sector, 1000);
  EXPECT_EQ(rescue.unreadable[0].error_code, data_error);
  EXPECT_EQ(rescue.unreadable[1].sector, 1002);

  std::vector<std::string> requests = {read_request(900, 127, false)};
  for (uint32_t s = 900; s < 1027; ++s) add_sector_tries(requests, s, s == 1000 || s == 1002 ? 3 : 0);
  EXPECT_EQ(rescue_requests(disk, before), requests);

  // A transfer that reads is one request, as without the rescue.
  before = disk.requests().size();
  imaging::rescue_read(rescue, 0, 127, 0, buf.data());
  EXPECT_EQ(rescue_requests(disk, before), std::vector<std::string>{read_request(0, 127, true)});
  EXPECT_TRUE(std::string(buf.begin(), buf.end()) == image.substr(0, 127 * 512));
  EXPECT_EQ(rescue.unreadable.size(), 2u);
  EXPECT_EQ(differing_sectors(read_file(backing), image), "");
}

TEST_F(Rescue, ASectorThatReadsWithinThreeTriesIsRead) {
  // The failed transfer is the first failure; the sector alone then has
  // three tries.
  for (unsigned failures = 1; failures <= 5; ++failures) {
    SCOPED_TRACE(std::to_string(failures) + " failing reads");
    fault_mount disk(backing, "", "", "1000", failures);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    ::setenv("FLOPPY_DRIVE_A", disk.file.c_str(), 1);
    imaging::rescue_state rescue = imaging::rescue_begin(2880);
    std::vector<uint8_t> buf(127 * 512, 0x5a);
    size_t before = disk.requests().size();
    imaging::rescue_read(rescue, 0, 127, 900, buf.data());

    bool read = failures - 1 < 3;
    std::string expected = image.substr(900 * 512, 127 * 512);
    if (!read) expected.replace(100 * 512, 512, std::string(512, '\0'));
    EXPECT_TRUE(std::string(buf.begin(), buf.end()) == expected);
    EXPECT_EQ(rescue.map.sectors[1000], read ? media::sector_status::finished : media::sector_status::bad_sector);
    EXPECT_EQ(rescue.unreadable.size(), read ? 0u : 1u);
    std::vector<std::string> requests = {read_request(900, 127, false)};
    for (uint32_t s = 900; s < 1027; ++s) add_sector_tries(requests, s, s == 1000 ? failures - 1 : 0);
    EXPECT_EQ(rescue_requests(disk, before), requests);
  }
}

}  // namespace
