// The programs on a real terminal: a question while the output goes to a
// log, keys typed while a floppy is copied, and a terminal without cursor
// sequences.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/run.h"
#include "common/scratch.h"
#include "common/terminal.h"
#include "floppy_images.h"

namespace {

const std::string dsksnap = DSKSNAP;
const std::string imgspill = IMGSPILL;

const std::string snap_banner = "DSKSNAP version 2.0 - copies a whole floppy disk into an image file";
const std::string spill_banner = "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****";

// dir/disk.img, a 720 KB floppy image (mtools) holding A.TXT, and dir/out
// holding an older A.TXT, which extracting the image into it overwrites.
void make_overwrite_case(const scratch_dir& dir) {
  write_file(dir / "a.txt", "new\n");
  run_result made = run_program("/usr/bin/mformat", {"-C", "-i", dir / "disk.img", "-f", "720", "::"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  made = run_program("/usr/bin/mcopy", {"-i", dir / "disk.img", dir / "a.txt", "::A.TXT"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ::mkdir((dir / "out").c_str(), 0755);
  write_file(dir / "out/A.TXT", "old\n");
}

// imgspill disk.img > log.txt, with a file about to be overwritten: the
// question waits on the terminal, not unseen in the log, and the log has
// every line.
TEST(Terminal, ImgspillAsksOnTheTerminalWhileTheOutputGoesToALog) {
  scratch_dir dir;
  ASSERT_NO_FATAL_FAILURE(make_overwrite_case(dir));

  terminal_options o;
  o.cwd = dir / "out";
  o.stdout_path = dir / "log.txt";
  terminal_run t(imgspill, {"../disk.img"}, o);
  const std::string question = "**** WARNING: About to overwrite file A.TXT\r\n     Continue? (Y/N) ";
  ASSERT_TRUE(t.read_until(question));
  ASSERT_TRUE(t.wait_for(true));
  t.type("y");
  EXPECT_EQ(t.finish(), 0);
  EXPECT_EQ(t.shown, question + "y\r\n");
  EXPECT_TRUE(t.restored);
  EXPECT_EQ(read_file(dir / "out/A.TXT"), "new\n");
  EXPECT_EQ(lines_of(read_file(dir / "log.txt")),
            (std::vector<std::string>{"", spill_banner, "Extracting files from floppy image file \"../disk.img\" ...",
                                      "**** WARNING: About to overwrite file A.TXT", "     Continue? (Y/N) y",
                                      "Done. Copied 4 bytes in 1 files, and processed 0 subdirectories.", ""}));
}

// imgspill disk.img | cat: what goes through the pipe may reach the same
// terminal, so the question and its answer are on the terminal alone,
// once, and the pipe gets every other line.
TEST(Terminal, ImgspillAsksOnceWhileTheOutputGoesThroughAPipe) {
  scratch_dir dir;
  ASSERT_NO_FATAL_FAILURE(make_overwrite_case(dir));

  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  terminal_options o;
  o.cwd = dir / "out";
  o.stdout_fd = out[1];
  terminal_run t(imgspill, {"../disk.img"}, o);
  ::close(out[1]);
  const std::string question = "**** WARNING: About to overwrite file A.TXT\r\n     Continue? (Y/N) ";
  ASSERT_TRUE(t.read_until(question));
  ASSERT_TRUE(t.wait_for(true));
  t.type("y");
  std::string piped;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) piped.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  EXPECT_EQ(t.finish(), 0);
  EXPECT_EQ(t.shown, question + "y\r\n");
  EXPECT_TRUE(t.restored);
  EXPECT_EQ(read_file(dir / "out/A.TXT"), "new\n");
  EXPECT_EQ(lines_of(piped),
            (std::vector<std::string>{"", spill_banner, "Extracting files from floppy image file \"../disk.img\" ...",
                                      "Done. Copied 4 bytes in 1 files, and processed 0 subdirectories.", ""}));
}

// Several images on a terminal: the questions of each are asked there,
// with no option to answer them; an N stops that image alone, and the run
// goes on with the next, ending with 1.
TEST(Terminal, ImgspillAsksForEachOfSeveralImages) {
  scratch_dir dir;
  ASSERT_NO_FATAL_FAILURE(make_overwrite_case(dir));
  ::mkdir((dir / "out/disk").c_str(), 0755);
  write_file(dir / "out/disk/A.TXT", "old\n");
  ::mkdir((dir / "out/disk-2").c_str(), 0755);
  write_file(dir / "out/disk-2/A.TXT", "old\n");

  terminal_options o;
  o.cwd = dir / "out";
  terminal_run t(imgspill, {"../disk.img", "../disk.img", "../disk.img"}, o);
  const std::string question = "**** WARNING: About to overwrite file A.TXT\r\n     Continue? (Y/N) ";
  ASSERT_TRUE(t.read_until(question));
  ASSERT_TRUE(t.wait_for(true));
  t.type("n");
  ASSERT_TRUE(t.read_until(question + "n\r\n" + "\r\n" +
                           "Extracting files from floppy image file \"../disk.img\" ...\r\n" + question));
  ASSERT_TRUE(t.wait_for(true));
  t.type("y");
  EXPECT_EQ(t.finish(), 1);
  EXPECT_TRUE(t.restored);
  EXPECT_EQ(read_file(dir / "out/disk/A.TXT"), "old\n");
  EXPECT_EQ(read_file(dir / "out/disk-2/A.TXT"), "new\n");
  EXPECT_EQ(read_file(dir / "out/disk-3/A.TXT"), "new\n");
  EXPECT_NE(t.shown.find("Image \"../disk.img\": stopped.\r\n"
                         "Image \"../disk.img\" into disk-2/: 1 files, 4 bytes, 0 damaged files.\r\n"
                         "Image \"../disk.img\" into disk-3/: 1 files, 4 bytes, 0 damaged files.\r\n"
                         "Total: 3 images, 2 files, 8 bytes; 0 damaged, 0 refused, 1 stopped.\r\n"),
            std::string::npos)
      << t.shown;
}

// Keys typed while dsksnap copies a floppy are not echoed, and the terminal
// is as it was afterwards. The copy is held before its end: its output goes
// to a pipe of one page, filled so that the progress row, written once as
// it ends, waits.
TEST(Terminal, KeysTypedDuringATransferAreNotEchoed) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 160);
  const std::string before_progress = snap_banner + "\n" + ">> 10 buffers allocated = 650240 bytes.\n" +
                                      ">> Checking floppy in drive A ...\n" + ">> Floppy in drive A is 160Kb\n" +
                                      ">> Reading all data from drive A to file \"out.img\" ...\n";
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(out[1], F_SETPIPE_SZ, 4096), 4096);
  const std::string filler(4096 - before_progress.size(), '.');
  ASSERT_EQ(::write(out[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));

  terminal_options o;
  o.cwd = dir.path;
  o.env["FLOPPY_DRIVE_A"] = dir / "floppy.img";
  o.stdout_fd = out[1];
  terminal_run t(dsksnap, {"out.img"}, o);
  ::close(out[1]);
  ASSERT_TRUE(t.wait_for_no_echo());
  t.type("abc\x03xyz\n");
  ASSERT_TRUE(t.wait_for_typed_line());
  pollfd ended{t.status_pipe, POLLIN, 0};
  ASSERT_EQ(::poll(&ended, 1, 0), 0) << "dsksnap is no longer held in its transfer";

  std::string shown;
  char buf[8192];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  EXPECT_EQ(t.finish(), 0);
  EXPECT_EQ(t.shown, "") << "the keys were echoed";
  EXPECT_TRUE(t.restored);
  ASSERT_EQ(shown.substr(0, filler.size()), filler);
  EXPECT_EQ(shown.substr(filler.size(), before_progress.size()), before_progress);
  EXPECT_NE(shown.find(before_progress + "100% complete\n>> Done. Data transfer rate ="), std::string::npos) << shown;
  EXPECT_EQ(read_file(dir / "out.img"), read_file(dir / "floppy.img"));
}

// At dsksnap's overwrite question and its pause nothing has been written
// yet: Ctrl-C ends it there by its signal, the terminal as it was, the
// existing file untouched and no image made.
TEST(Terminal, CtrlCEndsDsksnapAtItsQuestionAndItsPause) {
  struct {
    const char* name;
    std::vector<std::string> args;
    bool existing;  // out.img exists before the run
    std::string prompt;
  } cases[] = {
      {"overwrite question", {"out.img"}, true, "     Continue and overwrite \"out.img\" ? (Y/N) "},
      {"pause", {"out.img", "P"}, false, ">>>> Replace floppy with NON-DOS floppy, and press any key to continue ...\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    make_floppy(dir / "floppy.img", 160);
    if (c.existing) write_file(dir / "out.img", "old");
    terminal_options o;
    o.cwd = dir.path;
    o.env["FLOPPY_DRIVE_A"] = dir / "floppy.img";
    terminal_run t(dsksnap, c.args, o);
    ASSERT_TRUE(t.read_until(c.prompt));
    ASSERT_TRUE(t.wait_for(true));
    t.type("\x03");
    EXPECT_EQ(t.finish(), -1);
    EXPECT_EQ(t.signal, SIGINT);
    EXPECT_TRUE(t.restored);
    EXPECT_EQ(t.shown.substr(t.shown.size() - c.prompt.size()), c.prompt) << "nothing after the prompt";
    if (c.existing)
      EXPECT_EQ(read_file(dir / "out.img"), "old");
    else
      EXPECT_NE(::access((dir / "out.img").c_str(), F_OK), 0);
  }
}

// Ctrl-Z at the overwrite question stops dsksnap, the shell getting its
// terminal back; resumed, it asks again and one key answers.
TEST(Terminal, CtrlZStopsDsksnapAtItsQuestion) {
  scratch_dir dir;
  make_floppy(dir / "floppy.img", 160);
  write_file(dir / "out.img", "old");
  terminal_options o;
  o.cwd = dir.path;
  o.env["FLOPPY_DRIVE_A"] = dir / "floppy.img";
  terminal_run t(dsksnap, {"out.img"}, o);
  const std::string question =
      "**** Output file \"out.img\" exists, and is about to be destroyed!\r\n"
      "     Continue and overwrite \"out.img\" ? (Y/N) ";
  ASSERT_TRUE(t.read_until(question));
  ASSERT_TRUE(t.wait_for(true));
  t.type("\x1a");
  ASSERT_TRUE(t.wait_stopped());
  EXPECT_TRUE(t.echoing()) << "the shell gets the terminal as it was";
  EXPECT_EQ(read_file(dir / "out.img"), "old");
  ::kill(t.pid, SIGCONT);
  ASSERT_TRUE(t.wait_for(true));
  ASSERT_TRUE(t.read_until("(Y/N) \r\n" + question)) << testing::PrintToString(t.shown);
  t.type("y");
  EXPECT_EQ(t.finish(), 0);
  EXPECT_TRUE(t.restored);
  EXPECT_EQ(read_file(dir / "out.img"), read_file(dir / "floppy.img"));
}

// TERM=dumb (or no TERM): the progress row without the column move; a
// terminal with cursor sequences gets it.
TEST(Terminal, DumbTerminalGetsNoCursorSequences) {
  struct {
    const char* term;
    std::string row;
  } cases[] = {
      {"dumb", "   % complete\r  0\r 39\r 79\r100\r\n"},
      {"", "   % complete\r  0\r 39\r 79\r100\r\n"},
      {"xterm", "   % complete\r  0\r 39\r 79\r100\x1b[40G\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("TERM=") + c.term);
    scratch_dir dir;
    make_floppy(dir / "floppy.img", 160);
    terminal_options o;
    o.cwd = dir.path;
    o.env["FLOPPY_DRIVE_A"] = dir / "floppy.img";
    o.env["TERM"] = c.term;
    terminal_run t(dsksnap, {"out.img"}, o);
    EXPECT_EQ(t.finish(), 0);
    EXPECT_NE(t.shown.find(c.row + ">> Done. Data transfer rate ="), std::string::npos)
        << testing::PrintToString(t.shown);
    if (std::string(c.term) != "xterm") {
      EXPECT_EQ(t.shown.find('\x1b'), std::string::npos);
    }
    EXPECT_TRUE(t.restored);
  }
}

}  // namespace
