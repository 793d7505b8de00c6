// dskpour reading an image file with a real read error (the file served by
// faultfs): the checked block read stops the run, and the floppy holds
// exactly the batches written before.
#include <gtest/gtest.h>

#include "common/run.h"
#include "common/scratch.h"
#include "faultfs/fault_mount.h"
#include "floppy_images.h"
#include "screen.h"

namespace {

using lines = std::vector<std::string>;

const std::string dskpour = DSKPOUR;

TEST(DskpourImageFile, ReadErrorStopsAfterTheBatchesWritten) {
  if (!fault_mounts_unavailable().empty()) GTEST_SKIP() << fault_mounts_unavailable();
  struct {
    const char* bad_sector;
    uint32_t sectors_written;  // whole batches of 10 blocks of 127 sectors
    const char* progress_row;
  } cases[] = {
      {"5", 0, ""},                       // in the first fill, read before the transfer begins: nothing written
      {"1300", 1270, " 39% complete"},    // in block 11: the first batch written
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    make_floppy(dir / "image.img", 1440, 1);
    make_floppy(dir / "floppy.img", 1440, 2);
    std::string image = read_file(dir / "image.img"), floppy = read_file(dir / "floppy.img");
    fault_mount served(dir / "image.img", c.bad_sector, "");
    if (!served.mounted()) GTEST_SKIP() << served.why_not;

    run_options o;
    o.cwd = dir.path;
    o.env["FLOPPY_DRIVE_A"] = dir / "floppy.img";
    run_result r = run_program(dskpour, {served.file}, o);
    EXPECT_EQ(r.exit_code, 1);
    lines screen = screen_lines(r.out);
    ASSERT_GE(screen.size(), 4u) << r.out;
    lines expected = {">> Checking floppy in drive A ..."};
    if (*c.progress_row != '\0')
      expected.insert(expected.end(),
                      {">> Writing file \"" + served.file + "\" to 1.44Mb floppy in drive A ...", c.progress_row});
    else
      expected.push_back("");  // the stop ends a line already ended: an empty line
    expected.insert(expected.end(), {"**** Disk read error", "", "**** DOS error number   100 while Reading \"" +
                                                                       served.file + "\"", "", help_hint("DSKPOUR")});
    EXPECT_EQ(lines(screen.begin() + 2, screen.end()), expected) << c.bad_sector;
    std::string after = read_file(dir / "floppy.img");
    size_t written = size_t{c.sectors_written} * 512;
    EXPECT_TRUE(after.substr(0, written) == image.substr(0, written)) << c.bad_sector;
    EXPECT_TRUE(after.substr(written) == floppy.substr(written)) << c.bad_sector;
  }
}

}  // namespace
