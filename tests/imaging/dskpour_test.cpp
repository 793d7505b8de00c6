// dskpour end to end: images of every type written onto formatted floppies
// (regular files and loop devices), the progress numbers, its refusals, a
// write-protected floppy and a missing one, with their exact screens.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/ewf_builder.h"
#include "common/imd_builder.h"
#include "common/loop_device.h"
#include "common/run.h"
#include "common/terminal.h"
#include "common/scratch.h"
#include "floppy_images.h"
#include "screen.h"

namespace {

using lines = std::vector<std::string>;

const std::string dskpour = DSKPOUR;
// Used only in the round trip, where the image dskpour writes must come from a real dsksnap run
// instead of from a copied file.
const std::string dsksnap = DSKSNAP;
const std::string& banner = dskpour_banner;
const std::string hint = help_hint("DSKPOUR");

// The whole screen of a run that succeeds, in order; only the final progress figure stands in it.
// The default file name is the one dskpour takes when none is given. Tests that expect a further
// line insert it by position, so a line added or moved here shifts theirs too.
lines complete_run(char drive, const std::string& type, const std::string& file = "FLOPPYA.FIL") {
  return {banner, pool_line, std::string(">> Checking floppy in drive ") + drive + " ...",
          ">> Writing file \"" + file + "\" to " + type + " floppy in drive " + drive + " ...", "100% complete"};
}

// Supplies this program's hint as the last argument. The leading :: is required: unqualified, the
// name would find this two-argument function, which hides the global one, and the call would not
// compile. Callers end before with an empty string, the blank line that stands above the message.
lines stop_lines(lines before, const std::string& message) { return ::stop_lines(before, message, hint); }

TEST(Dskpour, RoundTripOfEveryFloppyType) {
  scratch_dir dir;
  for (const floppy_kind& k : floppy_kinds) {
    // dsksnap takes the first floppy; dskpour puts it onto a second one,
    // formatted as the same type but holding other data.
    make_floppy(dir / "first.img", k.kb, 1);
    ::unlink((dir / "FLOPPYA.FIL").c_str());
    // Without arguments dsksnap reads drive A and leaves FLOPPYA.FIL in the current folder. Since
    // the old one was unlinked first, an image left by the previous type cannot pass for this one.
    ASSERT_EQ(run_program(dsksnap, {}, in_folder(dir.path, dir / "first.img")).exit_code, 0) << k.name;
    std::string image = read_file(dir / "FLOPPYA.FIL");
    ASSERT_TRUE(image == read_file(dir / "first.img")) << k.name;

    make_floppy(dir / "second.img", k.kb, 2);
    // The target has to differ beforehand, or the comparison after the run would also hold for a
    // dskpour that wrote nothing.
    ASSERT_FALSE(read_file(dir / "second.img") == image);
    run_result r = run_program(dskpour, {}, in_folder(dir.path, dir / "second.img"));
    expect_complete(r, complete_run('A', k.name));
    EXPECT_TRUE(read_file(dir / "second.img") == image) << k.name;

    make_floppy(dir / "third.img", k.kb, 3);
    loop_device loop(dir / "third.img");
    if (!loop.attached()) continue;
    // Drive A leads nowhere here and the image no longer has its default name, so the run succeeds
    // only if both arguments, the drive and the file, are honoured.
    run_options o = in_folder(dir.path, "/nonexistent");
    o.env["FLOPPY_DRIVE_B"] = loop.path;
    ::rename((dir / "FLOPPYA.FIL").c_str(), (dir / "copy.img").c_str());
    r = run_program(dskpour, {"B", "copy.img"}, o);
    expect_complete(r, complete_run('B', k.name, "copy.img"));
    // Read from the backing file while the device is still attached: the sectors must have gone
    // through the device to the medium by the time dskpour exits.
    EXPECT_TRUE(read_file(dir / "third.img") == image) << k.name << " onto " << loop.path;
  }
  // Reported only after the loop, because GTEST_SKIP returns from the test; inside the loop it
  // would end the run at the first type and leave the others untested on regular files.
  if (!loop_devices_unavailable().empty()) GTEST_SKIP() << "files only: " << loop_devices_unavailable();
}

TEST(Dskpour, ProgressNumbersInOrder) {
  scratch_dir dir;
  for (const progress_case& c : progress_cases) {
    make_floppy(dir / "image.img", c.kb, 1);
    make_floppy(dir / "floppy.img", c.kb, 2);
    // Run on a terminal instead of through run_program, since the test is about each number shown
    // on the way, not just the last one left on the screen.
    terminal_options o;
    o.cwd = dir.path;
    o.env["FLOPPY_DRIVE_A"] = dir / "floppy.img";
    terminal_run t(dskpour, {"image.img"}, o);
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(progress_numbers(t.shown), c.numbers) << c.kb;
  }
}

// Each refusal is checked against the complete screen, exit code 1 and an unchanged floppy. The
// screens also fix the order of the checks: a file that cannot be opened stops the run before the
// drive is looked at, while a wrong size is reported only after the floppy has been checked.
TEST(Dskpour, RefusedImagesLeaveTheFloppyAlone) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440, 1);
  std::string floppy = read_file(dir / "floppy.img");
  make_floppy(dir / "720.img", 720, 2);
  // One byte over a full image: 1440 * 1024 + 1 = 1474561. The size must match exactly, not merely
  // be large enough.
  write_file(dir / "long.img", floppy + "x");
  write_file(dir / "empty.img", "");
  // 512000 bytes are 1000 whole sectors, so being a multiple of the sector size is not enough to
  // be accepted.
  write_file(dir / "1000.img", std::string(512 * 1000, 'z'));

  const lines checking = {banner, pool_line, ">> Checking floppy in drive A ...", ""};
  struct {
    std::string file;
    // Compared with its padding: the size is right-aligned in eight columns, giving 1474561 one
    // space of padding and 0 seven, and the DOS error number is right-aligned in five.
    lines out;
  } cases[] = {
      {"long.img", stop_lines(checking, "File \"long.img\" has incorrect size of  1474561, use DSKSNAP to create")},
      {"empty.img", stop_lines(checking, "File \"empty.img\" has incorrect size of        0, use DSKSNAP to create")},
      {"1000.img", stop_lines(checking, "File \"1000.img\" has incorrect size of   512000, use DSKSNAP to create")},
      {"720.img",
       stop_lines(checking, "This is a 1.44Mb floppy, but file \"720.img\" came from a 720Kb floppy!")},
      {"missing.img",
       stop_lines({banner, pool_line, "", "**** File not found", ""},
                  "DOS error number     2 while opening (read mode) \"missing.img\"")},
      {"no-folder/x.img",
       stop_lines({banner, pool_line, "", "**** Path not found", ""},
                  "DOS error number     3 while opening (read mode) \"no-folder/x.img\"")},
  };
  for (const auto& c : cases) {
    run_result r = run_program(dskpour, {c.file}, in_folder(dir.path, dir / "floppy.img"));
    EXPECT_EQ(r.exit_code, 1) << c.file;
    EXPECT_EQ(lines_of(r.out), c.out) << c.file;
    // Checked after every case, since all of them share one floppy; a stray write is then blamed
    // on the case that made it.
    EXPECT_TRUE(read_file(dir / "floppy.img") == floppy) << c.file;
  }

  // No floppy: identified before the file's size is looked at.
  run_result r = run_program(dskpour, {"long.img"}, in_folder(dir.path, dir / "no-floppy.img"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), stop_lines(checking, refused_drive(dir / "no-floppy.img", "No such file or directory")));

  // A read-only image is written like any other.
  make_floppy(dir / "ro.img", 1440, 3);
  ::chmod((dir / "ro.img").c_str(), 0444);
  r = run_program(dskpour, {"ro.img"}, in_folder(dir.path, dir / "floppy.img"));
  expect_complete(r, complete_run('A', "1.44Mb", "ro.img"));
  EXPECT_TRUE(read_file(dir / "floppy.img") == read_file(dir / "ro.img"));
}

TEST(Dskpour, HelpAfterBannerAndPool) {
  scratch_dir dir;
  // Help needs no usable drive: the path leads nowhere and the screen still comes out whole. It
  // ends with exit code 1, like a refusal.
  run_result r = run_program(dskpour, {"/help"}, in_folder(dir.path, "/nonexistent"));
  EXPECT_EQ(r.exit_code, 1);
  lines screen = lines_of(r.out);
  // Fatal on purpose: the lines below index into the vector, which a shorter screen would overrun.
  ASSERT_EQ(screen.size(), 31u);
  EXPECT_EQ(screen[0], banner);
  EXPECT_EQ(screen[1], pool_line);
  EXPECT_EQ(screen[3], "DSKPOUR reads a file created previously by DSKSNAP, and writes it to an");
  r = run_program(dskpour, {"p"}, in_folder(dir.path, "/nonexistent"));
  EXPECT_EQ(lines_of(r.out), stop_lines({banner, pool_line, ""},
                                        "Parameter \"p\" is no drive (A or B) nor a file name (two characters or more)"));
}

// What follows the "Writing file" line when the first write fails, hence 0%. It must stay below
// hint, because both are initialized at run time in the order they are defined here; placed above,
// it would copy a string not yet constructed.
const lines write_protected_end = {"  0% complete",
                                   "**** Write-protect fault",
                                   "**** Write-protect error",
                                   "",
                                   "**** Failure doing absolute write to floppy",
                                   "",
                                   hint};

TEST(Dskpour, WriteProtectedFloppy) {
  scratch_dir dir;
  make_floppy(dir / "image.img", 1440, 1);
  make_floppy(dir / "floppy.img", 1440, 2);
  std::string floppy = read_file(dir / "floppy.img");
  lines expected = {banner, pool_line, ">> Checking floppy in drive A ...",
                    ">> Writing file \"image.img\" to 1.44Mb floppy in drive A ..."};
  expected.insert(expected.end(), write_protected_end.begin(), write_protected_end.end());

  ::chmod((dir / "floppy.img").c_str(), 0444);  // a virtual floppy's tab
  run_result r = run_program(dskpour, {"image.img"}, in_folder(dir.path, dir / "floppy.img"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(screen_lines(r.out), expected);
  EXPECT_TRUE(read_file(dir / "floppy.img") == floppy);
  ::chmod((dir / "floppy.img").c_str(), 0644);

  // The file's mode is back to 0644 by now, so the protection comes from the read-only device
  // alone. The same expected screen serves for both kinds of protection.
  loop_device loop(dir / "floppy.img", true);
  if (!loop.attached()) GTEST_SKIP() << loop.why_not;
  r = run_program(dskpour, {"image.img"}, in_folder(dir.path, loop.path));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(screen_lines(r.out), expected);
  EXPECT_TRUE(read_file(dir / "floppy.img") == floppy) << "nothing written";
}

TEST(Dskpour, FloppyLargerThanAnyFloppyIsNeverWritten) {
  scratch_dir dir;
  make_floppy(dir / "image.img", 1440, 1);
  make_floppy(dir / "disk.img", 1440, 2);
  // A hard disk assigned by mistake: a floppy's boot sector at its start.
  write_file(dir / "disk.img", read_file(dir / "disk.img") + std::string(2949120, '\0'));
  std::string disk = read_file(dir / "disk.img");
  run_result r = run_program(dskpour, {"image.img"}, in_folder(dir.path, dir / "disk.img"));
  EXPECT_EQ(r.exit_code, 1);
  // 1474560 bytes of floppy plus the 2949120 appended make 4423680, more than the 2949120 of a
  // 2.88 MB floppy. The valid boot sector at the start must not be enough to get the target
  // accepted.
  EXPECT_EQ(lines_of(r.out), stop_lines({banner, pool_line, ">> Checking floppy in drive A ...", ""},
                                        refused_drive(dir / "disk.img", "larger than any floppy (4423680 bytes)")));
  EXPECT_TRUE(read_file(dir / "disk.img") == disk);
}

}  // namespace

namespace {

// ImageDisk containers of a 360 KB floppy (40 tracks, 2 sides, 9 sectors).
const imd_layout layout_360k{40, 2, 9};

// Pours FLOPPYA.FIL of dir, a container of a 360 KB floppy (kind, as the
// refusal names it) that records sectors 9, 10 and 400 as unreadable, onto
// a formatted floppy: refused without --force and the floppy untouched;
// with --force the zeros named and the floppy holding expected.
void expect_written_only_with_force(const scratch_dir& dir, const std::string& kind, const std::string& expected) {
  SCOPED_TRACE(kind);
  make_floppy(dir / "floppy.img", 360, 2);
  const std::string before = read_file(dir / "floppy.img");

  run_result r = run_program(dskpour, {}, in_folder(dir.path, dir / "floppy.img"));
  EXPECT_EQ(r.exit_code, 1);
  // There is no "Checking floppy" line: the unreadable sectors are found and refused before the
  // drive is examined.
  EXPECT_EQ(screen_lines(r.out),
            stop_lines({banner, pool_line, ""},
                       "File \"FLOPPYA.FIL\" (" + kind + ") records 3 unreadable sectors; --force writes them as zeros"));
  EXPECT_TRUE(read_file(dir / "floppy.img") == before);

  r = run_program(dskpour, {"--force"}, in_folder(dir.path, dir / "floppy.img"));
  lines head = complete_run('A', "360Kb");
  // Comes after "100% complete". Neighbouring sectors are joined into a range, so the three
  // sectors read as 9-10 and 400.
  head.push_back("Written as zeros (unreadable in the image): sectors 9-10, 400");
  expect_complete(r, head);
  // The floppy held other data before this run, so zeros that were announced but not written would
  // show up as differing sectors.
  EXPECT_TRUE(read_file(dir / "floppy.img") == expected) << differing_sectors(read_file(dir / "floppy.img"), expected);
}

TEST(Dskpour, AContainerWithUnreadableSectorsIsWrittenOnlyWithForce) {
  scratch_dir dir;
  make_floppy(dir / "source.img", 360, 1);
  const std::string raw = read_file(dir / "source.img");
  write_file(dir / "FLOPPYA.FIL",
             imd_image(raw, layout_360k,
                       {{9, imd_record::unavailable}, {10, imd_record::unavailable}, {400, imd_record::data_error}}));
  std::string expected = raw;
  // A sector with a data error, whose bytes the container keeps, is
  // written as zeros too, as the line says.
  expected.replace(9 * 512, 2 * 512, std::string(2 * 512, '\0'));
  expected.replace(400 * 512, 512, std::string(512, '\0'));
  expect_written_only_with_force(dir, "ImageDisk image", expected);
}

TEST(Dskpour, ContainersOfNoFloppyAreRefusedAndNothingIsWritten) {
  scratch_dir dir;
  make_floppy(dir / "source.img", 360, 1);
  const std::string raw = read_file(dir / "source.img");
  // The first case doubles raw because 40 * 2 * 9 sectors of 1024 bytes need 737280 bytes, twice a
  // 360 KB floppy. The other two are well-formed containers cut short.
  struct {
    const char* what;
    std::string file;
    std::string message;
  } cases[] = {
      {"1024-byte sectors", imd_image(raw + raw, {40, 2, 9, 3}),
       "Cannot read ImageDisk image \"FLOPPYA.FIL\": it holds 1024-byte sectors, 40 tracks, 2 sides, 9 sectors a "
       "track: no floppy type read here"},
      {"truncated", imd_image(raw, layout_360k).substr(0, 300),
       "Cannot read ImageDisk image \"FLOPPYA.FIL\": it cannot be decoded: damaged or truncated"},
      {"a truncated EnCase image", read_file(write_ewf(dir / "whole", raw)).substr(0, 100000),
       "Cannot read EnCase image \"FLOPPYA.FIL\": it is truncated or one of its segment files is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "FLOPPYA.FIL", c.file);
    make_floppy(dir / "floppy.img", 360, 2);
    const std::string before = read_file(dir / "floppy.img");
    run_result r = run_program(dskpour, {}, in_folder(dir.path, dir / "floppy.img"));
    EXPECT_EQ(r.exit_code, 1);
    // As with unreadable sectors, the refusal comes before any line about the drive.
    EXPECT_EQ(screen_lines(r.out), stop_lines({banner, pool_line, ""}, c.message));
    EXPECT_TRUE(read_file(dir / "floppy.img") == before);
  }
}

}  // namespace

namespace {

TEST(Dskpour, AnEnCaseImageWithRecordedReadErrorsIsWrittenOnlyWithForce) {
  scratch_dir dir;
  make_floppy(dir / "source.img", 360, 1);
  std::string raw = read_file(dir / "source.img");
  raw.replace(9 * 512, 2 * 512, std::string(2 * 512, '\0'));  // as the acquisition kept them
  ewf_settings settings;
  // Each pair is a first sector and a count: 9 and 10, then 400, the three sectors the shared
  // check expects. Sector 400 keeps its bytes in the image, so its zeros on the floppy can come
  // only from this record.
  settings.acquiry_errors = {{9, 2}, {400, 1}};
  const std::string e01 = write_ewf(dir / "image", raw, settings);
  ASSERT_FALSE(e01.empty());
  // The name loses its E01 ending, so the format has to be recognized from the content.
  ASSERT_EQ(::rename(e01.c_str(), (dir / "FLOPPYA.FIL").c_str()), 0);
  std::string expected = raw;
  expected.replace(400 * 512, 512, std::string(512, '\0'));
  expect_written_only_with_force(dir, "EnCase image", expected);
}

TEST(Dskpour, AStoredMd5TheSectorsDoNotMatchIsNamedBeforeTheFloppyIsWritten) {
  scratch_dir dir;
  make_floppy(dir / "source.img", 360, 1);
  const std::string raw = read_file(dir / "source.img");
  ewf_settings settings;
  // Deliberately not the digest of raw. The mismatch is only a warning: the run still completes
  // and every sector is written.
  settings.md5 = "00112233445566778899aabbccddeeff";
  const std::string e01 = write_ewf(dir / "FLOPPYA", raw, settings);
  ASSERT_FALSE(e01.empty());
  make_floppy(dir / "floppy.img", 360, 2);
  run_result r = run_program(dskpour, {"A", "FLOPPYA.E01"}, in_folder(dir.path, dir / "floppy.img"));
  lines head = complete_run('A', "360Kb", "FLOPPYA.E01");
  run_result md5 = run_program("/usr/bin/md5sum", {dir / "source.img"});
  // Position 2 lies after the banner and the pool line and before the drive is checked. The first
  // 32 characters of md5sum's output are the digest, computed independently of dskpour; the file
  // name follows them.
  head.insert(head.begin() + 2, "**** The sectors read do not match the MD5 stored in the image: stored "
                                "00112233445566778899aabbccddeeff, read " + md5.out.substr(0, 32));
  expect_complete(r, head);
  EXPECT_TRUE(read_file(dir / "floppy.img") == raw);
}

// An image that is not DOS's is written as before, with a line first that
// says what the floppy then is; that floppy is refused without --any, and
// --any writes onto it an image of its size, and only of its size.
TEST(Dskpour, AFloppyThatIsNotDos) {
  // The runs build on each other: the first turns a DOS floppy into an ext2 one, the next two must
  // be refused and leave it so, and the last makes it DOS again. Reordering them changes what each
  // one finds in the drive.
  scratch_dir dir;
  const std::string floppy = dir / "floppy.img";
  make_floppy(floppy, 1440, 3);
  // -F lets mkfs.ext2 work on a regular file without asking. 1440 blocks of 1 KB give 1474560
  // bytes, exactly a 1.44 MB image.
  ASSERT_EQ(run_program(tool("mkfs.ext2"), {"-q", "-F", dir / "ext2.img", "1440"}).exit_code, 0);
  make_floppy(dir / "dos.img", 1440, 4);
  make_floppy(dir / "small.img", 720, 5);
  const std::string checking = ">> Checking floppy in drive A ...";
  const std::string not_dos = ">> File \"ext2.img\" has no DOS parameter block in its boot sector, nor a DOS 1 media "
                              "byte: DSKSNAP and DSKPOUR take the floppy it makes only with --any";
  const std::string by_size = ">> Floppy in drive A, by the size of its medium: 2880 sectors = 1474560 bytes (80 "
                              "cylinders, 2 heads, 18 sectors a track, as 1.44Mb)";
  // No --any is needed yet, because the floppy being overwritten is still a DOS one; only the
  // image is not.
  run_result r = run_program(dskpour, {"ext2.img"}, in_folder(dir.path, floppy));
  expect_complete(r, {banner, pool_line, checking, not_dos,
                      ">> Writing file \"ext2.img\" to 1.44Mb floppy in drive A ...", "100% complete"});
  EXPECT_TRUE(read_file(floppy) == read_file(dir / "ext2.img"));

  r = run_program(dskpour, {"dos.img"}, in_folder(dir.path, floppy));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out),
            stop_lines({banner, pool_line, checking, ""},
                       refused_drive(floppy, "no DOS parameter block in its boot sector, nor a DOS 1 media byte")));
  // --any lifts the demand for a DOS floppy but not the one for equal size: 720 * 1024 = 737280
  // bytes would fill only half of the medium.
  r = run_program(dskpour, {"--any", "small.img"}, in_folder(dir.path, floppy));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), stop_lines({banner, pool_line, checking, by_size, ""},
                                        "File \"small.img\" has 737280 bytes, not the 1474560 of the floppy in drive A"));
  EXPECT_TRUE(read_file(floppy) == read_file(dir / "ext2.img"));

  r = run_program(dskpour, {"--any", "--verify", "dos.img"}, in_folder(dir.path, floppy));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  lines screen = screen_lines(r.out);
  ASSERT_GE(screen.size(), 6u) << r.out;
  // Only the first six lines are compared, as --verify may print more after them; the size check
  // above keeps begin() + 6 within the vector.
  EXPECT_EQ(lines(screen.begin(), screen.begin() + 6),
            (lines{banner, pool_line, checking, by_size,
                   ">> Writing file \"dos.img\" to the 2880 sectors of the floppy in drive A ...", "100% complete"}));
  EXPECT_TRUE(read_file(floppy) == read_file(dir / "dos.img"));
}

}  // namespace
