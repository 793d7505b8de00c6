// Several images in one run: a folder of each, named after it; a line for
// each and a total; the worst exit code; the answers the command line gives
// in advance (--yes, --keep-old-files, --overwrite) and the refusal of a run
// nobody can answer. The listing's heading and --long.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "spill_run.h"

namespace {

using lines = std::vector<std::string>;
using tree = std::map<std::string, std::string>;

const std::string banner = "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****";

fat_image one_file(const std::string& name, const std::string& contents) {
  fat_image img;
  img.file(root, 0, name, contents, {2});
  return img;
}

// A file whose chain runs into a free cluster: a damage that asks.
fat_image damaged() {
  fat_image img;
  img.put(root, 0, file_entry("FREE.TXT", 2, 1000)).link(2, 3).data(2, "free");
  return img;
}

// --test over four images, one missing and one not a FAT image among them:
// each is named with its heading, the run goes on, every image has its last
// line, and the exit code is the worst: 1 for a refusal, else 2 for damage.
TEST(ManyImages, TestGoesOnPastARefusedImage) {
  spill_folder s;
  one_file("A.TXT", "aaa").write(s.dir / "one.img");
  damaged().write(s.dir / "two.img");
  write_file(s.dir / "junk.img", "junk");
  run_result r = s.run({"--test", "../one.img", "../missing.img", "../two.img", "../junk.img"});
  EXPECT_EQ(r.exit_code, 1);
  const lines shown = lines_of(r.out);
  const lines tail(shown.end() - 6, shown.end());
  EXPECT_EQ(tail, (lines{
                      "Image \"../one.img\": 1 files, 3 bytes, 0 damaged files.",
                      "Image \"../missing.img\": refused.",
                      "Image \"../two.img\": 1 files, 1000 bytes, 1 damaged files.",
                      "Image \"../junk.img\": refused.",
                      "Total: 4 images, 2 files, 1003 bytes; 1 damaged, 2 refused, 0 stopped.",
                      "",
                  }));
  for (const std::string heading : {"Testing floppy image file \"../one.img\" ...", "**** File \"../missing.img\" does not exist",
                                    "Testing floppy image file \"../two.img\" ...",
                                    "Testing floppy image file \"../junk.img\" ..."})
    EXPECT_NE(std::find(shown.begin(), shown.end(), heading), shown.end()) << heading;
  EXPECT_TRUE(s.tree().empty());

  // Without the refused ones: 2 for the damage; clean images alone: 0.
  EXPECT_EQ(s.run({"--test", "../one.img", "../two.img"}).exit_code, 2);
  EXPECT_EQ(s.run({"-l", "../one.img", "../one.img"}).exit_code, 0);
}

// Each image into a folder named after it without its extension, under -C
// DIR or the current folder; a name another image took, or that stands and
// is no folder (an image without extension), gets -2, -3. A refused image
// leaves no folder. No terminal: --yes and --overwrite say what to do.
TEST(ManyImages, EachIntoAFolderOfItsOwn) {
  spill_folder s;
  std::filesystem::create_directories(s.dir / "a");
  std::filesystem::create_directories(s.dir / "b");
  one_file("A.TXT", "from a").write(s.dir / "a/disk-001.img");
  one_file("B.TXT", "from b").write(s.dir / "b/disk-001.img");
  one_file("C.TXT", "plain").write(s.out + "/plain");
  damaged().write(s.dir / "damaged.img");
  write_file(s.dir / "junk.img", "junk");
  const std::vector<std::string> images = {"../a/disk-001.img", "../b/disk-001.img", "../junk.img",
                                           "../damaged.img", "plain"};
  std::vector<std::string> args = {"--yes", "--overwrite"};
  args.insert(args.end(), images.begin(), images.end());
  run_result r = s.run(args);
  EXPECT_EQ(r.exit_code, 1) << r.out;
  const lines shown = lines_of(r.out);
  const lines tail(shown.end() - 7, shown.end());
  EXPECT_EQ(tail, (lines{
                      "Image \"../a/disk-001.img\" into disk-001/: 1 files, 6 bytes, 0 damaged files.",
                      "Image \"../b/disk-001.img\" into disk-001-2/: 1 files, 6 bytes, 0 damaged files.",
                      "Image \"../junk.img\": refused.",
                      "Image \"../damaged.img\" into damaged/: 1 files, 1000 bytes, 1 damaged files.",
                      "Image \"plain\" into plain-2/: 1 files, 5 bytes, 0 damaged files.",
                      "Total: 5 images, 4 files, 1017 bytes; 1 damaged, 1 refused, 0 stopped.",
                      "",
                  }));
  // --yes answered the damage's question, shown with its answer.
  EXPECT_NE(r.out.find("     Continue? (Y/N) Y\n"), std::string::npos);
  const tree t = s.tree();
  EXPECT_EQ(t.at("disk-001/A.TXT"), "from a");
  EXPECT_EQ(t.at("disk-001-2/B.TXT"), "from b");
  EXPECT_EQ(t.at("plain-2/C.TXT"), "plain");
  EXPECT_EQ(t.at("damaged/FREE.TXT").size(), 1000u);
  EXPECT_EQ(t.count("junk"), 0u);

  // Again into -C DIR: the folders are made below it.
  args.insert(args.begin(), {"-C", "box"});
  args.pop_back();
  r = s.run(args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(s.tree().at("box/disk-001-2/B.TXT"), "from b");
  EXPECT_EQ(s.tree().count("box/junk"), 0u);
}

// An extracted image's line counts its volume's own damage as --test does
// (here a lost cluster: in use, reached by no entry), and so does the exit
// code; the extraction of that image alone still ends with 0.
TEST(ManyImages, AnExtractionCountsTheVolumesDamage) {
  spill_folder s;
  fat_image lost = one_file("A.TXT", "aaa");
  lost.link(5, 0xFFF);
  lost.write(s.dir / "lost.img");
  one_file("B.TXT", "bbb").write(s.dir / "clean.img");
  const std::string line = "Image \"../lost.img\" into lost/: 1 files, 3 bytes, 0 damaged files, 1 lost clusters.";
  run_result r = s.run({"-y", "-k", "../lost.img", "../clean.img"});
  EXPECT_EQ(r.exit_code, 2) << r.out;
  const lines shown = lines_of(r.out);
  EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << r.out;
  EXPECT_NE(std::find(shown.begin(), shown.end(),
                      "Total: 2 images, 2 files, 6 bytes; 1 damaged, 0 refused, 0 stopped."),
            shown.end());
  r = s.run({"--test", "../lost.img", "../clean.img"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("Image \"../lost.img\": 1 files, 3 bytes, 0 damaged files, 1 lost clusters.\n"),
            std::string::npos);
  EXPECT_EQ(s.run({"-y", "-k", "-C", "alone", "../lost.img"}).exit_code, 0);
}

// --picture FILE with several images: one picture of each beside FILE,
// its name FILE's with the image's folder name before the extension; none
// of a refused image. A report or picture in the folder of an image being
// extracted is refused; beside the images' folders they stand.
TEST(ManyImages, APictureOfEachImage) {
  spill_folder s;
  one_file("A.TXT", "aaa").write(s.dir / "one.img");
  write_file(s.dir / "junk.img", "junk");
  std::filesystem::create_directories(s.dir / "pics");
  run_result r = s.run({"--test", "--picture", "../pics/box.svg", "../one.img", "../junk.img", "../one.img"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  std::vector<std::string> made;
  for (const auto& f : std::filesystem::directory_iterator(s.dir / "pics")) made.push_back(f.path().filename());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (lines{"box-one-2.svg", "box-one.svg"}));
  EXPECT_NE(read_file(s.dir / "pics/box-one-2.svg").find("<title>../one.img</title>"), std::string::npos);

  r = s.run({"-y", "-k", "--picture", "one/p.svg", "../one.img", "../junk.img"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), (lines{"", banner,
                                    "**** --picture \"one/p-one.svg\" lies in the extraction folder \"one\": "
                                    "name a file outside it"}));
  r = s.run({"-y", "-k", "--json", "one/r.jsonl", "../one.img", "../junk.img"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out).at(2), "**** --json \"one/r.jsonl\" lies in the extraction folder \"one\": name a file outside it");
  EXPECT_TRUE(s.tree().empty());
  r = s.run({"-y", "-k", "--json", "r.jsonl", "--picture", "p.svg", "../one.img", "../junk.img"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(s.tree().at("one/A.TXT"), "aaa");
  EXPECT_EQ(s.tree().count("p-one.svg"), 1u);
  EXPECT_EQ(s.tree().count("p-junk.svg"), 0u);
  EXPECT_NE(s.tree().at("r.jsonl").find("\"outcome\":\"refused\""), std::string::npos);
}

// A compressed image's folder drops the compression's extension and the
// image's own: disk-009.img.gz into disk-009/.
TEST(ManyImages, ACompressedImagesFolder) {
  spill_folder s;
  one_file("A.TXT", "aaa").write(s.dir / "disk-009.img");
  ASSERT_EQ(run_program("/bin/gzip", {s.dir / "disk-009.img"}).exit_code, 0);
  if (s.run({"--test", "../disk-009.img.gz"}).exit_code != 0) GTEST_SKIP() << "libarchive cannot be loaded here";
  one_file("B.TXT", "bbb").write(s.dir / "other.img");
  run_result r = s.run({"-y", "-k", "../disk-009.img.gz", "../other.img"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(s.tree(), (tree{{"disk-009", "<dir>"}, {"disk-009/A.TXT", "aaa"}, {"other", "<dir>"},
                            {"other/B.TXT", "bbb"}}));
}

// Several images to extract and no terminal: refused up front unless --yes
// and one of --keep-old-files and --overwrite say what to do; --list and
// --test ask nothing and are not refused.
TEST(ManyImages, NoTerminalNeedsTheAnswers) {
  spill_folder s;
  one_file("A.TXT", "aaa").write(s.dir / "one.img");
  const std::string refusal =
      "imgspill: 3 images and no terminal: give --yes and --keep-old-files or --overwrite";
  for (const std::vector<std::string>& given :
       {std::vector<std::string>{}, {"--yes"}, {"--overwrite"}, {"-k"}, {"-C", "box", "--keep-old-files"}}) {
    std::vector<std::string> args = given;
    for (int i = 0; i < 3; ++i) args.push_back("../one.img");
    run_result r = s.run(args, "yyyyyy");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out), (lines{"", banner, refusal}));
    EXPECT_TRUE(s.tree().empty());
  }
  EXPECT_EQ(s.run({"--test", "../one.img", "../one.img", "../one.img"}).exit_code, 0);
  EXPECT_EQ(s.run({"-y", "-k", "../one.img", "../one.img", "../one.img"}).exit_code, 0);
  EXPECT_EQ(s.tree().at("one-3/A.TXT"), "aaa");
}

// What holds one image is refused with several: the manifest and the map.
TEST(ManyImages, OptionsOfOneImageRefused) {
  spill_folder s;
  one_file("A.TXT", "aaa").write(s.dir / "one.img");
  for (const std::string option : {"--manifest", "--bad-sectors"}) {
    run_result r = s.run({"--list", option, "../out.txt", "../one.img", "../one.img"});
    EXPECT_EQ(r.exit_code, 1) << option;
    EXPECT_EQ(lines_of(r.out), (lines{"", banner, "**** " + option + " and several images cannot be given together",
                                      "", "(Type    imgspill --help    for help on using IMGSPILL)"}));
  }
  EXPECT_TRUE(s.tree().empty());
}

// A file whose name is taken: --keep-old-files keeps what stands there and
// makes nothing, with a line; --overwrite replaces it, the question shown
// answered; without either the question stays (N at the end of input).
// --keep-old-files and --overwrite together are refused.
TEST(ManyImages, TakenNamesAnsweredInAdvance) {
  fat_image img;
  img.file(root, 0, "A.TXT", "new a", {2});
  img.file(root, 1, "B.TXT", "new b", {3});
  spill_folder s;
  img.write(s.image);
  write_file(s.out + "/A.TXT", "old");
  run_result r = s.run({"--keep-old-files", "../disk.img"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out),
            complete({"!!!! WARNING - File A.TXT exists: kept, not extracted"}, 5, 1, 0));
  EXPECT_EQ(s.tree(), (tree{{"A.TXT", "old"}, {"B.TXT", "new b"}}));

  r = s.run({"--overwrite", "../disk.img"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out), complete({"**** WARNING: About to overwrite file A.TXT", "     Continue? (Y/N) Y",
                                       "**** WARNING: About to overwrite file B.TXT", "     Continue? (Y/N) Y"},
                                      10, 2, 0));
  EXPECT_EQ(s.tree(), (tree{{"A.TXT", "new a"}, {"B.TXT", "new b"}}));

  r = s.run({"--yes", "../disk.img"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), screen({"**** WARNING: About to overwrite file A.TXT", "     Continue? (Y/N) N"}));

  r = s.run({"-k", "--overwrite", "../disk.img"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), (lines{"", banner, "**** --keep-old-files and --overwrite cannot be given together", "",
                                    "(Type    imgspill --help    for help on using IMGSPILL)"}));
}

// --yes answers the damage question of one image as Y, shown with its
// answer: the run completes.
TEST(ManyImages, YesAnswersTheDamage) {
  spill_folder s;
  damaged().write(s.image);
  run_result r = s.run({"--yes", "../disk.img"});
  EXPECT_EQ(r.exit_code, 0);
  const lines shown = lines_of(r.out);
  ASSERT_GE(shown.size(), 5u);
  EXPECT_EQ(shown[4], "     Continue? (Y/N) Y");
  EXPECT_EQ(s.tree().at("FREE.TXT").size(), 1000u);
}

// --list's heading: the floppy type, OEM name, label and serial that
// mkfs.fat wrote; --long adds the creation time and access date as stored,
// dashes where never set; an extracted file gets its access date as
// access time.
TEST(ManyImages, HeadingAndLongListing) {
  spill_folder s;
  run_result made = run_program("/usr/sbin/mkfs.fat", {"-C", "-n", "BOXED", "-i", "1a2b3c4d", s.image, "1440"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  run_result r = s.run({"--list", "../disk.img"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(lines_of(r.out).at(3), "Volume: 1.44Mb floppy, OEM name \"mkfs.fat\", label \"BOXED\", serial 1A2B-3C4D");

  fat_image img;
  img.file(root, 0, "A.TXT", "a", {2});
  img.put(root, 0, file_entry("A.TXT", 2, 1, 0x20).at(dos_date(2001, 2, 3), dos_time(4, 5, 6)));
  img.file(root, 1, "B.TXT", "b", {3});
  img.put(root, 1, file_entry("B.TXT", 3, 1, 0x20).at(dos_date(2001, 2, 3), dos_time(4, 5, 6)));
  // A.TXT: created 2000-01-02 03:04:07.50, accessed 2001-02-05.
  const int32_t a = img.offset_dir;
  const uint16_t crt_date = dos_date(2000, 1, 2), crt_time = dos_time(3, 4, 6), acc_date = dos_date(2001, 2, 5);
  img.poke(a + 13, 150);
  img.poke(a + 14, static_cast<uint8_t>(crt_time)).poke(a + 15, static_cast<uint8_t>(crt_time >> 8));
  img.poke(a + 16, static_cast<uint8_t>(crt_date)).poke(a + 17, static_cast<uint8_t>(crt_date >> 8));
  img.poke(a + 18, static_cast<uint8_t>(acc_date)).poke(a + 19, static_cast<uint8_t>(acc_date >> 8));
  img.write(s.image);
  for (const std::string option : {"--long", "-v"}) {
    r = s.run({"--list", option, "../disk.img"}, "", {{"TZ", "UTC0"}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const lines shown = lines_of(r.out);
    ASSERT_GE(shown.size(), 6u);
    EXPECT_EQ(shown[3], "Volume: 160Kb floppy, OEM name \"TESTFAT\", no label, no serial");
    EXPECT_EQ(shown[4], "2001-02-03 04:05:06 2000-01-02 03:04:07.50 2001-02-05 ----A          1 A.TXT");
    EXPECT_EQ(shown[5], "2001-02-03 04:05:06 ---------- --:--:--.-- ---------- ----A          1 B.TXT");
  }
  ASSERT_EQ(s.run({"../disk.img"}, "", {{"TZ", "UTC0"}}).exit_code, 0);
  struct stat st {};
  ASSERT_EQ(::stat((s.out + "/A.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 981173106);  // 2001-02-03 04:05:06 UTC
  EXPECT_EQ(st.st_atime, 981331200);  // 2001-02-05 00:00:00 UTC
  ASSERT_EQ(::stat((s.out + "/B.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_atime, 981173106);  // never accessed: the modification time
}

}  // namespace
