// Rescue reads against a floppy with bad and flaky sectors (drive A served
// by faultfs): what reaches the sectors, what the state and the list of
// unreadable sectors say, and the requests the drive saw. On an empty
// floppy (its data area free clusters, read front to back): a cylinder a
// request, a request that fails read again sector by sector, once; every
// unreadable sector tried again only when all was read once, alone, a disk
// reset (an fsync of the drive) before each try, up to three reads alone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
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

// A sector that never reads.
constexpr unsigned always = ~0u;

std::string read_request(uint32_t first, uint32_t count, bool ok) {
  return "read " + std::to_string(first * 512) + " " + std::to_string(count * 512) + (ok ? " ok" : " EIO");
}

// A request faultfs saw: a disk reset (an fsync of the drive), or a read
// of count sectors from first that read or failed.
struct request {
  bool reset = false;
  uint32_t first = 0, count = 0;
  bool read = false;
};

std::vector<request> parsed(const std::vector<std::string>& seen) {
  std::vector<request> r;
  for (const std::string& line : seen) {
    if (line == "fsync") {
      r.push_back({true});
      continue;
    }
    unsigned long long offset = 0, bytes = 0;
    char result[8] = {};
    EXPECT_EQ(std::sscanf(line.c_str(), "read %llu %llu %7s", &offset, &bytes, result), 3) << line;
    r.push_back({false, static_cast<uint32_t>(offset / 512), static_cast<uint32_t>(bytes / 512),
                 std::string(result) == "ok"});
  }
  return r;
}

std::string shown(const request& q) {
  return q.reset ? "fsync" : read_request(q.first, q.count, q.read);
}

// Judges the requests of a rescue of an empty 1.44 MB floppy by what they
// achieve, each against its rule, rather than by a list made again the way
// the rescue makes it. The drive is modelled as faultfs serves it: a read
// fails while a sector in it has failed fewer than its tries (fails: a
// sector's tries, always for one not given a number). Rules: the boot
// sector, the FATs and the root directory one request each; then the rest
// front to back, a cylinder (36 sectors) a request, each sector in one; a
// request that failed followed at once by each of its sectors alone, and
// no sector read alone otherwise; then only disk resets each before one
// sector read alone, of a sector not read yet, in passes of ascending
// sectors that each try every sector not read at their start, until each
// has been read alone three times. Returns the sectors never read.
std::set<uint32_t> judge_rescue(const std::vector<std::string>& seen, const std::map<uint32_t, unsigned>& fails) {
  const std::vector<request> r = parsed(seen);
  std::map<uint32_t, unsigned> failed;  // the failed reads of each failing sector so far
  const auto drive_reads = [&](const request& q) {
    bool reads = true;
    for (uint32_t s = q.first; s < q.first + q.count; ++s)
      if (const auto f = fails.find(s); f != fails.end() && failed[s] < f->second) reads = false;
    if (!reads)
      for (uint32_t s = q.first; s < q.first + q.count; ++s)
        if (fails.count(s) != 0) ++failed[s];
    return reads;
  };
  std::set<uint32_t> unread;
  size_t i = 0;
  const auto next_is = [&](uint32_t first, uint32_t count) {
    if (i >= r.size()) {
      ADD_FAILURE() << "no request where " << read_request(first, count, true) << " should be";
      return false;
    }
    const request& q = r[i++];
    EXPECT_FALSE(q.reset) << "a disk reset in the first pass, before " << read_request(first, count, true);
    EXPECT_EQ(q.first, first) << shown(q);
    EXPECT_EQ(q.count, count) << shown(q);
    EXPECT_EQ(q.read, drive_reads(q)) << shown(q) << ": not what the drive answers";
    return q.read;
  };

  // The system area, class by class.
  next_is(0, 1);
  next_is(1, 18);
  next_is(19, 14);
  // The data area: requests that follow each other, none across a
  // cylinder, none of less than the rest of its cylinder.
  uint32_t next = 33;
  while (next < 2880 && i < r.size()) {
    const request q = r[i];
    const uint32_t cylinder_end = (next / 36 + 1) * 36;
    if (!next_is(next, cylinder_end - next))
      for (uint32_t s = q.first; s < q.first + q.count; ++s)
        if (!next_is(s, 1)) unread.insert(s);
    next = cylinder_end;
  }
  EXPECT_EQ(next, 2880u) << "the first pass ends early";

  // The retry passes.
  for (int pass = 2; pass <= 3 && !unread.empty(); ++pass) {
    const std::set<uint32_t> tried = unread;
    for (uint32_t s : tried) {
      if (i + 1 >= r.size()) {
        ADD_FAILURE() << "pass " << pass << " does not try sector " << s;
        return unread;
      }
      EXPECT_TRUE(r[i].reset) << "no disk reset before a retry of sector " << s << ": " << shown(r[i]);
      ++i;
      if (next_is(s, 1)) unread.erase(s);
    }
  }
  for (; i < r.size(); ++i) ADD_FAILURE() << "a request after the last pass: " << shown(r[i]);
  return unread;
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
  rescue.files.type = imaging::type_of_sectors(2880);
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

  const std::vector<std::string> requests = rescue_requests(disk, before);
  EXPECT_EQ(judge_rescue(requests, {{1000, always}, {1002, always}}), (std::set<uint32_t>{1000, 1002}));
  // Both were read alone three times: once in the first pass, once in each
  // retry pass, after a reset.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), read_request(1000, 1, false)), 3);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "fsync"), 4);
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
    rescue.files.type = imaging::type_of_sectors(2880);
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
    const std::vector<std::string> requests = rescue_requests(disk, before);
    EXPECT_EQ(judge_rescue(requests, {{1000, failures}}), read ? std::set<uint32_t>{} : std::set<uint32_t>{1000});
    // Sector 1000's cylinder, 972-1007, failed its request.
    EXPECT_NE(std::find(requests.begin(), requests.end(), read_request(972, 36, false)), requests.end());
  }
}

}  // namespace
