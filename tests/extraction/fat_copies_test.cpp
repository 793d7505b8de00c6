// The FAT copies of an image: a sector of the copy read first that is
// unreadable (a rescue map, a container's record) comes from the other
// copy, copies that differ where both read keep the first and say so, and
// an unreadable boot sector takes the layout its floppy was formatted with.
// The images are written by mformat, mkfs.fat and mcopy; fsck.fat -n says
// which copy it takes, and a copy it repaired, read back by mcopy, holds the
// files the extraction writes.
#include <gtest/gtest.h>

#include <set>

#include "spill_run.h"

namespace {

using lines = std::vector<std::string>;
using tree = std::map<std::string, std::string>;

run_result tool(const std::string& path, const std::vector<std::string>& args) {
  run_options o;
  o.env = {{"TZ", "UTC"}};
  return run_program(path, args, o);
}

// Sets the 12-bit entry clus of the FAT copy at byte base of img.
void set_entry(std::string& img, size_t base, uint16_t clus, uint16_t value) {
  const size_t at = base + clus * 3 / 2;
  uint16_t word = static_cast<uint16_t>(static_cast<uint8_t>(img[at]) | static_cast<uint8_t>(img[at + 1]) << 8);
  word = clus % 2 == 0 ? static_cast<uint16_t>((word & 0xF000) | value)
                       : static_cast<uint16_t>((word & 0x000F) | value << 4);
  img[at] = static_cast<char>(word & 0xFF);
  img[at + 1] = static_cast<char>(word >> 8);
}

// The files of the 1.44 MB image: A.BIN and B.BIN (130071 bytes, their
// entries in FAT sector 1) and C.BIN, whose chain runs on into FAT sector 2.
const tree files = {{"A.BIN", std::string(70000, 'a')},
                    {"B.BIN", std::string(60071, 'b')},
                    {"C.BIN", std::string(200000, 'c')}};

// Made by mkfs.fat and mcopy: FAT copy 1 in sectors 1 to 9, copy 2 in 10
// to 18.
std::string floppy_of_files(const scratch_dir& work) {
  const std::string img = work / "made.img";
  EXPECT_EQ(tool("/usr/sbin/mkfs.fat", {"-C", img, "1440"}).exit_code, 0);
  for (const auto& [name, bytes] : files) {
    write_file(work / name, bytes);
    EXPECT_EQ(tool("/usr/bin/mcopy", {"-i", img, work / name, "::" + name}).exit_code, 0);
  }
  return read_file(img);
}

constexpr size_t copy_1 = 512;
constexpr size_t copy_2 = 512 * 10;

std::string warning(int n, const std::string& where) {
  return "!!!! WARNING - " + std::to_string(n) + " unreadable sectors in " + where;
}

// The lines between the naming line and the first file's line or the
// totals line.
lines before_walk(const run_result& r) {
  lines out = lines_of(r.out);
  lines head;
  for (size_t i = 3; i < out.size(); ++i) {
    if (out[i].rfind("Done.", 0) == 0 || out[i].rfind("Tested ", 0) == 0 || out[i].rfind("**** ", 0) == 0) break;
    head.push_back(out[i]);
  }
  return head;
}

TEST(FatCopies, AnUnreadableSectorIsTakenFromTheOtherCopy) {
  scratch_dir work;
  const std::string made = floppy_of_files(work);
  struct {
    const char* what;
    std::set<uint32_t> bad;
    std::vector<std::string> options;
    lines head;
    bool whole;
  } cases[] = {
      {"the first FAT sector", {1}, {}, {warning(1, "FAT copy 1"), "FAT sector 1 is unreadable: its entries are taken from FAT copy 2"}, true},
      {"the second FAT sector", {2}, {}, {warning(1, "FAT copy 1"), "FAT sector 2 is unreadable: its entries are taken from FAT copy 2"}, true},
      {"both FAT sectors with C.BIN's entries", {1, 2}, {},
       {warning(2, "FAT copy 1"), "FAT sector 1 is unreadable: its entries are taken from FAT copy 2",
        "FAT sector 2 is unreadable: its entries are taken from FAT copy 2"},
       true},
      {"copy 2 read first", {10}, {"--fat", "2"}, {warning(1, "FAT copy 2"), "FAT sector 10 is unreadable: its entries are taken from FAT copy 1"}, true},
      {"copy 2 read first, copy 1 unreadable", {1}, {"--fat", "2"}, {warning(1, "FAT copy 1")}, true},
      {"the same sector of both copies", {1, 10}, {},
       {warning(1, "FAT copy 1"), warning(1, "FAT copy 2"),
        "FAT sector 1 is unreadable in every FAT copy: its entries are read as the image holds them"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spill_folder s;
    write_file(s.image, zeroed(made, c.bad));
    write_file(s.dir / "disk.map", map_of(2880, c.bad));
    std::vector<std::string> args = {"--bad-sectors", "../disk.map"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("../disk.img");
    run_result r = s.run(args, std::string(20, 'y'));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(before_walk(r), c.head) << r.out;
    if (c.whole)
      EXPECT_EQ(s.tree(), files);
    else
      EXPECT_NE(s.tree(), files);

    // --test finds the same, and no damage where the files are whole.
    args.insert(args.begin(), "--test");
    r = s.run(args);
    EXPECT_EQ(before_walk(r), c.head) << r.out;
    EXPECT_EQ(r.out.find("FAT corruption") == std::string::npos, c.whole) << r.out;
  }

  // fsck.fat takes the second copy of the image whose first FAT sector
  // holds zeros, and the files of the copy it repaired are those written.
  const std::string zeros = work / "zeros.img";
  write_file(zeros, zeroed(made, {1}));
  const run_result fsck = tool("/usr/sbin/fsck.fat", {"-n", zeros});
  EXPECT_NE(fsck.out.find("FATs differ - using second FAT."), std::string::npos) << fsck.out;
  ASSERT_EQ(tool("/usr/sbin/fsck.fat", {"-a", zeros}).exit_code, 1);
  for (const auto& [name, bytes] : files) {
    ASSERT_EQ(tool("/usr/bin/mcopy", {"-n", "-i", zeros, "::" + name, work / ("fsck-" + name)}).exit_code, 0);
    EXPECT_EQ(read_file(work / ("fsck-" + name)), bytes) << name;
  }
}

TEST(FatCopies, CopiesThatDifferKeepTheOneReadFirstAndSaySo) {
  scratch_dir work;
  const std::string made = floppy_of_files(work);
  // A lost chain in copy 2 only: no file is damaged by it.
  std::string lost = made;
  set_entry(lost, copy_2, 700, 701);
  set_entry(lost, copy_2, 701, 702);
  set_entry(lost, copy_2, 702, 0xFFF);
  // C.BIN ends early in copy 1 only (its clusters are 257 to 647).
  std::string cut = made;
  set_entry(cut, copy_1, 400, 0xFFF);
  struct {
    const char* what;
    const std::string& image;
    std::vector<std::string> options;
    std::string line;
    std::string damage;  // a line of --test's
  } cases[] = {
      {"a lost chain in copy 2", lost, {},
       "FAT copies 1 and 2 differ in 3 entries, of clusters 700-702: those of FAT copy 1 are used", ""},
      {"a lost chain in copy 2, read first", lost, {"--fat", "2"},
       "FAT copies 2 and 1 differ in 3 entries, of clusters 700-702: those of FAT copy 2 are used",
       "**** The FAT entry at 700 has a value of 701 at end of run! Unallocated data?"},
      {"a chain cut in copy 1", cut, {},
       "FAT copies 1 and 2 differ in 1 entries, of clusters 400: those of FAT copy 1 are used",
       "**** EOF and file size don't match in file C.BIN"},
      {"a chain cut in copy 1, copy 2 read first", cut, {"--fat", "2"},
       "FAT copies 2 and 1 differ in 1 entries, of clusters 400: those of FAT copy 2 are used", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spill_folder s;
    write_file(s.image, c.image);
    const run_result fsck = tool("/usr/sbin/fsck.fat", {"-n", s.image});
    EXPECT_NE(fsck.out.find("FATs differ but appear to be intact.\n  Using first FAT."), std::string::npos)
        << fsck.out;

    std::vector<std::string> args = c.options;
    args.insert(args.begin(), "--test");
    args.push_back("../disk.img");
    run_result r = s.run(args);
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_EQ(before_walk(r), lines{c.line}) << r.out;
    lines damage;  // beyond the banner
    for (const std::string& line : lines_of(r.out))
      if (line.rfind("**** ", 0) == 0 && line.find("IMGSPILL") == std::string::npos) damage.push_back(line);
    if (c.damage.empty())
      EXPECT_TRUE(damage.empty()) << r.out;
    else
      EXPECT_EQ(damage.at(0), c.damage) << r.out;

    // The extraction says the same, and writes C.BIN whole from the copy
    // that holds its chain.
    args.erase(args.begin());
    r = s.run(args, std::string(20, 'y'));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(before_walk(r), lines{c.line}) << r.out;
    const bool cut_read = &c.image == &cut && c.options.empty();
    EXPECT_EQ(s.tree().at("C.BIN") == files.at("C.BIN"), !cut_read);
  }
}

TEST(FatCopies, TheCopyReadFirstIsOneThatExists) {
  boot_fields one_fat;
  one_fat.num_fats = 1;
  fat_image single(one_fat);
  const std::string refused = "**** --fat needs the number of a FAT copy, 1 or 2: IMGSPILL --fat 2 IMAGE";
  struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--fat", "0", "../disk.img"}, refused},
      {{"--fat", "3", "../disk.img"}, refused},
      {{"--fat", "x", "../disk.img"}, refused},
      {{"--fat", "12", "../disk.img"}, refused},
      {{"../disk.img", "--fat"}, refused},
      {{"--fat", "2", "../disk.img"}, "**** There is no FAT copy 2: the boot sector gives 1"},
  };
  for (const auto& c : cases) {
    spill_folder s;
    single.write(s.image);
    run_result r = s.run(c.args);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << r.out;
    EXPECT_TRUE(s.tree().empty());
  }
  spill_folder s;
  single.file(root, 0, "A.TXT", "a", {2});
  single.write(s.image);
  run_result r = s.run({"--fat", "1", "../disk.img"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(s.tree(), (tree{{"A.TXT", "a"}}));
}

// The layouts mformat gives each floppy type, and DMF; with the boot
// sector unreadable, the extraction is that of the whole image.
TEST(UnreadableBootSector, TheLayoutComesFromTheImageSizeAndTheMediaByte) {
  struct {
    std::vector<std::string> layout;
    uint32_t sectors;
    std::string type;
    std::string media;
    uint32_t copy_2;  // the first sector of FAT copy 2
  } cases[] = {
      {{"-f", "160"}, 320, "160Kb", "FEh", 2},        {{"-f", "180"}, 360, "180Kb", "FCh", 3},
      {{"-f", "320"}, 640, "320Kb", "FFh", 2},        {{"-f", "360"}, 720, "360Kb", "FDh", 3},
      {{"-f", "720"}, 1440, "720Kb", "F9h", 4},       {{"-f", "1200"}, 2400, "1.2Mb", "F9h", 8},
      {{"-f", "1440"}, 2880, "1.44Mb", "F0h", 10},    {{"-f", "2880"}, 5760, "2.88Mb", "F0h", 10},
      {{"-t", "80", "-h", "2", "-s", "21", "-c", "4", "-r", "1"}, 3360, "1.68Mb", "F0h", 4},
      {{"-t", "80", "-h", "2", "-s", "21"}, 3360, "1.68Mb", "F0h", 11},
      {{"-t", "82", "-h", "2", "-s", "21"}, 3444, "1.72Mb", "F0h", 11},
  };
  scratch_dir work;
  write_file(work / "a.txt", std::string(3000, 'a'));
  write_file(work / "b.txt", "bee");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " with FAT copy 2 at " + std::to_string(c.copy_2));
    const std::string img = work / "made.img";
    std::remove(img.c_str());
    std::vector<std::string> args = {"-C", "-i", img};
    args.insert(args.end(), c.layout.begin(), c.layout.end());
    args.push_back("::");
    ASSERT_EQ(tool("/usr/bin/mformat", args).exit_code, 0);
    ASSERT_EQ(tool("/usr/bin/mmd", {"-i", img, "::SUB"}).exit_code, 0);
    ASSERT_EQ(tool("/usr/bin/mcopy", {"-i", img, work / "a.txt", "::A.TXT"}).exit_code, 0);
    ASSERT_EQ(tool("/usr/bin/mcopy", {"-i", img, work / "b.txt", "::SUB/B.TXT"}).exit_code, 0);
    const std::string made = read_file(img);
    ASSERT_EQ(made.size(), c.sectors * 512);
    const tree expected = {{"A.TXT", std::string(3000, 'a')}, {"SUB", "<dir>"}, {"SUB/B.TXT", "bee"}};

    for (const std::set<uint32_t>& bad : {std::set<uint32_t>{0}, std::set<uint32_t>{0, 1}}) {
      spill_folder s;
      write_file(s.image, zeroed(made, bad));
      write_file(s.dir / "disk.map", map_of(c.sectors, bad));
      run_result r = s.run({"--bad-sectors", "../disk.map", "../disk.img"});
      EXPECT_EQ(r.exit_code, 0) << r.out;
      const lines out = lines_of(r.out);
      ASSERT_GE(out.size(), 5u) << r.out;
      EXPECT_EQ(out[3], warning(1, "the boot sector"));
      EXPECT_EQ(out[4], "!!!! WARNING - The boot sector is unreadable: the image is read as a " + c.type +
                            " floppy, by its size and the media byte " + c.media + " of FAT copy " +
                            (bad.count(1) ? "2" : "1"));
      EXPECT_EQ(s.tree(), expected) << r.out;
    }
  }

  // A 1.44 MB image that GNU ddrescue left short, its map covering the
  // whole floppy: the map's size is the floppy's.
  {
    const std::string img = work / "made.img";
    std::remove(img.c_str());
    ASSERT_EQ(tool("/usr/bin/mformat", {"-C", "-i", img, "-f", "1440", "::"}).exit_code, 0);
    ASSERT_EQ(tool("/usr/bin/mcopy", {"-i", img, work / "b.txt", "::B.TXT"}).exit_code, 0);
    std::set<uint32_t> bad = {0};
    for (uint32_t k = 1000; k < 2880; ++k) bad.insert(k);
    spill_folder s;
    write_file(s.image, zeroed(read_file(img), {0}).substr(0, 1000 * 512));
    write_file(s.dir / "disk.map", map_of(2880, bad));
    run_result r = s.run({"--bad-sectors", "../disk.map", "../disk.img"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("the image is read as a 1.44Mb floppy, by its size and the media byte F0h of FAT copy 1\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(s.tree(), (tree{{"B.TXT", "bee"}}));
  }

  // An image of no floppy type's size: the zeros of its boot sector are
  // read as they are, and refused.
  spill_folder s;
  std::string odd(1000 * 512, '\0');
  write_file(s.image, odd);
  write_file(s.dir / "disk.map", map_of(1000, {0}));
  run_result r = s.run({"--bad-sectors", "../disk.map", "../disk.img"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("**** Cannot recognise disk type. File ../disk.img\n"), std::string::npos) << r.out;
}

}  // namespace
