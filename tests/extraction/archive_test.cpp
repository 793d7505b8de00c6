// imgspill for archives: --list and --test, which make nothing anywhere;
// -C, extraction into a folder of the user's choice; --manifest, the
// checksums of what was extracted or listed, checked by sha256sum.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "spill_run.h"

namespace {

using lines = std::vector<std::string>;
using tree = std::map<std::string, std::string>;

const std::string banner = "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****";

// A clean volume: a label, a folder with a file, files with every
// attribute, dates and times.
fat_image clean_image() {
  fat_image img;
  img.file(root, 0, "README.TXT", "read me\n", {2});
  img.put(root, 1, label_entry("ARCHIVE"));
  img.put(root, 2, dir_entry("DOCS", 3).at(dos_date(1994, 6, 5), dos_time(7, 8, 10))).chain({3}).dots(3, 0);
  img.file(3, 2, "NOTES.DOC", std::string(600, 'n'), {4, 5});
  img.put(3, 2, file_entry("NOTES.DOC", 4, 600, 0x21).at(dos_date(2001, 12, 31), dos_time(23, 59, 58)));
  img.put(root, 3, file_entry("SYS.BIN", 0, 0, 0x07).at(dos_date(1980, 1, 1), dos_time(0, 0, 0)));
  return img;
}

// One file or folder for each kind of damage the walk meets.
fat_image damaged_image() {
  fat_image img;
  img.put(root, 0, file_entry("FREE.TXT", 2, 1000)).link(2, 3).data(2, "free");
  img.put(root, 1, file_entry("BAD.TXT", 4, 1000)).link(4, 0xFF7);
  img.put(root, 2, file_entry("ODD.TXT", 5, 1000)).link(5, 1);
  img.file(root, 3, "FIRST.TXT", "first", {6});
  img.put(root, 4, file_entry("SECOND.TXT", 7, 1024)).chain({7, 6});
  img.put(root, 5, file_entry("LOOP.TXT", 8, 2000)).link(8, 9).link(9, 8);
  img.put(root, 6, file_entry("SHORT.TXT", 10, 2000)).chain({10});
  img.put(root, 7, file_entry("LONG.TXT", 11, 10)).chain({11, 12});
  img.put(root, 8, dir_entry("MORE", 13)).chain({13, 14}).dots(13, 0);
  img.file(root, 9, "LOST.TXT", "", {20});
  img.put(root, 9, file_entry("CLEAN.TXT", 0, 0));
  return img;
}

TEST(ListAndTest, ListingOfACleanImage) {
  spill_folder s;
  clean_image().write(s.image);
  const tree before = s.surroundings();
  for (const std::string option : {"--list", "-l"}) {
    run_result r = s.run({option, "../disk.img"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(lines_of(r.out), (lines{
                                   "",
                                   banner,
                                   "Listing floppy image file \"../disk.img\" ...",
                                   "Volume: 160Kb floppy, OEM name \"TESTFAT\", label \"ARCHIVE\", no serial",
                                   "Volume label = ARCHIVE    ",
                                   "1980-01-01 00:00:00 -----          8 README.TXT <stored 1980-00-00 00:00:00>",
                                   "1994-06-05 07:08:10 ---D-      <DIR> DOCS/",
                                   "2001-12-31 23:59:58 R---A        600 DOCS/NOTES.DOC",
                                   "1980-01-01 00:00:00 RHS--          0 SYS.BIN",
                                   "608 bytes in 3 files and 1 subdirectories, 0 damaged files.",
                                   "",
                               }));
    EXPECT_TRUE(s.tree().empty());
    EXPECT_EQ(s.surroundings(), before);
  }
}

TEST(ListAndTest, DamageMarkedInTheListing) {
  spill_folder s;
  damaged_image().write(s.image);
  const tree before = s.surroundings();
  run_result r = s.run({"--list", "../disk.img"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(lines_of(r.out), (lines{
                                 "",
                                 banner,
                                 "Listing floppy image file \"../disk.img\" ...",
                                 "Volume: 160Kb floppy, OEM name \"TESTFAT\", no label, no serial",
                                 "1980-01-01 00:00:00 -----       1000 FREE.TXT <stored 1980-00-00 00:00:00> <free>",
                                 "1980-01-01 00:00:00 -----       1000 BAD.TXT <stored 1980-00-00 00:00:00> <bad>",
                                 "1980-01-01 00:00:00 -----       1000 ODD.TXT <stored 1980-00-00 00:00:00> <unrecognised>",
                                 "1980-01-01 00:00:00 -----          5 FIRST.TXT <stored 1980-00-00 00:00:00>",
                                 "1980-01-01 00:00:00 -----       1024 SECOND.TXT <stored 1980-00-00 00:00:00> <cross-linked>",
                                 "1980-01-01 00:00:00 -----       2000 LOOP.TXT <stored 1980-00-00 00:00:00> <loop>",
                                 "1980-01-01 00:00:00 -----       2000 SHORT.TXT <stored 1980-00-00 00:00:00> <short>",
                                 "1980-01-01 00:00:00 -----         10 LONG.TXT <stored 1980-00-00 00:00:00> <long>",
                                 "1980-01-01 00:00:00 ---D-      <DIR> MORE/ <stored 1980-00-00 00:00:00> <long>",
                                 "1980-01-01 00:00:00 -----          0 CLEAN.TXT <stored 1980-00-00 00:00:00>",
                                 "8039 bytes in 9 files and 1 subdirectories, 7 damaged files, 1 damaged subdirectories, 1 lost clusters.",
                                 "",
                             }));
  EXPECT_TRUE(s.tree().empty());
  EXPECT_EQ(s.surroundings(), before);
}

// --test shows what the extraction shows of the damage when every answer is
// Y, questions left out, and the end-of-run FAT report; it makes nothing.
TEST(ListAndTest, TestShowsTheDamageOfAnExtraction) {
  struct test_case {
    fat_image img;
    std::string damaged;
    int exit_code;
  };
  const test_case cases[] = {
      {damaged_image(), "7 damaged files, 1 damaged subdirectories, 1 lost clusters", 2},
      {clean_image(), "0 damaged files", 0}};
  for (const test_case& c : cases) {
    const fat_image& img = c.img;
    spill_folder extracted;
    run_result x = extracted.spill(img, std::string(20, 'y'));
    ASSERT_EQ(x.exit_code, 0);
    lines expected = {"", banner, "Testing floppy image file \"../disk.img\" ..."};
    std::string summary;
    for (const std::string& line : lines_of(x.out)) {
      if ((line.rfind("**** ", 0) == 0 && line != banner) || line.rfind("     cluster ", 0) == 0)
        expected.push_back(line);
      // The same counts as the extraction's.
      int bytes = 0, files = 0, dirs = 0;
      if (std::sscanf(line.c_str(), "Done. Copied %d bytes in %d files, and processed %d subdirectories.", &bytes,
                      &files, &dirs) == 3)
        summary = "Tested " + std::to_string(bytes) + " bytes in " + std::to_string(files) + " files and " +
                  std::to_string(dirs) + " subdirectories, " + c.damaged + ".";
    }

    spill_folder s;
    img.write(s.image);
    const tree before = s.surroundings();
    for (const std::string option : {"--test", "-t"}) {
      run_result r = s.run({option, "../disk.img"}, std::string(20, 'n'));
      EXPECT_EQ(r.exit_code, c.exit_code);
      EXPECT_EQ(lines_of(r.out), join({expected, {summary, ""}}));
      EXPECT_TRUE(s.tree().empty());
      EXPECT_EQ(s.surroundings(), before);
    }
  }
}

// One rule of damage in both modes: the counts line of --list and the
// summary of --test end with the same kinds, the lines after them are the
// same, and both end with 2 exactly when a kind is found. With a map, a
// file marked <unreadable> is the one counted in the map's own line.
TEST(ListAndTest, BothCountDamageByTheSameRule) {
  const fat_image tree_image = unreadable_sectors_tree();  // cluster k in sector 5 + k
  fat_image lost_chain = unreadable_sectors_tree();
  lost_chain.chain({30, 31});
  fat_image copies_differ = unreadable_sectors_tree();  // cluster 30 free in copy 1, FFFh in copy 2
  copies_differ.poke(2 * 512 + 45, 0xFF).poke(2 * 512 + 46, 0x0F);
  fat_image marked_bad = unreadable_sectors_tree();  // as a format marks a cluster it could not use
  marked_bad.link(40, 0xFF7);
  struct {
    const char* what;
    const fat_image& img;
    std::set<uint32_t> bad;  // with a map when not empty
    std::string damage;
    std::string map_line;
    std::string unreached_line = {};  // a line after the counts, when not empty
  } cases[] = {
      {"whole", tree_image, {}, "0 damaged files", ""},
      {"a lost chain", lost_chain, {}, "0 damaged files, 2 lost clusters", ""},
      {"FAT copies that differ", copies_differ, {}, "0 damaged files, 1 FAT entries that differ between the copies",
       ""},
      {"a sector of a file", tree_image, {8}, "1 damaged files, 1 unreadable sectors",
       "Damaged by unreadable sectors: 1 files and 0 subdirectories."},
      {"a free sector", tree_image, {100}, "0 damaged files, 1 unreadable sectors",
       "Damaged by unreadable sectors: 0 files and 0 subdirectories."},
      {"a folder's cluster", tree_image, {10},
       "0 damaged files, 1 damaged subdirectories, 3 lost clusters, 1 unreadable sectors",
       "Damaged by unreadable sectors: 0 files and 1 subdirectories."},
      // A cluster marked bad is no lost cluster, nor what a lost entry held.
      {"a cluster marked bad", marked_bad, {}, "0 damaged files, 1 clusters marked bad", ""},
      {"a folder's cluster and a cluster marked bad", marked_bad, {10},
       "0 damaged files, 1 damaged subdirectories, 3 lost clusters, 1 clusters marked bad, 1 unreadable sectors",
       "Damaged by unreadable sectors: 0 files and 1 subdirectories.",
       "Clusters in use that no entry reached, likely what those entries held: 3 = 1536 bytes in 3 chains."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spill_folder s;
    const std::string bytes = c.img.bytes();
    write_file(s.image, zeroed(bytes, c.bad));
    write_file(s.dir / "disk.map", map_of(static_cast<uint32_t>(bytes.size() / 512), c.bad));
    std::vector<lines> tails;
    for (const std::string option : {"--list", "--test"}) {
      SCOPED_TRACE(option);
      std::vector<std::string> args = {option, "../disk.img"};
      if (!c.bad.empty()) args = {option, "--bad-sectors", "../disk.map", "../disk.img"};
      run_result r = s.run(args);
      EXPECT_EQ(r.exit_code, c.damage == "0 damaged files" ? 0 : 2) << r.out;
      const lines out = lines_of(r.out);
      const auto counts = std::find_if(out.begin(), out.end(), [](const std::string& l) {
        return l.find(" subdirectories, ") != std::string::npos && l.find(" bytes in ") != std::string::npos;
      });
      ASSERT_NE(counts, out.end()) << r.out;
      EXPECT_TRUE(counts->ends_with(" subdirectories, " + c.damage + ".")) << *counts;
      tails.emplace_back(counts + 1, out.end());
      if (!c.map_line.empty()) {
        EXPECT_EQ(tails.back().front(), c.map_line);
      }
      if (!c.unreached_line.empty()) {
        EXPECT_NE(std::find(tails.back().begin(), tails.back().end(), c.unreached_line), tails.back().end()) << r.out;
      }
    }
    EXPECT_EQ(tails[0], tails[1]);
  }
}

}  // namespace

namespace {

tree tree_of(const std::string& folder) {
  tree t;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string rel = std::filesystem::relative(e.path(), folder).string();
    t[rel] = e.is_directory() ? "<dir>" : read_file(e.path().string());
  }
  return t;
}

// -C: a missing folder is made with its parents, an existing one is used
// as it is, and a symbolic link the user names is followed; below it the
// tree is what an extraction into the current folder makes. The current
// folder itself gets nothing.
TEST(ExtractInto, FolderOfTheUsersChoice) {
  const tree expected = {{"README.TXT", "read me\n"}, {"DOCS", "<dir>"}, {"DOCS/NOTES.DOC", std::string(600, 'n')},
                         {"SYS.BIN", ""}};
  struct folder_case {
    std::string given;   // from out/
    std::string lands;   // where the files land, from the scratch folder
    bool existing_file;  // a file already stands in the folder
  };
  const folder_case cases[] = {
      {"new/deeper/still", "out/new/deeper/still", false},
      {"../existing", "existing", true},
      {"../link", "target", true},
      {"new/", "out/new", false},
  };
  for (const folder_case& c : cases) {
    spill_folder s;
    clean_image().write(s.image);
    ::mkdir((s.dir / "existing").c_str(), 0755);
    ::mkdir((s.dir / "target").c_str(), 0755);
    write_file(s.dir / "existing/KEEP", "keep");
    write_file(s.dir / "target/KEEP", "keep");
    ASSERT_EQ(::symlink("target", (s.dir / "link").c_str()), 0);
    for (const std::string option : {"-C", "--directory", "--directory="}) {
      run_result r = option.back() == '=' ? s.run({option + c.given, "../disk.img"})
                                          : s.run({option, c.given, "../disk.img"});
      EXPECT_EQ(r.exit_code, 0) << c.given << r.out;
      tree want = expected;
      if (c.existing_file) want["KEEP"] = "keep";
      EXPECT_EQ(tree_of(s.dir / c.lands), want) << c.given;
      if (c.lands.rfind("out/", 0) != 0) {
        EXPECT_TRUE(s.tree().empty()) << c.given;
      }
      std::filesystem::remove_all(s.dir / c.lands);
      ::mkdir((s.dir / c.lands).c_str(), 0755);
      if (c.existing_file) write_file(s.dir / (c.lands + "/KEEP"), "keep");
    }
  }
  // A folder that cannot be made: nothing extracted anywhere.
  spill_folder s;
  clean_image().write(s.image);
  write_file(s.out + "/plain", "");
  const tree before = s.tree();
  run_result r = s.run({"-C", "plain/sub", "../disk.img"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out).back(), "**** DOS error 3 making or entering folder \"plain/sub\"");
  EXPECT_EQ(s.tree(), before);
}

TEST(ExtractInto, OptionsThatDoNotGoTogether) {
  struct refusal {
    std::vector<std::string> args;
    std::string line;
  };
  const refusal cases[] = {
      {{"--list", "--test", "x.img"}, "**** --list and --test cannot be given together"},
      {{"-l", "-C", "d", "x.img"}, "**** --list and -C cannot be given together"},
      {{"-t", "-C", "d", "x.img"}, "**** --test and -C cannot be given together"},
      {{"-t", "--manifest", "m", "x.img"}, "**** --test and --manifest cannot be given together"},
      {{"x.img", "-C"}, "**** -C needs the name of a folder: IMGSPILL -C FOLDER IMAGE"},
      {{"x.img", "--directory"}, "**** --directory needs the name of a folder: IMGSPILL -C FOLDER IMAGE"},
      {{"x.img", "--manifest"}, "**** --manifest needs the name of a file: IMGSPILL --manifest FILE IMAGE"},
      {{"x.img", "--bad-sectors"}, "**** --bad-sectors needs the name of a map file: IMGSPILL --bad-sectors MAP IMAGE"},
      {{"--manifest", "x.img"}, "**** --manifest needs a file name before the image"},
      {{"-C", "x.img"}, "**** -C needs a folder name before the image"},
      {{"--bad-sectors=m", "--manifest", "x.img"}, "**** --manifest needs a file name before the image"},
  };
  for (const refusal& c : cases) {
    spill_folder s;
    run_result r = s.run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out), (lines{"", banner, c.line, "", help_hint("IMGSPILL")}));
    EXPECT_TRUE(s.tree().empty());
  }
}

// The manifest checks with sha256sum -c in the extraction folder, names
// with a blank, a backslash, a newline and a carriage return included; with
// --list it is the same manifest, and nothing else is written.
TEST(Manifest, ChecksWithSha256sum) {
  fat_image img = clean_image();
  img.put(root, 4, raw_entry("A B", "TXT", 0, 6, 5)).chain({6}).data(6, "blank");
  img.put(root, 5, raw_entry("BACK\\SL", "", 0, 7, 9)).chain({7}).data(7, "backslash");
  img.put(root, 6, raw_entry("NEW\nLINE", "", 0, 8, 7)).chain({8}).data(8, "newline");
  img.put(root, 7, raw_entry("CR\r", "", 0, 9, 2)).chain({9}).data(9, "cr");
  img.put(3, 3, raw_entry("IN\\SUB", "", 0, 10, 3)).chain({10}).data(10, "sub");
  // Names that mean something to sha256sum -c: "-" (standard input, unless
  // written ./-), "*" (the binary mark in front of a name).
  img.put(root, 8, raw_entry("-", "", 0, 11, 4)).chain({11}).data(11, "dash");
  img.put(3, 4, raw_entry("-", "", 0, 12, 6)).chain({12}).data(12, "subdash");
  img.put(root, 9, raw_entry("*STAR", "", 0, 13, 4)).chain({13}).data(13, "star");

  spill_folder s;
  img.write(s.image);
  run_result r = s.run({"--manifest", "../sums", "-C", "files", "../disk.img"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::string sums = read_file(s.dir / "sums");
  EXPECT_NE(sums.find("\\" ), std::string::npos);
  EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'), 11);
  EXPECT_NE(sums.find("  ./-\n"), std::string::npos) << sums;
  EXPECT_NE(sums.find("  DOCS/-\n"), std::string::npos) << sums;
  run_options in_files;
  in_files.cwd = s.out + "/files";
  in_files.keys = "not the file";  // what sha256sum would hash for a name read as its standard input
  run_result check = run_program("/usr/bin/sha256sum", {"--strict", "-c", s.dir / "sums"}, in_files);
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), 11) << check.out;
  EXPECT_NE(check.out.find("./-: OK\n"), std::string::npos) << check.out;
  // Nothing but the manifest beside it.
  EXPECT_EQ(s.strays(), (std::vector<std::string>{"sums"}));

  // --list: the same lines, nothing extracted; an existing manifest is replaced.
  spill_folder l;
  img.write(l.image);
  write_file(l.dir / "sums", "old");
  r = l.run({"--list", "--manifest", "../sums", "../disk.img"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(l.dir / "sums"), sums);
  EXPECT_TRUE(l.tree().empty());
  EXPECT_EQ(l.strays(), (std::vector<std::string>{"sums"}));
}

// A run that ends before it is complete leaves the file it would replace
// as it was.
TEST(Manifest, IncompleteRunLeavesTheOldManifest) {
  fat_image img = clean_image();
  img.put(root, 4, file_entry("FREE.TXT", 20, 1000)).link(20, 21);
  spill_folder s;
  img.write(s.image);
  write_file(s.dir / "sums", "old");
  run_result r = s.run({"--manifest", "../sums", "../disk.img"}, "n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_file(s.dir / "sums"), "old");
}

}  // namespace

namespace {

run_result tool(const std::string& path, const std::vector<std::string>& args) {
  run_options o;
  o.env = {{"TZ", "UTC"}};
  return run_program(path, args, o);
}

// Sets FAT entry clus of both FAT copies of a 1.44 MB image.
void set_fat(std::string& img, uint16_t clus, uint16_t value) {
  for (size_t base : {size_t{512}, size_t{512 + 9 * 512}}) {
    const size_t at = base + clus * 3 / 2;
    uint16_t word = static_cast<uint16_t>(static_cast<uint8_t>(img[at]) | static_cast<uint8_t>(img[at + 1]) << 8);
    word = clus % 2 == 0 ? static_cast<uint16_t>((word & 0xF000) | value) : static_cast<uint16_t>((word & 0x000F) | value << 4);
    img[at] = static_cast<char>(word & 0xFF);
    img[at + 1] = static_cast<char>(word >> 8);
  }
}

// Path -> "size time" from the listing, folders with "<DIR>".
tree listed(const std::string& out) {
  tree t;
  for (const std::string& line : lines_of(out)) {
    if (line.size() < 38 || line[4] != '-' || line[10] != ' ') continue;
    std::string path = line.substr(37);
    if (const auto mark = path.find(" <"); mark != std::string::npos) path.resize(mark);
    if (path.back() == '/') path.pop_back();
    std::string size = line.substr(26, 10);
    size.erase(0, size.find_first_not_of(' '));
    t[path] = (size == "<DIR>" ? "" : size) + " " + line.substr(0, 19);
  }
  return t;
}

// The same from 7-Zip's technical listing.
tree listed_by_7zip(const std::string& out) {
  tree t;
  std::string path, size;
  for (const std::string& line : lines_of(out)) {
    if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
    if (line.rfind("Size = ", 0) == 0) size = line.substr(7);
    if (line.rfind("Modified = ", 0) == 0 && !path.empty() && path.find('/') != 0 && path != "disk.img")
      t[path] = size + " " + line.substr(11);
  }
  return t;
}

// A volume written by mformat, mmd and mcopy, whole and with its FAT
// damaged: the listing names what 7-Zip and mdir name, with the same sizes
// and times; the listing and the test find damage exactly where fsck.fat
// -n does.
TEST(ListAndTest, SameAsOtherTools) {
  scratch_dir work;
  const std::string img = work / "disk.img";
  write_file(work / "big.bin", std::string(1500, 'b'));
  write_file(work / "s.txt", "small\n");
  ASSERT_EQ(tool("/usr/bin/mformat", {"-C", "-i", img, "-f", "1440", "-v", "ARCH", "::"}).exit_code, 0);
  ASSERT_EQ(tool("/usr/bin/mmd", {"-i", img, "::DIR"}).exit_code, 0);  // cluster 2
  ASSERT_EQ(tool("/usr/bin/mcopy", {"-i", img, work / "big.bin", "::DIR/BIG.BIN"}).exit_code, 0);  // 3 to 5
  ASSERT_EQ(tool("/usr/bin/mcopy", {"-i", img, work / "s.txt", "::S.TXT"}).exit_code, 0);  // 6
  const std::string whole = read_file(img);

  struct damage_case {
    uint16_t clus, value;
    std::string mark;  // on DIR/BIG.BIN
  };
  const damage_case cases[] = {{0, 0xFF0, ""}, {4, 0, "free"}, {4, 0xFFF, "short"}, {5, 2, "cross-linked"},
                               {5, 4, "loop"}, {4, 0xFF7, "bad"}};
  for (const damage_case& c : cases) {
    std::string bytes = whole;
    set_fat(bytes, c.clus, c.value);
    write_file(img, bytes);
    const bool damaged = !c.mark.empty();
    run_result fsck = tool("/usr/sbin/fsck.fat", {"-n", img});
    EXPECT_EQ(fsck.exit_code != 0, damaged) << c.mark << fsck.out;

    run_result list = tool(IMGSPILL, {"--list", img});
    EXPECT_EQ(list.exit_code, damaged ? 2 : 0) << c.mark;
    const std::string marked = damaged ? " <" + c.mark + ">" : "";
    EXPECT_NE(list.out.find(" DIR/BIG.BIN" + marked + "\n"), std::string::npos) << c.mark << list.out;
    EXPECT_EQ(tool(IMGSPILL, {"--test", img}).exit_code, damaged ? 2 : 0) << c.mark;

    EXPECT_EQ(listed(list.out), listed_by_7zip(tool("/usr/bin/7zz", {"l", "-slt", img}).out)) << c.mark;
    std::vector<std::string> by_mdir;
    for (const std::string& line : lines_of(tool("/usr/bin/mdir", {"-/", "-b", "-i", img}).out)) {
      if (line.empty()) continue;
      std::string path = line.substr(3);  // after "::/"
      if (path.back() == '/') path.pop_back();
      by_mdir.push_back(path);
    }
    std::vector<std::string> by_us;
    for (const auto& [path, _] : listed(list.out)) by_us.push_back(path);
    std::sort(by_mdir.begin(), by_mdir.end());
    EXPECT_EQ(by_us, by_mdir) << c.mark;
  }
}

// Dates and times no clock shows: the listing shows what the extraction
// gives the file (as date(1) shows its modification time, in the same
// zone) and, only where that differs, the stored value beside it.
TEST(ListAndTest, TheListingShowsTheTimeTheExtractionSets) {
  struct {
    const char* tz;
    int year, month, day, hour, minute, second;  // as stored
    std::string shown;                           // "" for the stored value
  } cases[] = {
      {"UTC0", 2001, 12, 31, 23, 59, 58, ""},
      {"UTC0", 1994, 0, 5, 7, 8, 10, "1994-01-05 07:08:10"},
      {"UTC0", 1994, 13, 5, 7, 8, 10, "1995-01-05 07:08:10"},
      {"UTC0", 1994, 6, 0, 7, 8, 10, "1994-06-01 07:08:10"},
      {"UTC0", 2001, 2, 31, 12, 0, 0, "2001-03-03 12:00:00"},
      {"UTC0", 2001, 12, 31, 24, 0, 0, "2002-01-01 00:00:00"},
      {"UTC0", 2001, 6, 5, 10, 60, 62, "2001-06-05 11:01:02"},
      {"America/New_York", 2021, 3, 14, 2, 30, 0, "2021-03-14 03:30:00"},  // a summer-time gap
  };
  for (const auto& c : cases) {
    char stored[32];
    std::snprintf(stored, sizeof stored, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    SCOPED_TRACE(stored);
    fat_image img;
    img.file(root, 0, "A.TXT", "a", {2});
    img.put(root, 0,
            file_entry("A.TXT", 2, 1, 0x20).at(dos_date(c.year, c.month, c.day), dos_time(c.hour, c.minute, c.second)));
    spill_folder s;
    img.write(s.image);
    const std::map<std::string, std::string> zone = {{"TZ", c.tz}};
    run_result list = s.run({"--list", "../disk.img"}, "", zone);
    ASSERT_EQ(list.exit_code, 0) << list.out;
    const std::string shown = c.shown.empty() ? stored : c.shown;
    const std::string mark = c.shown.empty() ? "" : std::string(" <stored ") + stored + ">";
    EXPECT_EQ(lines_of(list.out).at(4), shown + " ----A          1 A.TXT" + mark);

    ASSERT_EQ(s.run({"../disk.img"}, "", zone).exit_code, 0);
    struct stat st {};
    ASSERT_EQ(::stat((s.out + "/A.TXT").c_str(), &st), 0);
    run_options o;
    o.env = zone;
    run_result date = run_program("/usr/bin/date", {"-d", "@" + std::to_string(st.st_mtime), "+%Y-%m-%d %H:%M:%S"}, o);
    EXPECT_EQ(date.out, shown + "\n");
  }
}

// A 1.44 MB volume written by mformat and mcopy, cut short by a copy: the
// listing and the test say what it lacks and find damage, as fsck.fat -n
// does (it cannot read the sectors).
TEST(ListAndTest, AShortCopyOfAVolume) {
  scratch_dir work;
  const std::string img = work / "a.img";
  write_file(work / "big.bin", std::string(990000, 'b'));
  ASSERT_EQ(tool("/usr/bin/mformat", {"-C", "-i", img, "-f", "1440", "::"}).exit_code, 0);
  ASSERT_EQ(tool("/usr/bin/mcopy", {"-i", img, work / "big.bin", "::BIG.BIN"}).exit_code, 0);
  write_file(work / "t.img", read_file(img).substr(0, 1000000));
  EXPECT_NE(tool("/usr/sbin/fsck.fat", {"-n", work / "t.img"}).exit_code, 0);
  for (const std::string option : {"--list", "--test"}) {
    run_result r = tool(IMGSPILL, {option, work / "t.img"});
    EXPECT_EQ(r.exit_code, 2) << option << r.out;
    EXPECT_EQ(lines_of(r.out).at(3),
              "!!!! WARNING - The image holds 1000000 of the 1474560 bytes its boot sector describes: sectors "
              "1953-2879 are missing");
    EXPECT_NE(r.out.find(" 1 files and 0 subdirectories, 1 damaged files, 927 unreadable sectors.\n"),
              std::string::npos)
        << option << r.out;
  }
}

// A file whose chain runs into a cluster of a file in a folder: the line
// after the cross-link's names that cluster and the file that took it
// first, the pair fsck.fat -n says share clusters; the same with the
// silent walk of --deleted first.
TEST(ListAndTest, ACrossLinkNamesTheFileThatTookTheClusterFirst) {
  scratch_dir work;
  const std::string img = work / "disk.img";
  write_file(work / "a.txt", std::string(2000, 'a'));
  write_file(work / "b.txt", std::string(1500, 'b'));
  ASSERT_EQ(tool("/usr/bin/mformat", {"-C", "-i", img, "-f", "1440", "::"}).exit_code, 0);
  ASSERT_EQ(tool("/usr/bin/mmd", {"-i", img, "::SUB"}).exit_code, 0);                         // cluster 2
  ASSERT_EQ(tool("/usr/bin/mcopy", {"-i", img, work / "a.txt", "::SUB/A.TXT"}).exit_code, 0);  // 3 to 6
  ASSERT_EQ(tool("/usr/bin/mcopy", {"-i", img, work / "b.txt", "::B.TXT"}).exit_code, 0);      // 7 to 9
  std::string bytes = read_file(img);
  set_fat(bytes, 8, 5);  // B.TXT: 7, 8, then A.TXT's 5
  set_fat(bytes, 9, 0);
  write_file(img, bytes);

  const run_result fsck = tool("/usr/sbin/fsck.fat", {"-n", img});
  EXPECT_NE(fsck.out.find("/B.TXT  and\n/SUB/A.TXT\n  share clusters."), std::string::npos) << fsck.out;
  for (const bool deleted : {false, true}) {
    std::vector<std::string> args = {"--test", img};
    if (deleted) args.insert(args.begin(), "--deleted");
    const run_result r = tool(IMGSPILL, args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.out.find("**** Cross linked file?? Cluster 20000 already referenced in file B.TXT\n"
                         "     cluster 5 belongs to SUB/A.TXT\n"),
              std::string::npos)
        << r.out;
  }
}

// An empty file whose first cluster is no cluster of the volume is damage
// for --test and --list, where fsck.fat -n calls it a bad start cluster or
// one beyond the limit; the extraction makes it empty, without a word.
TEST(ListAndTest, AnEmptyFileWithABadStartCluster) {
  scratch_dir work;
  const std::string img = work / "disk.img";
  write_file(work / "e", "");
  ASSERT_EQ(tool("/usr/bin/mformat", {"-C", "-i", img, "-f", "1440", "::"}).exit_code, 0);
  ASSERT_EQ(tool("/usr/bin/mcopy", {"-i", img, work / "e", "::E.TXT"}).exit_code, 0);
  const std::string made = read_file(img);
  const size_t entry = made.find("E       TXT");
  ASSERT_NE(entry, std::string::npos);
  // The 1.44 MB volume's clusters are 2 to 2848.
  struct {
    uint16_t first;
    bool bad;
  } cases[] = {{0, false}, {1, true}, {2848, false}, {2849, true}, {0xFF0, true}, {0xFFF, true}, {20000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    std::string bytes = made;
    bytes[entry + 26] = static_cast<char>(c.first & 0xFF);
    bytes[entry + 27] = static_cast<char>(c.first >> 8);
    write_file(img, bytes);
    const run_result fsck = tool("/usr/sbin/fsck.fat", {"-n", img});
    const bool fsck_bad = fsck.out.find("Bad start cluster") != std::string::npos ||
                          fsck.out.find("Start cluster beyond limit") != std::string::npos;
    EXPECT_EQ(fsck_bad, c.bad) << fsck.out;

    run_result r = tool(IMGSPILL, {"--test", img});
    EXPECT_EQ(r.exit_code, c.bad ? 2 : 0) << r.out;
    const std::string line = "**** Empty file E.TXT has an invalid first cluster " + std::to_string(c.first) + "\n";
    EXPECT_EQ(r.out.find(line) != std::string::npos, c.bad) << r.out;
    EXPECT_NE(r.out.find(c.bad ? ", 1 damaged files." : ", 0 damaged files."), std::string::npos) << r.out;

    r = tool(IMGSPILL, {"--list", img});
    EXPECT_EQ(r.exit_code, c.bad ? 2 : 0) << r.out;
    EXPECT_EQ(r.out.find(" E.TXT <bad-start>\n") != std::string::npos, c.bad) << r.out;

    spill_folder s;
    write_file(s.image, bytes);
    r = s.run({"../disk.img"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(lines_of(r.out), complete({}, 0, 1, 0));
    EXPECT_EQ(s.tree(), (tree{{"E.TXT", ""}}));
  }
}

}  // namespace

namespace {

// A manifest that would replace what the run reads, anything but a regular
// file, or a file in the extraction folder is refused before the image is
// opened (no line names it), and everything stays as it was.
TEST(Manifest, RefusedBeforeAnythingIsRead) {
  struct refusal {
    const char* what;
    std::vector<std::string> args;
    std::string line;
  };
  const refusal cases[] = {
      {"the image", {"--list", "--manifest", "../disk.img", "../disk.img"},
       "**** --manifest \"../disk.img\" is the floppy image file"},
      {"another name of the image", {"--manifest", "../hard", "../disk.img"},
       "**** --manifest \"../hard\" is the floppy image file"},
      {"the image through a folder link", {"--manifest", "../folder/disk.img", "../disk.img"},
       "**** --manifest \"../folder/disk.img\" is the floppy image file"},
      {"the map", {"--list", "--bad-sectors", "../map", "--manifest", "../map", "../disk.img"},
       "**** --manifest \"../map\" is the map file"},
      {"the rescue map beside the image", {"--list", "--manifest", "../disk.img.map", "../disk.img"},
       "**** --manifest \"../disk.img.map\" is the rescue map beside the image"},
      {"the rescue map beside the image, another map given",
       {"--bad-sectors", "../map", "--manifest", "../disk.img.map", "../disk.img"},
       "**** --manifest \"../disk.img.map\" is the rescue map beside the image"},
      {"a later segment of an EnCase image", {"--manifest", "../x.e02", "../x.E01"},
       "**** --manifest \"../x.e02\" is a segment of the EnCase image"},
      {"a device", {"--list", "--manifest", "/dev/null", "../disk.img"},
       "**** --manifest \"/dev/null\" is neither a regular file nor a new name"},
      {"a FIFO", {"--manifest", "../fifo", "../disk.img"},
       "**** --manifest \"../fifo\" is neither a regular file nor a new name"},
      {"a link", {"--manifest", "../link", "../disk.img"},
       "**** --manifest \"../link\" is neither a regular file nor a new name"},
      {"a folder", {"--manifest", "../adir", "../disk.img"}, "**** --manifest \"../adir\" is a folder"},
      {"a new name ending in /", {"--manifest", "../new/", "../disk.img"}, "**** --manifest \"../new/\" is a folder"},
      {"in the -C folder", {"-C", "files", "--manifest", "files/s1.txt", "../disk.img"},
       "**** --manifest \"files/s1.txt\" lies in the extraction folder \"files\": name a file outside it"},
      {"below the -C folder", {"-C", "../adir", "--manifest", "../adir/sub/s", "../disk.img"},
       "**** --manifest \"../adir/sub/s\" lies in the extraction folder \"../adir\": name a file outside it"},
      {"in the current folder, extracted into", {"--manifest", "sums", "../disk.img"},
       "**** --manifest \"sums\" lies in the extraction folder (the current one without -C): name a file outside it "
       "or extract with -C FOLDER"},
      {"in a -C folder not made yet", {"-C", "new/sub", "--manifest", "new/sub/s1.txt", "../disk.img"},
       "**** --manifest \"new/sub/s1.txt\" lies in the extraction folder \"new/sub\": name a file outside it"},
      {"below a -C folder not made yet, through ..", {"-C", "new", "--manifest", "new/x/../s", "../disk.img"},
       "**** --manifest \"new/x/../s\" lies in the extraction folder \"new\": name a file outside it"},
  };
  for (const refusal& c : cases) {
    spill_folder s;
    clean_image().write(s.image);
    ASSERT_EQ(::link(s.image.c_str(), (s.dir / "hard").c_str()), 0);
    ASSERT_EQ(::symlink(".", (s.dir / "folder").c_str()), 0);
    ASSERT_EQ(::symlink("disk.img", (s.dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((s.dir / "fifo").c_str(), 0644), 0);
    std::filesystem::create_directories(s.dir / "adir/sub");
    write_file(s.dir / "map", map_of(320, {}));
    write_file(s.dir / "disk.img.map", map_of(320, {}));
    write_file(s.dir / "x.E01", "EVF");
    std::filesystem::create_directories(s.out + "/files");
    write_file(s.out + "/files/s1.txt", "extracted before");
    const tree before = s.surroundings();
    const tree inside = s.tree();
    run_result r = s.run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_EQ(lines_of(r.out), (lines{"", banner, c.line})) << c.what;
    EXPECT_EQ(s.surroundings(), before) << c.what;
    EXPECT_EQ(s.tree(), inside) << c.what;
    struct stat st {};
    EXPECT_TRUE(::stat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));
  }
}

// A refused or stopped extraction into a folder it made, with a manifest,
// leaves neither the folder (nor those it made above it) nor a temporary
// manifest; a folder that stood before stays.
TEST(Manifest, RefusedOrStoppedRunLeavesNothing) {
  fat_image refused = clean_image();
  refused.boot.sectors_per_cluster = 128;  // an unknown disk
  refused.poke(512, 0xF9);                 // and no DOS 1 media byte
  fat_image stopped = clean_image();
  stopped.put(root, 0, file_entry("README.TXT", 20, 1000)).link(20, 0);
  struct stop_case {
    const char* what;
    const fat_image& img;
    std::string keys;
  } cases[] = {{"refused boot sector", refused, ""}, {"N to the first question", stopped, "N"}};
  for (const stop_case& c : cases) {
    for (const bool stood : {false, true}) {
      spill_folder s;
      c.img.write(s.image);
      if (stood) std::filesystem::create_directories(s.out + "/new");
      run_result r = s.run({"-C", "new/sub/files", "--manifest", "../sums", "../disk.img"}, c.keys);
      EXPECT_EQ(r.exit_code, 1) << c.what << r.out;
      EXPECT_EQ(s.strays(), (std::vector<std::string>{})) << c.what;
      EXPECT_EQ(s.tree(), (stood ? tree{{"new", "<dir>"}} : tree{})) << c.what;
    }
  }
}

// Ended by a signal while it waits for an answer: the same.
TEST(Manifest, SignalledRunLeavesNothing) {
  fat_image img = clean_image();
  img.put(root, 0, file_entry("README.TXT", 20, 1000)).link(20, 0);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    spill_folder s;
    img.write(s.image);
    run_options o;
    o.cwd = s.out;
    o.prompt = "Continue? (Y/N) ";
    o.at_prompt = [sig](pid_t pid) { ::kill(pid, sig); };
    run_result r = run_program(IMGSPILL, {"-C", "new", "--manifest", "../sums", "../disk.img"}, o);
    EXPECT_EQ(r.signal, sig) << r.out;
    EXPECT_EQ(s.strays(), (std::vector<std::string>{})) << sig;
    EXPECT_EQ(s.tree(), tree{}) << sig;
  }
}

}  // namespace

namespace {

// A listing or a test read only as far as its reader wants (| head) ends
// silently at the closed pipe, as ls does: by SIGPIPE, no report, no
// manifest and nothing temporary left; an extraction keeps its run-time
// error report.
TEST(ListAndTest, AClosedPipeEndsThemSilently) {
  struct pipe_case {
    std::vector<std::string> args;
    int signal;
    int exit_code;
    std::string err;
  } cases[] = {
      {{"--list", "../disk.img"}, SIGPIPE, -1, ""},
      {{"-t", "../disk.img"}, SIGPIPE, -1, ""},
      {{"--list", "--manifest", "../sums", "../disk.img"}, SIGPIPE, -1, ""},
      {{"--manifest", "../sums", "../disk.img"}, 0, 32, "Runtime error 32: writing to the console (Broken pipe)\n"},
  };
  for (const pipe_case& c : cases) {
    spill_folder s;
    clean_image().write(s.image);
    run_options o;
    o.cwd = s.out;
    o.close_stdout_pipe = true;
    run_result r = run_program(IMGSPILL, c.args, o);
    EXPECT_EQ(r.signal, c.signal) << c.args[0];
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(s.strays(), (std::vector<std::string>{})) << c.args[0];
  }
}

}  // namespace
