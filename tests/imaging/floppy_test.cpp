// Identification of real floppy images (made by mformat, regular files and
// loop devices) and the image size check, with the exact stop messages.
#include <gtest/gtest.h>

#include "common/loop_device.h"
#include "common/run.h"
#include "common/scratch.h"
#include "floppy_images.h"
#include "screen.h"

namespace {

using lines = std::vector<std::string>;

const std::string probe = IMAGING_PROBE;
const std::string snap_hint = help_hint("DSKSNAP");
const std::string pour_hint = help_hint("DSKPOUR");

// Runs the probe as "snap floppy A" plus args, with the drive's path handed over in the
// environment variable of that drive letter. args is taken by value because the three leading
// words are put in front of it.
run_result check_floppy(const std::string& program, const std::string& drive_path, lines args,
                        char drive = 'A') {
  args.insert(args.begin(), {program, "floppy", std::string(1, drive)});
  run_options o;
  o.env[drive == 'B' ? "FLOPPY_DRIVE_B" : "FLOPPY_DRIVE_A"] = drive_path;
  return run_program(probe, args, o);
}

// The line the probe prints for a recognised floppy. disk_size counts only the sectors in
// clusters: 720Kb gives 2 * 713 = 1426, while nsect is the whole disk, 1440. drivenum is 0 for A
// and 1 for B.
std::string identified(const floppy_kind& k, int drivenum = 0) {
  return "drivenum=" + std::to_string(drivenum) +
         " disk_size=" + std::to_string(k.sectors_per_cluster * k.clusters) +
         " nsect=" + std::to_string(k.sectors) + " type=" + k.name;
}

lines stop(const std::string& message, const std::string& hint = snap_hint) {
  return stop_lines({""}, message, hint);
}

TEST(CheckFloppy, EveryTypeAsFileAndLoopDevice) {
  scratch_dir dir;
  for (const floppy_kind& k : floppy_kinds) {
    std::string image = dir / (std::to_string(k.kb) + ".img");
    make_floppy(image, k.kb);
    run_result r = check_floppy("snap", image, {});
    EXPECT_EQ(r.exit_code, 0) << k.name << r.out;
    EXPECT_EQ(lines_of(r.out), lines{identified(k)}) << k.name;

    loop_device loop(image);
    // Goes on with the next type, so the regular files of all types are still checked where loop
    // devices cannot be had; the skip is reported after the loop.
    if (!loop.attached()) continue;
    // The size passed is exactly that of the floppy, which pour must accept; drive B covers the
    // other variable and drivenum=1.
    r = check_floppy("pour", loop.path, {std::to_string(k.sectors * 512)}, 'B');
    EXPECT_EQ(r.exit_code, 0) << k.name << r.out;
    EXPECT_EQ(lines_of(r.out), lines{identified(k, 1)}) << k.name;
  }
  if (!loop_devices_unavailable().empty()) GTEST_SKIP() << "files only: " << loop_devices_unavailable();
}

TEST(CheckFloppy, Dos1DisksByTheirMediaByte) {
  scratch_dir dir;
  for (int kb : {160, 180, 320, 360}) {
    const floppy_kind& k = floppy_of_kb(kb);
    std::string image = dir / "dos1.img";
    make_dos1_floppy(image, kb);
    run_result r = check_floppy("snap", image, {});
    // The expected line is the same as for a disk with a parameter block, cluster count included.
    EXPECT_EQ(lines_of(r.out), lines{identified(k)}) << kb;
  }
}

// Patches 16-bit little-endian fields of a boot sector.
void patch16(std::string& image, size_t offset, uint16_t value) {
  // Low byte first: 1024 is stored as 00 04. Both bytes must lie inside the image.
  image[offset] = static_cast<char>(value & 0xff);
  image[offset + 1] = static_cast<char>(value >> 8);
}

TEST(CheckFloppy, DisksThatAreNotFloppies) {
  scratch_dir dir;
  std::string base = dir / "base.img";
  make_floppy(base, 160);
  std::string image = read_file(base);

  std::string non_standard = image;
  // Offset 19 holds the total sector count. Of the 107 sectors, 1 is the boot sector, 2 are FATs
  // and 4 the root directory; the message expected below names the remaining 100.
  patch16(non_standard, 19, 1 + 2 + 4 + 100);  // 100 clusters of 1 sector
  write_file(dir / "100.img", non_standard);

  std::string big_sectors = image;
  // Offset 11 holds the bytes per sector; everything else stays as in a valid 160Kb disk.
  patch16(big_sectors, 11, 1024);
  write_file(dir / "1024.img", big_sectors);

  // 320 * 512 bytes, the right length for 160Kb, so that the refusal comes from the contents and
  // not from the size.
  std::string blank(163840, '\0');
  write_file(dir / "blank.img", blank);

  write_file(dir / "short.img", image.substr(0, 1000));

  // Replaces the 160Kb base, whose bytes are already held in image. The file written next has
  // 2949120 + 512 = 2949632 bytes.
  make_floppy(base, 2880);
  write_file(dir / "big.img", read_file(base) + std::string(512, '\0'));  // a 2.88 MB disk one sector too long

  const std::string no_disk = "no DOS parameter block in its boot sector, nor a DOS 1 media byte";
  struct {
    std::string path;
    lines out;
  } cases[] = {
      {dir / "100.img", stop("Disk has   100 sectors, which is non-standard!")},
      {dir / "1024.img", stop("Sector size of  1024 is not supported.")},
      {dir / "blank.img", stop(refused_drive(dir / "blank.img", no_disk))},
      {dir / "big.img", stop(refused_drive(dir / "big.img", "larger than any floppy (2949632 bytes)"))},
      {dir / "missing.img", stop(refused_drive(dir / "missing.img", "No such file or directory"))},
      {dir.path, stop(refused_drive(dir.path, "neither a block device nor a regular file"))},  // a folder
      {dir / "short.img", stop(refused_drive(dir / "short.img", "smaller than two sectors (1000 bytes)"))},
  };
  for (const auto& c : cases) {
    run_result r = check_floppy("snap", c.path, {});
    EXPECT_EQ(r.exit_code, 1) << c.path;
    EXPECT_EQ(lines_of(r.out), c.out) << c.path;
  }
  // The same refusal through the other program and drive: the message must name B and the hint
  // must be DSKPOUR's.
  run_result r = check_floppy("pour", dir / "missing.img", {"1474560"}, 'B');
  EXPECT_EQ(lines_of(r.out), stop(refused_drive(dir / "missing.img", "No such file or directory", 'B'), pour_hint));
}

TEST(CheckFloppy, ImageFileSizeAgainstTheFloppy) {
  scratch_dir dir;
  std::string image = dir / "1440.img";
  make_floppy(image, 1440);
  // The sizes that follow this text are right-aligned to eight characters, hence the differing
  // runs of blanks in the cases.
  const std::string incorrect = "File \"disk.img\" has incorrect size of ";
  struct {
    // The sizes cover one byte too many, whole sectors that fit no type (512000), zero, and sizes
    // of other types. (65536 + 2880) * 512 is 68416 sectors, which cut to 16 bits would be 2880
    // and pass for a 1.44Mb image.
    int32_t size;
    lines out;
  } cases[] = {
      {1474560, {identified(floppy_of_kb(1440))}},
      {1474561, stop(incorrect + " 1474561, use DSKSNAP to create", pour_hint)},
      {1000, stop(incorrect + "    1000, use DSKSNAP to create", pour_hint)},
      {512 * 1000, stop(incorrect + "  512000, use DSKSNAP to create", pour_hint)},
      {0, stop(incorrect + "       0, use DSKSNAP to create", pour_hint)},
      {(65536 + 2880) * 512, stop(incorrect + "35028992, use DSKSNAP to create", pour_hint)},
      {737280, stop("This is a 1.44Mb floppy, but file \"disk.img\" came from a 720Kb floppy!", pour_hint)},
      {2949120, stop("This is a 1.44Mb floppy, but file \"disk.img\" came from a 2.88Mb floppy!", pour_hint)},
  };
  for (const auto& c : cases) {
    run_result r = check_floppy("pour", image, {std::to_string(c.size), "disk.img"});
    // A success prints the single identification line, while a stop screen has several, so the
    // line count tells which exit code to expect.
    EXPECT_EQ(r.exit_code, c.out.size() == 1 ? 0 : 1) << c.size;
    EXPECT_EQ(lines_of(r.out), c.out) << c.size;
  }
  // The floppy is identified before the file is looked at.
  run_result r = check_floppy("pour", dir / "missing.img", {"1000", "disk.img"});
  // A size of 1000 would be refused as well, so getting the drive's message instead shows which
  // check ran first.
  EXPECT_EQ(lines_of(r.out), stop(refused_drive(dir / "missing.img", "No such file or directory"), pour_hint));
}

}  // namespace
