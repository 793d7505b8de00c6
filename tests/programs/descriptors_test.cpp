// The three programs started with standard input, output or error closed,
// as a shell does with <&- and >&-: no file the program opens takes the
// place of a closed one, a closed input reads as its end (the question's
// N), and output to a closed one is discarded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "common/run.h"
#include "common/scratch.h"
#include "floppy_images.h"

namespace {

// Runs program with args in folder, the descriptors named by redirections
// (for example "<&- >&-") closed.
run_result run_closed(const std::string& redirections, const std::string& program,
                      const std::vector<std::string>& args, run_options options) {
  std::vector<std::string> all = {"-c", "exec \"$0\" \"$@\" " + redirections, program};
  all.insert(all.end(), args.begin(), args.end());
  return run_program("/bin/sh", all, options);
}

// An image holding A.TXT ("new") whose boot sector begins with Y keys: the
// answer to the overwrite question if the image were read as the keyboard.
void make_answering_image(const std::string& path, const std::string& folder) {
  write_file(folder + "/a.txt", "new");
  run_result made = run_program("/usr/bin/mformat", {"-C", "-i", path, "-f", "720", "::"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  made = run_program("/usr/bin/mcopy", {"-i", path, folder + "/a.txt", "::A.TXT"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::string image = read_file(path);
  image.replace(3, 8, "YYYYYYYY");  // the OEM name
  write_file(path, image);
}

TEST(ClosedDescriptors, EachProgramRunsWithoutThem) {
  struct {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::string closed;
    // Makes what the run needs in dir; returns the options of the run.
    std::function<run_options(scratch_dir&)> prepare;
    int exit_code;
    // What the run left in dir.
    std::function<void(scratch_dir&, const run_result&)> check;
  } cases[] = {
      {"imgspill, input closed: the image does not answer its question", IMGSPILL, {"../disk.img"}, "<&-",
       [](scratch_dir& dir) {
         ::mkdir((dir / "out").c_str(), 0755);
         make_answering_image(dir / "disk.img", dir.path);
         write_file(dir / "out/A.TXT", "old");
         run_options o;
         o.cwd = dir / "out";
         return o;
       },
       1,
       [](scratch_dir& dir, const run_result& r) {
         EXPECT_EQ(read_file(dir / "out/A.TXT"), "old");
         std::vector<std::string> out = lines_of(r.out);
         ASSERT_FALSE(out.empty());
         EXPECT_EQ(out.back(), "     Continue? (Y/N) N");
       }},
      {"imgspill, all three closed", IMGSPILL, {"../disk.img"}, "<&- >&- 2>&-",
       [](scratch_dir& dir) {
         ::mkdir((dir / "out").c_str(), 0755);
         make_answering_image(dir / "disk.img", dir.path);
         run_options o;
         o.cwd = dir / "out";
         return o;
       },
       0, [](scratch_dir& dir, const run_result&) { EXPECT_EQ(read_file(dir / "out/A.TXT"), "new"); }},
      {"dsksnap, input closed: the existing image stays", DSKSNAP, {"A", "out.img"}, "<&-",
       [](scratch_dir& dir) {
         make_floppy(dir / "floppy.img", 720);
         write_file(dir / "out.img", "old");
         return in_folder(dir.path, dir / "floppy.img");
       },
       1,
       [](scratch_dir& dir, const run_result& r) {
         EXPECT_EQ(read_file(dir / "out.img"), "old");
         EXPECT_NE(r.out.find("? (Y/N) N\n"), std::string::npos) << r.out;
       }},
      {"dsksnap, all three closed", DSKSNAP, {"A", "out.img"}, "<&- >&- 2>&-",
       [](scratch_dir& dir) {
         make_floppy(dir / "floppy.img", 720);
         return in_folder(dir.path, dir / "floppy.img");
       },
       0,
       [](scratch_dir& dir, const run_result&) {
         EXPECT_EQ(differing_sectors(read_file(dir / "out.img"), read_file(dir / "floppy.img")), "");
       }},
      {"dskpour, all three closed", DSKPOUR, {"A", "image.img"}, "<&- >&- 2>&-",
       [](scratch_dir& dir) {
         make_floppy(dir / "image.img", 720, 1);
         make_floppy(dir / "floppy.img", 720, 2);
         return in_folder(dir.path, dir / "floppy.img");
       },
       0,
       [](scratch_dir& dir, const run_result&) {
         EXPECT_EQ(differing_sectors(read_file(dir / "floppy.img"), read_file(dir / "image.img")), "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    run_options options = c.prepare(dir);
    if (testing::Test::HasFatalFailure()) return;
    run_result r = run_closed(c.closed, c.program, c.args, options);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err, "");
    c.check(dir, r);
  }
}

}  // namespace
