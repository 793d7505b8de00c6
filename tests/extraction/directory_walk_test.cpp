// The walk over the directory tree: classifying entries, making and
// entering subdirectories, and damaged directory chains.
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "spill_run.h"

namespace {

using lines = std::vector<std::string>;
using tree = std::map<std::string, std::string>;

TEST(DirectoryWalk, NestedDirectoriesAndLevels) {
  fat_image img;
  img.put(root, 0, label_entry("MYDISK"));
  img.put(root, 1, dir_entry("SUB", 10)).chain({10}).dots(10, 0);
  img.file(10, 2, "A.TXT", "in sub", {11});
  img.put(10, 3, dir_entry("DEEP.D", 12)).chain({12}).dots(12, 10);
  img.file(12, 2, "B", "in deep", {13});
  img.file(root, 2, "TOP.TXT", "top", {14});
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out), complete({
                                          "Volume label = MYDISK     ",
                                          "Processing new directory \"SUB\" at level 1",
                                          "Processing new directory \"DEEP.D\" at level 2",
                                      },
                                      16, 3, 2));
  EXPECT_EQ(s.tree(), (tree{{"SUB", "<dir>"},
                            {"SUB/A.TXT", "in sub"},
                            {"SUB/DEEP.D", "<dir>"},
                            {"SUB/DEEP.D/B", "in deep"},
                            {"TOP.TXT", "top"}}));
}

TEST(DirectoryWalk, EntriesThatAreSkippedOrEnd) {
  fat_image img;
  img.file(root, 0, "KEEP1.TXT", "1", {2});
  entry gone = file_entry("GONE.TXT", 3, 4);
  gone.name[0] = '\xE5';
  img.put(root, 1, gone).chain({3});
  entry gone_dir = dir_entry("GONEDIR", 4);
  gone_dir.name[0] = '\xE5';
  img.put(root, 2, gone_dir).chain({4}).file(4, 0, "IN.TXT", "x", {5});
  img.put(root, 3, raw_entry(".HIDDEN", "", 0x10, 6, 0)).chain({6});
  img.file(root, 4, "KEEP2.TXT", "2", {7});
  entry e5 = file_entry("\x05" "BC.TXT", 8, 1);
  img.put(root, 5, e5).chain({8}).data(8, "e");
  // index 6 ends the directory; what follows is never looked at
  img.file(root, 7, "AFTER.TXT", "no", {9});
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0);
  // Clusters that no entry reached are reported at the end of the run.
  EXPECT_EQ(lines_of(r.out), complete({
                                          "**** The FAT entry at 3 has a value of 4095 at end of run! Unallocated data?",
                                          "**** The FAT entry at 4 has a value of 4095 at end of run! Unallocated data?",
                                          "**** The FAT entry at 5 has a value of 4095 at end of run! Unallocated data?",
                                          "**** The FAT entry at 6 has a value of 4095 at end of run! Unallocated data?",
                                          "**** The FAT entry at 9 has a value of 4095 at end of run! Unallocated data?",
                                      },
                                      3, 3, 0));
  // 05h stands for E5h, which is σ in code page 437.
  EXPECT_EQ(s.tree(), (tree{{"KEEP1.TXT", "1"}, {"KEEP2.TXT", "2"}, {"σBC.TXT", "e"}}));
}

// A root directory without an end entry: exactly its stated number of
// entries, not the data cluster that follows it.
TEST(DirectoryWalk, FullRootDirectory) {
  boot_fields b;
  b.root_entries = 16;
  fat_image img(b);
  tree expected;
  for (int i = 0; i < 16; ++i) {
    std::string name = "F" + std::to_string(i);
    img.put(root, i, file_entry(name, 0, 0));
    expected[name] = "";
  }
  img.put(2, 0, file_entry("BEYOND", 0, 0));
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out), complete({}, 0, 16, 0));
  EXPECT_EQ(s.tree(), expected);
}

TEST(DirectoryWalk, LabelsAndLongNameEntries) {
  fat_image img;
  img.put(root, 0, label_entry("ABCDEF"));
  entry lfn;  // a long-name entry: attribute 0Fh, bytes of UTF-16 text
  lfn.name = std::string("\x41h\0e\0l\0", 8);
  lfn.ext = std::string("l\0\x0F", 3);
  lfn.attr = 0x0F;
  img.put(root, 1, lfn);
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0);
  // A slot (attribute 0Fh) with no short entry behind it is passed over: no
  // label line.
  EXPECT_EQ(lines_of(r.out), complete({"Volume label = ABCDEF     "}, 0, 0, 0));
  EXPECT_TRUE(s.tree().empty());
}

// Each folder gets its entry's date and time (local time) once its own walk
// is over, so that the files made in it do not change it, and keeps its
// attribute byte as it is stored in user.DOSATTRIB; its mode stays, so that
// a read-only folder still takes its files.
TEST(DirectoryWalk, FolderDatesAndAttributes) {
  fat_image img;
  img.put(root, 0, dir_entry("SUB", 10).at(dos_date(1999, 12, 31), dos_time(23, 59, 58))).chain({10}).dots(10, 0);
  img.file(10, 2, "A.TXT", "a", {11});
  img.put(10, 3, dir_entry("DEEP", 12).at(dos_date(2001, 7, 1), dos_time(12, 0, 0))).chain({12}).dots(12, 10);
  img.file(12, 2, "B.TXT", "b", {13});
  img.file(10, 4, "AFTER.TXT", "after deep", {17});
  entry hidden = dir_entry("HIDDEN", 14);  // date word 0: 1 January 1980
  hidden.attr = 0x12;
  img.put(root, 1, hidden).chain({14});
  entry read_only = dir_entry("RO", 15).at(dos_date(2010, 1, 2), dos_time(3, 4, 6));
  read_only.attr = 0x31;
  img.put(root, 2, read_only).chain({15}).file(15, 0, "IN.TXT", "in", {16});
  spill_folder s;
  run_result r = s.spill(img, "", {{"TZ", "EST5EDT,M3.2.0,M11.1.0"}});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(s.tree(), (tree{{"SUB", "<dir>"},
                            {"SUB/A.TXT", "a"},
                            {"SUB/DEEP", "<dir>"},
                            {"SUB/DEEP/B.TXT", "b"},
                            {"SUB/AFTER.TXT", "after deep"},
                            {"HIDDEN", "<dir>"},
                            {"RO", "<dir>"},
                            {"RO/IN.TXT", "in"}}));
  struct {
    const char* path;
    std::time_t time;
    const char* stored;
  } cases[] = {
      {"SUB", 946702798, "0x10"},
      {"SUB/DEEP", 994003200, "0x10"},
      {"HIDDEN", 315550800, "0x12"},
      {"RO", 1262419446, "0x31"},
  };
  struct stat sub {};
  ASSERT_EQ(::stat((s.out + "/SUB").c_str(), &sub), 0);
  bool xattrs = true;
  for (const auto& c : cases) {
    std::string path = s.out + "/" + c.path;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mtime, c.time) << c.path;
    EXPECT_EQ(st.st_mtim.tv_nsec, 0) << c.path;
    EXPECT_EQ(st.st_mode, sub.st_mode) << c.path << ": the mode of a new folder";
    char value[32] = {};
    ssize_t n = ::getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
    if (n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) {
      xattrs = false;
      continue;
    }
    EXPECT_EQ(std::string(value, n > 0 ? static_cast<size_t>(n) : 0), c.stored) << c.path;
  }
  EXPECT_NE(sub.st_mode & S_IWUSR, 0u);
  if (!xattrs) GTEST_SKIP() << "the scratch folder's file system has no user extended attributes";
}

TEST(DirectoryWalk, ExistingDirectoryIsReused) {
  fat_image img;
  img.put(root, 0, dir_entry("SUB", 10)).chain({10}).file(10, 0, "NEW.TXT", "new", {11});
  spill_folder s;
  ::mkdir((s.out + "/SUB").c_str(), 0755);
  write_file(s.out + "/SUB/OLD.TXT", "old");
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(s.tree(), (tree{{"SUB", "<dir>"}, {"SUB/NEW.TXT", "new"}, {"SUB/OLD.TXT", "old"}}));
}

// A file in the way of a directory: the change fails, and on Y the
// directory's files go into the current directory, with no ".." after.
TEST(DirectoryWalk, ChangeIntoDirectoryFails) {
  fat_image img;
  img.put(root, 0, dir_entry("SUB", 10).at(dos_date(1990, 1, 1), 0)).chain({10}).file(10, 0, "IN.TXT", "in", {11});
  img.file(root, 1, "AFTER.TXT", "after", {12});
  const lines asked = {
      "Processing new directory \"SUB\" at level 1",
      "**** DOS error 3 attempting to change to dir SUB",
      "     If you continue, and the CD didn't succeed, the files",
      "     will be written into the current directory, and the",
      "     \"cd ..\" will NOT be executed at the end.",
  };
  for (char key : {'Y', 'n'}) {
    spill_folder s;
    write_file(s.out + "/SUB", "a file");
    run_result r = s.spill(img, std::string("x\r") + key, {{"TZ", "UTC0"}});
    if (key == 'Y') {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(lines_of(r.out), complete(join({asked, {"     Continue? (Y/N) Y"}}), 7, 2, 1));
      EXPECT_EQ(s.tree(), (tree{{"SUB", "a file"}, {"IN.TXT", "in"}, {"AFTER.TXT", "after"}}));
      // The folder's date goes nowhere: neither to the file in the way nor
      // to the folder its files went into.
      for (const std::string& path : {s.out, s.out + "/SUB"}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_NE(st.st_mtime, 631152000) << path;
      }
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(lines_of(r.out), screen(join({asked, {"     Continue? (Y/N) n"}})));
      EXPECT_EQ(s.tree(), (tree{{"SUB", "a file"}}));
    }
    EXPECT_TRUE(s.strays().empty());
  }
}

TEST(DirectoryWalk, EndEntryWhileTheChainGoesOn) {
  fat_image img;
  img.put(root, 0, dir_entry("SUB", 10)).chain({10, 11});
  img.file(10, 0, "ONE.TXT", "1", {12});
  // index 1 of cluster 10 ends the directory
  img.file(10, 2, "HIDDEN.TXT", "h", {13});
  img.file(11, 0, "TWO.TXT", "2", {14});
  spill_folder s;
  run_result r = s.spill(img, "y");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out),
            complete(join({{"Processing new directory \"SUB\" at level 1"},
                           question("Last dir entry found, but more clusters for dir SUB", 'y'),
                           {"**** The FAT entry at 13 has a value of 4095 at end of run! Unallocated data?"}}),
                     2, 2, 1));
  EXPECT_EQ(s.tree(), (tree{{"SUB", "<dir>"}, {"SUB/ONE.TXT", "1"}, {"SUB/TWO.TXT", "2"}}));
}

// A cluster without an end entry simply goes on with the next cluster.
TEST(DirectoryWalk, FullClusterContinuesTheChain) {
  fat_image img;
  img.put(root, 0, dir_entry("SUB", 10)).chain({10, 11});
  tree expected = {{"SUB", "<dir>"}};
  for (int i = 0; i < 16; ++i) {
    std::string name = "F" + std::to_string(i);
    img.put(10, i, file_entry(name, 0, 0));
    expected["SUB/" + name] = "";
  }
  img.put(11, 0, file_entry("LAST", 0, 0));
  expected["SUB/LAST"] = "";
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out), complete({"Processing new directory \"SUB\" at level 1"}, 0, 17, 1));
  EXPECT_EQ(s.tree(), expected);
}

// Damaged directory chains: each is reported once; after Y (or the
// bad-cluster line) the chain ends there, and the walk goes on after it.
TEST(DirectoryWalk, DamagedChains) {
  struct {
    const char* what;
    uint16_t first;
    uint16_t link;  // what cluster 10's entry holds, when first is 10
    std::vector<std::string> report;
    bool asks;
  } cases[] = {
      {"free first cluster", 0, 0, {"**** Directory SUB unexpected free cluster!! FAT corruption"}, true},
      {"free cluster in the chain", 10, 0, {"**** Directory SUB unexpected free cluster!! FAT corruption"}, true},
      {"bad cluster", 10, 0xFF7, {"**** Skipped bad cluster number 4087 in directory SUB"}, false},
      {"cluster 1", 1, 0, {"**** Unrecognised cluster value of 1 in directory SUB"}, true},
      {"end mark as first cluster", 0xFF8, 0, {"**** Unrecognised cluster value of 4088 in directory SUB"}, true},
      {"beyond 12 bits", 5000, 0, {"**** Unrecognised cluster value of 5000 in directory SUB"}, true},
      {"chain into itself", 10, 10,
       {"**** Cross linked file?? Cluster 20000 already referenced in directory SUB", "     cluster 10 belongs to SUB"},
       true},
  };
  for (const auto& c : cases) {
    for (char key : {'Y', 'N'}) {
      fat_image img;
      img.put(root, 0, dir_entry("SUB", c.first));
      img.link(10, c.link);
      for (int i = 0; i < 16; ++i) img.put(10, i, file_entry("\xE5", 0, 0));  // no end entry
      img.file(root, 1, "AFTER.TXT", "after", {20});
      spill_folder s;
      run_result r = s.spill(img, std::string(8, key));
      lines report = join({{"Processing new directory \"SUB\" at level 1"}, c.report});
      if (c.asks) report.push_back(std::string("     Continue? (Y/N) ") + key);
      if (key == 'Y' || !c.asks) {
        EXPECT_EQ(r.exit_code, 0) << c.what;
        EXPECT_EQ(lines_of(r.out), complete(report, 5, 1, 1)) << c.what;
        EXPECT_EQ(s.tree(), (tree{{"SUB", "<dir>"}, {"AFTER.TXT", "after"}})) << c.what;
      } else {
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(lines_of(r.out), screen(report)) << c.what;
      }
    }
  }
}

// Two directory chains that meet: the second is noticed one cluster late,
// having walked the shared cluster once more.
TEST(DirectoryWalk, ChainRunsIntoAnotherDirectory) {
  fat_image img;
  img.put(root, 0, dir_entry("A", 10)).chain({10});
  img.put(10, 0, file_entry("EMPTY", 0, 0));
  img.put(root, 1, dir_entry("B", 12)).chain({12, 10});
  for (int i = 0; i < 16; ++i) img.put(12, i, file_entry("\xE5", 0, 0));  // deleted entries
  spill_folder s;
  run_result r = s.spill(img, "YY");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out),
            complete(join({{"Processing new directory \"A\" at level 1", "Processing new directory \"B\" at level 1"},
                           question("Last dir entry found, but more clusters for dir B", 'Y'),
                           {"**** Cross linked file?? Cluster 20000 already referenced in directory B",
                            "     cluster 10 belongs to A", "     Continue? (Y/N) Y"}}),
                     0, 2, 2));
  EXPECT_EQ(s.tree(), (tree{{"A", "<dir>"}, {"A/EMPTY", ""}, {"B", "<dir>"}, {"B/EMPTY", ""}}));
}

}  // namespace
