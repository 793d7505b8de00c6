// imgspill --bad-sectors MAP IMAGE: the files and directories whose data or
// directory clusters came from unreadable sectors are named after them,
// the boot sector, FAT copies and root directory before the walk, and one
// more line counts the damaged ones; maps that do not fit are refused.
// The maps are written here by hand in the mapfile format of GNU ddrescue,
// the unreadable sectors of the images zeroed as a rescue leaves them.
#include <gtest/gtest.h>

#include <filesystem>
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
              (lines{"Damaged by unreadable sectors: 0 files and 1 subdirectories.",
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
// The map a rescue keeps beside the image, IMAGE.map, given no map: one
// line says it is there, in every mode, and nothing else changes; given a
// map, or where a folder has that name, no line.
TEST(BadSectors, AMapBesideTheImageIsNamed) {
  const std::string beside =
      "!!!! WARNING - A rescue map lies beside the image: --bad-sectors \"../disk.img.map\" names the damage it "
      "records";
  spill_folder s;
  const std::string bytes = unreadable_sectors_tree().bytes();
  write_file(s.image, zeroed(bytes, {8}));
  write_file(s.dir / "disk.img.map", map_of(320, {8}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"../disk.img"}, {"--list", "../disk.img"}, {"--test", "../disk.img"}}) {
    SCOPED_TRACE(args[0]);
    run_result r = s.run(args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const lines out = lines_of(r.out);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[3], beside);
    EXPECT_EQ(r.out.find("unreadable sectors"), std::string::npos) << r.out;
  }
  run_result r = s.run({"--test", "--bad-sectors", "../disk.img.map", "../disk.img"});
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_EQ(r.out.find("lies beside"), std::string::npos) << r.out;
  std::filesystem::remove(s.dir / "disk.img.map");
  std::filesystem::create_directory(s.dir / "disk.img.map");
  r = s.run({"--test", "../disk.img"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("lies beside"), std::string::npos) << r.out;
}

// An image shorter than the disk its boot sector describes, with no map:
// one line says what it lacks, in every mode, and the sectors it lacks
// are unreadable, zeros, named as a map naming them would. Cut before the
// end of its system area it stops as before.
TEST(BadSectors, AShortImageNamesWhatItLacks) {
  const fat_image img = unreadable_sectors_tree();  // 320 sectors, cluster c in sector c + 5
  const std::string whole = img.bytes();
  auto holds = [](int32_t bytes, const std::string& missing) {
    return "!!!! WARNING - The image holds " + std::to_string(bytes) +
           " of the 163840 bytes its boot sector describes: " + missing;
  };
  struct {
    const char* what;
    int32_t length;
    lines body;     // of the extraction, after the line naming the image
    lines end;      // of the extraction, after "Done."
    std::string counts;  // the end of the counts line of --list and --test
    std::map<std::string, std::string> changed;  // what the extraction makes otherwise than whole
  } cases[] = {
      {"its last sector", 319 * 512, {holds(163328, "sector 319 is missing"), walk[0], walk[1]},
       {"Damaged by unreadable sectors: 0 files and 0 subdirectories."},
       "4 files and 2 subdirectories, 0 damaged files, 1 unreadable sectors.", {}},
      {"inside D.TXT's sector", 13 * 512 + 2,
       {holds(6658, "sectors 13-319 are missing"), walk[0], walk[1], warning(1, "file SUB/DEEP/D.TXT")},
       {"Damaged by unreadable sectors: 1 files and 0 subdirectories."},
       "4 files and 2 subdirectories, 1 damaged files, 307 unreadable sectors.",
       {{"SUB/DEEP/D.TXT", std::string("de\0", 3)}}},
      {"from DEEP's cluster on", 12 * 512,
       {holds(6144, "sectors 12-319 are missing"), walk[0], walk[1], warning(1, "directory SUB/DEEP")},
       {"Damaged by unreadable sectors: 0 files and 1 subdirectories.", lost("SUB/DEEP", 1), unreached(1, 1)},
       "3 files and 2 subdirectories, 0 damaged files, 1 damaged subdirectories, 1 lost clusters, 308 "
       "unreadable sectors.",
       {{"SUB/DEEP/D.TXT", ""}}},
      {"the whole data area", 7 * 512,
       {holds(3584, "sectors 7-319 are missing"), warning(2, "file A.TXT"), warning(1, "file B.TXT"), walk[0],
        warning(1, "directory SUB")},
       {"Damaged by unreadable sectors: 2 files and 1 subdirectories.", lost("SUB", 1), unreached(3, 3)},
       "2 files and 1 subdirectories, 2 damaged files, 1 damaged subdirectories, 3 lost clusters, 313 "
       "unreadable sectors.",
       {{"A.TXT", std::string(700, '\0')}, {"B.TXT", std::string(3, '\0')}, {"SUB/C.TXT", ""},
        {"SUB/DEEP", ""}, {"SUB/DEEP/D.TXT", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spill_folder s;
    write_file(s.image, whole.substr(0, static_cast<size_t>(c.length)));
    run_result r = s.run({"../disk.img"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    lines out = lines_of(r.out);
    ASSERT_GE(out.size(), 3 + c.body.size() + 1) << r.out;
    EXPECT_EQ(lines(out.begin() + 3, out.begin() + 3 + static_cast<std::ptrdiff_t>(c.body.size())), c.body)
        << r.out;
    EXPECT_EQ(lines(out.end() - static_cast<std::ptrdiff_t>(c.end.size()) - 1, out.end() - 1), c.end) << r.out;
    std::map<std::string, std::string> expected = {{"A.TXT", std::string(700, 'a')}, {"B.TXT", "bee"},
                                                   {"SUB", "<dir>"},  {"SUB/C.TXT", "sea"},
                                                   {"SUB/DEEP", "<dir>"}, {"SUB/DEEP/D.TXT", "dee"}};
    for (const auto& [path, contents] : c.changed)
      if (contents.empty())
        expected.erase(path);
      else
        expected[path] = contents;
    EXPECT_EQ(s.tree(), expected);
    for (const std::string option : {"--list", "--test"}) {
      run_result t = s.run({option, "../disk.img"});
      EXPECT_EQ(t.exit_code, 2) << option << t.out;
      const lines tested = lines_of(t.out);
      ASSERT_GE(tested.size(), 4u) << t.out;
      EXPECT_EQ(tested[3], c.body[0]) << option;
      EXPECT_NE(t.out.find(c.counts + "\n" + c.end[0] + "\n"), std::string::npos) << option << t.out;
    }
  }
  // One byte short of the system area: the stop of a short read.
  spill_folder s;
  write_file(s.image, whole.substr(0, 7 * 512 - 1));
  run_result r = s.run({"--test", "../disk.img"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(r.out.find("The image holds"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("**** Failure to read file\n"), std::string::npos) << r.out;
}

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
