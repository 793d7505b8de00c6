// Rescue reads against a floppy with bad and flaky sectors (drive A served
// by faultfs): what reaches the sectors, what the state and the list of
// unreadable sectors say, and the requests the drive saw. On an empty
// floppy (its data area free clusters, read front to back): a cylinder a
// request, a request that fails read again sector by sector, once; every
// unreadable sector tried again only when all was read once, alone, a disk
// reset (an fsync of the drive) before each try, up to three reads alone.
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

std::string zeroed(std::string image, const std::vector<uint32_t>& sectors) {
  for (uint32_t s : sectors) image.replace(size_t{s} * 512, 512, std::string(512, '\0'));
  return image;
}

// The requests of a first pass over an empty 1.44 MB floppy with the
// sectors bad failing (none of the boot sector, the FATs and the root
// directory): each of those classes in one request, then the free
// clusters front to back, a cylinder (36 sectors) a request, a failed one
// followed by each of its sectors.
std::vector<std::string> first_pass_requests(const std::vector<uint32_t>& bad) {
  std::vector<std::string> r = {read_request(0, 1, true), read_request(1, 18, true), read_request(19, 14, true)};
  for (uint32_t first = 33; first < 2880;) {
    const uint32_t end = (first / 36 + 1) * 36;
    bool fails = false;
    for (uint32_t s : bad) fails = fails || (s >= first && s < end);
    r.push_back(read_request(first, end - first, !fails));
    if (fails)
      for (uint32_t s = first; s < end; ++s)
        r.push_back(read_request(s, 1, std::find(bad.begin(), bad.end(), s) == bad.end()));
    first = end;
  }
  return r;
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

TEST_F(Rescue, AFailedRequestIsReadSectorBySectorAndRetriedLast) {
  fault_mount disk(backing, "1000,1002", "");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  ::setenv("FLOPPY_DRIVE_A", disk.file.c_str(), 1);
  imaging::rescue_state rescue = imaging::rescue_begin(2880);
  rescue.files.type = imaging::type_of_sector_count(2880);
  size_t before = disk.requests().size();
  imaging::rescue_floppy(rescue, 0);

  EXPECT_TRUE(std::string(rescue.sectors.begin(), rescue.sectors.end()) == zeroed(image, {1000, 1002}));
  media::sector_statuses state(2880, media::sector_status::finished);
  state[1000] = state[1002] = media::sector_status::bad_sector;
  EXPECT_EQ(rescue.map.sectors, state);
  ASSERT_EQ(rescue.unreadable.size(), 2u);
  EXPECT_EQ(rescue.unreadable[0].sector, 1000);
  EXPECT_EQ(rescue.unreadable[0].error_code, data_error);
  EXPECT_EQ(rescue.unreadable[1].sector, 1002);
  EXPECT_TRUE(rescue.retried.empty());

  std::vector<std::string> requests = first_pass_requests({1000, 1002});
  for (int pass = 2; pass <= 3; ++pass)
    for (uint32_t s : {1000u, 1002u}) {
      requests.push_back("fsync");
      requests.push_back(read_request(s, 1, false));
    }
  EXPECT_EQ(rescue_requests(disk, before), requests);
  EXPECT_EQ(differing_sectors(read_file(backing), image), "");
}

TEST_F(Rescue, ASectorThatReadsWithinThreeTriesIsRead) {
  // The failed request is the first failure; the sector alone then has
  // three tries: one in the first pass, one in each retry pass.
  for (unsigned failures = 1; failures <= 5; ++failures) {
    SCOPED_TRACE(std::to_string(failures) + " failing reads");
    fault_mount disk(backing, "", "", "1000", failures);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    ::setenv("FLOPPY_DRIVE_A", disk.file.c_str(), 1);
    imaging::rescue_state rescue = imaging::rescue_begin(2880);
    rescue.files.type = imaging::type_of_sector_count(2880);
    size_t before = disk.requests().size();
    imaging::rescue_floppy(rescue, 0);

    const bool read = failures - 1 < 3;
    EXPECT_TRUE(std::string(rescue.sectors.begin(), rescue.sectors.end()) ==
                (read ? image : zeroed(image, {1000})));
    EXPECT_EQ(rescue.map.sectors[1000], read ? media::sector_status::finished : media::sector_status::bad_sector);
    EXPECT_EQ(rescue.unreadable.size(), read ? 0u : 1u);
    ASSERT_EQ(rescue.retried.size(), read && failures > 1 ? 1u : 0u);
    if (!rescue.retried.empty()) {
      EXPECT_EQ(rescue.retried[0].try_number, failures);
    }
    std::vector<std::string> requests = first_pass_requests({});
    // Sector 1000's cylinder, 972-1007: its failed request, each sector alone.
    const auto at = std::find(requests.begin(), requests.end(), read_request(972, 36, true));
    *at = read_request(972, 36, false);
    std::vector<std::string> alone;
    for (uint32_t s = 972; s < 1008; ++s) alone.push_back(read_request(s, 1, s != 1000 || failures < 2));
    requests.insert(at + 1, alone.begin(), alone.end());
    for (unsigned k = 2; k <= 3 && k < failures + 1 && failures >= 2; ++k) {
      requests.push_back("fsync");
      requests.push_back(read_request(1000, 1, k > failures - 1));
    }
    EXPECT_EQ(rescue_requests(disk, before), requests);
  }
}

}  // namespace
