// dsksnap and dskpour against a floppy with bad sectors: drive A is a file
// served by faultfs, whose chosen sectors fail with a real I/O error. The
// screen, the exit code and what reached the image file or the floppy are
// checked exactly.
//
// A 1.44 MB floppy has 2880 sectors, moved in transfers of 127 sectors
// (transfer k starts at sector 127 × k; the 23rd holds the last 86). With
// 10 buffers the image file is written after every 10 reads (1270 sectors),
// and the floppy after every 10 blocks read from the file.
#include <cstdint>
#include <string>
#include <unistd.h>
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

// The progress row as a non-terminal gets it when the transfer that holds
// last_sector is the last one begun: written once, with that transfer's
// percentage.
std::string progress_until(uint32_t last_sector) {
  std::string percent = std::to_string(last_sector / per_transfer * per_transfer * 100 / nsect);
  return std::string(3 - percent.size(), ' ') + percent + "% complete";
}

// The first sector of the transfer that holds sector.
uint32_t transfer_start(uint32_t sector) { return sector / per_transfer * per_transfer; }

// The report of a failed transfer with AH 10h and AL 4, and the fatal stop,
// with the line under it (detail, when given).
std::string data_error_stop(const std::string& what, const std::string& program, const std::string& detail = "") {
  return "**** Data error (bad CRC)\n"
         "**** Data error (bad CRC)\n"
         "\n"
         "**** Failure doing absolute " + what + "\n" +
         (detail.empty() ? "" : "     " + detail + "\n") +
         "\n" +
         help_hint(program) + "\n";
}

// The output after its banner line, which must begin with banner.
std::string after_banner(const std::string& out, const std::string& banner) {
  EXPECT_EQ(out.compare(0, banner.size(), banner), 0) << out;
  size_t end = out.find('\n');
  return end == std::string::npos ? "" : out.substr(end + 1);
}

// dsksnap A out.img from the drive at drive, whose sector bad_sector fails:
// the stop at the transfer that meets it, naming the sector, and an image of
// exactly the first sectors_kept sectors of floppy; none when that is 0.
void expect_snap_stops_at(const std::string& drive, uint32_t bad_sector, uint32_t sectors_kept,
                          const std::string& floppy) {
  scratch_dir work;
  run_result r = run_program(DSKSNAP, {"A", "out.img"}, in_folder(work.path, drive));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(after_banner(r.out, "DSKSNAP version 2.0"),
            ">> 10 buffers allocated = 650240 bytes.\n"
            ">> Checking floppy in drive A ...\n"
            ">> Floppy in drive A is 1.44Mb\n"
            ">> Reading all data from drive A to file \"out.img\" ...\n" +
                progress_until(bad_sector) + "\n" +
                data_error_stop("read from floppy", "DSKSNAP",
                                "Sector " + std::to_string(bad_sector) + " (C/H/S " + std::to_string(bad_sector / 36) +
                                    "/" + std::to_string(bad_sector / 18 % 2) + "/" +
                                    std::to_string(bad_sector % 18 + 1) + ") does not read; dsksnap --rescue reads on past it"));
  if (sectors_kept == 0) {
    EXPECT_NE(::access((work / "out.img").c_str(), F_OK), 0) << "no empty image is left";
    return;
  }
  std::string image = read_file(work / "out.img");
  EXPECT_EQ(image.size(), size_t{sectors_kept} * 512);
  EXPECT_EQ(differing_sectors(image, floppy.substr(0, size_t{sectors_kept} * 512)), "");
}

TEST(SnapFault, ReadErrorKeepsExactlyTheBuffersWrittenBefore) {
  struct {
    uint32_t bad_sector;
    uint32_t sectors_kept;  // in the image file
  } cases[] = {
      {1000, 0},      // in the first 10 transfers: nothing written yet
      {1269, 0},      // the last sector before the first write-out
      {1270, 1270},   // the first sector after it
      {2000, 1270},
      {2879, 2540},   // the last sector: the final write-out never happens
  };
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440, 7);
  const std::string floppy = read_file(dir / "floppy.img");
  for (const auto& c : cases) {
    SCOPED_TRACE("bad sector " + std::to_string(c.bad_sector));
    fault_mount disk(dir / "floppy.img", std::to_string(c.bad_sector), "");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    expect_snap_stops_at(disk.file, c.bad_sector, c.sectors_kept, floppy);
  }
}

// A floppy taken by --any, of no geometry the drive tells (a file of 1600
// sectors), with a bad sector: named by its number alone, and without the
// rescue, which does not read such a floppy.
TEST(SnapFault, AnAnyFloppyNamesItsBadSectorByNumber) {
  scratch_dir dir;
  write_file(dir / "odd.img", std::string(1600 * 512, '\x5a'));
  fault_mount disk(dir / "odd.img", "1000", "");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  scratch_dir work;
  run_result r = run_program(DSKSNAP, {"--any", "out.img"}, in_folder(work.path, disk.file));
  EXPECT_EQ(r.exit_code, 1);
  const std::string tail = "**** Failure doing absolute read from floppy\n     Sector 1000 does not read\n\n" +
                           help_hint("DSKSNAP") + "\n";
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_NE(::access((work / "out.img").c_str(), F_OK), 0) << "nothing was written: no image is left";
}

// dskpour A dir/image.img onto the drive at drive, a copy of blank whose
// sector bad fails: the stop at the transfer that meets it, the sectors
// before that transfer replaced (the floppy's file is dir/floppy.img), the
// rest unchanged, and the image file untouched.
void expect_pour_stops_at(const std::string& drive, uint32_t bad, const scratch_dir& dir,
                          const std::string& image, const std::string& blank) {
  run_result r = run_program(DSKPOUR, {"A", dir / "image.img"}, in_folder(dir.path, drive));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(after_banner(r.out, "DSKPOUR version 2.0"),
            ">> 10 buffers allocated = 650240 bytes.\n"
            ">> Checking floppy in drive A ...\n"
            ">> Writing file \"" + dir / "image.img" + "\" to 1.44Mb floppy in drive A ...\n" +
                progress_until(bad) + "\n" + data_error_stop("write to floppy", "DSKPOUR"));
  size_t replaced = size_t{transfer_start(bad)} * 512;
  std::string expected = image.substr(0, replaced) + blank.substr(replaced);
  EXPECT_EQ(differing_sectors(read_file(dir / "floppy.img"), expected), "");
  EXPECT_EQ(read_file(dir / "image.img"), image);
}

TEST(PourFault, WriteErrorReplacesOnlyTheSectorsBeforeTheFailingTransfer) {
  const uint32_t bad_sectors[] = {
      100,   // the first transfer: nothing replaced
      1270,  // the first transfer of the second batch
      1500,
      2879,  // the last transfer, of 86 sectors
  };
  scratch_dir dir;
  make_floppy(dir / "image.img", 1440, 7);
  make_floppy(dir / "floppy.img", 1440, 8);
  const std::string image = read_file(dir / "image.img");
  const std::string blank = read_file(dir / "floppy.img");
  ASSERT_NE(differing_sectors(image, blank), "");
  for (uint32_t bad : bad_sectors) {
    SCOPED_TRACE("bad sector " + std::to_string(bad));
    write_file(dir / "floppy.img", blank);
    fault_mount disk(dir / "floppy.img", "", std::to_string(bad));
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    expect_pour_stops_at(disk.file, bad, dir, image, blank);
  }
}

// A block device in front of the bad sectors: a loop device over the file
// that faultfs serves. The drive is read and written with direct I/O and
// kept open for the whole run; a bad sector must still stop the run at the
// transfer that meets it, with nothing after it read or written.
TEST(BlockDeviceFault, ReadErrorStopsAtTheTransferThatMeetsIt) {
  struct {
    uint32_t bad_sector;
    uint32_t sectors_kept;  // in the image file
  } cases[] = {{1000, 0}, {1270, 1270}, {2879, 2540}};
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440, 7);
  const std::string floppy = read_file(dir / "floppy.img");
  for (const auto& c : cases) {
    SCOPED_TRACE("bad sector " + std::to_string(c.bad_sector));
    fault_mount disk(dir / "floppy.img", std::to_string(c.bad_sector), "");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    loop_device loop(disk.file);
    if (!loop.attached()) GTEST_SKIP() << loop.why_not;
    expect_snap_stops_at(loop.path, c.bad_sector, c.sectors_kept, floppy);
  }
}

TEST(BlockDeviceFault, WriteErrorStopsAtTheTransferThatMeetsIt) {
  const uint32_t bad_sectors[] = {0, 1270, 1500, 2879};
  scratch_dir dir;
  make_floppy(dir / "image.img", 1440, 7);
  make_floppy(dir / "floppy.img", 1440, 8);
  const std::string image = read_file(dir / "image.img");
  const std::string blank = read_file(dir / "floppy.img");
  for (uint32_t bad : bad_sectors) {
    SCOPED_TRACE("bad sector " + std::to_string(bad));
    write_file(dir / "floppy.img", blank);
    fault_mount disk(dir / "floppy.img", "", std::to_string(bad));
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    loop_device loop(disk.file);
    if (!loop.attached()) GTEST_SKIP() << loop.why_not;
    expect_pour_stops_at(loop.path, bad, dir, image, blank);
  }
}

// The same floppy behind faultfs without a bad sector is copied whole both
// ways, so the failures above come from the bad sectors alone.
TEST(ProgramsFault, WithoutBadSectorsBothCopiesAreWhole) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440, 7);
  const std::string floppy = read_file(dir / "floppy.img");
  {
    fault_mount disk(dir / "floppy.img", "", "");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    run_result r = run_program(DSKSNAP, {"A", "out.img"}, in_folder(dir.path, disk.file));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("\n100% complete\n>> Done. Data transfer rate ="), std::string::npos)
        << r.out;
    EXPECT_EQ(differing_sectors(read_file(dir / "out.img"), floppy), "");
  }
  make_floppy(dir / "floppy.img", 1440, 8);
  fault_mount disk(dir / "floppy.img", "", "");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  run_result r = run_program(DSKPOUR, {"A", "out.img"}, in_folder(dir.path, disk.file));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(differing_sectors(read_file(dir / "floppy.img"), floppy), "");
}

}  // namespace
