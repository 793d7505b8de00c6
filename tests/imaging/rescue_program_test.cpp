// dsksnap --rescue end to end against floppies with bad and flaky sectors
// (the drives served by faultfs): whole and partial rescues of several
// floppy types, zeros in exactly the unreadable sectors, the map as GNU
// ddrescuelog reads it, later passes on another drive after the fault is
// lifted, and maps that do not fit, refused with both files untouched.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/run.h"
#include "common/scratch.h"
#include "common/terminal.h"
#include "faultfs/fault_mount.h"
#include "floppy_images.h"
#include "screen.h"

namespace {

using lines = std::vector<std::string>;

const std::string dsksnap = DSKSNAP;
const std::string& banner = dsksnap_banner;
const std::string hint = help_hint("DSKSNAP");

std::string ddrescuelog_program() {
  for (const char* p : {"/usr/bin/ddrescuelog", "/bin/ddrescuelog", "/usr/local/bin/ddrescuelog"})
    if (::access(p, X_OK) == 0) return p;
  throw std::runtime_error("ddrescuelog not installed (gddrescue)");
}

// Heads and sectors per track of each type, as the floppies are formatted.
struct geometry {
  int kb, heads, sectors_per_track;
};
constexpr geometry geometries[] = {{160, 1, 8}, {180, 1, 9},  {320, 2, 8},   {360, 2, 9},
                                   {720, 2, 9}, {1200, 2, 15}, {1440, 2, 18}, {2880, 2, 36}};

std::string chs(int kb, uint32_t sector) {
  for (const geometry& g : geometries)
    if (g.kb == kb) {
      uint32_t track = sector / g.sectors_per_track;
      return std::to_string(track / g.heads) + "/" + std::to_string(track % g.heads) + "/" +
             std::to_string(sector % g.sectors_per_track + 1);
    }
  return "?";
}

std::string unreadable_line(int kb, uint32_t sector) {
  return "**** Unreadable sector " + std::to_string(sector) + " (C/H/S " + chs(kb, sector) +
         "): Data error (bad CRC)";
}

// The line of a sector an earlier pass found unreadable that reads now.
std::string earlier_found(int kb, uint32_t sector) {
  return ">> Sector " + std::to_string(sector) + " (C/H/S " + chs(kb, sector) +
         ") read only in this pass: an earlier one found it unreadable";
}

std::string count_line(size_t bad, const std::string& map) {
  return ">> " + std::to_string(bad) + " unreadable sectors = " + std::to_string(bad * 512) + " bytes" +
         (bad > 0 ? ", zeros in the image" : "") + "; map in \"" + map + "\".";
}

// The sectors a map marks as read, as ddrescuelog lists them.
std::vector<uint32_t> finished_in(const std::string& map) {
  run_result list = run_program(ddrescuelog_program(), {"-l+", map});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  std::vector<uint32_t> sectors;
  for (const std::string& line : lines_of(list.out)) sectors.push_back(static_cast<uint32_t>(std::stoul(line)));
  return sectors;
}

// Whether signal sig waits for process pid to take it: it is caught in a
// system call, which the signal does not cut short.
bool signal_pending(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 7, "ShdPnd:") == 0 || line.compare(0, 7, "SigPnd:") == 0)
      if ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) return true;
  return false;
}

bool wait_for_signal_pending(pid_t pid, int sig) {
  for (int waited_ms = 0; waited_ms < 10000; waited_ms += 10) {
    if (signal_pending(pid, sig)) return true;
    ::usleep(10000);
  }
  return false;
}

// faultfs's form of a list of sectors.
std::string sector_list(const std::vector<uint32_t>& sectors) {
  std::string list;
  for (uint32_t s : sectors) list += (list.empty() ? "" : ",") + std::to_string(s);
  return list;
}

// The final progress row of a rescue of a floppy of kb KB with bad
// unreadable sectors met in this run, bad_in_map in the map at its end,
// up to the time since the last good read, and whether row is that row.
std::string rescue_row_head(int kb, size_t bad, size_t bad_in_map) {
  const size_t sectors = size_t(kb) * 2;
  const size_t tenths = (sectors - bad_in_map) * 1000 / sectors;
  std::string pct = std::to_string(tenths / 10);
  std::string count = std::to_string(bad);
  return "100% complete; rescued " + std::string(3 - pct.size(), ' ') + pct + "." + std::to_string(tenths % 10) +
         "%, " + std::string(4 - count.size(), ' ') + count + " unreadable, last good read ";
}
bool is_rescue_row(const std::string& row, const std::string& head) {
  if (row.compare(0, head.size(), head) != 0) return false;
  const std::string rest = row.substr(head.size());
  return rest.size() >= 8 && rest.compare(rest.size() - 6, 6, " s ago") == 0 &&
         rest.substr(0, rest.size() - 6).find_first_not_of(" 0123456789") == std::string::npos;
}

// The line of the files a rescue found, where its floppy holds a volume:
// ">> {whole} files whole, {damaged} damaged" and their names; "" where it
// holds none (nor the line).
bool is_files_line(const std::string& line) {
  return line.compare(0, 3, ">> ") == 0 && line.find(" files whole, ") != std::string::npos;
}

// The lines of a rescue after its reading line: the progress row, one line
// per unreadable sector and per sector read only on a retry (retried), the
// rate line (checked apart), the files line (files: "" where none), the
// count line.
void expect_rescue_end(const run_result& r, lines head, int kb, const std::vector<uint32_t>& bad,
                       const std::string& map, const lines& retried = {},
                       const std::string& files = ">> 0 files whole, 0 damaged") {
  EXPECT_EQ(r.exit_code, bad.empty() ? 0 : 2) << r.out << r.err;
  const size_t row_at = head.size();
  head.push_back("");
  for (uint32_t s : bad) head.push_back(unreadable_line(kb, s));
  head.insert(head.end(), retried.begin(), retried.end());
  lines screen = screen_lines(r.out);
  take_hash_lines(screen);
  const std::string found = screen.size() >= 2 && is_files_line(screen[screen.size() - 2]) ? screen[screen.size() - 2] : "";
  EXPECT_EQ(found, files) << r.out;
  if (!found.empty()) screen.erase(screen.end() - 2);
  ASSERT_EQ(screen.size(), head.size() + 2) << r.out;
  EXPECT_TRUE(is_rescue_row(screen[row_at], rescue_row_head(kb, bad.size(), bad.size()))) << screen[row_at];
  screen[row_at] = "";
  EXPECT_EQ(lines(screen.begin(), screen.end() - 2), head);
  EXPECT_TRUE(is_rate_line(screen[screen.size() - 2])) << screen[screen.size() - 2];
  EXPECT_EQ(screen.back(), count_line(bad.size(), map));
}

lines first_pass_head(const std::string& type, char drive = 'A', const std::string& file = "out.img") {
  return {banner, pool_line, std::string(">> Checking floppy in drive ") + drive + " ...",
          std::string(">> Floppy in drive ") + drive + " is " + type,
          std::string(">> Reading all data from drive ") + drive + " to file \"" + file + "\" ..."};
}

// What ddrescuelog makes of a map: the sectors it lists as bad, and whether
// it takes the rescue as done.
struct ddrescue_reading {
  std::string bad;
  bool done;
};

ddrescue_reading read_by_ddrescuelog(const std::string& map) {
  const std::string ddrescuelog = ddrescuelog_program();
  run_result status = run_program(ddrescuelog, {"--show-status", map});
  EXPECT_EQ(status.exit_code, 0) << status.err;
  run_result list = run_program(ddrescuelog, {"-l-", map});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  run_result done = run_program(ddrescuelog, {"-D", map});
  return {list.out, done.exit_code == 0};
}

std::string listed(const std::vector<uint32_t>& sectors) {
  std::string text;
  for (uint32_t s : sectors) text += std::to_string(s) + "\n";
  return text;
}

TEST(RescueProgram, WholeAndPartialRescuesOfSeveralFloppyTypes) {
  struct {
    int kb;
    const char* type;
    std::vector<uint32_t> bad;
  } cases[] = {
      {1440, "1.44Mb", {}},
      {160, "160Kb", {300}},
      {360, "360Kb", {10, 700, 701, 719}},          // the last sectors of the floppy
      {720, "720Kb", {5, 6, 126, 127, 1439}},       // across the end of the first transfer
      {1200, "1.2Mb", {2}},                         // in the FAT
      {1440, "1.44Mb", {1000, 1270, 1500, 1501, 1502}},
      {2880, "2.88Mb", {2000, 5759}},
  };
  scratch_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " with " + std::to_string(c.bad.size()) + " bad sectors");
    make_floppy(dir / "floppy.img", c.kb, c.kb);
    const std::string medium = read_file(dir / "floppy.img");
    fault_mount disk(dir / "floppy.img", sector_list(c.bad), "");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    scratch_dir work;
    run_result r = run_program(dsksnap, {"--rescue", "A", "out.img"}, in_folder(work.path, disk.file));
    expect_rescue_end(r, first_pass_head(c.type), c.kb, c.bad, "out.img.map");
    const std::string image = read_file(work / "out.img");
    EXPECT_EQ(differing_sectors(image, zeroed(medium, c.bad)), "") << "zeros in exactly the bad sectors";
    ddrescue_reading map = read_by_ddrescuelog(work / "out.img.map");
    EXPECT_EQ(map.bad, listed(c.bad));
    EXPECT_EQ(map.done, c.bad.empty());
  }
}

TEST(RescueProgram, SectorsThatFailOnlyAtFirstAreRead) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440, 5);
  const std::string medium = read_file(dir / "floppy.img");
  struct {
    unsigned failures;
    bool read;
  } cases[] = {{1, true}, {2, true}, {3, true}, {4, false}};  // the failed transfer, then three tries
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.failures) + " failing reads");
    fault_mount disk(dir / "floppy.img", "", "", "999,2000", c.failures);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    scratch_dir work;
    run_result r = run_program(dsksnap, {"out.img", "--rescue"}, in_folder(work.path, disk.file));
    std::vector<uint32_t> bad;
    if (!c.read) bad = {999, 2000};
    // A sector that failed alone and then read is named; one whose failed
    // transfer was its only failure is not.
    lines retried;
    if (c.read && c.failures > 1)
      for (uint32_t s : {999u, 2000u})
        retried.push_back(">> Sector " + std::to_string(s) + " (C/H/S " + chs(1440, s) + ") read only at try " +
                          std::to_string(c.failures));
    expect_rescue_end(r, first_pass_head("1.44Mb"), 1440, bad, "out.img.map", retried);
    EXPECT_EQ(differing_sectors(read_file(work / "out.img"), zeroed(medium, bad)), "");
  }
}

// The identification takes the boot sector from the first track's read (8
// sectors, the shortest track of any floppy), which the rescue then keeps;
// where that read fails it reads the boot sector alone, and the sector
// after it where it must, with three tries. The boot sector is needed for the type, the
// second sector (the first FAT sector) is not when the boot sector holds a
// parameter block; a boot sector that never reads leaves the type to the
// drive (here the size of the file served as drive A), and the transfer
// tries it again. Without --rescue a failed read still refuses the drive.
TEST(RescueProgram, TheIdentificationTriesAsTheTransferDoes) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440, 8);
  const std::string medium = read_file(dir / "floppy.img");
  const lines taken = {">> Boot sector of the floppy in drive A does not read: Data error (bad CRC)",
                       ">> Type taken from the drive: 1.44Mb, by the size of the medium: 1474560 bytes"};
  struct {
    const char* what;
    std::string bad, flaky;
    unsigned failures;  // of each flaky sector
    std::vector<std::string> identification;  // the reads of sectors 0 and 1 before the transfer
    bool type_from_drive;
    std::vector<uint32_t> unreadable;
  } cases[] = {
      {"sector 1 fails once", "", "1", 1, {"read 0 4096 EIO", "read 0 512 ok"}, false, {}},
      {"sector 1 never reads", "1", "", 0, {"read 0 4096 EIO", "read 0 512 ok"}, false, {1}},
      {"sector 0 reads at its third try", "", "0", 3,
       {"read 0 4096 EIO", "read 0 512 EIO", "read 0 512 EIO", "read 0 512 ok"}, false, {}},
      // Its fourth read, the transfer's, reads.
      {"sector 0 fails its three tries", "", "0", 4,
       {"read 0 4096 EIO", "read 0 512 EIO", "read 0 512 EIO", "read 0 512 EIO", "read 0 512 ok"}, true, {}},
      {"sector 0 never reads", "0", "", 0,
       {"read 0 4096 EIO", "read 0 512 EIO", "read 0 512 EIO", "read 0 512 EIO", "read 0 512 EIO"}, true, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fault_mount disk(dir / "floppy.img", c.bad, "", c.flaky, c.failures);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    scratch_dir work;
    run_result r = run_program(dsksnap, {"--rescue", "out.img"}, in_folder(work.path, disk.file));
    std::vector<std::string> reads;
    for (const std::string& q : disk.requests())
      if (q.compare(0, 5, "read ") == 0) reads.push_back(q);
    reads.resize(std::min(reads.size(), c.identification.size()));
    EXPECT_EQ(reads, c.identification);
    lines head = first_pass_head("1.44Mb");
    if (c.type_from_drive) head.insert(head.begin() + 3, taken.begin(), taken.end());
    expect_rescue_end(r, head, 1440, c.unreadable, "out.img.map");
    EXPECT_EQ(differing_sectors(read_file(work / "out.img"), zeroed(medium, c.unreadable)), "");
    EXPECT_EQ(read_by_ddrescuelog(work / "out.img.map").bad, listed(c.unreadable));
  }

  // A drive whose size is no floppy type's cannot stand in for the boot
  // sector: nothing is made.
  write_file(dir / "odd.img", std::string(1000 * 512, 'o'));
  {
    fault_mount odd(dir / "odd.img", "0", "");
    if (!odd.mounted()) GTEST_SKIP() << odd.why_not;
    scratch_dir work;
    run_result r = run_program(dsksnap, {"--rescue", "out.img"}, in_folder(work.path, odd.file));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out),
              stop_lines({banner, pool_line, ">> Checking floppy in drive A ...", ""},
                         "Boot sector of the floppy in drive A does not read: Data error (bad CRC)\n"
                         "     the medium has 512000 bytes, the size of no floppy type",
                         hint));
    EXPECT_NE(::access((work / "out.img").c_str(), F_OK), 0) << "no image is made";
  }

  fault_mount disk(dir / "floppy.img", "", "", "1", 1);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  scratch_dir work;
  run_result r = run_program(dsksnap, {"out.img"}, in_folder(work.path, disk.file));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), stop_lines({banner, pool_line, ">> Checking floppy in drive A ...", ""},
                                        refused_drive(disk.file, "Input/output error", 'A'), hint));
}

// A later pass reads only what the map leaves, on any drive, without the
// overwrite question, and writes only the sectors that read now.
TEST(RescueProgram, LaterPassesOnAnotherDriveCompleteTheImageAndTheMap) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 720, 9);
  const std::string medium = read_file(dir / "floppy.img");
  const std::vector<uint32_t> bad = {100, 101, 900, 1439};
  scratch_dir work;
  {
    fault_mount disk(dir / "floppy.img", sector_list(bad), "");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    run_result r = run_program(dsksnap, {"--rescue", "disk.img"}, in_folder(work.path, disk.file));
    expect_rescue_end(r, first_pass_head("720Kb", 'A', "disk.img"), 720, bad, "disk.img.map");
  }
  // A sector read in the first pass that no later pass may touch.
  std::string image = read_file(work / "disk.img");
  image.replace(5 * 512, 512, std::string(512, 'K'));
  write_file(work / "disk.img", image);

  lines later_head = {banner, pool_line, ">> Checking floppy in drive B ...", ">> Floppy in drive B is 720Kb"};
  {
    // Two of the bad sectors read on the other drive; no key is typed.
    fault_mount other(dir / "floppy.img", "900,1439", "");
    if (!other.mounted()) GTEST_SKIP() << other.why_not;
    run_result r = run_program(dsksnap, {"--rescue", "B", "disk.img"}, in_folder(work.path, "/nonexistent", "", other.file));
    lines head = later_head;
    head.push_back(">> Map \"disk.img.map\" leaves 4 sectors to read from drive B into file \"disk.img\" ...");
    expect_rescue_end(r, head, 720, {900, 1439}, "disk.img.map", {earlier_found(720, 100), earlier_found(720, 101)});
    EXPECT_EQ(differing_sectors(read_file(work / "disk.img"), zeroed(image, {900, 1439})),
              "100 101") << "the two sectors that read now";
    // The identification (the first track), then the sectors the map left,
    // each tried alone once in each of three retry passes, each pass
    // sweeping from where the head stands.
    std::vector<std::string> reads;
    for (const std::string& q : other.requests())
      if (q.compare(0, 5, "read ") == 0) reads.push_back(q);
    const std::vector<std::string> expected = {"read 0 4096 ok",      "read 51200 512 ok",   "read 51712 512 ok",
                                               "read 460800 512 EIO", "read 736768 512 EIO", "read 736768 512 EIO",
                                               "read 460800 512 EIO", "read 460800 512 EIO", "read 736768 512 EIO"};
    EXPECT_EQ(reads, expected);
    EXPECT_EQ(read_by_ddrescuelog(work / "disk.img.map").bad, listed({900, 1439}));
  }
  image = read_file(work / "disk.img");
  {
    // The fault lifted: the image is whole and the map finished.
    fault_mount whole(dir / "floppy.img", "", "");
    if (!whole.mounted()) GTEST_SKIP() << whole.why_not;
    run_result r = run_program(dsksnap, {"--rescue", "b", "disk.img"}, in_folder(work.path, "/nonexistent", "", whole.file));
    lines head = later_head;
    head.push_back(">> Map \"disk.img.map\" leaves 2 sectors to read from drive B into file \"disk.img\" ...");
    expect_rescue_end(r, head, 720, {}, "disk.img.map", {earlier_found(720, 900), earlier_found(720, 1439)});
    std::string expected = medium;
    expected.replace(5 * 512, 512, std::string(512, 'K'));
    EXPECT_EQ(differing_sectors(read_file(work / "disk.img"), expected), "");
    ddrescue_reading map = read_by_ddrescuelog(work / "disk.img.map");
    EXPECT_EQ(map.bad, "");
    EXPECT_TRUE(map.done);
  }
  // Nothing left to read: the pass reads nothing and the image stays.
  image = read_file(work / "disk.img");
  run_result r = run_program(dsksnap, {"--rescue", "disk.img"}, in_folder(work.path, dir / "floppy.img"));
  lines head = {banner, pool_line, ">> Checking floppy in drive A ...", ">> Floppy in drive A is 720Kb",
                ">> Map \"disk.img.map\" leaves 0 sectors to read from drive A into file \"disk.img\" ..."};
  expect_rescue_end(r, head, 720, {}, "disk.img.map");
  EXPECT_TRUE(read_file(work / "disk.img") == image);
}

TEST(RescueProgram, TheMapWhereTheUserNamesIt) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 360, 4);
  const std::string medium = read_file(dir / "floppy.img");
  fault_mount disk(dir / "floppy.img", "50", "");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  scratch_dir work;
  ::mkdir((work / "maps").c_str(), 0755);
  run_result r =
      run_program(dsksnap, {"--map", "maps/disk.map", "--rescue", "disk.img"}, in_folder(work.path, disk.file));
  expect_rescue_end(r, first_pass_head("360Kb", 'A', "disk.img"), 360, {50}, "maps/disk.map");
  EXPECT_EQ(read_by_ddrescuelog(work / "maps/disk.map").bad, "50\n");
  EXPECT_EQ(read_file(work / "disk.img.map"), "") << "no map under the default name";

  r = run_program(dsksnap, {"--rescue", "disk.img", "--map", "maps/disk.map"}, in_folder(work.path, dir / "floppy.img"));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(differing_sectors(read_file(work / "disk.img"), medium), "");
  EXPECT_EQ(read_by_ddrescuelog(work / "maps/disk.map").bad, "");
}

// An image without its map is a new rescue: the overwrite question as
// ever, then a first pass.
TEST(RescueProgram, AnImageWithoutAMapIsOverwrittenOnlyAfterTheQuestion) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 160, 2);
  write_file(dir / "out.img", "old");
  run_options o = in_folder(dir.path, dir / "floppy.img");
  o.keys = "n";
  run_result r = run_program(dsksnap, {"--rescue", "out.img"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_file(dir / "out.img"), "old");
  EXPECT_EQ(read_file(dir / "out.img.map"), "");
  o.keys = "y";
  r = run_program(dsksnap, {"--rescue", "out.img"}, o);
  lines head = first_pass_head("160Kb");
  head.insert(head.end() - 1, {"**** Output file \"out.img\" exists, and is about to be destroyed!",
                               "     Continue and overwrite \"out.img\" ? (Y/N) Y"});
  expect_rescue_end(r, head, 160, {}, "out.img.map");
  EXPECT_TRUE(read_file(dir / "out.img") == read_file(dir / "floppy.img"));
}

TEST(RescueProgram, AMapThatDoesNotFitIsRefusedAndBothFilesStay) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440, 6);
  make_floppy(dir / "small.img", 720, 6);
  const std::string image = read_file(dir / "floppy.img");
  const std::string map_1440 = "0 +\n0 0x168000 +\n";
  struct {
    const char* what;
    std::string image;  // "" for no image
    std::string map;
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {"a map of another floppy type", image, "0 +\n0 737280 -\n", {}, "its blocks cover 737280 bytes, not 1474560"},
      {"not a map", image, "garbage\n", {}, "line 1 is not the status line \"current_pos current_status [current_pass]\""},
      // Numbers that wrap round to -1024, as a size and as a position.
      {"a size past the floppy", image, "0 +\n0 0xFFFFFFFFFFFFFC00 +\n0xFFFFFFFFFFFFFC00 1475584 -\n", {},
       "line 2: the block ends past byte 1474560, the end of the floppy"},
      {"a position past the floppy", image, "0 +\n0 0x168000 +\n0xFFFFFFFFFFFFFC00 1024 -\n", {},
       "line 3: the block ends past byte 1474560, the end of the floppy"},
      {"an image of another size", read_file(dir / "small.img"), map_1440, {},
       "its image \"out.img\" has 737280 bytes, not 1474560"},
      {"no image", "", map_1440, {}, "its image \"out.img\" does not exist"},
      {"the map named as the image", image, map_1440, {"--map", "out.img"}, "it is the image file itself"},
      {"the map named as the floppy", image, map_1440, {"--map", dir / "floppy.img"},
       "it is the floppy in drive A itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir work;
    if (!c.image.empty()) write_file(work / "out.img", c.image);
    write_file(work / "out.img.map", c.map);
    std::vector<std::string> args = {"--rescue", "out.img"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = run_program(dsksnap, args, in_folder(work.path, dir / "floppy.img"));
    EXPECT_EQ(r.exit_code, 1);
    std::string map = c.args.empty() ? "out.img.map" : c.args[1];
    EXPECT_EQ(lines_of(r.out), stop_lines({banner, pool_line, ">> Checking floppy in drive A ...",
                                           ">> Floppy in drive A is 1.44Mb", ""},
                                          "Cannot go on with map \"" + map + "\" for this 1.44Mb floppy: " + c.why,
                                          hint));
    EXPECT_TRUE(read_file(work / "out.img") == c.image);
    EXPECT_EQ(read_file(work / "out.img.map"), c.map);
    EXPECT_TRUE(read_file(dir / "floppy.img") == image);
  }
}

// The archivist's way: a floppy with files, a rescue with dsksnap, and the
// map handed to imgspill, which names the file the unreadable sectors hit.
TEST(RescueProgram, ImgspillNamesTheFilesTheRescueCouldNotRead) {
  scratch_dir dir;
  const std::string floppy = dir / "floppy.img";
  make_files_floppy(floppy, dir.path);
  ASSERT_EQ(run_program(tool("mmd"), {"-i", floppy, "::SUB"}).exit_code, 0);
  ASSERT_EQ(run_program(tool("mcopy"), {"-i", floppy, dir / "HELLO.TXT", "::SUB/INNER.TXT"}).exit_code, 0);
  // Cluster c lies in sector 31 + c; BIG.BIN takes clusters 3 to 42.
  ASSERT_EQ(run_program(tool("mshowfat"), {"-i", floppy, "::BIG.BIN"}).out, "::/BIG.BIN <3-42>\n");
  // Sectors 50 and 51 of BIG.BIN never read, a FAT sector neither; SUB's
  // directory sector reads at the second try.
  fault_mount disk(floppy, "5,50-51", "", "74", 1);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  scratch_dir work;
  run_result r = run_program(dsksnap, {"--rescue", "disk.img"}, in_folder(work.path, disk.file));
  expect_rescue_end(r, first_pass_head("1.44Mb", 'A', "disk.img"), 1440, {5, 50, 51}, "disk.img.map",
                    {">> Sector 74 (C/H/S 2/0/3) read only at try 2"}, ">> 2 files whole, 1 damaged: \"BIG.BIN\"");

  ::mkdir((work / "out").c_str(), 0755);
  run_options o;
  o.cwd = work / "out";
  o.env["TZ"] = "UTC0";
  r = run_program(IMGSPILL, {"--bad-sectors", "../disk.img.map", "../disk.img"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(lines_of(r.out), (lines{"", "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****",
                                    "Extracting files from floppy image file \"../disk.img\" ...",
                                    "!!!! WARNING - 1 unreadable sectors in FAT copy 1",
                                    "FAT sector 5 is unreadable: its entries are taken from FAT copy 2",
                                    "!!!! WARNING - 2 unreadable sectors in file BIG.BIN",
                                    "Processing new directory \"SUB\" at level 1",
                                    "Done. Copied 20012 bytes in 3 files, and processed 1 subdirectories.",
                                    "Damaged by unreadable sectors: 1 files and 0 subdirectories.", ""}));
  std::string big = std::string(20000, 'b');
  big.replace((50 - 34) * 512, 1024, std::string(1024, '\0'));
  EXPECT_TRUE(read_file(work / "out/BIG.BIN") == big);
  EXPECT_EQ(read_file(work / "out/SUB/INNER.TXT"), "hello\n");

  // Without the map, the test says that it lies beside the image.
  r = run_program(IMGSPILL, {"--test", "../disk.img"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(lines_of(r.out), (lines{"", "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****",
                                    "Testing floppy image file \"../disk.img\" ...",
                                    "!!!! WARNING - A rescue map lies beside the image: --bad-sectors "
                                    "\"../disk.img.map\" names the damage it records",
                                    "Tested 20012 bytes in 3 files and 1 subdirectories, 0 damaged files.", ""}));
}

// A floppy whose boot sector never reads: the rescue takes the type from
// the drive and images it, the boot sector marked unreadable; imgspill
// takes the layout from the image's size and the FAT's media byte, and
// every file comes out whole.
TEST(RescueProgram, AFloppyWhoseBootSectorNeverReadsIsRescuedAndExtracted) {
  scratch_dir dir;
  const std::string floppy = dir / "floppy.img";
  make_files_floppy(floppy, dir.path);
  fault_mount disk(floppy, "0", "");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  scratch_dir work;
  run_result r = run_program(dsksnap, {"--rescue", "disk.img"}, in_folder(work.path, disk.file));
  lines head = first_pass_head("1.44Mb", 'A', "disk.img");
  head.insert(head.begin() + 3, {">> Boot sector of the floppy in drive A does not read: Data error (bad CRC)",
                                 ">> Type taken from the drive: 1.44Mb, by the size of the medium: 1474560 bytes"});
  expect_rescue_end(r, head, 1440, {0}, "disk.img.map", {}, ">> 2 files whole, 0 damaged");
  EXPECT_EQ(read_by_ddrescuelog(work / "disk.img.map").bad, "0\n");

  ::mkdir((work / "out").c_str(), 0755);
  run_options o;
  o.cwd = work / "out";
  o.env["TZ"] = "UTC0";
  r = run_program(IMGSPILL, {"--bad-sectors", "../disk.img.map", "../disk.img"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("the image is read as a 1.44Mb floppy, by its size and the media byte F0h of FAT copy 1"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(work / "out/HELLO.TXT"), read_file(dir / "HELLO.TXT")) << r.out;
  EXPECT_TRUE(read_file(work / "out/BIG.BIN") == std::string(20000, 'b')) << r.out;
}

// The map handed over to GNU ddrescue and back: ddrescue goes on where
// dsksnap left off, and dsksnap where ddrescue did.
TEST(RescueProgram, GnuDdrescueAndDsksnapTakeTurnsOnOneMap) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440, 8);
  const std::string medium = read_file(dir / "floppy.img");
  scratch_dir work;
  {
    fault_mount disk(dir / "floppy.img", "100,2000", "");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    run_result r = run_program(dsksnap, {"--rescue", "disk.img"}, in_folder(work.path, disk.file));
    EXPECT_EQ(r.exit_code, 2) << r.out;
  }
  {
    fault_mount disk(dir / "floppy.img", "2000", "");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    run_result r = run_program(tool("ddrescue"), {"-r1", disk.file, work / "disk.img", work / "disk.img.map"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_by_ddrescuelog(work / "disk.img.map").bad, "2000\n");
    EXPECT_EQ(differing_sectors(read_file(work / "disk.img"), zeroed(medium, {2000})), "");
  }
  run_result r = run_program(dsksnap, {"--rescue", "disk.img"}, in_folder(work.path, dir / "floppy.img"));
  lines head = {banner, pool_line, ">> Checking floppy in drive A ...", ">> Floppy in drive A is 1.44Mb",
                ">> Map \"disk.img.map\" leaves 1 sectors to read from drive A into file \"disk.img\" ..."};
  expect_rescue_end(r, head, 1440, {}, "disk.img.map", {earlier_found(1440, 2000)});
  EXPECT_EQ(differing_sectors(read_file(work / "disk.img"), medium), "");
  EXPECT_TRUE(read_by_ddrescuelog(work / "disk.img.map").done);
}

// GNU ddrescue writes nothing past the last sector it read: its image of
// a run stopped early (-s), or of a floppy whose last sector never read, is
// shorter than the floppy. dsksnap extends it and reads what is missing.
TEST(RescueProgram, AnImageGnuDdrescueLeftShortIsCompleted) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440, 7);
  const std::string medium = read_file(dir / "floppy.img");
  const lines head = {banner, pool_line, ">> Checking floppy in drive A ...", ">> Floppy in drive A is 1.44Mb"};
  {
    scratch_dir work;
    run_result r = run_program(tool("ddrescue"), {"-s", "737792", dir / "floppy.img", "disk.img", "disk.img.map"},
                               in_folder(work.path, ""));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(read_file(work / "disk.img").size(), 737792u);
    r = run_program(dsksnap, {"--rescue", "disk.img"}, in_folder(work.path, dir / "floppy.img"));
    lines later = head;
    later.push_back(">> Map \"disk.img.map\" leaves 1439 sectors to read from drive A into file \"disk.img\" ...");
    expect_rescue_end(r, later, 1440, {}, "disk.img.map");
    EXPECT_EQ(differing_sectors(read_file(work / "disk.img"), medium), "");
    EXPECT_TRUE(read_by_ddrescuelog(work / "disk.img.map").done);
  }
  scratch_dir work;
  {
    fault_mount disk(dir / "floppy.img", "2879", "");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    run_result r = run_program(tool("ddrescue"), {disk.file, "disk.img", "disk.img.map"}, in_folder(work.path, ""));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(read_file(work / "disk.img").size(), 1474048u);
    // Unreadable still: the image gets the floppy's size, zeros at the end.
    r = run_program(dsksnap, {"--rescue", "disk.img"}, in_folder(work.path, disk.file));
    lines later = head;
    later.push_back(">> Map \"disk.img.map\" leaves 1 sectors to read from drive A into file \"disk.img\" ...");
    expect_rescue_end(r, later, 1440, {2879}, "disk.img.map");
    EXPECT_EQ(differing_sectors(read_file(work / "disk.img"), zeroed(medium, {2879})), "");
    EXPECT_EQ(read_by_ddrescuelog(work / "disk.img.map").bad, "2879\n");
  }
  run_result r = run_program(dsksnap, {"--rescue", "disk.img"}, in_folder(work.path, dir / "floppy.img"));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(differing_sectors(read_file(work / "disk.img"), medium), "");
}

TEST(RescueProgram, TheMapAndPictureOptionsWantARescueAndAName) {
  scratch_dir dir;
  const std::string without_rescue = "--map names the map of a rescue: give it with --rescue";
  const std::string without_name = "--map needs the name of a map file";
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--map", "x.map"}, without_rescue},
      {{"--map", "m", "A", "x.img"}, without_rescue},
      {{"--rescue", "--map"}, without_name},
      {{"--rescue", "--map", ""}, without_name},
      {{"--rescue", "--map="}, without_name},
      {{"--picture", "x.svg"}, "--picture draws a rescue as it goes: give it with --rescue"},
      {{"--rescue", "--picture"}, "--picture needs the name of the picture's file"},
      {{"--rescue", "--picture", ""}, "--picture needs the name of the picture's file"},
      {{"--rescue", "--picture", "FLOPPYA.FIL"}, "--picture names the image file itself: give another file"},
  };
  for (const auto& c : cases) {
    run_result r = run_program(dsksnap, c.args, in_folder(dir.path, "/nonexistent"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out), stop_lines({banner, pool_line, ""}, c.line, hint));
  }
}

// A rescue caught in a read (faultfs holds the request of cylinder 27,
// sectors 972 to 1007, of the free clusters read front to back) and stopped
// there. Killed (SIGKILL), it leaves the map it saved last, after the
// request that met the unreadable sector 300 (cylinder 8, 288 to 323),
// which marks as read only sectors the image holds. Stopped by SIGTERM,
// SIGHUP or Ctrl-C (on a terminal), it ends the transfer under way, saves
// the map and says how to go on. Either way the next pass goes on from the
// map, without the overwrite question, and completes the image.
TEST(RescueProgram, AStoppedRescueGoesOnFromItsMap) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440, 9);
  const std::string medium = read_file(dir / "floppy.img");
  struct {
    const char* what;
    int sig;
    bool terminal;
  } cases[] = {{"SIGKILL", SIGKILL, false}, {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false},
               {"Ctrl-C", SIGINT, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir work;
    {
      fault_mount disk(dir / "floppy.img", {.fail_read = "300", .hold_read = "1000"});
      if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
      std::string out;
      int exit_code = 0, signal = 0;
      if (c.terminal) {
        terminal_options o;
        o.cwd = work.path;
        o.env["FLOPPY_DRIVE_A"] = disk.file;
        terminal_run t(dsksnap, {"--rescue", "out.img"}, o);
        ASSERT_TRUE(disk.wait_for_hold());
        t.type("\x03");
        EXPECT_TRUE(wait_for_signal_pending(t.pid, SIGINT));
        disk.release();
        exit_code = t.finish();
        EXPECT_TRUE(t.restored) << "the terminal back in its own mode";
        for (char ch : t.shown)
          if (ch != '\r') out += ch;
      } else {
        run_options o = in_folder(work.path, disk.file);
        o.prompt = ">> Reading all data from drive A";
        o.at_prompt = [&](pid_t pid) {
          ASSERT_TRUE(disk.wait_for_hold());
          ::kill(pid, c.sig);
          disk.release();
        };
        run_result r = run_program(dsksnap, {"--rescue", "out.img"}, o);
        exit_code = r.exit_code;
        signal = r.signal;
        out = r.out;
      }
      const std::vector<uint32_t> finished = finished_in(work / "out.img.map");
      const std::string image = read_file(work / "out.img");
      for (uint32_t s : finished) {
        ASSERT_LT(size_t{s} * 512 + 512, image.size() + 1) << "sector " << s << " marked as read is in the image";
        EXPECT_TRUE(image.compare(size_t{s} * 512, 512, medium, size_t{s} * 512, 512) == 0) << "sector " << s;
      }
      EXPECT_EQ(std::count(finished.begin(), finished.end(), 300u), 0);
      if (c.sig == SIGKILL) {
        EXPECT_EQ(signal, SIGKILL);
        ASSERT_FALSE(finished.empty());
        for (uint32_t s = 0; s <= 323; ++s) {
          if (s == 300) continue;
          EXPECT_TRUE(std::binary_search(finished.begin(), finished.end(), s))
              << "sector " << s << ": the map is saved after the transfer that met the unreadable sector";
        }
        EXPECT_LT(finished.back(), 972u) << "nothing of the request under way";
      } else {
        EXPECT_EQ(exit_code, 128 + c.sig) << out;
        std::vector<uint32_t> first_sectors;
        for (uint32_t s = 0; s <= 1007; ++s)
          if (s != 300) first_sectors.push_back(s);
        EXPECT_EQ(finished, first_sectors) << "the request under way ended, and no other";
        EXPECT_EQ(read_by_ddrescuelog(work / "out.img.map").bad, "300\n");
        const std::string how = std::string(c.sig == SIGINT ? "Ctrl-C (SIGINT)" : c.what);
        EXPECT_NE(out.find("\n**** Unreadable sector 300 (C/H/S 8/0/13): Data error (bad CRC)\n"
                           ">> Stopped by " + how + ": 1007 of 2880 sectors read, 1873 to read; map in "
                           "\"out.img.map\".\n"
                           ">> To go on where it stopped: dsksnap --rescue A \"out.img\"\n"),
                  std::string::npos)
            << out;
      }
    }
    // The next pass, on the floppy without its fault.
    run_result r = run_program(dsksnap, {"--rescue", "out.img"}, in_folder(work.path, dir / "floppy.img"));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find(">> Map \"out.img.map\" leaves "), std::string::npos) << r.out;
    if (c.sig != SIGKILL) {
      EXPECT_NE(r.out.find(" leaves 1873 sectors "), std::string::npos) << r.out;
    }
    EXPECT_EQ(differing_sectors(read_file(work / "out.img"), medium), "");
    EXPECT_TRUE(read_by_ddrescuelog(work / "out.img.map").done);
  }
}

// --picture: the picture is drawn anew at each save of the map, so that
// while the rescue waits on a free sector the one of BIG.BIN that failed is
// already drawn unreadable and the free sectors not tried yet; at the end
// every sector but that one is read and BIG.BIN is listed with it.
TEST(RescueProgram, ThePictureIsDrawnAsTheRescueGoes) {
  scratch_dir dir;
  make_files_floppy(dir / "floppy.img", dir.path);  // BIG.BIN in clusters 3 to 42: sectors 34 to 73
  scratch_dir work;
  fault_mount disk(dir / "floppy.img", {.fail_read = "50", .hold_read = "1000"});
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  const std::string failed = "<title>Sector 50 (C1 H0 S15): file cluster, unreadable, BIG.BIN</title>";
  std::string while_held;
  run_options o = in_folder(work.path, disk.file);
  o.prompt = ">> Reading all data from drive A";
  o.at_prompt = [&](pid_t) {
    ASSERT_TRUE(disk.wait_for_hold());
    while_held = read_file(work / "out.svg");
    disk.release();
  };
  run_result r = run_program(dsksnap, {"--rescue", "out.img", "--picture", "out.svg"}, o);
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_NE(while_held.find(failed), std::string::npos) << "drawn after the request that met sector 50";
  EXPECT_NE(while_held.find("<title>Sector 2000 (C55 H1 S3): free, not tried yet</title>"), std::string::npos);
  const std::string at_end = read_file(work / "out.svg");
  EXPECT_NE(at_end.find(failed), std::string::npos);
  EXPECT_NE(at_end.find("<title>Sector 2000 (C55 H1 S3): free, read</title>"), std::string::npos);
  EXPECT_NE(at_end.find("Sectors: 2879 read, 1 unreadable, 0 with a data error, 0 not tried yet"), std::string::npos);
  EXPECT_NE(at_end.find(">BIG.BIN: sectors 50<"), std::string::npos);
  run_result xml = run_program(tool("xmllint"), {"--noout", work / "out.svg"});
  EXPECT_EQ(xml.exit_code, 0) << xml.err;
  // Never over the map or the image.
  for (const char* name : {"out.img.map", "out.img"}) {
    run_result refused = run_program(dsksnap, {"--rescue", "out.img", "--picture", name}, in_folder(work.path, dir / "floppy.img"));
    EXPECT_EQ(refused.exit_code, 1) << refused.out;
    EXPECT_NE(refused.out.find("--picture names the"), std::string::npos) << refused.out;
  }
}

// A later pass stopped by SIGTERM while it tries the sectors an earlier one
// found unreadable: the sector under way is finished, the map saved with
// what this pass read, and the pass after it tries only the rest.
TEST(RescueProgram, ALaterPassStoppedKeepsWhatItRead) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 720, 4);
  const std::string medium = read_file(dir / "floppy.img");
  scratch_dir work;
  {
    fault_mount disk(dir / "floppy.img", "200-219", "");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    run_result r = run_program(dsksnap, {"--rescue", "disk.img"}, in_folder(work.path, disk.file));
    EXPECT_EQ(r.exit_code, 2) << r.out;
  }
  {
    // Sectors 200 to 209 read now; 210 is held, then reads.
    fault_mount disk(dir / "floppy.img", {.fail_read = "211-219", .hold_read = "210"});
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    run_options o = in_folder(work.path, disk.file);
    o.prompt = ">> Map \"disk.img.map\" leaves 20 sectors";
    o.at_prompt = [&](pid_t pid) {
      ASSERT_TRUE(disk.wait_for_hold());
      ::kill(pid, SIGTERM);
      disk.release();
    };
    run_result r = run_program(dsksnap, {"--rescue", "disk.img"}, o);
    EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.out;
    EXPECT_NE(r.out.find(">> Stopped by SIGTERM: 1431 of 1440 sectors read, 9 to read; map in \"disk.img.map\".\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_by_ddrescuelog(work / "disk.img.map").bad, listed({211, 212, 213, 214, 215, 216, 217, 218, 219}))
        << "the sectors after the stop stay as the first pass left them";
  }
  std::vector<uint32_t> not_read;
  for (uint32_t s = 211; s <= 219; ++s) not_read.push_back(s);
  EXPECT_EQ(differing_sectors(read_file(work / "disk.img"), zeroed(medium, not_read)), "");
  run_result r = run_program(dsksnap, {"--rescue", "disk.img"}, in_folder(work.path, dir / "floppy.img"));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find(" leaves 9 sectors "), std::string::npos) << r.out;
  EXPECT_EQ(differing_sectors(read_file(work / "disk.img"), medium), "");
}

}  // namespace
