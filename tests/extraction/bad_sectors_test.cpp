// imgspill --bad-sectors MAP IMAGE: the files and directories whose data or
// directory clusters came from unreadable sectors are named after them,
// the boot sector, FAT copies and root directory before the walk, and one
// more line counts the damaged ones; maps that do not fit are refused.
// The maps are written here by hand in the mapfile format of GNU ddrescue,
// the unreadable sectors of the images zeroed as a rescue leaves them.
#include <gtest/gtest.h>

#include <set>

#include "spill_run.h"

namespace {

using lines = std::vector<std::string>;

// The sector of a byte offset.
uint32_t sector_at(int32_t offset) { return static_cast<uint32_t>(offset / 512); }

// Writes the image into s with the bad sectors zeroed (or as they were)
// and its map beside it, and runs imgspill --bad-sectors on them.
run_result spill(spill_folder& s, const fat_image& img, const std::set<uint32_t>& bad, bool zero = true,
                 const std::string& keys = "") {
  std::string bytes = img.bytes();
  write_file(s.image, zero ? zeroed(bytes, bad) : bytes);
  write_file(s.dir / "disk.map", map_of(static_cast<uint32_t>(bytes.size() / 512), bad));
  return s.run({"--bad-sectors", "../disk.map", "../disk.img"}, keys);
}

std::string warning(int n, const std::string& where) {
  return "!!!! WARNING - " + std::to_string(n) + " unreadable sectors in " + where;
}

lines totals(int32_t bytes, int32_t files, int32_t dirs, int damaged_files, int damaged_dirs) {
  return {"Done. Copied " + std::to_string(bytes) + " bytes in " + std::to_string(files) + " files, and processed " +
              std::to_string(dirs) + " subdirectories.",
          "Damaged by unreadable sectors: " + std::to_string(damaged_files) + " files and " +
              std::to_string(damaged_dirs) + " subdirectories.",
          ""};
}

const lines walk = {"Processing new directory \"SUB\" at level 1", "Processing new directory \"DEEP\" at level 2"};

TEST(BadSectors, NamesExactlyTheFilesWhoseDataWasHit) {
  struct {
    const char* what;
    std::set<uint32_t> bad;
    lines body;
    int damaged_files;
  } cases[] = {
      {"none", {}, walk, 0},
      {"a free sector", {100, 319}, walk, 0},
      {"the second cluster of a file", {8}, join({{warning(1, "file A.TXT")}, walk}), 1},
      {"both clusters of a file, and another file", {7, 8, 9},
       join({{warning(2, "file A.TXT"), warning(1, "file B.TXT")}, walk}), 2},
      {"a file two levels down", {13},
       {walk[0], walk[1], warning(1, "file SUB/DEEP/D.TXT")}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spill_folder s;
    run_result r = spill(s, unreadable_sectors_tree(), c.bad);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(lines_of(r.out), join({screen(c.body), totals(709, 4, 2, c.damaged_files, 0)}));
  }
}

std::string lost(const std::string& where, int sectors) {
  return "Lost in " + where + ": the entries of " + std::to_string(sectors) + " unreadable sectors, up to " +
         std::to_string(sectors * 16) + " files and subdirectories.";
}

std::string unreached(int clusters, int chains) {
  return "Clusters in use that no entry reached, likely what those entries held: " + std::to_string(clusters) +
         " = " + std::to_string(clusters * 512) + " bytes in " + std::to_string(chains) + " chains.";
}

TEST(BadSectors, AFolderWhoseDirectoryClusterWasHit) {
  // SUB's cluster is zeros: its entries are gone, and the clusters of what
  // it held are counted as unreached.
  spill_folder s;
  run_result r = spill(s, unreadable_sectors_tree(), {10});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  lines end = totals(703, 2, 1, 0, 1);
  end.insert(end.end() - 1, {lost("SUB", 1), unreached(3, 3)});
  EXPECT_EQ(lines_of(r.out), join({screen({walk[0], warning(1, "directory SUB")}), end}));
  // DEEP's cluster: named with its path, after what it held.
  spill_folder other;
  write_file(other.image, zeroed(unreadable_sectors_tree().bytes(), {12}));
  write_file(other.dir / "disk.map", map_of(320, {12}));
  r = other.run({"../disk.img", "--bad-sectors", "../disk.map"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  end = totals(706, 3, 2, 0, 1);
  end.insert(end.end() - 1, {lost("SUB/DEEP", 1), unreached(1, 1)});
  EXPECT_EQ(lines_of(r.out), join({screen({walk[0], walk[1], warning(1, "directory SUB/DEEP")}), end}));
}

// --list and --test name what SUB lost, as the extraction does, after
// their own counts, and end with 2.
TEST(BadSectors, TheListingAndTheTestNameWhatWasLost) {
  for (const std::string option : {"--list", "--test"}) {
    SCOPED_TRACE(option);
    spill_folder s;
    const std::string bytes = unreadable_sectors_tree().bytes();
    write_file(s.image, zeroed(bytes, {10}));
    write_file(s.dir / "disk.map", map_of(static_cast<uint32_t>(bytes.size() / 512), {10}));
    run_result r = s.run({option, "--bad-sectors", "../disk.map", "../disk.img"});
    EXPECT_EQ(r.exit_code, 2) << r.out;
    const lines out = lines_of(r.out);
    ASSERT_GE(out.size(), 4u) << r.out;
    EXPECT_EQ(lines(out.end() - 4, out.end()),
              (lines{"Damaged by unreadable sectors: 0 files and " + std::string(option == "--test" ? "1" : "0") +
                         " subdirectories.",
                     lost("SUB", 1), unreached(3, 3), ""}))
        << r.out;
  }
}

// An unreadable sector of the root directory: its entries are passed over,
// those of the sectors after it still extracted, and the damage report
// names what was lost in place of a line for each unreached cluster.
TEST(BadSectors, TheEntriesOfUnreadableDirectorySectorsArePassedOver) {
  fat_image img = unreadable_sectors_tree();
  for (int k = 3; k < 16; ++k) img.put(root, k, raw_entry("\xE5GONE", "TXT", 0, 0, 0));  // deleted
  img.file(root, 16, "LATE.TXT", "late", {9});  // in the root's second sector (4); cluster 9 in sector 14
  struct {
    const char* what;
    std::set<uint32_t> bad;
    lines body;
    lines end;
    int32_t bytes, files, dirs, damaged_dirs;
  } cases[] = {
      {"the root's first sector", {3},
       {warning(1, "the root directory")}, {lost("the root directory", 1), unreached(7, 6)}, 4, 1, 0, 0},
      {"the root's second sector", {4},
       {warning(1, "the root directory"), walk[0], walk[1]}, {lost("the root directory", 1), unreached(1, 1)},
       709, 4, 2, 0},
      // The root's last sector lies past its end: nothing is lost there.
      {"DEEP's cluster, and the root's last sector", {6, 12},
       {warning(1, "the root directory"), walk[0], walk[1], warning(1, "directory SUB/DEEP")},
       {lost("SUB/DEEP", 1), unreached(1, 1)}, 710, 4, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spill_folder s;
    run_result r = spill(s, img, c.bad);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    lines end = totals(c.bytes, c.files, c.dirs, 0, c.damaged_dirs);
    end.insert(end.end() - 1, c.end.begin(), c.end.end());
    EXPECT_EQ(lines_of(r.out), join({screen(c.body), end}));
  }
  // Without a map the zeros end the root directory.
  spill_folder s;
  write_file(s.image, zeroed(img.bytes(), {3}));
  run_result r = s.run({"../disk.img"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(s.tree().size(), 0u);
}

TEST(BadSectors, TheBootSectorFatCopiesAndRootDirectoryBeforeTheWalk) {
  fat_image img = unreadable_sectors_tree();
  // Zeros in an unreadable FAT copy 2 change nothing but the line: its
  // entries are not compared.
  spill_folder s;
  run_result r = spill(s, img, {2});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(lines_of(r.out), join({screen(join({{warning(1, "FAT copy 2")}, walk})), totals(709, 4, 2, 0, 0)}));

  // Marked but holding their data: every line, in the order of the disk;
  // the layout is that of the image's size and the media byte of FAT copy
  // 2, whose entries stand in for those of copy 1.
  spill_folder marked;
  r = spill(marked, img, {0, 1, 5, 6, 9}, false);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(lines_of(r.out),
            join({screen(join({{warning(1, "the boot sector"),
                                "!!!! WARNING - The boot sector is unreadable: the image is read as a 160Kb floppy, "
                                "by its size and the media byte FEh of FAT copy 2",
                                warning(1, "FAT copy 1"), warning(2, "the root directory"),
                                "FAT sector 1 is unreadable: its entries are taken from FAT copy 2",
                                warning(1, "file B.TXT")},
                               walk})),
                  totals(709, 4, 2, 1, 0)}));
}

TEST(BadSectors, OnlyTheBytesAFileHoldsCount) {
  boot_fields two_sector_clusters;
  two_sector_clusters.sectors_per_cluster = 2;
  fat_image img(two_sector_clusters);
  img.file(root, 0, "SHORT.TXT", "only the first sector", {2});
  img.file(root, 1, "LONG.TXT", std::string(600, 'l'), {3});
  // Cluster 2 is sectors 7 and 8, cluster 3 sectors 9 and 10.
  ASSERT_EQ(sector_at(img.cluster_offset(3)), 9u);
  spill_folder s;
  run_result r = spill(s, img, {8, 10});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(lines_of(r.out), join({screen({warning(1, "file LONG.TXT")}), totals(621, 2, 0, 1, 0)}));
}

TEST(BadSectors, AMapThatDoesNotFitIsRefusedBeforeAnythingIsExtracted) {
  fat_image img = unreadable_sectors_tree();
  spill_folder s;
  const std::string map = s.dir / "disk.map";
  img.write(s.image);
  const lines head = {"", "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****"};
  struct {
    const char* what;
    std::string map;  // "" for none
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {"a map of another size", map_of(640, {}), {"--bad-sectors", "../disk.map", "../disk.img"},
       "**** Map \"../disk.map\" does not fit image \"../disk.img\": its blocks cover 327680 bytes, not 163840"},
      // Numbers that wrap round to -1024, as a size and as a position.
      {"a size past the floppy", "0 +\n0 0xFFFFFFFFFFFFFC00 +\n0xFFFFFFFFFFFFFC00 164864 -\n",
       {"--bad-sectors", "../disk.map", "../disk.img"},
       "**** Map \"../disk.map\" does not fit image \"../disk.img\": line 2: the block ends past byte 2949120, the "
       "end of the largest floppy"},
      {"a position past the floppy", "# a map\n0 +\n0 163840 +\n0xFFFFFFFFFFFFFC00 1024 -\n",
       {"--bad-sectors", "../disk.map", "../disk.img"},
       "**** Map \"../disk.map\" does not fit image \"../disk.img\": line 4: the block ends past byte 2949120, the "
       "end of the largest floppy"},
      {"a shorter image, the rest read", "0 +\n0 327680 +\n", {"--bad-sectors", "../disk.map", "../disk.img"},
       "**** Map \"../disk.map\" does not fit image \"../disk.img\": its blocks cover 327680 bytes, not 163840"},
      {"no map", "", {"--bad-sectors", "../disk.map", "../disk.img"}, "**** Map \"../disk.map\" does not exist"},
      {"not a map", "hello\n", {"--bad-sectors", "../disk.map", "../disk.img"},
       "**** Map \"../disk.map\" does not fit image \"../disk.img\": line 1 is not the status line "
       "\"current_pos current_status [current_pass]\""},
      {"a folder", "", {"--bad-sectors", ".", "../disk.img"}, "**** DOS error 5 reading map \".\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(map.c_str());
    if (!c.map.empty()) write_file(map, c.map);
    run_result r = s.run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out), join({head, {c.line}}));
    EXPECT_TRUE(s.tree().empty());
  }
}

// GNU ddrescue writes nothing past the last sector it read: an image of a
// run stopped early is shorter than its map, and the sectors it lacks are
// unreadable (zeros) for the extraction.
TEST(BadSectors, AnImageGnuDdrescueLeftShort) {
  const std::string ddrescue = "/usr/bin/ddrescue";
  if (::access(ddrescue.c_str(), X_OK) != 0) GTEST_SKIP() << "GNU ddrescue not installed (gddrescue)";
  // Stopped inside D.TXT's sector 13, or at its start.
  struct {
    int32_t stop;
    std::string d_txt;
  } cases[] = {{13 * 512 + 2, std::string("de\0", 3)}, {13 * 512, std::string(3, '\0')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop);
    spill_folder s;
    unreadable_sectors_tree().write(s.dir / "floppy.img");
    run_result made = run_program(ddrescue, {"-s", std::to_string(c.stop), "floppy.img", "disk.img", "disk.map"},
                                  in_folder(s.dir.path, ""));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ASSERT_EQ(read_file(s.image).size(), size_t(c.stop));
    run_result r = s.run({"--bad-sectors", "../disk.map", "../disk.img"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(lines_of(r.out),
              join({screen({walk[0], walk[1], warning(1, "file SUB/DEEP/D.TXT")}), totals(709, 4, 2, 1, 0)}));
    std::map<std::string, std::string> tree = s.tree();
    EXPECT_EQ(tree["SUB/DEEP/D.TXT"], c.d_txt);
    EXPECT_EQ(tree["SUB/C.TXT"], "sea");
  }
}

}  // namespace
