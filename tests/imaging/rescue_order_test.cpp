// dsksnap --rescue in the order of the file system, end to end on floppies
// made by mtools (drive A served by faultfs): the first read of every
// sector, in the order the drive saw the requests, goes by class (boot
// sector, FAT copies, root directory, folders, files, clusters no chain
// reaches, free clusters), each class by cylinder, no request crossing a
// cylinder; with a FAT copy, a folder or the free space in the way; with
// --files-only; and a second drive that reads only what the first left.
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/run.h"
#include "common/scratch.h"
#include "faultfs/fault_mount.h"
#include "floppy_images.h"

namespace {

const std::string dsksnap = DSKSNAP;

// The classes, in the order they are read.
enum kind { boot = 0, fats, root, folders, files, unreached, free_space };

// A 1.44 MB floppy with files and folders in several places: two folders
// with files, files deleted to leave free clusters among the used ones, and
// files written into those holes. Every sector's class, as mtools lays it
// out (system area 0-32; cluster c at sector 31 + c).
struct spread_floppy {
  std::string path;
  std::vector<kind> of = std::vector<kind>(2880, free_space);
  std::map<std::string, std::vector<uint32_t>> sectors_of;  // each file's and folder's, by its path

  spread_floppy(const scratch_dir& dir) : path(dir / "floppy.img") {
    auto mtool = [&](const std::string& name, std::vector<std::string> args) {
      args.insert(args.begin(), {"-i", path});
      run_result r = run_program(tool(name), args);
      if (r.exit_code != 0) throw std::runtime_error(name + " failed: " + r.err);
    };
    run_program(tool("mformat"), {"-C", "-i", path, "-f", "1440", "::"});
    auto stage = [&](const std::string& name, size_t bytes, char fill) {
      write_file(dir / name, std::string(bytes, fill));
      return dir / name;
    };
    mtool("mcopy", {stage("A.BIN", 30000, 'a'), "::A.BIN"});
    mtool("mmd", {"::DOCS"});
    mtool("mcopy", {stage("B.BIN", 40000, 'b'), "::DOCS/B.BIN"});
    mtool("mcopy", {stage("C.BIN", 200000, 'c'), "::C.BIN"});
    mtool("mmd", {"::DOCS/OLD"});
    mtool("mcopy", {stage("D.BIN", 60000, 'd'), "::DOCS/OLD/D.BIN"});
    mtool("mcopy", {stage("E.BIN", 300000, 'e'), "::E.BIN"});
    mtool("mdel", {"::C.BIN"});
    mtool("mcopy", {stage("F.BIN", 100000, 'f'), "::DOCS/F.BIN"});
    for (uint32_t s = 0; s < 33; ++s) of[s] = s == 0 ? boot : s < 19 ? fats : root;
    for (const char* p : {"DOCS", "DOCS/OLD"}) take(p, folders);
    for (const char* p : {"A.BIN", "DOCS/B.BIN", "DOCS/OLD/D.BIN", "E.BIN", "DOCS/F.BIN"}) take(p, files);
  }

  // The sectors of the clusters of p, as mshowfat lists them, of class k.
  void take(const std::string& p, kind k) {
    run_result r = run_program(tool("mshowfat"), {"-i", path, "::" + p});
    std::string text = r.out.substr(r.out.find(' ') + 1);
    for (char& c : text)
      if (c == '<' || c == '>') c = ' ';
    std::istringstream in(text);
    for (std::string run; in >> run;) {
      const size_t dash = run.find('-');
      const uint32_t first = std::stoul(run), last = dash == std::string::npos ? first : std::stoul(run.substr(dash + 1));
      for (uint32_t c = first; c <= last; ++c) {
        of[31 + c] = k;
        sectors_of[p].push_back(31 + c);
      }
    }
  }
};

struct request {
  uint32_t first, count;
  bool ok;
};

std::vector<request> reads_of(const fault_mount& disk) {
  std::vector<request> r;
  for (const std::string& q : disk.requests()) {
    std::istringstream in(q);
    std::string word, status;
    uint64_t offset = 0, size = 0;
    if (!(in >> word >> offset >> size >> status) || word != "read") continue;
    r.push_back({static_cast<uint32_t>(offset / 512), static_cast<uint32_t>(size / 512), status == "ok"});
  }
  return r;
}

// The sectors in the order they were first read, the identification's
// first track aside.
std::vector<uint32_t> first_reads(const std::vector<request>& reads) {
  std::vector<bool> seen(2880, false);
  std::vector<uint32_t> order;
  for (size_t i = 1; i < reads.size(); ++i)
    for (uint32_t s = reads[i].first; s < reads[i].first + reads[i].count; ++s)
      if (!seen[s]) {
        seen[s] = true;
        order.push_back(s);
      }
  return order;
}

// The classes the first reads go through, each once where they keep the
// order: the class of each first read, runs of one class made one.
std::vector<int> classes_met(const std::vector<uint32_t>& order, const std::vector<kind>& of) {
  std::vector<int> met;
  for (uint32_t s : order)
    if (s >= 8 && (met.empty() || met.back() != of[s])) met.push_back(of[s]);
  return met;
}

TEST(RescueOrder, FilesComeBeforeTheFreeClustersAndEachRequestKeepsToACylinder) {
  scratch_dir dir;
  spread_floppy floppy(dir);
  fault_mount disk(floppy.path, "", "");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  scratch_dir work;
  run_result r = run_program(dsksnap, {"--rescue", "out.img"}, in_folder(work.path, disk.file));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("\n>> 5 files whole, 0 damaged\n"), std::string::npos) << r.out;
  EXPECT_TRUE(read_file(work / "out.img") == read_file(floppy.path));

  const std::vector<request> reads = reads_of(disk);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].first, 0u);
  EXPECT_EQ(reads[0].count, 8u) << "the identification's first track";
  for (const request& q : reads) EXPECT_EQ(q.first / 36, (q.first + q.count - 1) / 36) << q.first << "+" << q.count;
  const std::vector<uint32_t> order = first_reads(reads);
  EXPECT_EQ(order.size(), 2880u - 8u) << "every sector once";
  EXPECT_EQ(classes_met(order, floppy.of), (std::vector<int>{fats, root, folders, files, free_space}));
  // Each class by cylinder, in one sweep.
  for (int k = fats; k <= free_space; ++k) {
    std::vector<uint32_t> of_class;
    for (uint32_t s : order)
      if (floppy.of[s] == k) of_class.push_back(s / 36);
    EXPECT_TRUE(std::is_sorted(of_class.begin(), of_class.end()) ||
                std::is_sorted(of_class.rbegin(), of_class.rend()))
        << "class " << k;
  }
}

// A FAT copy unreadable: the other gives the order, and its sectors are
// not tried again while the other copy holds them. A folder unreadable: its
// files are clusters no chain reaches, read after every other file and
// before the free clusters.
TEST(RescueOrder, AnUnreadableFatCopyOrFolderLeavesTheRestInOrder) {
  scratch_dir dir;
  spread_floppy floppy(dir);
  const std::vector<uint32_t> old = floppy.sectors_of["DOCS/OLD"];
  ASSERT_FALSE(old.empty());
  const std::string bad = "1-9," + std::to_string(old.front());
  fault_mount disk(floppy.path, bad, "");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  scratch_dir work;
  run_result r = run_program(dsksnap, {"--rescue", "out.img"}, in_folder(work.path, disk.file));
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_NE(r.out.find("\n>> 4 files whole, 0 damaged\n"), std::string::npos) << r.out;

  const std::vector<request> reads = reads_of(disk);
  std::vector<int> fat_reads(10, 0);
  int folder_reads = 0;
  for (const request& q : reads) {
    for (uint32_t s = q.first; s < q.first + q.count; ++s) {
      if (s >= 1 && s <= 9) ++fat_reads[s];
      if (s == old.front()) ++folder_reads;
    }
  }
  for (uint32_t s = 1; s <= 9; ++s)
    EXPECT_EQ(fat_reads[s], s <= 7 ? 3 : 2) << "FAT sector " << s << ": the first track (1 to 7), the FATs' request, once alone";
  EXPECT_EQ(folder_reads, 3) << "the folder's sector: three reads alone";

  std::vector<kind> of = floppy.of;
  for (uint32_t s : floppy.sectors_of["DOCS/OLD/D.BIN"]) of[s] = unreached;
  for (uint32_t s : old) of[s] = unreached;  // its own cluster, which no chain reaches now
  of[old.front()] = folders;
  EXPECT_EQ(classes_met(first_reads(reads), of), (std::vector<int>{fats, root, folders, files, unreached, free_space}));
}

// --files-only: no free cluster is read; the map leaves them not tried and
// imgspill, given it, extracts every file whole.
TEST(RescueOrder, FilesOnlyLeavesTheFreeClustersUnread) {
  scratch_dir dir;
  spread_floppy floppy(dir);
  fault_mount disk(floppy.path, "", "");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  scratch_dir work;
  run_result r = run_program(dsksnap, {"--rescue", "--files-only", "out.img"}, in_folder(work.path, disk.file));
  EXPECT_EQ(r.exit_code, 0) << r.out << "no sector is unreadable";
  size_t free_sectors = 0;
  for (uint32_t s = 8; s < 2880; ++s) free_sectors += floppy.of[s] == free_space;
  EXPECT_NE(r.out.find("\n>> 5 files whole, 0 damaged\n>> " + std::to_string(free_sectors) +
                       " free sectors not read (--files-only), zeros in the image.\n"
                       ">> 0 unreadable sectors = 0 bytes; map in \"out.img.map\".\n"),
            std::string::npos)
      << r.out;
  for (const request& q : reads_of(disk))
    for (uint32_t s = q.first; s < q.first + q.count; ++s)
      EXPECT_TRUE(s < 8 || floppy.of[s] != free_space) << "free sector " << s << " read";

  run_result list = run_program(tool("ddrescuelog"), {"-l?", work / "out.img.map"});
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), static_cast<long>(free_sectors));
  ::mkdir((work / "out").c_str(), 0755);
  run_options o;
  o.cwd = work / "out";
  r = run_program(IMGSPILL, {"--bad-sectors", "../out.img.map", "../out.img"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nDamaged by unreadable sectors: 0 files and 0 subdirectories.\n"), std::string::npos) << r.out;
  EXPECT_TRUE(read_file(work / "out/DOCS/OLD/D.BIN") == std::string(60000, 'd'));
  EXPECT_TRUE(read_file(work / "out/E.BIN") == std::string(300000, 'e'));
}

// Two drives, one map: the second reads only what the first left, and the
// image is whole.
TEST(RescueOrder, TheOtherDriveReadsOnlyWhatTheFirstLeft) {
  scratch_dir dir;
  spread_floppy floppy(dir);
  const std::string medium = read_file(floppy.path);
  const uint32_t in_e = floppy.sectors_of["E.BIN"][100], in_b = floppy.sectors_of["DOCS/B.BIN"][3];
  scratch_dir work;
  {
    fault_mount a(floppy.path, std::to_string(in_e) + "," + std::to_string(in_b), "");
    if (!a.mounted()) GTEST_SKIP() << a.why_not;
    run_result r = run_program(dsksnap, {"--rescue", "A", "same.img", "--map", "same.map"}, in_folder(work.path, a.file));
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.out.find("\n>> 3 files whole, 2 damaged: \"DOCS/B.BIN\", \"E.BIN\"\n"), std::string::npos) << r.out;
  }
  fault_mount b(floppy.path, std::to_string(in_e), "");
  if (!b.mounted()) GTEST_SKIP() << b.why_not;
  run_result r = run_program(dsksnap, {"--rescue", "B", "same.img", "--map", "same.map"},
                             in_folder(work.path, "/nonexistent", "", b.file));
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_NE(r.out.find(">> Map \"same.map\" leaves 2 sectors to read from drive B into file \"same.img\" ..."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n>> 4 files whole, 1 damaged: \"E.BIN\"\n"), std::string::npos) << r.out;
  std::vector<std::string> after_identification;
  const std::vector<request> reads = reads_of(b);
  for (size_t i = 1; i < reads.size(); ++i)
    after_identification.push_back(std::to_string(reads[i].first) + (reads[i].ok ? " ok" : " EIO"));
  EXPECT_EQ(after_identification,
            (std::vector<std::string>{std::to_string(in_b) + " ok", std::to_string(in_e) + " EIO",
                                      std::to_string(in_e) + " EIO", std::to_string(in_e) + " EIO"}));
  EXPECT_EQ(differing_sectors(read_file(work / "same.img"), zeroed(medium, {in_e})), "");
}

}  // namespace
