// Names and labels in the DOS code page: created and shown in UTF-8, with
// the messages, the overwrite question and the label lines quoting the
// converted text.
#include <gtest/gtest.h>

#include <sstream>

#include "spill_run.h"

namespace {

using lines = std::vector<std::string>;
using tree = std::map<std::string, std::string>;

// An image whose names hold bytes 80h-FFh: "M", 9Ah, "LLER.TXT"; a folder
// 8Eh, "RGER" with 99h, "L.TXT" in it; a file whose name begins with E5h
// (stored as 05h) and goes on with 9Dh; the label 8Eh 99h 9Ah " DISK".
fat_image accented_image() {
  fat_image img;
  img.put(root, 0, label_entry("\x8e\x99\x9a DISK"));
  img.file(root, 1, "M\x9aLLER.TXT", "mueller", {2});
  img.put(root, 2, dir_entry("\x8eRGER", 10)).chain({10}).dots(10, 0);
  img.file(10, 2, "\x99L.TXT", "oel", {11});
  img.file(root, 3, "\x05\x9d.TXT", "e5", {12});
  return img;
}

TEST(CodePages, NamesAndLabelsInUtf8) {
  struct {
    const char* code_page;
    std::string label, mueller, folder, oel, e5;
  } cases[] = {
      {"", "ÄÖÜ DISK   ", "MÜLLER.TXT", "ÄRGER", "ÖL.TXT", "σ¥.TXT"},
      {"437", "ÄÖÜ DISK   ", "MÜLLER.TXT", "ÄRGER", "ÖL.TXT", "σ¥.TXT"},
      {"850", "ÄÖÜ DISK   ", "MÜLLER.TXT", "ÄRGER", "ÖL.TXT", "ÕØ.TXT"},
      {"866", "ОЩЪ DISK   ", "MЪLLER.TXT", "ОRGER", "ЩL.TXT", "хЭ.TXT"},
  };
  for (const auto& c : cases) {
    spill_folder s;
    run_result r = s.spill(accented_image(), "", {{"DOS_CODEPAGE", c.code_page}});
    EXPECT_EQ(r.exit_code, 0) << c.code_page;
    EXPECT_EQ(lines_of(r.out), complete({"Volume label = " + c.label,
                                         "Processing new directory \"" + c.folder + "\" at level 1"},
                                        12, 3, 1))
        << c.code_page;
    EXPECT_EQ(s.tree(), (tree{{c.mueller, "mueller"},
                              {c.folder, "<dir>"},
                              {c.folder + "/" + c.oel, "oel"},
                              {c.e5, "e5"}}))
        << c.code_page;
  }
}

// The messages name the file by its converted name; the file-exists test
// and the question use it too.
TEST(CodePages, MessagesAndTheOverwriteQuestion) {
  fat_image img;
  img.put(root, 0, file_entry("M\x9aLLER.TXT", 10, 2000)).data(10, std::string(512, 'm')).link(10, 0xFF7);
  img.file(root, 1, "\x8e.TXT", "new", {20});
  spill_folder s;
  write_file(s.out + "/Ä.TXT", "old");
  run_result r = s.spill(img, "y");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out), complete(join({{"**** Skipped bad cluster number 4087 in file MÜLLER.TXT"},
                                            question("WARNING: About to overwrite file Ä.TXT", 'y')}),
                                      515, 2, 0));
  EXPECT_EQ(s.tree(), (tree{{"MÜLLER.TXT", std::string(512, 'm')}, {"Ä.TXT", "new"}}));
}

// Control characters stay '?' on the screen, also the C1 controls that a
// code page such as 819 (ISO 8859-1) makes of 80h-9Fh; in names they stay.
TEST(CodePages, ControlCharactersOnTheScreen) {
  fat_image img;
  img.put(root, 0, label_entry("A\x9b" "2J\x1b" "B\xe9"));
  img.file(root, 1, "\x9b" "X.TXT", "c1", {2});
  spill_folder s;
  run_result r = s.spill(img, "", {{"DOS_CODEPAGE", "819"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out), complete({"Volume label = A?2J?Bé    "}, 2, 1, 0));
  EXPECT_EQ(s.tree(), (tree{{"\u009bX.TXT", "c1"}}));
}

// Lower-case names as mcopy stores them, in code page 850 with byte 12's
// flags and no long name (ÉTÉ.TXT with 18h for été.txt): each is made under
// the name mdir shows.
TEST(CodePages, LowerCaseNamesAsMtoolsShowsThem) {
  scratch_dir work;
  const std::string img = work / "disk.img";
  write_file(work / "x.txt", "x");
  run_options utf8;
  utf8.env = {{"LC_ALL", "C.UTF-8"}};
  ASSERT_EQ(run_program("/usr/bin/mformat", {"-C", "-i", img, "-f", "1440", "::"}, utf8).exit_code, 0);
  const std::vector<std::string> names = {"été.txt", "naïve.txt", "ñu.doc", "ça.bat"};
  for (const std::string& name : names)
    ASSERT_EQ(run_program("/usr/bin/mcopy", {"-i", img, work / "x.txt", "::" + name}, utf8).exit_code, 0) << name;
  ASSERT_NE(read_file(img).find(std::string("\x90T\x90     TXT\x20\x18", 13)), std::string::npos);
  // mdir's lines: the name, its extension, the size, the date and time.
  tree by_mdir;
  for (const std::string& line : lines_of(run_program("/usr/bin/mdir", {"-i", img, "::"}, utf8).out)) {
    std::istringstream words(line);
    std::string name, ext, size;
    if (words >> name >> ext >> size && size == "1") by_mdir[name + "." + ext] = "x";
  }
  ASSERT_EQ(by_mdir.size(), names.size());

  spill_folder s;
  write_file(s.image, read_file(img));
  run_result r = s.run({"../disk.img"}, "", {{"DOS_CODEPAGE", "850"}});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(s.tree(), by_mdir);
}

}  // namespace
