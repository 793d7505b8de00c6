// dsksnap --format imd and td0 end to end: every floppy type from a file
// and a loop device as an ImageDisk and a TeleDisk image, read back by
// dsktrans and poured by dskpour to the floppy's sectors; a rescue on a
// floppy with bad sectors (faultfs) recording them as unavailable in the
// ImageDisk image, which imgspill and dskpour then know, and the later
// pass that completes it; the formats and passes refused.
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/imd_builder.h"
#include "common/loop_device.h"
#include "common/run.h"
#include "common/scratch.h"
#include "faultfs/fault_mount.h"
#include "floppy_images.h"
#include "screen.h"

namespace {

using lines = std::vector<std::string>;

const std::string dsksnap = DSKSNAP;
const std::string& banner = dsksnap_banner;
const std::string hint = help_hint("DSKSNAP");

// The raw sectors dsktrans (LibDsk's own tool) makes of a container.
std::string raw_by_dsktrans(const std::string& container, const std::string& type, const std::string& scratch) {
  const std::string out = scratch + "/dsktrans.raw";
  ::unlink(out.c_str());
  run_result r = run_program(tool("dsktrans"), {"-itype", type, "-otype", "raw", container, out});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  return read_file(out);
}

// What dskpour writes of image onto a formatted floppy of kb.
std::string poured(const std::string& image, int kb, const std::string& scratch, const lines& args = {}) {
  const std::string target = scratch + "/target.img";
  make_floppy(target, kb, 99);
  lines all = args;
  all.push_back(image);
  run_result r = run_program(DSKPOUR, all, in_folder(scratch, target));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  return read_file(target);
}

// The type byte of every sector's data record of an IMD file, in the
// order of its tracks, as the format's published description lays them
// out (no cylinder or head maps: dsksnap writes none).
std::vector<int> imd_records(const std::string& imd) {
  std::vector<int> types;
  size_t at = imd.find('\x1a');
  if (at == std::string::npos) return types;
  ++at;
  while (at + 5 <= imd.size()) {
    const size_t count = static_cast<uint8_t>(imd[at + 3]);
    const size_t bytes = size_t{128} << static_cast<uint8_t>(imd[at + 4]);
    at += 5 + count;
    for (size_t s = 0; s < count && at < imd.size(); ++s) {
      const int type = static_cast<uint8_t>(imd[at++]);
      types.push_back(type);
      if (type == 0) continue;
      at += type % 2 == 1 ? bytes : 1;  // odd: the whole sector; even: one byte repeated
    }
  }
  return types;
}

lines complete_head(const std::string& type, const std::string& file, char drive = 'A') {
  return {banner, pool_line, std::string(">> Checking floppy in drive ") + drive + " ...",
          std::string(">> Floppy in drive ") + drive + " is " + type,
          std::string(">> Reading all data from drive ") + drive + " to file \"" + file + "\" ..."};
}

void expect_whole_run(const run_result& r, lines head) {
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  head.push_back("100% complete");
  lines screen = screen_lines(r.out);
  take_hash_lines(screen);
  ASSERT_EQ(screen.size(), head.size() + 1) << r.out;
  EXPECT_EQ(lines(screen.begin(), screen.end() - 1), head);
  EXPECT_TRUE(is_rate_line(screen.back())) << screen.back();
}

TEST(Formats, EveryFloppyTypeAsImageDiskAndTeleDisk) {
  scratch_dir dir;
  for (const floppy_kind& k : floppy_kinds) {
    SCOPED_TRACE(k.name);
    const std::string medium = dir / "medium.img";
    make_floppy(medium, k.kb, k.kb);
    const std::string sectors = read_file(medium);
    for (const char* format : {"imd", "td0"}) {
      SCOPED_TRACE(format);
      const std::string name = std::string("out.") + format;
      ::unlink((dir / name).c_str());
      run_result r = run_program(dsksnap, {"--format", format, name}, in_folder(dir.path, medium));
      expect_whole_run(r, complete_head(k.name, name));
      const std::string image = read_file(dir / name);
      const std::string mark = format == std::string("imd") ? "IMD " : "TD";
      EXPECT_EQ(image.substr(0, mark.size()), mark);
      EXPECT_EQ(differing_sectors(raw_by_dsktrans(dir / name, format == std::string("imd") ? "imd" : "tele", dir.path),
                                  sectors),
                "");
      EXPECT_EQ(differing_sectors(poured(name, k.kb, dir.path), sectors), "");
    }
  }
  // From a loop device, any case of the format's name.
  for (int kb : {360, 1440}) {
    const std::string medium = dir / "medium.img";
    make_floppy(medium, kb, kb + 1);
    loop_device loop(medium);
    if (!loop.attached()) GTEST_SKIP() << loop.why_not;
    run_options o = in_folder(dir.path, "/nonexistent");
    o.env["FLOPPY_DRIVE_B"] = loop.path;
    ::unlink((dir / "loop.imd").c_str());
    run_result r = run_program(dsksnap, {"b", "loop.imd", "--format", "IMD"}, o);
    expect_whole_run(r, complete_head(floppy_of_kb(kb).name, "loop.imd", 'B'));
    EXPECT_EQ(differing_sectors(raw_by_dsktrans(dir / "loop.imd", "imd", dir.path), read_file(medium)), "");
    EXPECT_EQ(differing_sectors(poured("loop.imd", kb, dir.path), read_file(medium)), "");
  }
}

// The archivist's way with a container: the rescue's unreadable sectors are
// unavailable in the ImageDisk image, imgspill names the file they damaged
// without the map, dskpour writes it only with --force, and a later pass
// on the floppy whose faults are gone rewrites the image whole.
// A rescue into an ImageDisk image stopped by SIGTERM while faultfs holds
// its request of cylinder 27 (sectors 972 to 1007): the image is written whole
// with what was read, the rest unavailable, and the map saved; the later
// pass that the last line gives completes it.
TEST(Formats, AnImageDiskRescueStoppedGoesOn) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440, 9);
  const std::string medium = read_file(dir / "floppy.img");
  scratch_dir work;
  {
    fault_mount disk(dir / "floppy.img", {.fail_read = "300", .hold_read = "1000"});
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    run_options o = in_folder(work.path, disk.file);
    o.prompt = ">> Reading all data from drive A";
    o.at_prompt = [&](pid_t pid) {
      ASSERT_TRUE(disk.wait_for_hold());
      ::kill(pid, SIGTERM);
      disk.release();
    };
    run_result r = run_program(dsksnap, {"--rescue", "--format", "imd", "disk.imd"}, o);
    EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.out;
    EXPECT_EQ(screen_lines(r.out).back(), ">> To go on where it stopped: dsksnap --rescue A \"disk.imd\" --format imd");
  }
  std::vector<int> records = imd_records(read_file(work / "disk.imd"));
  ASSERT_EQ(records.size(), 2880u);
  for (uint32_t k = 0; k < records.size(); ++k) EXPECT_EQ(records[k] != 0, k <= 1007 && k != 300) << "sector " << k;

  run_result r =
      run_program(dsksnap, {"--rescue", "--format", "imd", "disk.imd"}, in_folder(work.path, dir / "floppy.img"));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find(">> Map \"disk.imd.map\" leaves 1873 sectors"), std::string::npos) << r.out;
  EXPECT_EQ(differing_sectors(poured("disk.imd", 1440, work.path), medium), "");
}

TEST(Formats, ARescueRecordsItsUnreadableSectorsInTheImageDiskImage) {
  scratch_dir dir;
  const std::string floppy = dir / "floppy.img";
  make_files_floppy(floppy, dir.path);
  const std::string medium = read_file(floppy);
  const std::vector<uint32_t> bad = {5, 50, 51};  // a FAT sector, two of BIG.BIN (clusters 3 to 42)
  scratch_dir work;
  {
    fault_mount disk(floppy, "5,50-51", "");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    run_result r = run_program(dsksnap, {"--rescue", "--format", "imd", "disk.imd"}, in_folder(work.path, disk.file));
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_EQ(line_before_hashes(r.out),
              ">> 3 unreadable sectors = 1536 bytes, unavailable in the image; map in \"disk.imd.map\".");
  }
  const std::string imd = read_file(work / "disk.imd");
  std::vector<int> records = imd_records(imd);
  ASSERT_EQ(records.size(), 2880u);
  for (uint32_t k = 0; k < records.size(); ++k) {
    const bool unreadable = k == 5 || k == 50 || k == 51;
    EXPECT_EQ(records[k] == 0, unreadable) << "sector " << k;
  }
  EXPECT_EQ(differing_sectors(poured("disk.imd", 1440, work.path, {"--force"}), zeroed(medium, bad)), "");
  EXPECT_NE(read_file(work / "disk.imd.map").find("an ImageDisk image; it records its unreadable sectors (-) as unavailable"),
            std::string::npos);

  // imgspill names the damaged file from the image alone, as from the map,
  // and says that the map lies beside it.
  ::mkdir((work / "out").c_str(), 0755);
  run_options o;
  o.cwd = work / "out";
  o.env["TZ"] = "UTC0";
  run_result r = run_program(IMGSPILL, {"../disk.imd"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(lines_of(r.out), (lines{"", "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****",
                                    "Extracting files from ImageDisk image \"../disk.imd\" ...",
                                    "!!!! WARNING - A rescue map lies beside the image: --bad-sectors "
                                    "\"../disk.imd.map\" names the damage it records",
                                    "!!!! WARNING - 1 unreadable sectors in FAT copy 1",
                                    "FAT sector 5 is unreadable: its entries are taken from FAT copy 2",
                                    "!!!! WARNING - 2 unreadable sectors in file BIG.BIN",
                                    "Done. Copied 20006 bytes in 2 files, and processed 0 subdirectories.",
                                    "Damaged by unreadable sectors: 1 files and 0 subdirectories.", ""}));
  run_options pour = in_folder(work.path, dir / "target.img");
  make_floppy(dir / "target.img", 1440, 5);
  r = run_program(DSKPOUR, {"disk.imd"}, pour);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("records 3 unreadable sectors; --force writes them as zeros"), std::string::npos) << r.out;

  // The later pass: the image keeps what it holds and gains the rest.
  r = run_program(dsksnap, {"--rescue", "--format", "imd", "disk.imd"}, in_folder(work.path, floppy));
  lines head = {banner, pool_line, ">> Checking floppy in drive A ...", ">> Floppy in drive A is 1.44Mb",
                ">> Map \"disk.imd.map\" leaves 3 sectors to read from drive A into file \"disk.imd\" ..."};
  EXPECT_EQ(r.exit_code, 0) << r.out;
  lines screen = screen_lines(r.out);
  take_hash_lines(screen);
  ASSERT_GE(screen.size(), head.size());
  EXPECT_EQ(lines(screen.begin(), screen.begin() + static_cast<long>(head.size())), head);
  EXPECT_EQ(screen.back(), ">> 0 unreadable sectors = 0 bytes; map in \"disk.imd.map\".");
  for (int type : imd_records(read_file(work / "disk.imd"))) EXPECT_NE(type, 0);
  EXPECT_EQ(differing_sectors(raw_by_dsktrans(work / "disk.imd", "imd", work.path), medium), "");
}

// An EnCase image of a floppy, whole and after a rescue: ewfverify
// checks it, ewfinfo lists the rescue's unreadable sectors as acquisition
// errors, ewfexport and dskpour give back the floppy's sectors.
TEST(Formats, EnCaseImagesWholeAndRescued) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 720, 4);
  const std::string medium = read_file(dir / "floppy.img");
  scratch_dir work;
  run_result r = run_program(dsksnap, {"--format", "e01", "disk.E01"}, in_folder(work.path, dir / "floppy.img"));
  expect_whole_run(r, complete_head("720Kb", "disk.E01"));
  r = run_program(tool("ewfverify"), {"-q", work / "disk.E01"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run_program(tool("ewfexport"), {"-q", "-u", "-f", "raw", "-t", work / "exported", work / "disk.E01"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(differing_sectors(read_file(work / "exported.raw"), medium), "");
  EXPECT_EQ(differing_sectors(poured("disk.E01", 720, work.path), medium), "");

  fault_mount disk(dir / "floppy.img", "100,101,900", "");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  r = run_program(dsksnap, {"--rescue", "--format", "e01", "bad.E01"}, in_folder(work.path, disk.file));
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_EQ(line_before_hashes(r.out),
            ">> 3 unreadable sectors = 1536 bytes, zeros and read errors in the image; map in \"bad.E01.map\".");
  r = run_program(tool("ewfverify"), {"-q", work / "bad.E01"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run_program(tool("ewfinfo"), {"-e", work / "bad.E01"});
  EXPECT_NE(r.out.find("100 - 101"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("900"), std::string::npos) << r.out;
  EXPECT_EQ(differing_sectors(poured("bad.E01", 720, work.path, {"--force"}), zeroed(medium, {100, 101, 900})), "");
}

// Without --format the name's ending, in any case, says the image's form.
// An EnCase image named in another case than .E01 is written under its own
// name, and a file named x.E01 beside it stays as it was.
TEST(Formats, TheFormOfTheImageFromItsName) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 720, 5);
  const std::string medium = read_file(dir / "floppy.img");
  scratch_dir work;
  write_file(work / "disk.E01", "keep");
  const struct {
    const char* name;
    std::string mark;
  } cases[] = {{"disk.IMD", "IMD "},
               {"disk.Td0", "TD"},
               {"disk.e01", "EVF\x09\x0d\x0a\xff"},
               {"disk.imd.img", medium.substr(0, 512)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_result r = run_program(dsksnap, {c.name}, in_folder(work.path, dir / "floppy.img"));
    expect_whole_run(r, complete_head("720Kb", c.name));
    EXPECT_EQ(read_file(work / c.name).substr(0, c.mark.size()), c.mark);
    EXPECT_EQ(differing_sectors(poured(c.name, 720, work.path), medium), "");
  }
  EXPECT_EQ(read_file(work / "disk.E01"), "keep");
  run_result r = run_program(tool("ewfverify"), {"-q", work / "disk.e01"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  size_t names = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(work.path)) ++names;
  EXPECT_EQ(names, 6u) << "no temporary file is left beside the images and dskpour's target";
}

// Stops before the floppy is read, nothing made: formats that cannot be
// written, and later passes whose image is not in the form asked for.
TEST(Formats, RefusedFormatsAndPasses) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 720, 3);
  const std::string medium = read_file(dir / "floppy.img");
  struct {
    lines args;
    std::string message;
  } parameters[] = {
      {{"--format", "e01", "out.img"}, "An EnCase image's name ends in .E01, not \"out.img\""},
      {{"--format", "raw", "out.Imd"},
       "--format raw asks for raw sectors, but the name \"out.Imd\" ends as that of an ImageDisk image"},
      {{"--format", "dsk", "out.dsk"}, "Image format \"dsk\" is not known: give raw, imd, td0 or e01"},
      {{"--rescue", "--format", "td0", "out.td0"},
       "A TeleDisk image made here records no unreadable sectors: with --rescue give --format imd, e01 or raw"},
  };
  for (const auto& c : parameters) {
    SCOPED_TRACE(c.message);
    scratch_dir work;
    run_result r = run_program(dsksnap, c.args, in_folder(work.path, dir / "floppy.img"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out), stop_lines({banner, pool_line, ""}, c.message, hint));
    EXPECT_NE(::access((work / c.args.back()).c_str(), F_OK), 0) << "no image is made";
  }

  // A map of every sector read beside an image not in the form asked for.
  const std::string map = "0 +\n0 0xB4000 +\n";
  std::map<int, imd_record> unavailable = {{7, imd_record::unavailable}};
  struct {
    const char* what;
    std::string image;
    lines args;
    std::string why;
  } passes[] = {
      {"an ImageDisk image taken for raw", imd_image(medium, {80, 2, 9}), {},
       "its image \"out.img\" is an ImageDisk image, not raw sectors: give --format imd"},
      {"raw sectors taken for ImageDisk", medium, {"--format", "imd"}, "its image \"out.img\" is not an ImageDisk image"},
      {"an ImageDisk image of another floppy", imd_image(medium.substr(0, 368640), {40, 2, 9}), {"--format", "imd"},
       "its image \"out.img\" holds 720 sectors, not 1440"},
      {"a sector unavailable the map has as read", imd_image(medium, {80, 2, 9}, unavailable), {"--format", "imd"},
       "its image \"out.img\" records sector 7 as unreadable, which the map marks as read"},
      {"a truncated ImageDisk image", imd_image(medium, {80, 2, 9}).substr(0, 40), {"--format", "imd"},
       "its image \"out.img\" cannot be decoded: damaged or truncated"},
  };
  for (const auto& c : passes) {
    SCOPED_TRACE(c.what);
    scratch_dir work;
    write_file(work / "out.img", c.image);
    write_file(work / "out.img.map", map);
    lines args = {"--rescue", "out.img"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = run_program(dsksnap, args, in_folder(work.path, dir / "floppy.img"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out), stop_lines({banner, pool_line, ">> Checking floppy in drive A ...",
                                           ">> Floppy in drive A is 720Kb", ""},
                                          "Cannot go on with map \"out.img.map\" for this 720Kb floppy: " + c.why, hint));
    EXPECT_TRUE(read_file(work / "out.img") == c.image);
    EXPECT_EQ(read_file(work / "out.img.map"), map);
  }
}

}  // namespace
