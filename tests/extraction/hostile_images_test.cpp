// Images built to escape the extraction folder, to loop, or to send
// terminal sequences: each run ends quickly and writes only inside the
// folder it runs in.
#include <gtest/gtest.h>

#include <chrono>

#include "spill_run.h"

namespace {

using lines = std::vector<std::string>;
using tree = std::map<std::string, std::string>;


// '/' and 00h in a name are written as '_'; control bytes reach the screen
// as '?' but stay in the name on disk.
TEST(HostileImages, NamesWithSlashesNulsAndControlBytes) {
  fat_image img;
  img.put(root, 0, raw_entry("x/../..", "", 0, 2, 4)).chain({2}).data(2, "dots");
  img.put(root, 1, raw_entry(std::string("A\0B", 3), "/", 0, 3, 3)).chain({3}).data(3, "nul");
  img.put(root, 2, raw_entry("\x1b[2J", "\x07", 0, 4, 3)).chain({4}).data(4, "esc");
  img.put(root, 3, raw_entry("SUB/..", "", 0x10, 5, 0)).chain({5});
  img.file(5, 0, "IN.TXT", "in", {6});
  img.put(root, 4, label_entry("\x1b]0;pwn\x07"));
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out), complete({"Processing new directory \"SUB_..\" at level 1", "Volume label = ?]0;pwn?   "},
                                      12, 4, 1));
  EXPECT_EQ(s.tree(), (tree{{"x_.._..", "dots"},
                            {"A_B._", "nul"},
                            {"\x1b[2J.\x07", "esc"},
                            {"SUB_..", "<dir>"},
                            {"SUB_../IN.TXT", "in"}}));
  EXPECT_TRUE(s.strays().empty());
}

// Names that come out empty, "." or "..": a file is refused as a bad path;
// a directory cannot be entered, and on Y its files land in the current
// directory with no ".." after it.
TEST(HostileImages, EmptyAndDotNames) {
  struct {
    const char* what;
    std::string name, ext;
    std::string shown;
  } cases[] = {
      {"blank name", "", "", ""},
      {"dot", " .", "", "."},
      {"dot dot", " ..", "", ".."},
      {"dot from the extension", "", ".", "."},
  };
  for (const auto& c : cases) {
    {
      fat_image img;
      img.put(root, 0, raw_entry(c.name, c.ext, 0, 2, 4)).chain({2}).data(2, "data");
      spill_folder s;
      run_result r = s.spill(img, "yyyy");
      EXPECT_EQ(r.exit_code, 1) << c.what;
      EXPECT_EQ(lines_of(r.out), screen({"**** DOS error 3 opening file " + c.shown + " for rewrite"})) << c.what;
      EXPECT_TRUE(s.tree().empty()) << c.what;
      EXPECT_TRUE(s.strays().empty()) << c.what;
    }
    {
      fat_image img;
      img.put(root, 0, raw_entry(c.name, c.ext, 0x10, 10, 0)).chain({10});
      img.file(10, 0, "IN.TXT", "in", {11});
      img.file(root, 1, "AFTER.TXT", "after", {12});
      spill_folder s;
      run_result r = s.spill(img, "y");
      EXPECT_EQ(r.exit_code, 0) << c.what;
      EXPECT_EQ(lines_of(r.out), complete({"Processing new directory \"" + c.shown + "\" at level 1",
                                           "**** DOS error 3 attempting to change to dir " + c.shown,
                                           "     If you continue, and the CD didn't succeed, the files",
                                           "     will be written into the current directory, and the",
                                           "     \"cd ..\" will NOT be executed at the end.",
                                           "     Continue? (Y/N) y"},
                                          7, 2, 1))
          << c.what;
      EXPECT_EQ(s.tree(), (tree{{"IN.TXT", "in"}, {"AFTER.TXT", "after"}})) << c.what;
      EXPECT_TRUE(s.strays().empty()) << c.what;
    }
  }
}

// A "." or ".." entry is never followed, even when it is the only way to
// an unvisited cluster.
TEST(HostileImages, DotEntriesAreNotFollowed) {
  fat_image img;
  img.put(root, 0, dir_entry("SUB", 10)).chain({10}).dots(10, 0);
  img.put(10, 2, raw_entry("..", "", 0x10, 11, 0));  // a second ".." pointing elsewhere
  img.chain({11}).file(11, 0, "X.TXT", "x", {12});
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(s.tree(), (tree{{"SUB", "<dir>"}}));
  EXPECT_TRUE(s.strays().empty());
}

// Directories that contain themselves or an ancestor, and two directories
// on the same clusters: a directory whose first cluster was already walked
// is asked about at once and not walked again.
TEST(HostileImages, DirectoryLoopsAndSharedDirectories) {
  // The cross-link's question about directory name, whose cluster 10 the
  // directory owner took first.
  const auto cross = [](const std::string& name, const std::string& owner) -> lines {
    return {"**** Cross linked file?? Cluster 20000 already referenced in directory " + name,
            "     cluster 10 belongs to " + owner, "     Continue? (Y/N) Y"};
  };
  struct {
    const char* what;
    void (*build)(fat_image&);
    lines body;
    tree files;
  } cases[] = {
      {"contains itself",
       [](fat_image& img) {
         img.put(root, 0, dir_entry("SELF", 10)).chain({10}).dots(10, 0);
         img.put(10, 2, dir_entry("SELF", 10));
         img.file(10, 3, "F.TXT", "f", {11});
       },
       join({{"Processing new directory \"SELF\" at level 1", "Processing new directory \"SELF\" at level 2"},
             cross("SELF", "SELF")}),
       {{"SELF", "<dir>"}, {"SELF/SELF", "<dir>"}, {"SELF/F.TXT", "f"}}},
      {"contains an ancestor",
       [](fat_image& img) {
         img.put(root, 0, dir_entry("TOP", 10)).chain({10}).dots(10, 0);
         img.put(10, 2, dir_entry("MID", 11)).chain({11}).dots(11, 10);
         img.put(11, 2, dir_entry("BACK", 10));
       },
       join({{"Processing new directory \"TOP\" at level 1", "Processing new directory \"MID\" at level 2",
              "Processing new directory \"BACK\" at level 3"},
             cross("BACK", "TOP")}),
       {{"TOP", "<dir>"}, {"TOP/MID", "<dir>"}, {"TOP/MID/BACK", "<dir>"}}},
      {"two directories on one chain",
       [](fat_image& img) {
         img.put(root, 0, dir_entry("ONE", 10)).chain({10, 11});
         for (int i = 0; i < 16; ++i) img.put(10, i, file_entry("\xE5", 0, 0));
         img.file(11, 0, "F.TXT", "f", {12});
         img.put(root, 1, dir_entry("TWO", 10));
       },
       join({{"Processing new directory \"ONE\" at level 1", "Processing new directory \"TWO\" at level 1"},
             cross("TWO", "ONE")}),
       {{"ONE", "<dir>"}, {"ONE/F.TXT", "f"}, {"TWO", "<dir>"}}},
      {"a chain that loops through the tree",
       [](fat_image& img) {
         // Every cluster of the loop holds a directory entry for the loop's
         // first cluster.
         img.put(root, 0, dir_entry("LOOP", 10)).chain({10, 11, 12});
         img.link(12, 10);
         for (uint16_t c : {10, 11, 12}) {
           for (int i = 0; i < 16; ++i) img.put(c, i, file_entry("\xE5", 0, 0));
           img.put(c, 0, dir_entry("D" + std::to_string(c), 10));
         }
       },
       join({{"Processing new directory \"LOOP\" at level 1", "Processing new directory \"D10\" at level 2"},
             cross("D10", "LOOP"),
             {"Processing new directory \"D11\" at level 2"},
             cross("D11", "LOOP"),
             {"Processing new directory \"D12\" at level 2"},
             cross("D12", "LOOP"),
             {"Processing new directory \"D10\" at level 2"},
             cross("D10", "LOOP"),
             cross("LOOP", "LOOP")}),
       {{"LOOP", "<dir>"}, {"LOOP/D10", "<dir>"}, {"LOOP/D11", "<dir>"}, {"LOOP/D12", "<dir>"}}},
  };
  for (const auto& c : cases) {
    fat_image img;
    c.build(img);
    spill_folder s;
    auto start = std::chrono::steady_clock::now();
    run_result r = s.spill(img, std::string(20, 'Y'));
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.out;
    EXPECT_LT(seconds, 5.0) << c.what;
    lines out = lines_of(r.out);
    ASSERT_GE(out.size(), 5u) << c.what;
    EXPECT_EQ(lines(out.begin() + 3, out.end() - 2), c.body) << c.what;
    EXPECT_EQ(s.tree(), c.files) << c.what;
    EXPECT_TRUE(s.strays().empty()) << c.what;
  }
}

// The deepest tree an image can hold: every data cluster a directory inside
// the one before. The walk has the stack for it.
TEST(HostileImages, DeepestTree) {
  boot_fields b;
  b.sectors_per_fat = 12;
  b.total_sectors = 4200;
  fat_image img(b);
  img.put(root, 0, dir_entry("D", 2)).chain({2});
  for (uint16_t c = 2; c < 0xFF6; ++c) {
    uint16_t next = static_cast<uint16_t>(c + 1);
    img.put(c, 0, dir_entry("D", next)).chain({next});
  }
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  lines out = lines_of(r.out);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[out.size() - 3], "Processing new directory \"D\" at level 4085");
  EXPECT_EQ(out[out.size() - 2], "Done. Copied 0 bytes in 0 files, and processed 4085 subdirectories.");
  EXPECT_TRUE(s.strays().empty());
  // A tree this deep is longer than a path may be: rm removes it level by level.
  run_program("/bin/rm", {"-rf", s.out});
}

}  // namespace
