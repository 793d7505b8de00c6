// Writing files: contents from the cluster chain up to the recorded size,
// damaged file chains, the size question, overwriting, dates, times and
// attributes.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sched.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "spill_run.h"

namespace {

using lines = std::vector<std::string>;
using tree = std::map<std::string, std::string>;

// Distinct bytes per cluster, so that a wrong cluster shows.
std::string pattern(char c, size_t n) {
  std::string s(n, c);
  for (size_t i = 0; i < n; i += 64) s[i] = static_cast<char>('0' + i / 64 % 10);
  return s;
}

// Runs imgspill ../disk.img in s.out under a file size limit of that many
// 512-byte blocks ("unlimited" for none), with its signal ignored, as a full
// disk behaves, with the keys on standard input.
run_result spill_with_file_limit(const spill_folder& s, const std::string& blocks, const std::string& keys = "") {
  run_options options;
  options.cwd = s.out;
  options.keys = keys;
  return run_program("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f " + blocks + "; exec \"$0\" ../disk.img", IMGSPILL},
                     options);
}

// The screen of the stop at the write the disk could not take.
lines disk_full(const std::string& requested, const std::string& wrote) {
  return screen({"**** Disk full writing file", "     DOS error number = 0",
                 "     Requested " + requested + " bytes, wrote " + wrote + " bytes"});
}

TEST(FileExtraction, SizesAndChains) {
  struct {
    const char* what;
    uint8_t clus;
    size_t size;
  } cases[] = {
      {"one byte", 1, 1},
      {"one whole cluster", 1, 512},
      {"odd size over four clusters", 1, 1800},
      {"whole clusters, two-sector clusters", 2, 3072},
      {"odd size, two-sector clusters", 2, 2049},
  };
  // Out of order, and through FF0h, which is followed like any other
  // cluster number.
  const std::vector<uint16_t> chain = {7, 3, 0xFF0, 9};
  for (const auto& c : cases) {
    boot_fields b;
    b.sectors_per_cluster = c.clus;
    b.total_sectors = 8200;
    b.sectors_per_fat = 12;
    fat_image img(b);
    std::string contents = pattern('a', c.size);
    size_t cs = static_cast<size_t>(img.cluster_size);
    size_t used = (c.size + cs - 1) / cs;
    for (size_t i = 0; i < used; ++i) {
      img.data(chain[i], contents.substr(i * cs, cs));
      img.link(chain[i], i + 1 < used ? chain[i + 1] : 0xFFF);
    }
    img.put(root, 0, file_entry("F.BIN", chain[0], static_cast<uint32_t>(c.size)));
    spill_folder s;
    run_result r = s.spill(img);
    EXPECT_EQ(r.exit_code, 0) << c.what;
    EXPECT_EQ(lines_of(r.out), complete({}, static_cast<int32_t>(c.size), 1, 0)) << c.what;
    EXPECT_EQ(s.tree(), (tree{{"F.BIN", contents}})) << c.what;
  }
}

// An empty file reads and marks no cluster, whatever its entry names.
TEST(FileExtraction, EmptyFile) {
  fat_image img;
  img.put(root, 0, file_entry("EMPTY.TXT", 5, 0)).chain({5});
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out),
            complete({"**** The FAT entry at 5 has a value of 4095 at end of run! Unallocated data?"}, 0, 1, 0));
  EXPECT_EQ(s.tree(), (tree{{"EMPTY.TXT", ""}}));
}

// The chain ends while the rest of the recorded size is not within one
// cluster: after Y the last transfer takes what is left of the size, at
// most one 1024-byte block, read on from the start of the last cluster;
// nothing when the size was already reached, and never a byte past the
// recorded size, however far the chain goes on. The totals count what was
// written, not the recorded size.
TEST(FileExtraction, SizeQuestion) {
  fat_image base;
  std::string image_bytes = pattern('a', 512) + pattern('b', 512) + pattern('c', 512) + pattern('d', 512);
  base.data(10, image_bytes);
  struct {
    const char* what;
    std::vector<uint16_t> chain;
    uint32_t size;
    std::string contents;
  } cases[] = {
      {"one cluster for 700 bytes", {10}, 700, image_bytes.substr(0, 700)},
      {"one cluster for 3000 bytes", {10}, 3000, image_bytes.substr(0, 1024)},
      {"a cluster more than 1024 bytes need", {10, 11, 12}, 1024, image_bytes.substr(0, 1024)},
      {"two clusters more than 600 bytes need", {10, 11, 12, 13}, 600, image_bytes.substr(0, 600)},
      {"a negative size", {10}, 0xFFFFFFFF, ""},
  };
  for (const auto& c : cases) {
    for (char key : {'y', 'N'}) {
      fat_image img = base;
      for (size_t i = 0; i < c.chain.size(); ++i)
        img.link(c.chain[i], i + 1 < c.chain.size() ? c.chain[i + 1] : 0xFFF);
      img.put(root, 0, file_entry("F.BIN", 10, c.size).at(dos_date(1999, 12, 31), dos_time(23, 59, 58)));
      spill_folder s;
      run_result r = s.spill(img, std::string(1, key), {{"TZ", "UTC0"}});
      lines asked = question("EOF and file size don't match in file F.BIN", key);
      if (key == 'y') {
        EXPECT_EQ(r.exit_code, 0) << c.what;
        EXPECT_EQ(lines_of(r.out), complete(asked, static_cast<int32_t>(c.contents.size()), 1, 0)) << c.what;
        EXPECT_EQ(s.tree(), (tree{{"F.BIN", c.contents}})) << c.what;
        struct stat st {};
        ASSERT_EQ(::stat((s.out + "/F.BIN").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 946684798) << c.what << ": finished with its time";
      } else {
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(lines_of(r.out), screen(asked)) << c.what;
      }
    }
  }
}

// Damaged file chains: reported once; after Y (or the bad-cluster line) the
// file keeps what it has, gets its date, time and attributes, and the run
// goes on; the totals count the bytes the files hold.
TEST(FileExtraction, DamagedChains) {
  struct {
    const char* what;
    uint16_t first;
    uint16_t link;  // cluster 10's entry
    lines report;
    bool asks;
    std::string contents;
  } cases[] = {
      {"free first cluster", 0, 0, {"**** File F.BIN unexpected free cluster!! FAT corruption"}, true, ""},
      {"free cluster in the chain", 10, 0, {"**** File F.BIN unexpected free cluster!! FAT corruption"}, true,
       pattern('a', 512)},
      {"bad cluster", 10, 0xFF7, {"**** Skipped bad cluster number 4087 in file F.BIN"}, false, pattern('a', 512)},
      {"cluster 1", 10, 1, {"**** Unrecognised cluster value of 1 in file F.BIN"}, true, pattern('a', 512)},
      {"end mark as first cluster", 0xFFF, 0, {"**** Unrecognised cluster value of 4095 in file F.BIN"}, true, ""},
      {"chain into itself", 10, 10,
       {"**** Cross linked file?? Cluster 20000 already referenced in file F.BIN", "     cluster 10 belongs to F.BIN"}, true,
       pattern('a', 512) + pattern('a', 512)},
  };
  for (const auto& c : cases) {
    for (char key : {'Y', 'n'}) {
      fat_image img;
      img.data(10, pattern('a', 512));
      img.link(10, c.link);
      img.put(root, 0, file_entry("F.BIN", c.first, 5000, 0x01).at(dos_date(2000, 1, 1), dos_time(0, 0, 0)));
      img.file(root, 1, "AFTER.TXT", "after", {20});
      spill_folder s;
      run_result r = s.spill(img, std::string(4, key), {{"TZ", "UTC0"}});
      lines report = c.report;
      if (c.asks) report.push_back(std::string("     Continue? (Y/N) ") + key);
      if (key == 'Y' || !c.asks) {
        EXPECT_EQ(r.exit_code, 0) << c.what;
        EXPECT_EQ(lines_of(r.out), complete(report, static_cast<int32_t>(c.contents.size()) + 5, 2, 0)) << c.what;
        EXPECT_EQ(s.tree(), (tree{{"F.BIN", c.contents}, {"AFTER.TXT", "after"}})) << c.what;
        struct stat st {};
        ASSERT_EQ(::stat((s.out + "/F.BIN").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 946684800) << c.what;
        EXPECT_EQ(st.st_mode & 0222, 0u) << c.what << ": read-only";
      } else {
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(lines_of(r.out), screen(report)) << c.what;
      }
    }
  }
}

// A 14-byte file whose chain goes wrong after its only cluster, or runs on
// past its size: whatever the chain holds, the file is its 14 bytes, and
// the totals, the test's count, the listing and the manifest (checked by
// sha256sum) say the same; the lines and questions stay.
TEST(FileExtraction, NeverLongerThanItsRecordedSize) {
  const std::string text = "read me first\n";
  struct {
    const char* what;
    std::vector<std::pair<uint16_t, uint16_t>> links;
    std::string line;
    bool asks;
  } cases[] = {
      {"free cluster after it", {{10, 0}}, "**** File README.TXT unexpected free cluster!! FAT corruption", true},
      {"bad cluster after it", {{10, 0xFF7}}, "**** Skipped bad cluster number 4087 in file README.TXT", false},
      {"cluster 1 after it", {{10, 1}}, "**** Unrecognised cluster value of 1 in file README.TXT", true},
      {"chain into itself", {{10, 10}},
       "**** Cross linked file?? Cluster 20000 already referenced in file README.TXT\n"
       "     cluster 10 belongs to README.TXT",
       true},
      {"two clusters more", {{10, 11}, {11, 12}, {12, 0xFFF}},
       "**** EOF and file size don't match in file README.TXT", true},
  };
  for (const auto& c : cases) {
    fat_image img;
    img.data(10, text + pattern('x', 512 - text.size()) + pattern('y', 1024));
    for (const auto& [clus, value] : c.links) img.link(clus, value);
    img.put(root, 0, file_entry("README.TXT", 10, static_cast<uint32_t>(text.size())));
    lines report = lines_of(c.line);
    if (c.asks) report.push_back("     Continue? (Y/N) Y");

    spill_folder s;
    img.write(s.image);
    run_result r = s.run({"--manifest", "../sums", "../disk.img"}, "Y");
    EXPECT_EQ(r.exit_code, 0) << c.what;
    EXPECT_EQ(lines_of(r.out), complete(report, 14, 1, 0)) << c.what;
    EXPECT_EQ(s.tree(), (tree{{"README.TXT", text}})) << c.what;
    run_options in_out;
    in_out.cwd = s.out;
    run_result check = run_program("/usr/bin/sha256sum", {"--strict", "-c", s.dir / "sums"}, in_out);
    EXPECT_EQ(check.exit_code, 0) << c.what << check.out << check.err;

    spill_folder l;
    img.write(l.image);
    r = l.run({"--list", "--manifest", "../sums", "../disk.img"});
    EXPECT_NE(r.out.find("         14 README.TXT <"), std::string::npos) << c.what << r.out;
    EXPECT_NE(r.out.find("14 bytes in 1 files"), std::string::npos) << c.what << r.out;
    EXPECT_EQ(read_file(l.dir / "sums"), read_file(s.dir / "sums")) << c.what;
    r = l.run({"--test", "../disk.img"});
    EXPECT_NE(r.out.find("Tested 14 bytes in 1 files"), std::string::npos) << c.what << r.out;
  }
}

// A chain that runs into another file's clusters takes the first shared
// cluster once more and is noticed one pass late; the line after names the
// cluster shared and the file that took it first.
TEST(FileExtraction, CrossLinkedFiles) {
  fat_image img;
  img.file(root, 0, "A.BIN", pattern('a', 512) + pattern('b', 512), {10, 11});
  img.data(12, pattern('c', 512)).link(12, 11);
  img.put(root, 1, file_entry("B.BIN", 12, 1536));
  spill_folder s;
  run_result r = s.spill(img, "Y");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out),
            complete({"**** Cross linked file?? Cluster 20000 already referenced in file B.BIN",
                      "     cluster 11 belongs to A.BIN", "     Continue? (Y/N) Y"},
                     2048, 2, 0));
  EXPECT_EQ(s.tree(), (tree{{"A.BIN", pattern('a', 512) + pattern('b', 512)},
                            {"B.BIN", pattern('c', 512) + pattern('b', 512)}}));
}

TEST(FileExtraction, OverwriteQuestion) {
  fat_image img;
  img.file(root, 0, "A.TXT", "new", {2});
  for (char key : {'y', 'N'}) {
    spill_folder s;
    write_file(s.out + "/A.TXT", "old contents");
    run_result r = s.spill(img, std::string("q") + key);
    lines asked = question("WARNING: About to overwrite file A.TXT", key);
    if (key == 'y') {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(lines_of(r.out), complete(asked, 3, 1, 0));
      EXPECT_EQ(read_file(s.out + "/A.TXT"), "new");
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(lines_of(r.out), screen(asked));
      EXPECT_EQ(read_file(s.out + "/A.TXT"), "old contents");
    }
  }
}

// A damaged file whose name is taken: its name is asked about as the file
// is begun, before its damage; an N to the damage then leaves the old file.
TEST(FileExtraction, OverwriteQuestionComesBeforeTheDamage) {
  fat_image img;
  img.data(10, pattern('a', 1024));
  img.link(10, 0xFFF);
  img.put(root, 0, file_entry("F.BIN", 10, 1500));
  for (char key : {'y', 'N'}) {
    spill_folder s;
    write_file(s.out + "/F.BIN", "old contents");
    run_result r = s.spill(img, std::string("y") + key);
    lines asked = question("WARNING: About to overwrite file F.BIN", 'y');
    for (const std::string& l : question("EOF and file size don't match in file F.BIN", key)) asked.push_back(l);
    if (key == 'y') {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(lines_of(r.out), complete(asked, 1024, 1, 0));
      EXPECT_EQ(read_file(s.out + "/F.BIN"), pattern('a', 1024));
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(lines_of(r.out), screen(asked));
      EXPECT_EQ(read_file(s.out + "/F.BIN"), "old contents");
    }
  }
}

// Extracting twice into one folder: the read-only file the first run made
// is asked about in the second like any file, and after Y replaced and
// made read-only again; the end of input answers N and keeps it. As root
// and as an ordinary user.
TEST(FileExtraction, ExtractingTwiceReplacesReadOnlyFiles) {
  fat_image img;
  img.file(root, 0, "RO.TXT", "read-only", {2}, 0x01);
  for (bool ordinary : {false, true}) {
    spill_folder s;
    img.write(s.image);
    std::vector<std::string> command = ordinary ? imgspill_as_ordinary_user(s) : std::vector<std::string>{IMGSPILL};
    std::vector<std::string> args(command.begin() + 1, command.end());
    args.push_back("../disk.img");
    auto run = [&](const std::string& keys) {
      run_options options;
      options.cwd = s.out;
      options.keys = keys;
      return run_program(command[0], args, options);
    };
    // Other contents in the read-only file of the first run, so that a
    // replacement shows.
    const std::string ro = s.out + "/RO.TXT";
    auto mark = [&] {
      ::chmod(ro.c_str(), 0644);
      write_file(ro, "old");
      ::chmod(ro.c_str(), 0444);
    };
    ASSERT_EQ(run("").exit_code, 0);
    mark();
    for (char key : {'y', 'N'}) {
      run_result r = run(key == 'y' ? "y" : "");
      lines asked = question("WARNING: About to overwrite file RO.TXT", key);
      EXPECT_EQ(r.exit_code, key == 'y' ? 0 : 1) << ordinary;
      EXPECT_EQ(lines_of(r.out), key == 'y' ? complete(asked, 9, 1, 0) : screen(asked)) << ordinary;
      EXPECT_EQ(read_file(ro), key == 'y' ? "read-only" : "old") << ordinary;
      struct stat st {};
      ASSERT_EQ(::stat(ro.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0222, 0u) << ordinary << ": read-only";
      mark();
    }
  }
}

// The entry's date and time are local time: the same entry gives other
// instants in other zones. Month 0 and day 0 are read as 1: the date word 0
// is 1 January 1980, 00:00 local time.
TEST(FileExtraction, DatesAndTimesInTimeZones) {
  struct {
    const char* tz;
    int year, month, day, hour, minute, second;
    std::time_t utc;
  } cases[] = {
      {"UTC0", 1980, 1, 1, 0, 0, 0, 315532800},
      {"UTC0", 2107, 12, 31, 23, 59, 58, 4354819198},
      {"EST5EDT,M3.2.0,M11.1.0", 2001, 2, 3, 4, 5, 6, 981191106},    // winter: UTC-5
      {"EST5EDT,M3.2.0,M11.1.0", 2020, 7, 1, 12, 0, 0, 1593619200},  // summer: UTC-4
      {"IST-5:30", 1995, 6, 15, 10, 30, 44, 803192444},
      {"UTC0", 1980, 0, 0, 0, 0, 0, 315532800},
      {"EST5EDT,M3.2.0,M11.1.0", 1980, 0, 0, 0, 0, 0, 315550800},
      {"IST-5:30", 1980, 0, 0, 0, 0, 0, 315513000},
      {"UTC0", 1980, 0, 0, 15, 54, 12, 315590052},
      {"UTC0", 1999, 0, 15, 12, 0, 0, 916401600},
      {"UTC0", 2000, 3, 0, 23, 59, 58, 951955198},
  };
  for (const auto& c : cases) {
    fat_image img;
    img.file(root, 0, "A.TXT", "a", {2});
    img.put(root, 0,
            file_entry("A.TXT", 2, 1).at(dos_date(c.year, c.month, c.day), dos_time(c.hour, c.minute, c.second)));
    spill_folder s;
    run_result r = s.spill(img, "", {{"TZ", c.tz}});
    EXPECT_EQ(r.exit_code, 0);
    struct stat st {};
    ASSERT_EQ(::stat((s.out + "/A.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, c.utc) << c.tz << " " << c.year;
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
  }
}

// The attribute byte with the archive bit added: read-only as no write
// bits, the whole byte in user.DOSATTRIB.
TEST(FileExtraction, Attributes) {
  struct {
    uint8_t attr;
    const char* stored;
    bool read_only;
  } cases[] = {
      {0x00, "0x20", false}, {0x01, "0x21", true}, {0x02, "0x22", false},
      {0x04, "0x24", false}, {0x20, "0x20", false}, {0x27, "0x27", true},
  };
  fat_image img;
  for (size_t i = 0; i < std::size(cases); ++i)
    img.file(root, static_cast<int>(i), "F" + std::to_string(i), "x", {static_cast<uint16_t>(2 + i)}, cases[i].attr);
  spill_folder s;
  run_result r = s.spill(img);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  bool xattrs = true;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string path = s.out + "/F" + std::to_string(i);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (cases[i].read_only)
      EXPECT_EQ(st.st_mode & 0222, 0u) << path;
    else
      EXPECT_NE(st.st_mode & 0200, 0u) << path;
    char value[32] = {};
    ssize_t n = ::getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
    if (n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) {
      xattrs = false;
      continue;
    }
    EXPECT_EQ(std::string(value, n > 0 ? static_cast<size_t>(n) : 0), cases[i].stored) << path;
  }
  if (!xattrs) GTEST_SKIP() << "the scratch folder's file system has no user extended attributes";
}

// A stop among many files of one directory leaves exactly what making them
// one by one would: every file before it whole, the one it stopped at as
// the stop left it, and no later one. Twelve files, F07.TXT over six
// clusters; a last entry names F05.TXT again.
TEST(FileExtraction, AStopAmongManyFilesLeavesTheFilesBeforeIt) {
  fat_image img;
  tree made;
  uint16_t clus = 2;
  for (int i = 1; i <= 12; ++i) {
    const std::string name = std::string("F") + (i < 10 ? "0" : "") + std::to_string(i) + ".TXT";
    const std::string contents = pattern(static_cast<char>('a' + i), i == 7 ? 3000 : 300 + static_cast<size_t>(i));
    const auto c = [&clus] { return clus++; };
    if (i == 7)
      img.file(root, i - 1, name, contents, {c(), c(), c(), c(), c(), c()});
    else
      img.file(root, i - 1, name, contents, {c()});
    made[name] = contents;
  }
  img.file(root, 12, "F05.TXT", "again", {clus});
  const auto before_f07 = [&made](const std::string& f07) {
    tree t;
    for (const auto& [name, contents] : made)
      if (name < "F07.TXT") t[name] = contents;
    t["F07.TXT"] = f07;
    return t;
  };
  struct {
    const char* what;
    std::string existing_f07;  // in the folder before the run, when not empty
    std::string blocks;        // the file size limit, 512-byte blocks
    lines screen_shown;
    tree left;
  } cases[] = {
      {"a name taken, answered N", "old", "unlimited",
       screen(question("WARNING: About to overwrite file F07.TXT", 'N')), before_f07("old")},
      {"the disk full inside F07.TXT", "", "2", disk_full("512", "0"), before_f07(made["F07.TXT"].substr(0, 1024))},
      {"a name met twice, answered N", "", "unlimited",
       screen(question("WARNING: About to overwrite file F05.TXT", 'N')), made},
  };
  for (const auto& c : cases) {
    spill_folder s;
    img.write(s.image);
    if (!c.existing_f07.empty()) write_file(s.out + "/F07.TXT", c.existing_f07);
    run_result r = spill_with_file_limit(s, c.blocks, "N");
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_EQ(lines_of(r.out), c.screen_shown) << c.what;
    EXPECT_EQ(s.tree(), c.left) << c.what;
  }
}

// Whether the files of a directory are made side by side is seen in the
// system calls, not on a clock: workers are threads the program's own
// starts (clone3 or clone with CLONE_THREAD). The processors counted are
// those the program may run on (taskset), not all the machine has: on one,
// handing files to workers costs more than it saves. Either way every file
// is made unnamed (O_TMPFILE). The batch is left to choose for itself, not
// forced by the tests' switch.
TEST(FileExtraction, FilesAreMadeSideBySideOnlyWithProcessorsToSpare) {
  const std::string strace = "/usr/bin/strace", taskset = "/usr/bin/taskset";
  if (::access(strace.c_str(), X_OK) != 0 || ::access(taskset.c_str(), X_OK) != 0 ||
      run_program(strace, {"-qq", "-o", "/dev/null", "/bin/true"}).exit_code != 0)
    GTEST_SKIP() << "strace or taskset cannot run here (not installed, or ptrace not allowed)";
  cpu_set_t own;
  CPU_ZERO(&own);
  ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
  std::vector<int> usable;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &own)) usable.push_back(cpu);
  fat_image img;
  tree made;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "F" + std::to_string(i) + ".TXT", contents = pattern(static_cast<char>('a' + i), 700);
    img.file(root, i, name, contents, {static_cast<uint16_t>(2 + 2 * i), static_cast<uint16_t>(3 + 2 * i)});
    made[name] = contents;
  }
  struct {
    std::size_t processors;
    bool side_by_side;
  } cases[] = {{1, false}, {3, true}};
  for (const auto& c : cases) {
    if (usable.size() < c.processors) continue;
    std::string list;
    for (std::size_t i = 0; i < c.processors; ++i) list += (i == 0 ? "" : ",") + std::to_string(usable[i]);
    spill_folder s;
    img.write(s.image);
    run_options o;
    o.cwd = s.out;
    o.env = {{"ASAN_OPTIONS", "detect_leaks=0"},  // LeakSanitizer cannot run under ptrace
             {"IMGSPILL_TEST_BATCH", ""}};
    const std::string trace = s.dir / "trace";
    run_result r = run_program(
        taskset,
        {"-c", list, strace, "-f", "-qq", "-e", "trace=openat,clone,clone3", "-o", trace, IMGSPILL, "../disk.img"}, o);
    EXPECT_EQ(r.exit_code, 0) << c.processors << " processors";
    EXPECT_EQ(s.tree(), made) << c.processors << " processors";
    const std::string calls = read_file(trace);
    std::size_t threads = 0, unnamed = 0;
    for (const std::string& line : lines_of(calls)) {
      if ((line.find("clone3(") != std::string::npos || line.find("clone(") != std::string::npos) &&
          line.find("CLONE_THREAD") != std::string::npos)
        ++threads;
      if (line.find("O_TMPFILE") != std::string::npos) ++unnamed;
    }
    EXPECT_EQ(threads > 0, c.side_by_side) << c.processors << " processors\n" << calls;
    EXPECT_EQ(unnamed, made.size()) << c.processors << " processors";
  }
}

// A file appears complete or not at all: stopped half way, at its damage
// question, by N or by a signal (SIGKILL included), it is not there under
// its name, while the file before it is whole and has its time.
TEST(FileExtraction, AFileStoppedHalfWayIsNotThere) {
  fat_image img;
  img.file(root, 0, "A.TXT", pattern('a', 700), {2, 3});
  img.put(root, 0, file_entry("A.TXT", 2, 700).at(dos_date(2000, 1, 1), dos_time(0, 0, 0)));
  img.data(10, pattern('b', 512)).link(10, 0);
  img.put(root, 1, file_entry("B.TXT", 10, 1000));
  for (const int sig : {0, SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    spill_folder s;
    img.write(s.image);
    run_options o;
    o.cwd = s.out;
    o.env = {{"TZ", "UTC0"}};
    o.prompt = "Continue? (Y/N) ";
    o.keys = sig == 0 ? "N" : "";
    o.at_prompt = [sig](pid_t pid) {
      if (sig != 0) ::kill(pid, sig);
    };
    run_result r = run_program(IMGSPILL, {"../disk.img"}, o);
    EXPECT_EQ(r.signal, sig) << sig;
    EXPECT_EQ(s.tree(), (tree{{"A.TXT", pattern('a', 700)}})) << sig;
    struct stat st {};
    ASSERT_EQ(::stat((s.out + "/A.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 946684800) << sig;
  }
}

// A write that the disk cannot take: a file size limit (with its signal
// ignored, as a full disk behaves) stops the program with the write report
// and keeps what was written.
TEST(FileExtraction, DiskFull) {
  fat_image img;
  img.file(root, 0, "BIG.BIN", pattern('a', 3000), {2, 3, 4, 5, 6, 7});
  spill_folder s;
  img.write(s.image);
  run_result r = spill_with_file_limit(s, "2");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), disk_full("512", "0"));
  EXPECT_EQ(read_file(s.out + "/BIG.BIN"), pattern('a', 3000).substr(0, 1024));
}

// The disk filling up at different points of a file: the report names the
// cluster whose write the disk could not take, with what of it was written,
// and the file keeps exactly what was written before, whether the limit
// falls between clusters or inside one. (Limits in 512-byte blocks.)
TEST(FileExtraction, DiskFullAtEveryPointOfAFile) {
  struct {
    const char* what;
    uint8_t clus;      // sectors per cluster
    int limit_blocks;  // of 512 bytes
    const char* requested;
    const char* wrote;
    size_t kept;
  } cases[] = {
      {"between one-sector clusters", 1, 3, "512", "0", 1536},
      {"inside a two-sector cluster", 2, 3, "1024", "512", 1536},
      {"between two-sector clusters", 2, 4, "1024", "0", 2048},
      {"before the first byte", 1, 0, "512", "0", 0},
  };
  for (const auto& c : cases) {
    boot_fields b;
    b.sectors_per_cluster = c.clus;
    b.total_sectors = 720;
    b.sectors_per_fat = 2;
    fat_image img(b);
    img.file(root, 0, "BIG.BIN", pattern('a', 5000), {2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    spill_folder s;
    img.write(s.image);
    run_result r = spill_with_file_limit(s, std::to_string(c.limit_blocks));
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_EQ(lines_of(r.out), disk_full(c.requested, c.wrote)) << c.what;
    EXPECT_EQ(read_file(s.out + "/BIG.BIN"), pattern('a', 5000).substr(0, c.kept)) << c.what;
  }
}

}  // namespace

// An image file too large to be held in memory (a floppy's sectors followed
// by more): its files' clusters are copied from it inside the system, with
// every outcome as from memory: the bytes of a chain out of order and of
// clusters that follow each other, and the disk filling up between or
// inside clusters, with the report of the cluster it meets and the file
// keeping exactly what was written before.
TEST(FileExtraction, ImageTooLargeForMemory) {
  constexpr size_t image_bytes = 5 * 1024 * 1024;
  struct {
    const char* what;
    uint8_t clus;      // sectors per cluster
    int limit_blocks;  // of 512 bytes; -1: no limit
    const char* requested;
    const char* wrote;
    size_t kept;
  } cases[] = {
      {"no limit", 1, -1, "", "", 5000},
      {"between one-sector clusters", 1, 3, "512", "0", 1536},
      {"inside a two-sector cluster", 2, 3, "1024", "512", 1536},
      {"between two-sector clusters", 2, 4, "1024", "0", 2048},
      {"inside the second run of clusters", 1, 7, "512", "0", 3584},
      {"before the first byte", 1, 0, "512", "0", 0},
  };
  for (const auto& c : cases) {
    boot_fields b;
    b.sectors_per_cluster = c.clus;
    b.total_sectors = 720;
    b.sectors_per_fat = 2;
    fat_image img(b);
    img.file(root, 0, "BIG.BIN", pattern('a', 5000), {2, 3, 4, 5, 9, 10, 11, 6, 7, 8});
    img.file(root, 1, "NEXT.BIN", pattern('b', 700), {12, 13});
    spill_folder s;
    img.write(s.image, image_bytes);
    run_result r = spill_with_file_limit(s, c.limit_blocks < 0 ? "unlimited" : std::to_string(c.limit_blocks));
    if (c.limit_blocks < 0) {
      EXPECT_EQ(r.exit_code, 0) << c.what;
      EXPECT_EQ(lines_of(r.out), complete({}, 5700, 2, 0)) << c.what;
      EXPECT_EQ(s.tree(), (tree{{"BIG.BIN", pattern('a', 5000)}, {"NEXT.BIN", pattern('b', 700)}})) << c.what;
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_EQ(lines_of(r.out), disk_full(c.requested, c.wrote)) << c.what;
    EXPECT_EQ(read_file(s.out + "/BIG.BIN"), pattern('a', 5000).substr(0, c.kept)) << c.what;
  }
}
