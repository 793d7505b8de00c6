// Failures that only a real file system gives: reads, writes, times,
// attributes and closes that the kernel refuses, through the faultfs FUSE
// mirror, whose failures are picked by file name.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

#include "faultfs/fault_mount.h"
#include "spill_run.h"

namespace {

using lines = std::vector<std::string>;

// faultfs mounted over a scratch folder: what is written to `backing`
// appears under `mount`.
struct FaultyFs : testing::Test {
  scratch_dir dir;
  std::string backing = dir / "backing", mount;
  std::unique_ptr<fault_mount> mirror;

  void SetUp() override {
    ::mkdir(backing.c_str(), 0755);
    ::mkdir((backing + "/out").c_str(), 0755);
    mirror = std::make_unique<fault_mount>(backing);
    if (!mirror->mounted()) GTEST_SKIP() << mirror->why_not;
    mount = mirror->mount_point;
  }

  run_result spill(const fat_image& img, const std::string& image_name, const std::string& keys = "") {
    img.write(backing + "/" + image_name);
    return run_imgspill(mount + "/out", {"../" + image_name}, keys, {{"TZ", "UTC0"}});
  }

  static lines head(const std::string& image_name) {
    return {"", "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****",
            "Extracting files from floppy image file \"../" + image_name + "\" ..."};
  }
};

TEST_F(FaultyFs, ImageReadFails) {
  fat_image img;
  run_result r = spill(img, "RDFAIL.IMG");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), join({head("RDFAIL.IMG"),
                                   {"**** Failure to read file", "     DOS error number = 100",
                                    "     Requested 512 bytes, read 0 bytes"}}));
}

TEST_F(FaultyFs, FileWriteFails) {
  fat_image img;
  img.file(root, 0, "WRFAIL.TXT", "data", {2});
  run_result r = spill(img, "disk.img");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), join({head("disk.img"),
                                   {"**** Disk full writing file", "     DOS error number = 101",
                                    "     Requested 4 bytes, wrote 0 bytes"}}));
}

// The time and attribute questions: on Y the file is finished and the run
// goes on; on N it ends.
TEST_F(FaultyFs, TimeAndAttributesFail) {
  fat_image img;
  img.file(root, 0, "TMFAIL.TXT", "time", {2});
  img.file(root, 1, "ATFAIL.TXT", "attr", {3}, 0x01);
  img.file(root, 2, "OK.TXT", "ok", {4});
  img.file(root, 3, "NOXATTR.TXT", "no", {5}, 0x01);  // no user attributes: no question
  run_result r = spill(img, "disk.img", "yy");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out),
            join({head("disk.img"), question("Error 5 setting file time for file TMFAIL.TXT", 'y'),
                  question("Error 101 setting file attributes for file ATFAIL.TXT", 'y'),
                  {"Done. Copied 12 bytes in 4 files, and processed 0 subdirectories.", ""}}));
  EXPECT_EQ(read_file(backing + "/out/TMFAIL.TXT"), "time");
  EXPECT_EQ(read_file(backing + "/out/ATFAIL.TXT"), "attr");
  EXPECT_EQ(read_file(backing + "/out/OK.TXT"), "ok");

  // The read-only bit holds although its extended attribute failed.
  struct stat st {};
  ASSERT_EQ(::stat((backing + "/out/ATFAIL.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_EQ(::stat((backing + "/out/NOXATTR.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);

  fat_image again;
  again.file(root, 0, "TMFAIL2.TXT", "time", {2});
  r = spill(again, "disk.img", "n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), join({head("disk.img"), question("Error 5 setting file time for file TMFAIL2.TXT", 'n')}));
}

// Where the file system has no unnamed files (faultfs has none), a file is
// made under a temporary name beside its own: stopped half way by N or a
// signal, neither that name nor its own is left; SIGKILL leaves the
// temporary name alone.
TEST_F(FaultyFs, AFileStoppedHalfWayIsNotThere) {
  fat_image img;
  img.file(root, 0, "A.TXT", "whole", {2});
  img.data(10, std::string(512, 'b')).link(10, 0);
  img.put(root, 1, file_entry("B.TXT", 10, 1000));
  img.write(backing + "/disk.img");
  for (const int sig : {0, SIGINT, SIGTERM, SIGKILL}) {
    ::unlink((backing + "/out/A.TXT").c_str());
    run_options o;
    o.cwd = mount + "/out";
    o.prompt = "Continue? (Y/N) ";
    o.keys = sig == 0 ? "N" : "";
    o.at_prompt = [sig](pid_t pid) {
      if (sig != 0) ::kill(pid, sig);
    };
    run_result r = run_program(IMGSPILL, {"../disk.img"}, o);
    EXPECT_EQ(r.signal, sig) << sig << r.out << r.err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(backing + "/out")) {
      names.push_back(e.path().filename().string());
      if (sig == SIGKILL && names.back() != "A.TXT") ::unlink(e.path().c_str());
    }
    std::sort(names.begin(), names.end());
    if (sig == SIGKILL) {
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(names[1].rfind("B.TXT.tmp", 0), 0u) << names[1];
    } else {
      EXPECT_EQ(names, (lines{"A.TXT"})) << sig;
    }
    EXPECT_EQ(read_file(backing + "/out/A.TXT"), "whole");
  }
}

// A folder whose date, time or attributes cannot be set raises no question:
// both are best effort.
TEST_F(FaultyFs, FolderTimeAndAttributesFailWithoutAQuestion) {
  fat_image img;
  for (int i = 0; i < 3; ++i) {
    const char* name[] = {"TMFAIL", "ATFAIL", "NOXATTR"};
    entry d = dir_entry(name[i], static_cast<uint16_t>(10 + i)).at(dos_date(1990, 1, 1), 0);
    d.attr = 0x12;
    img.put(root, i, d).chain({static_cast<uint16_t>(10 + i)});
  }
  img.file(root, 3, "AFTER.TXT", "after", {20});
  run_result r = spill(img, "disk.img");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out), join({head("disk.img"),
                                   {"Processing new directory \"TMFAIL\" at level 1",
                                    "Processing new directory \"ATFAIL\" at level 1",
                                    "Processing new directory \"NOXATTR\" at level 1",
                                    "Done. Copied 5 bytes in 1 files, and processed 3 subdirectories.", ""}}));
  // What could be set is set.
  struct stat st {};
  ASSERT_EQ(::stat((backing + "/out/ATFAIL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 631152000);
  EXPECT_EQ(read_file(backing + "/out/AFTER.TXT"), "after");
}

// Closing is checked by the program only through the run-time error report,
// whose exit code is the system's error number.
TEST_F(FaultyFs, CloseFails) {
  fat_image img;
  img.file(root, 0, "CLFAIL.TXT", "data", {2});
  run_result r = spill(img, "disk.img");
  EXPECT_EQ(r.exit_code, EIO);
  EXPECT_EQ(lines_of(r.out), head("disk.img"));
  EXPECT_EQ(r.err, "Runtime error 5: closing a file (Input/output error)\n");
  EXPECT_EQ(read_file(backing + "/out/CLFAIL.TXT"), "data");

  fat_image empty;
  r = spill(empty, "CLFAIL.IMG");
  EXPECT_EQ(r.exit_code, EIO);
  EXPECT_EQ(lines_of(r.out), head("CLFAIL.IMG"));
  EXPECT_EQ(r.err, "Runtime error 5: closing a file (Input/output error)\n");
}

// A bad sector inside the image (faultfs serves it with the sector failing):
// the image cannot be read whole, so it is read where the program needs it.
// The files before the bad sector are extracted whole, and the read that
// meets it is reported; the file it stopped is not made at all.
TEST(ImageBadSector, ReportedByTheReadThatMeetsIt) {
  scratch_dir dir;
  fat_image img;
  img.file(root, 0, "FIRST.TXT", std::string(1000, 'a'), {2, 3});
  img.file(root, 1, "SECOND.TXT", std::string(1500, 'b'), {4, 5, 6});
  img.file(root, 2, "THIRD.TXT", "never", {7});
  ::mkdir((dir / "image").c_str(), 0755);
  img.write(dir / "image/disk.img");
  std::string bad_sector = std::to_string(img.cluster_offset(5) / 512);
  fault_mount disk(dir / "image/disk.img", bad_sector, "");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  ::mkdir((dir / "out").c_str(), 0755);
  run_options options;
  options.cwd = dir / "out";
  options.env = {{"TZ", "UTC0"}};
  run_result r = run_program("/usr/bin/timeout", {"-s", "KILL", "20", IMGSPILL, disk.file}, options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out),
            (lines{"", "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****",
                   "Extracting files from floppy image file \"" + disk.file + "\" ...", "**** Failure to read file",
                   "     DOS error number = 100", "     Requested 512 bytes, read 0 bytes"}));
  EXPECT_EQ(read_file(dir / "out/FIRST.TXT"), std::string(1000, 'a'));
  struct stat st {};
  EXPECT_NE(::stat((dir / "out/SECOND.TXT").c_str(), &st), 0);
  EXPECT_NE(::stat((dir / "out/THIRD.TXT").c_str(), &st), 0);
}

// A sector of the new files that cannot be written (faultfs fails every
// write that touches byte 1024 to 1535 of a file): the report is the one of
// the cluster whose write meets it, and the file keeps the clusters before.
TEST(NewFileBadSector, ReportedForTheClusterThatMeetsIt) {
  struct {
    const char* what;
    uint8_t clus;  // sectors per cluster
    std::string contents;
    std::initializer_list<uint16_t> chain;
    const char* requested;
    size_t kept;
  } cases[] = {
      {"one-sector clusters", 1, std::string(5000, 'a'), {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "512", 1024},
      {"two-sector clusters", 2, std::string(5000, 'b'), {3, 4, 5, 6, 7}, "1024", 1024},
      {"a file that ends in the bad sector", 1, std::string(1100, 'c'), {3, 4, 5}, "76", 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    boot_fields b;
    b.sectors_per_cluster = c.clus;
    b.total_sectors = 720;
    b.sectors_per_fat = 2;
    fat_image img(b);
    img.file(root, 0, "SMALL.TXT", "fits", {2});
    img.file(root, 1, "BIG.BIN", c.contents, c.chain);
    ::mkdir((dir / "backing").c_str(), 0755);
    ::mkdir((dir / "backing/out").c_str(), 0755);
    img.write(dir / "backing/disk.img");
    fault_mount disk(dir / "backing/disk.img", "", "2");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
    run_options options;
    options.cwd = disk.mount_point + "/out";
    options.env = {{"TZ", "UTC0"}};
    run_result r = run_program("/usr/bin/timeout", {"-s", "KILL", "20", IMGSPILL, "../disk.img"}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out),
              (lines{"", "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****",
                     "Extracting files from floppy image file \"../disk.img\" ...", "**** Disk full writing file",
                     "     DOS error number = 101",
                     std::string("     Requested ") + c.requested + " bytes, wrote 0 bytes"}));
    EXPECT_EQ(read_file(dir / "backing/out/SMALL.TXT"), "fits");
    EXPECT_EQ(read_file(dir / "backing/out/BIG.BIN"), c.contents.substr(0, c.kept));
  }
}

}  // namespace
