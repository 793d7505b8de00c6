// The hashes dsksnap takes of every image it writes: the MD5, SHA-1 and
// SHA-256 of the floppy's sectors shown at the end, as md5sum, sha1sum and
// sha256sum give them for those sectors, in every form of image and after
// each pass of a rescue; --hashes appending them in the tagged format that
// cksum -c, sha256sum -c and md5sum -c check; an EnCase image storing the
// MD5 and SHA-1 and the case fields, as ewfinfo shows them; and the
// refusals of the options.
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/run.h"
#include "common/scratch.h"
#include "faultfs/fault_mount.h"
#include "floppy_images.h"
#include "screen.h"

namespace {

using lines = std::vector<std::string>;

const std::string dsksnap = DSKSNAP;
const std::string hint = help_hint("DSKSNAP");

// The hash lines at the end of a run's screen.
lines shown_hashes(const run_result& r) {
  lines screen = screen_lines(r.out);
  if (screen.size() < 3) return screen;
  return lines(screen.end() - 3, screen.end());
}

// The hexadecimal digest a shown hash line ends in.
std::string digest_of(const std::string& line) { return line.substr(line.rfind(' ') + 1); }

bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string zeroed(std::string sectors, const std::vector<uint32_t>& bad) {
  for (uint32_t s : bad) sectors.replace(size_t{s} * 512, 512, std::string(512, '\0'));
  return sectors;
}

// Every form of image, read whole: the hashes are the floppy's sectors',
// appended to one file by one run after another, checked by each tool.
TEST(SnapHashes, EveryFormShowsAndAppendsTheHashesOfTheFloppysSectors) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 720, 6);
  const std::string medium = read_file(dir / "floppy.img");
  const lines expected = snap_hash_lines(medium);
  scratch_dir work;
  const char* const names[] = {"disk.img", "disk.imd", "disk.td0", "disk.E01"};
  std::string appended;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    run_result r = run_program(dsksnap, {"--hashes", "box.sums", name}, in_folder(work.path, dir / "floppy.img"));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(shown_hashes(r), expected);
    appended += "MD5 (" + std::string(name) + ") = " + digest_of(expected[0]) + "\n" + "SHA1 (" + name +
                ") = " + digest_of(expected[1]) + "\n" + "SHA256 (" + name + ") = " + digest_of(expected[2]) + "\n";
    EXPECT_EQ(read_file(work / "box.sums"), appended);
  }
  // The tools check the raw image's lines, the only file that holds the
  // sectors as they are: the sums of it alone.
  write_file(work / "raw.sums", appended.substr(0, appended.find("MD5 (disk.imd)")));
  run_options in_work;
  in_work.cwd = work.path;
  for (const char* check : {"/usr/bin/cksum", "/usr/bin/sha256sum", "/usr/bin/md5sum"}) {
    run_result c = run_program(check, {"-c", "raw.sums"}, in_work);
    EXPECT_EQ(c.exit_code, 0) << check << "\n" << c.out << c.err;
    EXPECT_NE(c.out.find("disk.img: OK"), std::string::npos) << check << "\n" << c.out;
  }
  run_result strict = run_program("/usr/bin/cksum", {"--strict", "-c", "raw.sums"}, in_work);
  EXPECT_EQ(strict.exit_code, 0) << strict.out << strict.err;
  EXPECT_EQ(lines_of(strict.out), (lines{"disk.img: OK", "disk.img: OK", "disk.img: OK"}));
}

// A name that md5sum and sha256sum write escaped is escaped the same, and
// checks.
TEST(SnapHashes, AnEscapedNameChecks) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 360, 2);
  scratch_dir work;
  const std::string name = "a\\b\nc.img";
  run_result r = run_program(dsksnap, {"--hashes", "sums", name}, in_folder(work.path, dir / "floppy.img"));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  run_options in_work;
  in_work.cwd = work.path;
  run_result tagged = run_program("/usr/bin/sha256sum", {"--tag", name}, in_work);
  EXPECT_NE(read_file(work / "sums").find(tagged.out), std::string::npos) << read_file(work / "sums");
  run_result c = run_program("/usr/bin/cksum", {"--strict", "-c", "sums"}, in_work);
  EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
}

// A rescue: the hashes of the image as it stands after each pass, zeros for
// the sectors left unreadable; the pass that completes it gives the
// floppy's. A raw image's later pass reads the image once for them, an
// ImageDisk image's holds them.
TEST(SnapHashes, EachPassOfARescueShowsTheHashesOfTheImageItLeaves) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440, 7);
  const std::string medium = read_file(dir / "floppy.img");
  const std::vector<uint32_t> bad = {20, 1000, 2879};
  for (const char* name : {"disk.img", "disk.imd", "disk.E01"}) {
    SCOPED_TRACE(name);
    scratch_dir work;
    {
      fault_mount disk(dir / "floppy.img", "20,1000,2879", "");
      if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
      run_result r =
          run_program(dsksnap, {"--rescue", "--hashes", "sums", name}, in_folder(work.path, disk.file));
      EXPECT_EQ(r.exit_code, 2) << r.out;
      EXPECT_EQ(shown_hashes(r), snap_hash_lines(zeroed(medium, bad)));
      if (std::string(name) == "disk.img") {
        EXPECT_EQ(snap_hash_lines(read_file(work / name)), shown_hashes(r));
      }
    }
    if (std::string(name) == "disk.E01") {
      // An EnCase image is not gone on with; its MD5 and SHA-1 are those shown.
      run_result info = run_program(tool("ewfinfo"), {work / name});
      const lines shown = snap_hash_lines(zeroed(medium, bad));
      EXPECT_NE(info.out.find("\tMD5:\t\t\t" + digest_of(shown[0]) + "\n"), std::string::npos) << info.out;
      EXPECT_NE(info.out.find("\tSHA1:\t\t\t" + digest_of(shown[1]) + "\n"), std::string::npos) << info.out;
      continue;
    }
    run_result r = run_program(dsksnap, {"--rescue", "--hashes", "sums", name}, in_folder(work.path, dir / "floppy.img"));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(shown_hashes(r), snap_hash_lines(medium));
    // Both passes appended their lines, the second the floppy's.
    const lines sums = lines_of(read_file(work / "sums"));
    ASSERT_EQ(sums.size(), 6u);
    EXPECT_EQ(sums[5], "SHA256 (" + std::string(name) + ") = " + digest_of(snap_hash_lines(medium)[2]));
  }
}

// The case fields of an EnCase image, shown by ewfinfo with the MD5 and
// SHA-1 the run showed.
TEST(SnapHashes, AnEnCaseImageKeepsItsCaseFieldsAndHashes) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 1440, 3);
  const lines shown = snap_hash_lines(read_file(dir / "floppy.img"));
  scratch_dir work;
  run_result r = run_program(dsksnap,
                             {"--format", "e01", "--case", "2027/114", "--evidence", "box 3, floppy 12", "--examiner",
                              "J. Doe", "--description=a 3.5\" floppy labelled \"accounts 1994\"", "--notes",
                              "write-protect tab open; label in pencil", "B", "f12.E01"},
                             in_folder(work.path, "/nonexistent", "", dir / "floppy.img"));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(shown_hashes(r), shown);
  run_result info = run_program(tool("ewfinfo"), {work / "f12.E01"});
  EXPECT_EQ(info.exit_code, 0) << info.out << info.err;
  for (const std::string& line : lines{"\tCase number:\t\t2027/114", "\tEvidence number:\tbox 3, floppy 12",
                                       "\tExaminer name:\t\tJ. Doe",
                                       "\tDescription:\t\ta 3.5\" floppy labelled \"accounts 1994\"",
                                       "\tNotes:\t\t\twrite-protect tab open; label in pencil",
                                       "\tMD5:\t\t\t" + digest_of(shown[0]), "\tSHA1:\t\t\t" + digest_of(shown[1])})
    EXPECT_NE(info.out.find(line + "\n"), std::string::npos) << line << "\n" << info.out;
  r = run_program(tool("ewfverify"), {"-q", "-d", "sha1", work / "f12.E01"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// What the options refuse, before the floppy is read.
TEST(SnapHashes, Refusals) {
  scratch_dir dir;
  ::mkdir((dir / "folder").c_str(), 0755);
  struct {
    lines args;
    std::string message;
  } cases[] = {
      {{"--case", "1", "disk.img"}, "--case is a case field of an EnCase image: give it with --format e01"},
      {{"--format", "imd", "--notes", "x", "disk.imd"}, "--notes is a case field of an EnCase image: give it with --format e01"},
      {{"--examiner", "J.\tDoe", "disk.E01"},
       "--examiner holds a control character, which an EnCase image's header cannot keep"},
      {{"--notes", "two\nlines", "disk.E01"}, "--notes holds a control character, which an EnCase image's header cannot keep"},
      {{"disk.E01", "--evidence"}, "--evidence needs its text"},
      {{"disk.img", "--hashes"}, "--hashes needs the name of the file the hashes are appended to"},
      {{"--hashes", "disk.img", "disk.img"}, "--hashes names the image file itself: give another file"},
      {{"--rescue", "--picture", "disk.svg", "--hashes", "disk.svg", "disk.img"},
       "--hashes names the picture's file: give another file"},
      {{"--hashes", "folder", "disk.img"}, "\"folder\" is a folder, not a hashes file"},
      {{"--hashes", "none/sums", "disk.img"}, "Folder \"none\" of the hashes file \"none/sums\" does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    run_result r = run_program(dsksnap, c.args, in_folder(dir.path, "/nonexistent"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out), stop_lines({dsksnap_banner, pool_line, ""}, c.message, hint));
    EXPECT_FALSE(file_exists(dir / "disk.img") || file_exists(dir / "disk.E01") || file_exists(dir / "disk.imd"));
  }
  // Nor does a rescue append to its own map.
  make_floppy(dir / "floppy.img", 360, 1);
  run_result r = run_program(dsksnap, {"--rescue", "--hashes", "disk.img.map", "disk.img"},
                             in_folder(dir.path, dir / "floppy.img"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), stop_lines({dsksnap_banner, pool_line, ">> Checking floppy in drive A ...",
                                         ">> Floppy in drive A is 360Kb", ""},
                                        "--hashes names the rescue's map file: give another file", hint));
  EXPECT_FALSE(file_exists(dir / "disk.img") || file_exists(dir / "disk.img.map"));
  // Nor onto the floppy it images.
  const std::string floppy = read_file(dir / "floppy.img");
  r = run_program(dsksnap, {"--hashes", "floppy.img", "disk.img"}, in_folder(dir.path, dir / "floppy.img"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), stop_lines({dsksnap_banner, pool_line, ">> Checking floppy in drive A ...",
                                         ">> Floppy in drive A is 360Kb", ""},
                                        "--hashes names the floppy in drive A itself: give another file", hint));
  EXPECT_FALSE(file_exists(dir / "disk.img"));
  EXPECT_EQ(read_file(dir / "floppy.img"), floppy);
}

}  // namespace
