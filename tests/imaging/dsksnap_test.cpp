// dsksnap end to end: whole floppies of every type from regular files and
// loop devices, the progress numbers, the pause with a floppy swapped in, the
// overwrite question, and its failures with their exact screens.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/loop_device.h"
#include "common/run.h"
#include "common/scratch.h"
#include "common/terminal.h"
#include "floppy_images.h"
#include "screen.h"

namespace {

using lines = std::vector<std::string>;

const std::string dsksnap = DSKSNAP;
const std::string& banner = dsksnap_banner;
const std::string hint = help_hint("DSKSNAP");
const std::string pause_prompt = ">>>> Replace floppy with NON-DOS floppy, and press any key to continue ...";

// The lines of a complete run up to the progress line; the rate follows.
lines complete_run(char drive, const std::string& type, const std::string& file = "FLOPPYA.FIL") {
  return {banner,
          pool_line,
          std::string(">> Checking floppy in drive ") + drive + " ...",
          std::string(">> Floppy in drive ") + drive + " is " + type,
          std::string(">> Reading all data from drive ") + drive + " to file \"" + file + "\" ...",
          "100% complete"};
}

lines stop_lines(lines before, const std::string& message) { return ::stop_lines(before, message, hint); }

TEST(Dsksnap, EveryFloppyTypeFromAFileAndALoopDevice) {
  scratch_dir dir;
  for (const floppy_kind& k : floppy_kinds) {
    std::string medium = dir / "medium.img";
    make_floppy(medium, k.kb, k.kb);
    ::unlink((dir / "FLOPPYA.FIL").c_str());
    ::unlink((dir / "loop.img").c_str());
    run_result r = run_program(dsksnap, {}, in_folder(dir.path, medium));
    expect_snap_complete(r, complete_run('A', k.name));
    EXPECT_TRUE(read_file(dir / "FLOPPYA.FIL") == read_file(medium)) << k.name;

    loop_device loop(medium);
    if (!loop.attached()) continue;
    run_options o = in_folder(dir.path, "/nonexistent");
    o.env["FLOPPY_DRIVE_B"] = loop.path;
    r = run_program(dsksnap, {"loop.img", "b"}, o);
    expect_snap_complete(r, complete_run('B', k.name, "loop.img"));
    EXPECT_TRUE(read_file(dir / "loop.img") == read_file(medium)) << k.name << " from " << loop.path;
  }
  if (!loop_devices_unavailable().empty()) GTEST_SKIP() << "files only: " << loop_devices_unavailable();
}

TEST(Dsksnap, ProgressNumbersInOrder) {
  scratch_dir dir;
  for (const progress_case& c : progress_cases) {
    make_floppy(dir / "medium.img", c.kb);
    ::unlink((dir / "out.img").c_str());
    terminal_options o;
    o.cwd = dir.path;
    o.env["FLOPPY_DRIVE_A"] = dir / "medium.img";
    terminal_run t(dsksnap, {"out.img"}, o);
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(progress_numbers(t.shown), c.numbers) << c.kb;
  }
}

// A log file or a pipe gets the progress row once, as it ends, and no
// carriage return.
TEST(Dsksnap, ProgressRowOffATerminalIsWrittenOnce) {
  scratch_dir dir;
  make_floppy(dir / "medium.img", 1440);
  for (bool to_file : {false, true}) {
    SCOPED_TRACE(to_file ? "a log file" : "a pipe");
    ::unlink((dir / "out.img").c_str());
    run_options o = in_folder(dir.path, dir / "medium.img");
    if (to_file) o.stdout_path = dir / "log.txt";
    run_result r = run_program(dsksnap, {"out.img"}, o);
    EXPECT_EQ(r.exit_code, 0);
    std::string out = to_file ? read_file(dir / "log.txt") : r.out;
    EXPECT_NE(out.find(" ...\n100% complete\n>> Done. Data transfer rate = "), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
  }
}

TEST(Dsksnap, ProgressRowOnATerminal) {
  scratch_dir dir;
  make_floppy(dir / "medium.img", 160);
  terminal_options o;  // TERM=xterm: a terminal with cursor sequences
  o.cwd = dir.path;
  o.env["FLOPPY_DRIVE_A"] = dir / "medium.img";
  terminal_run t(dsksnap, {}, o);
  EXPECT_EQ(t.finish(), 0);
  const std::string& shown = t.shown;
  // Column 1 is a carriage return, column 40 a cursor sequence; the terminal
  // adds its carriage return to every line end.
  EXPECT_NE(shown.find("   % complete\r  0\r 39\r 79\r100\x1b[40G\r\n>> Done. Data transfer rate ="),
            std::string::npos)
      << testing::PrintToString(shown);
}

TEST(Dsksnap, HelpAndBadParameterAfterBannerAndPool) {
  scratch_dir dir;
  run_result r = run_program(dsksnap, {"/?"}, in_folder(dir.path, "/nonexistent"));
  EXPECT_EQ(r.exit_code, 1);
  lines screen = lines_of(r.out);
  ASSERT_GE(screen.size(), 4u);
  EXPECT_EQ(lines(screen.begin(), screen.begin() + 4),
            (lines{banner, pool_line, "", "DSKSNAP reads the entire contents of a floppy disk into a Linux file. You may"}));
  r = run_program(dsksnap, {"q"}, in_folder(dir.path, "/nonexistent"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), stop_lines({banner, pool_line, ""},
                                        "Parameter \"q\" is no drive (A or B), nor P, nor a file name (two characters "
                                        "or more)"));
}

TEST(Dsksnap, NoFloppyInTheDrive) {
  scratch_dir dir;
  run_result r = run_program(dsksnap, {}, in_folder(dir.path, dir / "missing.img"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), stop_lines({banner, pool_line, ">> Checking floppy in drive A ...", ""},
                                        refused_drive(dir / "missing.img", "No such file or directory")));
  EXPECT_FALSE(std::ifstream(dir / "FLOPPYA.FIL").good());

  // Without FLOPPY_DRIVE_A the default path, named as such (where this
  // machine has no floppy drive of its own).
  if (::access("/dev/fd0", F_OK) == 0) return;
  run_options o = in_folder(dir.path, "");
  r = run_program(dsksnap, {}, o);
  EXPECT_EQ(r.exit_code, 1);
  lines shown = lines_of(r.out);
  ASSERT_GE(shown.size(), 6u);
  EXPECT_EQ(shown[5], "     Drive A is /dev/fd0 (the default, FLOPPY_DRIVE_A not set): No such file or directory");
}

// The lines of a run whose floppy is taken out at the pause, up to the
// progress line.
lines taken_out_at_pause() {
  return {banner, pool_line, ">> Checking floppy in drive A ...", ">> Floppy in drive A is 1.44Mb", pause_prompt,
          ">> Reading all data from drive A to file \"FLOPPYA.FIL\" ...", "  0% complete"};
}

const lines not_ready_report = {"**** Attachment failed to respond", "**** Drive not ready", "",
                                "**** Failure doing absolute read from floppy", "", hint};

// A run in dir with drive_a that acts at the pause: at_pause is called with
// the program's process id once the pause prompt shows, then keys are typed.
run_options acting_at_pause(const scratch_dir& dir, const std::string& drive_a,
                            const std::function<void(pid_t)>& at_pause, const std::string& keys) {
  run_options o = in_folder(dir.path, drive_a, keys);
  o.prompt = pause_prompt;
  o.at_prompt = at_pause;
  return o;
}

TEST(Dsksnap, FloppyTakenOutAtThePause) {
  scratch_dir dir;
  make_floppy(dir / "medium.img", 1440);
  auto take_out = [&](pid_t) { ::unlink((dir / "medium.img").c_str()); };
  run_result r = run_program(dsksnap, {"p"}, acting_at_pause(dir, dir / "medium.img", take_out, " "));
  EXPECT_EQ(r.exit_code, 1);
  lines expected = taken_out_at_pause();
  expected.insert(expected.end(), not_ready_report.begin(), not_ready_report.end());
  EXPECT_EQ(screen_lines(r.out), expected);
  EXPECT_NE(::access((dir / "FLOPPYA.FIL").c_str(), F_OK), 0) << "nothing was written: no image is left";

  // A loop device left without data: a drive without its medium.
  make_floppy(dir / "medium.img", 1440);
  ::unlink((dir / "FLOPPYA.FIL").c_str());
  loop_device loop(dir / "medium.img");
  if (!loop.attached()) GTEST_SKIP() << loop.why_not;
  auto empty_device = [&](pid_t) {
    ::truncate((dir / "medium.img").c_str(), 0);
    EXPECT_TRUE(loop.set_capacity());
  };
  r = run_program(dsksnap, {"p"}, acting_at_pause(dir, loop.path, empty_device, "x"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(screen_lines(r.out), expected);
  EXPECT_NE(::access((dir / "FLOPPYA.FIL").c_str(), F_OK), 0);
}

TEST(Dsksnap, PauseReadsTheFloppyPutInMeanwhile) {
  scratch_dir dir;
  make_floppy(dir / "dos.img", 720, 1);
  // The second floppy has the same geometry but no DOS file system at all.
  std::string non_dos(737280, '\0');
  stamp_sectors(non_dos, 2);
  write_file(dir / "non-dos.img", non_dos);

  lines head = {banner, pool_line, ">> Checking floppy in drive A ...", ">> Floppy in drive A is 720Kb",
                pause_prompt, ">> Reading all data from drive A to file \"FLOPPYA.FIL\" ...", "100% complete"};
  ASSERT_EQ(::rename((dir / "dos.img").c_str(), (dir / "drive.img").c_str()), 0);
  auto swap = [&](pid_t) { ::rename((dir / "non-dos.img").c_str(), (dir / "drive.img").c_str()); };
  run_result r = run_program(dsksnap, {"P"}, acting_at_pause(dir, dir / "drive.img", swap, "\n"));
  expect_snap_complete(r, head);
  EXPECT_TRUE(read_file(dir / "FLOPPYA.FIL") == non_dos);

  // A read-only drive (a loop device) whose medium is changed: the kernel's
  // cache of the first floppy must not be read.
  make_floppy(dir / "first.img", 720, 1);
  write_file(dir / "second.img", non_dos);
  loop_device loop(dir / "first.img", true);
  if (!loop.attached()) GTEST_SKIP() << loop.why_not;
  int other_user = ::open(loop.path.c_str(), O_RDONLY);  // keeps the device's cache alive
  std::string cached(737280, '\0');
  ASSERT_EQ(::pread(other_user, cached.data(), cached.size(), 0), ssize_t(cached.size()));
  ::unlink((dir / "FLOPPYA.FIL").c_str());
  auto change_medium = [&](pid_t) {
    int second = ::open((dir / "second.img").c_str(), O_RDONLY);
    EXPECT_EQ(::ioctl(other_user, LOOP_CHANGE_FD, second), 0) << "changing the loop device's medium";
    ::close(second);
  };
  r = run_program(dsksnap, {"p"}, acting_at_pause(dir, loop.path, change_medium, "k"));
  ::close(other_user);
  expect_snap_complete(r, head);
  EXPECT_TRUE(read_file(dir / "FLOPPYA.FIL") == non_dos);
}

TEST(Dsksnap, OverwriteQuestion) {
  scratch_dir dir;
  make_floppy(dir / "medium.img", 160);
  std::string medium = read_file(dir / "medium.img");
  const std::string question = "     Continue and overwrite \"FLOPPYA.FIL\" ? (Y/N) ";
  const lines asked = {banner, pool_line, ">> Checking floppy in drive A ...", ">> Floppy in drive A is 160Kb",
                       "**** Output file \"FLOPPYA.FIL\" exists, and is about to be destroyed!"};
  struct {
    std::string keys;
    char echoed;
  } cases[] = {{"x\r\x1bn", 'N'}, {"N", 'N'}, {"", 'N'}, {"x\r\x1b" "y", 'Y'}, {"Yn", 'Y'}};
  for (const auto& c : cases) {
    write_file(dir / "FLOPPYA.FIL", "old contents");
    run_result r = run_program(dsksnap, {}, in_folder(dir.path, dir / "medium.img", c.keys));
    lines expected = asked;
    expected.push_back(question + c.echoed);
    if (c.echoed == 'N') {
      EXPECT_EQ(r.exit_code, 1) << testing::PrintToString(c.keys);
      expected.push_back("");  // the stop ends a line already ended: an empty line
      EXPECT_EQ(lines_of(r.out), stop_lines(expected, "DSKSNAP terminated by operator!"));
      EXPECT_EQ(read_file(dir / "FLOPPYA.FIL"), "old contents");
    } else {
      expected.insert(expected.end(), {">> Reading all data from drive A to file \"FLOPPYA.FIL\" ...", "100% complete"});
      expect_snap_complete(r, expected);
      EXPECT_TRUE(read_file(dir / "FLOPPYA.FIL") == medium);
    }
  }

  // A read-only file, a folder, a folder that does not exist or is a file:
  // refused before the floppy is read, with no question.
  write_file(dir / "FLOPPYA.FIL", "old contents");
  ::chmod((dir / "FLOPPYA.FIL").c_str(), 0444);
  ::mkdir((dir / "folder").c_str(), 0755);
  const struct {
    lines args;
    std::string line;
  } refused[] = {
      {{}, "The image file \"FLOPPYA.FIL\" cannot be written"},
      {{"folder"}, "\"folder\" is a folder, not an image file"},
      {{"folder/"}, "\"folder/\" is a folder, not an image file"},
      {{"new/"}, "\"new/\" is a folder, not an image file"},
      {{"no-folder/x.img"}, "Folder \"no-folder\" of the image file \"no-folder/x.img\" does not exist"},
      {{"FLOPPYA.FIL/x.img"}, "\"FLOPPYA.FIL\" of the image file \"FLOPPYA.FIL/x.img\" is not a folder"},
      {{"--rescue", "--map", "no-folder/x.map", "x.img"},
       "Folder \"no-folder\" of the map \"no-folder/x.map\" does not exist"},
      {{"--rescue", "--map", "folder", "x.img"}, "\"folder\" is a folder, not a map"},
      {{"--rescue", "folder/x"}, "\"folder/x.map\" is a folder, not a map"},
  };
  ::mkdir((dir / "folder/x.map").c_str(), 0755);
  for (const auto& c : refused) {
    SCOPED_TRACE(c.line);
    run_result r = run_program(dsksnap, c.args, in_folder(dir.path, dir / "medium.img", "y"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out), stop_lines({banner, pool_line, ""}, c.line));
  }
  EXPECT_EQ(read_file(dir / "FLOPPYA.FIL"), "old contents");
  EXPECT_NE(::access((dir / "x.img").c_str(), F_OK), 0);
}

// A folder that takes no new file: refused before the floppy is read. Root
// writes into any folder of a file system that can be written.
TEST(Dsksnap, AFolderThatCannotBeWritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a folder without write permission";
  scratch_dir dir;
  make_floppy(dir / "medium.img", 160);
  ::mkdir((dir / "locked").c_str(), 0555);
  run_result r = run_program(dsksnap, {"locked/x.img"}, in_folder(dir.path, dir / "medium.img"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out),
            stop_lines({banner, pool_line, ""}, "Folder \"locked\" of the image file \"locked/x.img\" cannot be written"));
}

// An image file that is the floppy itself (the drive's own file, under its
// name or a link to it, or the file behind a loop device that serves as the
// drive) is refused before anything is emptied or asked: the floppy stays
// whole.
TEST(Dsksnap, ImageFileThatIsTheFloppyItself) {
  scratch_dir dir;
  make_floppy(dir / "work.img", 720);
  std::string medium = read_file(dir / "work.img");
  ::symlink("work.img", (dir / "link.img").c_str());
  auto refused = [&](const std::string& file) {
    return stop_lines({banner, pool_line, ">> Checking floppy in drive A ...", ">> Floppy in drive A is 720Kb", ""},
                      "Output file \"" + file + "\" is the floppy in drive A itself");
  };
  for (const std::string& file : std::vector<std::string>{"work.img", "link.img", dir / "work.img"}) {
    run_result r = run_program(dsksnap, {"A", file}, in_folder(dir.path, "work.img", "y"));
    EXPECT_EQ(r.exit_code, 1) << file;
    EXPECT_EQ(lines_of(r.out), refused(file)) << file;
    EXPECT_TRUE(read_file(dir / "work.img") == medium) << file;
  }

  loop_device loop(dir / "work.img");
  if (!loop.attached()) GTEST_SKIP() << "through a loop device: " << loop.why_not;
  for (const std::string& file : std::vector<std::string>{"work.img", "link.img"}) {
    run_result r = run_program(dsksnap, {"A", file}, in_folder(dir.path, loop.path, "y"));
    EXPECT_EQ(r.exit_code, 1) << file;
    EXPECT_EQ(lines_of(r.out), refused(file)) << file;
    EXPECT_TRUE(read_file(dir / "work.img") == medium) << file;
  }
  // The device named as the image of its own drive.
  run_result r = run_program(dsksnap, {"A", loop.path}, in_folder(dir.path, loop.path, "y"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), refused(loop.path));
  EXPECT_TRUE(read_file(dir / "work.img") == medium);
}

// A small tmpfs mounted for one test, unmounted at the end of its scope.
struct small_tmpfs {
  std::string path;
  std::string why_not;
  small_tmpfs(const std::string& where, const char* size) : path(where) {
    ::mkdir(where.c_str(), 0755);
    if (::geteuid() != 0) {
      why_not = "mounting a small tmpfs needs root";
    } else if (::mount("tmpfs", where.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
      why_not = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
  }
  ~small_tmpfs() {
    if (why_not.empty()) ::umount2(path.c_str(), MNT_DETACH);
  }
};

TEST(Dsksnap, TargetDiskFull) {
  scratch_dir dir;
  small_tmpfs full(dir / "small", "1m");
  if (!full.why_not.empty()) GTEST_SKIP() << full.why_not;
  make_floppy(dir / "medium.img", 1440);
  std::string file = full.path + "/FLOPPYA.FIL";
  run_result r = run_program(dsksnap, {file}, in_folder(dir.path, dir / "medium.img"));
  EXPECT_EQ(r.exit_code, 1);
  lines screen = screen_lines(r.out);
  ASSERT_GE(screen.size(), 4u) << r.out;
  EXPECT_EQ(lines(screen.end() - 3, screen.end()), (lines{"**** Disk full writing \"" + file + "\"", "", hint}));
  EXPECT_TRUE(is_progress_row(screen[screen.size() - 4])) << screen[screen.size() - 4];
  std::string image = read_file(file);
  EXPECT_LT(image.size(), 1474560u);
  EXPECT_GT(image.size(), 0u);
  EXPECT_TRUE(image == read_file(dir / "medium.img").substr(0, image.size())) << "a true beginning of the floppy";
}

TEST(Dsksnap, FailingConsole) {
  scratch_dir dir;
  make_floppy(dir / "medium.img", 160);
  run_options o = in_folder(dir.path, dir / "medium.img");
  o.stdout_path = "/dev/full";
  run_result r = run_program(dsksnap, {}, o);
  EXPECT_EQ(r.exit_code, 28);  // ENOSPC, the system's error number
  EXPECT_NE(r.err.find("Runtime error 28"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(dir / "FLOPPYA.FIL").good()) << "stopped at the banner";
}

// A floppy that is not DOS's, or of no standard size, is refused as
// before; --any reads every sector by the size of the drive's medium (a
// file, a loop device), the geometry in the line that names the floppy.
// Nothing larger than the largest floppy is taken, --any included.
TEST(Dsksnap, AnyFloppyByTheDrivesGeometry) {
  scratch_dir dir;
  const std::string st = dir / "st.img";  // an Atari ST floppy of 800 KB: 80 cylinders, 2 heads, 10 sectors
  ASSERT_EQ(run_program(tool("mkfs.fat"), {"-A", "-C", st, "800"}).exit_code, 0);
  const std::string odd = dir / "odd.img", ext2 = dir / "ext2.img", big = dir / "big.img";
  write_file(odd, std::string(819200, '\x5a'));
  ASSERT_EQ(run_program(tool("mkfs.ext2"), {"-q", "-F", ext2, "1440"}).exit_code, 0);
  write_file(big, std::string(2949632, '\0'));
  const std::string checking = ">> Checking floppy in drive A ...";
  const struct {
    const char* what;
    std::string medium;
    std::string refusal;  // without --any
    std::string taken;    // with --any: the line naming the floppy, or the refusal
  } cases[] = {
      {"Atari ST", st, "Disk has  1558 sectors, which is non-standard!",
       ">> Floppy in drive A, by the size of its medium: 1600 sectors = 819200 bytes"},
      {"no boot sector", odd, refused_drive(odd, "no DOS parameter block in its boot sector, nor a DOS 1 media byte"),
       ">> Floppy in drive A, by the size of its medium: 1600 sectors = 819200 bytes"},
      {"ext2", ext2, refused_drive(ext2, "no DOS parameter block in its boot sector, nor a DOS 1 media byte"),
       ">> Floppy in drive A, by the size of its medium: 2880 sectors = 1474560 bytes (80 cylinders, 2 heads, 18 "
       "sectors a track, as 1.44Mb)"},
      {"larger than a floppy", big, refused_drive(big, "larger than any floppy (2949632 bytes)"),
       refused_drive(big, "larger than any floppy (2949632 bytes)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir work;
    run_result r = run_program(dsksnap, {"disk.img"}, in_folder(work.path, c.medium));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out), stop_lines({banner, pool_line, checking, ""}, c.refusal));
    r = run_program(dsksnap, {"--any", "disk.img"}, in_folder(work.path, c.medium));
    if (c.taken.rfind(">> ", 0) != 0) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(lines_of(r.out), stop_lines({banner, pool_line, checking, ""}, c.taken));
      EXPECT_NE(::access((work / "disk.img").c_str(), F_OK), 0);
      continue;
    }
    expect_snap_complete(r, {banner, pool_line, checking, c.taken,
                        ">> Reading all data from drive A to file \"disk.img\" ...", "100% complete"});
    EXPECT_TRUE(read_file(work / "disk.img") == read_file(c.medium));
  }
  // A block device: its size.
  loop_device loop(st);
  if (!loop.attached()) GTEST_SKIP() << loop.why_not;
  scratch_dir work;
  run_result r = run_program(dsksnap, {"--any", "disk.img"}, in_folder(work.path, loop.path));
  expect_snap_complete(r, {banner, pool_line, checking,
                      ">> Floppy in drive A, by the size of its medium: 1600 sectors = 819200 bytes",
                      ">> Reading all data from drive A to file \"disk.img\" ...", "100% complete"});
  EXPECT_TRUE(read_file(work / "disk.img") == read_file(st));
}

}  // namespace
