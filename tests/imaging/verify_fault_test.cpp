// dskpour --verify against a floppy that takes writes wrong: drive A is a
// file served by faultfs, which stores chosen sectors with a byte inverted
// while reporting success (for the first writes or for every write), or
// fails their reads. The screen, the exit code and what reached the floppy
// are checked exactly.
//
// A 1.44 MB floppy (18 sectors a track, 2 heads) is written in transfers of
// 127 sectors; the 23rd holds the last 86.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/loop_device.h"
#include "common/run.h"
#include "common/scratch.h"
#include "faultfs/fault_mount.h"
#include "floppy_images.h"

namespace {

constexpr uint32_t nsect = 2880;
constexpr uint32_t per_transfer = 127;

uint32_t transfer_start(uint32_t sector) { return sector / per_transfer * per_transfer; }
uint32_t transfer_end(uint32_t sector) { return std::min(transfer_start(sector) + per_transfer, nsect); }

// The lines of a run before its progress row.
std::string head(const std::string& image) {
  return "DSKPOUR version 2.0 - writes an image file back onto a whole floppy disk\n"
         ">> 10 buffers allocated = 650240 bytes.\n"
         ">> Checking floppy in drive A ...\n"
         ">> Writing file \"" + image + "\" to 1.44Mb floppy in drive A ...\n";
}

// The progress row off a terminal when the read-back of the transfer that
// holds sector was the last thing shown: the share of all sectors written
// and read back.
std::string progress_at_read_back(uint32_t sector) {
  std::string percent = std::to_string((2 * transfer_start(sector) + transfer_end(sector) - transfer_start(sector)) *
                                       100 / (2 * nsect));
  return std::string(3 - percent.size(), ' ') + percent + "% complete";
}

// The output of r after its rate line, which must follow the progress row
// and the named lines.
std::string after_rate(const run_result& r, const std::string& image, const std::string& named) {
  std::string start = head(image) + "100% complete\n" + named + ">> Done. Data transfer rate =";
  EXPECT_EQ(r.out.compare(0, start.size(), start), 0) << r.out;
  size_t rate_end = r.out.find('\n', start.size());
  return rate_end == std::string::npos ? "" : r.out.substr(rate_end + 1);
}

const std::string all_verified = ">> 2880 sectors verified = 1474560 bytes.\n";

struct pour_case {
  const char* what;
  sector_faults faults;
  int exit_code;
  std::string named;       // a complete run: the lines between the progress row and the rate line
  uint32_t stop_sector;    // a stopped run: the sector its last line names
  std::string stop_line;   // ... that line, after the named lines
};

TEST(PourVerify, EveryTransferIsReadBackAndRewrittenWhereItDiffers) {
  const pour_case cases[] = {
      {"a write that holds", {}, 0, "", 0, ""},
      {"sector 100 stored wrong once",
       {.wrong_write = "100", .wrong_writes = 1},
       0,
       ">> Sector 100 (cylinder 2, head 1, sector 11) verified after 2 writes\n",
       0,
       ""},
      {"two sectors of one transfer stored wrong once",
       {.wrong_write = "1400,1500", .wrong_writes = 1},
       0,
       ">> Sector 1400 (cylinder 38, head 1, sector 15) verified after 2 writes\n"
       ">> Sector 1500 (cylinder 41, head 1, sector 7) verified after 2 writes\n",
       0,
       ""},
      {"sector 1500 stored wrong twice",
       {.wrong_write = "1500", .wrong_writes = 2},
       0,
       ">> Sector 1500 (cylinder 41, head 1, sector 7) verified after 3 writes\n",
       0,
       ""},
      {"the last sector stored wrong once",
       {.wrong_write = "2879", .wrong_writes = 1},
       0,
       ">> Sector 2879 (cylinder 79, head 1, sector 18) verified after 2 writes\n",
       0,
       ""},
      // The transfer's failed read-back is read again sector by sector,
      // and then sector 700 reads: it held.
      {"a read-back that fails once", {.flaky_read = "700", .flaky_tries = 1}, 0, "", 0, ""},
      {"a read-back that fails twice",
       {.flaky_read = "700", .flaky_tries = 2},
       0,
       ">> Sector 700 (cylinder 19, head 0, sector 17) verified after 2 writes\n",
       0,
       ""},
      {"sector 1500 stored wrong every time",
       {.wrong_write = "1500"},
       1,
       "",
       1500,
       "**** Sector 1500 (cylinder 41, head 1, sector 7) differs from the image after 3 writes"},
      {"a read-back that always fails with EIO",
       {.fail_read = "1500"},
       1,
       "",
       1500,
       "**** Sector 1500 (cylinder 41, head 1, sector 7) does not read back after 3 writes: Data error (bad CRC)"},
      // The sectors that held only after a rewrite are named in a stopped
      // run too: those before the transfer that did not hold and those of it.
      {"sector 100 fails two read-backs, sector 1500 stored wrong every time",
       {.flaky_read = "100", .flaky_tries = 2, .wrong_write = "1500"},
       1,
       ">> Sector 100 (cylinder 2, head 1, sector 11) verified after 2 writes\n",
       1500,
       "**** Sector 1500 (cylinder 41, head 1, sector 7) differs from the image after 3 writes"},
      // Alone, sector 1400 fails its first two read-backs (the transfer's
      // fail through sector 1500 and count for it no failure).
      {"sector 1400 fails two read-backs alone, sector 1500 every one",
       {.fail_read = "1500", .flaky_read = "1400", .flaky_tries = 2},
       1,
       ">> Sector 1400 (cylinder 38, head 1, sector 15) verified after 3 writes\n",
       1500,
       "**** Sector 1500 (cylinder 41, head 1, sector 7) does not read back after 3 writes: Data error (bad CRC)"},
  };
  scratch_dir dir;
  make_floppy(dir / "image.img", 1440, 7);
  make_floppy(dir / "floppy.img", 1440, 8);
  const std::string image = read_file(dir / "image.img");
  const std::string blank = read_file(dir / "floppy.img");
  for (const pour_case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "floppy.img", blank);
    fault_mount disk(dir / "floppy.img", c.faults);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    run_result r = run_program(DSKPOUR, {"A", "--verify", dir / "image.img"}, in_folder(dir.path, disk.file));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    const std::string floppy = read_file(dir / "floppy.img");
    if (c.exit_code == 0) {
      EXPECT_EQ(after_rate(r, dir / "image.img", c.named), all_verified);
      EXPECT_EQ(differing_sectors(floppy, image), "");
      continue;
    }
    EXPECT_EQ(r.out, head(dir / "image.img") + progress_at_read_back(c.stop_sector) + "\n" + c.named + c.stop_line +
                         "\n\n**** Failure doing absolute write to floppy\n\n" + help_hint("DSKPOUR") + "\n");
    // Everything up to the end of the transfer that did not hold is
    // written, nothing after it.
    size_t written = size_t{transfer_end(c.stop_sector)} * 512;
    std::string expected = image.substr(0, written) + blank.substr(written);
    EXPECT_EQ(differing_sectors(floppy, expected), c.faults.wrong_write.empty() ? "" : "1500");
  }
}

// A write that fails after a sector held only on its rewrite: the sector
// is named before the report of the failed write.
TEST(PourVerify, AFailedWriteNamesTheSectorsRewrittenBeforeIt) {
  scratch_dir dir;
  make_floppy(dir / "image.img", 1440, 7);
  make_floppy(dir / "floppy.img", 1440, 8);
  fault_mount disk(dir / "floppy.img", {.fail_write = "1500", .wrong_write = "100", .wrong_writes = 1});
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  run_result r = run_program(DSKPOUR, {"A", "--verify", dir / "image.img"}, in_folder(dir.path, disk.file));
  EXPECT_EQ(r.exit_code, 1);
  const std::string percent = std::to_string(transfer_start(1500) * 100 / nsect);
  EXPECT_EQ(r.out, head(dir / "image.img") + std::string(3 - percent.size(), ' ') + percent + "% complete\n" +
                       ">> Sector 100 (cylinder 2, head 1, sector 11) verified after 2 writes\n"
                       "\n**** Data error (bad CRC)\n**** Data error (bad CRC)\n"
                       "\n**** Failure doing absolute write to floppy\n\n" +
                       help_hint("DSKPOUR") + "\n");
}

// Without --verify nothing is read back: the sector stored wrong stays so,
// and faultfs serves no read but the identification's.
std::vector<std::string> reads_of(const std::vector<std::string>& requests) {
  std::vector<std::string> reads;
  for (const std::string& r : requests)
    if (r.compare(0, 5, "read ") == 0) reads.push_back(r);
  return reads;
}

TEST(PourVerify, WithoutTheOptionNothingIsReadBack) {
  scratch_dir dir;
  make_floppy(dir / "image.img", 1440, 7);
  make_floppy(dir / "floppy.img", 1440, 8);
  fault_mount disk(dir / "floppy.img", {.wrong_write = "100", .wrong_writes = 1});
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  run_result r = run_program(DSKPOUR, {"A", dir / "image.img"}, in_folder(dir.path, disk.file));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(differing_sectors(read_file(dir / "floppy.img"), read_file(dir / "image.img")), "100");
  EXPECT_EQ(reads_of(disk.requests()), (std::vector<std::string>{"read 0 1024 ok"}));
}

// Through a loop device over the fault drive: the read-back passes the
// device's cache and buffers and reaches the file faultfs stores, so the
// sector stored wrong is found and written again. (Root, for the loop
// device.)
TEST(PourVerify, OnABlockDeviceTheReadBackReachesTheMedium) {
  scratch_dir dir;
  make_floppy(dir / "image.img", 1440, 7);
  make_floppy(dir / "floppy.img", 1440, 8);
  fault_mount disk(dir / "floppy.img", {.wrong_write = "100", .wrong_writes = 1});
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  loop_device loop(disk.file);
  if (!loop.attached()) GTEST_SKIP() << loop.why_not;
  run_result r = run_program(DSKPOUR, {"--verify", dir / "image.img"}, in_folder(dir.path, loop.path));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(after_rate(r, dir / "image.img", ">> Sector 100 (cylinder 2, head 1, sector 11) verified after 2 writes\n"),
            all_verified);
  EXPECT_EQ(differing_sectors(read_file(dir / "floppy.img"), read_file(dir / "image.img")), "");
  // Each transfer is read back from the file once, the first one again
  // after its rewrite; and before each read-back the device was flushed.
  std::vector<std::string> expected = {"read 0 1024 ok", "read 0 65024 ok"};
  for (uint32_t start = 0; start < nsect; start += per_transfer)
    expected.push_back("read " + std::to_string(start * 512) + " " +
                       std::to_string((std::min(start + per_transfer, nsect) - start) * 512) + " ok");
  const std::vector<std::string> served = disk.requests();
  EXPECT_EQ(reads_of(served), expected);
  for (size_t i = 1; i < served.size(); ++i) {
    if (served[i].compare(0, 5, "read ") == 0 && served[i] != expected[0]) {
      EXPECT_EQ(served[i - 1], "fsync") << i;
    }
  }
}

}  // namespace
