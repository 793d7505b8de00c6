// The program's spine: parameter, opening the image, the boot sector and
// the DOS 1 media byte, the FAT limit, short images, the end-of-run FAT
// report.
#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>

#include "spill_run.h"

namespace {

using lines = std::vector<std::string>;

const std::string banner = "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****";

const std::string one_parameter = "**** IMGSPILL requires one parameter, the name of the floppy image file";

TEST(ProgramFlow, NeedsExactlyOneParameter) {
  // Several images to extract with no terminal to answer: refused up front.
  const auto no_terminal = [](int images) {
    return lines{"", banner,
                 "imgspill: " + std::to_string(images) +
                     " images and no terminal: give --yes and --keep-old-files or --overwrite"};
  };
  const lines refused = {"", banner, one_parameter, "", help_hint("IMGSPILL")};
  const struct {
    std::vector<std::string> args;
    lines shown;
  } cases[] = {{{}, refused}, {{"a.img", "b.img"}, no_terminal(2)}, {{""}, refused},
               {{"", "a.img", "b.img", "c.img"}, no_terminal(3)}};
  for (const auto& c : cases) {
    spill_folder s;
    run_result r = s.run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out), c.shown);
  }
}

// DOS_CODEPAGE names the code page by its number; anything else, a code
// page of more than one byte per character (lead bytes, or shift bytes to a
// two-byte mode) and one not built on ASCII (EBCDIC) are refused after the
// parameter and before the image is opened. Unset or empty, it is 437.
TEST(ProgramFlow, CodePageFromTheEnvironment) {
  const std::string hint = "     Give the number of a single-byte code page built on ASCII, such as 437, 850, 852 or 866";
  // Control characters, also U+009B (CSI) in UTF-8, are shown as '?'.
  for (std::string value : {"abc", "CP850", "850 ", "99999", "932", "930", "933", "935", "937", "939", "1364",
                            "1371", "1388", "1390", "1399", "037", "500", "875", "1026", "1047", "-1", "\x1b[2J",
                            "\xc2\x9b" "2J"}) {
    spill_folder s;
    fat_image img;
    img.file(root, 0, "A.TXT", "a", {2});
    run_result r = s.spill(img, "", {{"DOS_CODEPAGE", value}});
    std::string shown = value == "\x1b[2J" ? "?[2J" : value == "\xc2\x9b" "2J" ? "?2J" : value;
    EXPECT_EQ(r.exit_code, 1) << value;
    EXPECT_EQ(lines_of(r.out), (lines{"", banner, "**** Unknown DOS code page \"" + shown + "\" in DOS_CODEPAGE", hint}))
        << value;
    EXPECT_TRUE(s.tree().empty()) << value;
  }
  {
    spill_folder s;
    run_result r = s.run({}, "", {{"DOS_CODEPAGE", "abc"}});
    EXPECT_EQ(lines_of(r.out), (lines{"", banner, one_parameter, "", help_hint("IMGSPILL")}));
    for (std::string value : {"abc", "037"}) {
      r = s.run({"missing.img"}, "", {{"DOS_CODEPAGE", value}});
      EXPECT_EQ(lines_of(r.out),
                (lines{"", banner, "**** Unknown DOS code page \"" + value + "\" in DOS_CODEPAGE", hint}));
    }
  }
  for (std::string value : {"", "437", "850", "852", "866", "1252", "1255", "1258"}) {
    spill_folder s;
    fat_image img;
    img.file(root, 0, "A.TXT", "a", {2});
    run_result r = s.spill(img, "", {{"DOS_CODEPAGE", value}});
    EXPECT_EQ(r.exit_code, 0) << value;
    EXPECT_EQ(lines_of(r.out), complete({}, 1, 1, 0)) << value;
  }
}

// No thread to be had (an ordinary user's process limit of 0): the walk
// needs none, and the batch, forced on, makes every file on the program's
// own thread when no worker can start.
TEST(ProgramFlow, NoThreadToBeHadTheRunGoesOn) {
  spill_folder s;
  fat_image img;
  for (int i = 0; i < 5; ++i)
    img.file(root, i, "F" + std::to_string(i) + ".TXT", std::string(100 + i, 'a' + i), {static_cast<uint16_t>(2 + i)});
  img.write(s.image);
  std::vector<std::string> command = imgspill_as_ordinary_user(s);
  command.insert(command.end() - 1, {"/usr/bin/prlimit", "--nproc=0"});
  command.push_back("../disk.img");
  run_options options;
  options.cwd = s.out;
  // The leak check at the end of a sanitizer build needs a thread of its own.
  options.env = {{"ASAN_OPTIONS", "detect_leaks=0"}, {"IMGSPILL_TEST_BATCH", "on"}};
  run_result r = run_program(command[0], std::vector<std::string>(command.begin() + 1, command.end()), options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines_of(r.out), complete({}, 5 * 100 + 10, 5, 0));
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 5; ++i) expected["F" + std::to_string(i) + ".TXT"] = std::string(100 + i, 'a' + i);
  EXPECT_EQ(s.tree(), expected);
}

// An image that cannot be opened, or that is no file with bytes: a folder
// (also through a link) and an empty file are said so in words.
TEST(ProgramFlow, ImageThatCannotBeOpened) {
  struct {
    std::string name;
    std::string line;
  } cases[] = {
      {"missing.img", "**** File \"missing.img\" does not exist"},
      {"nodir/x.img", "**** DOS error 3 opening file \"nodir/x.img\""},
      {".", "**** \".\" is a folder, not a floppy image file"},
      {"/tmp", "**** \"/tmp\" is a folder, not a floppy image file"},
      {"folder-link", "**** \"folder-link\" is a folder, not a floppy image file"},
      {"empty.img", "**** File \"empty.img\" is empty, not a floppy image file"},
      {"/dev/null", "**** File \"/dev/null\" is empty, not a floppy image file"},
  };
  for (const auto& c : cases) {
    spill_folder s;
    write_file(s.out + "/empty.img", "");
    ::symlink("..", (s.out + "/folder-link").c_str());
    run_result r = s.run({c.name});
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(lines_of(r.out), (lines{"", banner, c.line})) << c.name;
  }
}

// The image's name as typed, with control characters (an escape sequence,
// DEL, a C1 control in UTF-8): shown with '?' for each in every line that
// names the image, as the names from the image are; the file itself is
// opened under its real name.
TEST(ProgramFlow, ControlCharactersOfTheImageNameAreShownAsQuestionMarks) {
  const std::string typed = "\x1b[31mx\x7f\xc2\x9b.img";
  const std::string shown = "?[31mx??.img";
  fat_image good;
  good.file(root, 0, "A.TXT", "a", {2});
  fat_image unknown;
  unknown.boot.sectors_per_cluster = 128;
  unknown.poke(512, 0xF9);
  struct {
    const char* what;
    const fat_image* img;  // written under the typed name; nullptr: none
    std::string name;
    std::string line;      // the line that names the image
  } cases[] = {
      {"missing", nullptr, typed, "**** File \"" + shown + "\" does not exist"},
      {"missing folder", nullptr, typed + "/x.img", "**** DOS error 3 opening file \"" + shown + "/x.img\""},
      {"extracted", &good, typed, "Extracting files from floppy image file \"" + shown + "\" ..."},
      {"not a floppy", &unknown, typed, "**** Cannot recognise disk type. File " + shown},
  };
  for (const auto& c : cases) {
    spill_folder s;
    if (c.img) c.img->write(s.out + "/" + typed);
    run_result r = s.run({c.name});
    EXPECT_EQ(r.exit_code, c.img == &good ? 0 : 1) << c.what;
    lines out = lines_of(r.out);
    EXPECT_NE(std::find(out.begin(), out.end(), c.line), out.end()) << c.what << ": " << r.out;
    EXPECT_EQ(r.out.find_first_of("\x1b\x7f"), std::string::npos) << c.what;
  }
}

TEST(ProgramFlow, ReadOnlyImageAndEmptyTree) {
  spill_folder s;
  fat_image().write(s.image);
  ::chmod(s.image.c_str(), 0444);
  run_result r = s.run({"../disk.img"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out), complete({}, 0, 0, 0));
  EXPECT_TRUE(s.tree().empty());
}

TEST(ProgramFlow, ParameterIsTakenWhole) {
  spill_folder s;
  std::string name79(79, 'i');
  fat_image img;
  img.file(root, 0, "A.TXT", "a", {2});
  img.write(s.out + "/" + name79);
  // The name cut to 79 characters would be the image above.
  run_result r = s.run({name79 + "-and-more"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), (lines{"", banner, "**** File \"" + name79 + "-and-more\" does not exist"}));
  EXPECT_FALSE(std::filesystem::exists(s.out + "/A.TXT"));
}

// An image cut short before the end of its system area stops at the read
// that finds it short (one cut in its data area: bad_sectors_test.cpp).
TEST(ProgramFlow, ShortImagesStopAtTheRead) {
  fat_image good;
  good.file(root, 0, "A.TXT", std::string(700, 'a'), {2, 3});
  fat_image dos1;  // the parameter block refused, the media byte decides
  dos1.boot.bytes_per_sector = 0;
  struct {
    const char* what;
    const fat_image& img;
    size_t length;
    uint16_t requested, read;
  } cases[] = {
      {"shorter than the boot sector", good, 100, 512, 100},
      {"media byte missing", dos1, 700, 512, 188},
      {"FAT cut short", good, 600, 512, 88},
      {"root directory cut short", good, 1536 + 20, 32, 20},
  };
  for (const auto& c : cases) {
    spill_folder s;
    c.img.write(s.image, c.length);
    run_result r = s.run({"../disk.img"});
    EXPECT_EQ(r.exit_code, 1) << c.what;
    lines out = lines_of(r.out);
    ASSERT_GE(out.size(), 3u) << c.what;
    EXPECT_EQ(lines(out.end() - 3, out.end()),
              (lines{"**** Failure to read file", "     DOS error number = 0",
                     "     Requested " + std::to_string(c.requested) + " bytes, read " +
                         std::to_string(c.read) + " bytes"}))
        << c.what;
  }
}

// A subdirectory whose second cluster of entries lies past the end of an
// image whose boot sector describes more than imgspill holds in memory (so
// that what it lacks cannot read as zeros): the fourteen files of its
// first cluster are all made, whole, before the read that stops the
// program.
TEST(ProgramFlow, TheFilesBeforeAFailedReadAreMade) {
  boot_fields larger_than_memory;
  larger_than_memory.total_sectors = 9000;
  fat_image img(larger_than_memory);
  img.put(root, 0, dir_entry("SUB", 40)).chain({40, 41}).dots(40, 0);
  std::map<std::string, std::string> made = {{"SUB", "<dir>"}};
  for (int i = 0; i < 14; ++i) {
    const std::string name = "F" + std::to_string(10 + i) + ".TXT";
    const std::string contents(100 + static_cast<size_t>(i), static_cast<char>('a' + i));
    img.file(40, 2 + i, name, contents, {static_cast<uint16_t>(2 + i)});
    made["SUB/" + name] = contents;
  }
  img.file(41, 0, "LATER.TXT", "later", {16});
  spill_folder s;
  img.write(s.image, static_cast<size_t>(img.cluster_offset(41)));
  run_result r = s.run({"../disk.img"});
  EXPECT_EQ(r.exit_code, 1);
  lines out = lines_of(r.out);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(lines(out.end() - 3, out.end()),
            (lines{"**** Failure to read file", "     DOS error number = 0", "     Requested 512 bytes, read 0 bytes"}));
  EXPECT_EQ(s.tree(), made);
}

TEST(Geometry, RejectedBootSectorShowsItsParameters) {
  fat_image img;
  img.boot.sectors_per_cluster = 128;
  img.boot.hidden_sectors = 3;
  img.poke(512, 0xF9);  // no DOS 1 media byte
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), screen({
                                 "**** Cannot recognise disk type. File ../disk.img",
                                 "     is probably not a floppy image file",
                                 "Media description byte = 249",
                                 "Bytes/sector            : 512",
                                 "Sectors/cluster         : 128",
                                 "Offset to FAT1          : 512",
                                 "Size of FAT1            : 512",
                                 "No. of FAT copies       : 2",
                                 "Offset to root dir      : 1536",
                                 "No. of root dir entries : 64",
                                 "Offset to data          : 5120",
                                 "Reserved data           : 1536",
                                 "Disk size               : 163840",
                             }));
  EXPECT_TRUE(s.tree().empty());
}

// A hostile boot sector whose offsets pass the 32-bit range: the display
// shows them wrapped round, and the program stops as for any other.
TEST(Geometry, RejectedBootSectorOffsetsWrapAt32Bits) {
  fat_image img;
  img.boot.num_fats = 255;
  img.boot.sectors_per_fat = 65535;
  img.boot.root_entries = 65535;
  img.boot.hidden_sectors = 65535;
  img.poke(512, 0xF9);
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(lines_of(r.out), screen({
                                 "**** Cannot recognise disk type. File ../disk.img",
                                 "     is probably not a floppy image file",
                                 "Media description byte = 249",
                                 "Bytes/sector            : 512",
                                 "Sectors/cluster         : 1",
                                 "Offset to FAT1          : 512",
                                 "Size of FAT1            : 33553920",
                                 "No. of FAT copies       : 255",
                                 "Offset to root dir      : -33684480",
                                 "No. of root dir entries : 65535",
                                 "Offset to data          : 1966560",
                                 "Reserved data           : 33553920",
                                 "Disk size               : 163840",
                             }));
}

// Each field of the acceptance test at and beyond its limits: a refused
// boot sector leaves the media byte at 512 to decide.
TEST(Geometry, AcceptanceTestOfTheBootSector) {
  struct {
    const char* what;
    void (*change)(boot_fields&);
    bool accepted;
  } cases[] = {
      {"standard", [](boot_fields&) {}, true},
      {"256-byte sectors", [](boot_fields& b) { b.bytes_per_sector = 256; }, false},
      {"0 sectors per cluster", [](boot_fields& b) { b.sectors_per_cluster = 0; }, false},
      {"2 sectors per cluster", [](boot_fields& b) { b.sectors_per_cluster = 2; }, true},
      {"3 sectors per cluster", [](boot_fields& b) { b.sectors_per_cluster = 3; }, false},
      {"4 sectors per cluster", [](boot_fields& b) { b.sectors_per_cluster = 4; }, true},
      {"64 sectors per cluster", [](boot_fields& b) { b.sectors_per_cluster = 64; }, true},
      {"128 sectors per cluster", [](boot_fields& b) { b.sectors_per_cluster = 128; }, false},
      {"15 root entries", [](boot_fields& b) { b.root_entries = 15; }, false},
      {"16 root entries", [](boot_fields& b) { b.root_entries = 16; }, true},
      {"2048 root entries", [](boot_fields& b) { b.root_entries = 2048; }, true},
      {"4096 root entries", [](boot_fields& b) { b.root_entries = 4096; }, false},
      {"no FAT", [](boot_fields& b) { b.num_fats = 0; }, false},
      {"1 FAT", [](boot_fields& b) { b.num_fats = 1; }, true},
      {"3 FATs", [](boot_fields& b) { b.num_fats = 3; }, false},
  };
  for (const auto& c : cases) {
    boot_fields b;
    c.change(b);
    fat_image img(b);
    img.link(0, 0xFF0);  // F0h at 512, in every FAT copy alike
    spill_folder s;
    run_result r = s.spill(img);
    EXPECT_EQ(r.exit_code, c.accepted ? 0 : 1) << c.what;
    lines out = lines_of(r.out);
    ASSERT_GE(out.size(), 4u) << c.what;
    EXPECT_EQ(out[3], c.accepted ? "Done. Copied 0 bytes in 0 files, and processed 0 subdirectories."
                                 : "**** Cannot recognise disk type. File ../disk.img")
        << c.what;
  }
}

// Reserved and hidden sectors move the FAT, the root directory and the data.
TEST(Geometry, ReservedAndHiddenSectorsMoveTheLayout) {
  boot_fields b;
  b.reserved_sectors = 2;
  b.hidden_sectors = 3;
  b.sectors_per_cluster = 2;
  b.sectors_per_fat = 2;
  fat_image img(b);
  img.file(root, 0, "A.TXT", std::string(1500, 'a') + "end", {5, 9});
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(s.tree(), (std::map<std::string, std::string>{{"A.TXT", std::string(1500, 'a') + "end"}}));
}

// The disks of the first DOS version by their media byte, each with its
// fixed layout, whatever the refused parameter block says.
TEST(Geometry, Dos1DisksByMediaByte) {
  struct {
    uint8_t media;
    const char* size;
    uint8_t clus;
    uint16_t fat_sectors, entries, sectors;
  } cases[] = {
      {0xFE, "160k", 1, 1, 64, 320},
      {0xFC, "180k", 1, 2, 64, 360},
      {0xFF, "320k", 2, 1, 112, 640},
      {0xFD, "360k", 2, 2, 112, 720},
  };
  for (const auto& c : cases) {
    boot_fields b;
    b.sectors_per_cluster = c.clus;
    b.sectors_per_fat = c.fat_sectors;
    b.root_entries = c.entries;
    b.total_sectors = c.sectors;
    b.media = c.media;
    fat_image img(b);
    img.boot = boot_fields{};  // what the boot sector states is refused
    img.boot.bytes_per_sector = 0;
    img.boot.sectors_per_cluster = 7;
    std::string contents(1000, 'x');
    contents += "tail";
    if (c.clus == 1)
      img.file(root, 0, "A.TXT", contents, {2, 3});
    else
      img.file(root, 0, "A.TXT", contents, {2});
    img.chain({100, 101}).put(root, 1, label_entry("VOL"));
    spill_folder s;
    run_result r = s.spill(img);
    EXPECT_EQ(r.exit_code, 0) << c.size;
    EXPECT_EQ(lines_of(r.out).at(3), std::string("!!!! WARNING - This was a DOS 1 ") + c.size + " disk!");
    EXPECT_EQ(s.tree(), (std::map<std::string, std::string>{{"A.TXT", contents}})) << c.size;
    // The lost chain is reported against the disk's data area.
    EXPECT_NE(r.out.find("**** The FAT entry at 100 has a value of 101 at end of run!"), std::string::npos)
        << c.size;
  }
}

TEST(Fat, SizeLimit) {
  boot_fields b;
  b.sectors_per_fat = 13;
  b.total_sectors = 5000;
  fat_image img(b);
  img.file(root, 0, "A.TXT", "a", {4000});
  img.link(4436, 0xFF7);  // the last whole entry of 6656 bytes
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out),
            complete({"**** The FAT entry at 4436 has a value of 4087 at end of run! Unallocated data?"}, 1, 1, 0));

  b.sectors_per_fat = 14;
  fat_image over(b);
  spill_folder s2;
  r = s2.spill(over);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), screen({"**** FAT size of 7168 bytes exceeds program limit of 5119 FAT entries!"}));
}

TEST(Fat, EndOfRunReport) {
  fat_image img;
  img.file(root, 0, "A.TXT", std::string(600, 'a'), {2, 3});
  img.chain({10, 11});      // lost chain
  img.link(12, 0xFF7);      // bad and unused
  img.link(0, 0xFF0).link(1, 0xABC);  // the first two entries are never checked
  img.put(root, 1, file_entry("EMPTY.TXT", 20, 0));  // an empty file's clusters stay unvisited
  img.chain({20});
  img.link(330, 0x123);     // beyond the data area of 320 sectors
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out), complete({
                                          "**** The FAT entry at 10 has a value of 11 at end of run! Unallocated data?",
                                          "**** The FAT entry at 11 has a value of 4095 at end of run! Unallocated data?",
                                          "**** The FAT entry at 12 has a value of 4087 at end of run! Unallocated data?",
                                          "**** The FAT entry at 20 has a value of 4095 at end of run! Unallocated data?",
                                      },
                                      600, 2, 0));
}

// Parameter blocks that pass the acceptance test with impossible values:
// the program stays inside its table and ends.
TEST(Fat, ImpossibleSizesStayInsideTheTable) {
  {
    // No FAT at all: every chain meets a free cluster.
    boot_fields b;
    b.sectors_per_fat = 0;
    fat_image img(b);
    img.put(root, 0, file_entry("A.TXT", 2, 5));
    spill_folder s;
    run_result r = s.spill(img, "y");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(lines_of(r.out),
              complete(question("File A.TXT unexpected free cluster!! FAT corruption", 'y'), 5, 1, 0));
    EXPECT_EQ(s.tree().at("A.TXT").size(), 5u);
  }
  {
    // The disk ends before its data area: nothing is checked.
    boot_fields b;
    b.total_sectors = 3;
    fat_image img(b);
    img.chain({10, 11});
    spill_folder s;
    run_result r = s.spill(img);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(lines_of(r.out), complete({}, 0, 0, 0));
  }
  {
    // A data area larger than the table: checked up to its last entry.
    boot_fields b;
    b.total_sectors = 65535;
    b.sectors_per_fat = 13;
    fat_image img(b);
    img.link(4436, 0xFFF);  // the last whole entry of 13 sectors
    spill_folder s;
    img.write(s.image, 64 * 1024);
    run_result r = s.run({"../disk.img"});
    EXPECT_EQ(r.exit_code, 0);
    lines expected = complete(
        {"!!!! WARNING - The image holds 65536 of the 33553920 bytes its boot sector describes: sectors 128-65534 "
         "are missing",
         "**** The FAT entry at 4436 has a value of 4095 at end of run! Unallocated data?"},
        0, 0, 0);
    expected.insert(expected.end() - 1, "Damaged by unreadable sectors: 0 files and 0 subdirectories.");
    EXPECT_EQ(lines_of(r.out), expected);
  }
}

}  // namespace
