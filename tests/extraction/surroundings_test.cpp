// What surrounds an extraction: links, hard links, FIFOs and sockets under
// names of the image, the image itself among them, folders moved or
// swapped for links while they are walked, and a return to the parent that
// fails. Whatever stands in the folder, nothing outside it changes.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "spill_run.h"

namespace fs = std::filesystem;

namespace {

using lines = std::vector<std::string>;
using tree = std::map<std::string, std::string>;

const lines cd_failed = {"     If you continue, and the CD didn't succeed, the files",
                         "     will be written into the current directory, and the",
                         "     \"cd ..\" will NOT be executed at the end."};

void make_socket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
  ::close(fd);
}

// The kinds of entry that can stand under a name of the image, each made
// in `folder` under `name`, with what lies outside at ../outside.
struct planted {
  const char* what;
  std::function<void(const std::string& folder, const std::string& name)> plant;
};

const planted in_the_way[] = {
    {"link to a file outside",
     [](const std::string& folder, const std::string& name) {
       ::symlink("../outside/victim", (folder + "/" + name).c_str());
     }},
    {"hard link to a file outside",
     [](const std::string& folder, const std::string& name) {
       ::link((folder + "/../outside/victim").c_str(), (folder + "/" + name).c_str());
     }},
    {"dangling link",
     [](const std::string& folder, const std::string& name) {
       ::symlink("../outside/nothing", (folder + "/" + name).c_str());
     }},
    {"FIFO", [](const std::string& folder, const std::string& name) {
       ::mkfifo((folder + "/" + name).c_str(), 0644);
     }},
    {"socket", [](const std::string& folder, const std::string& name) { make_socket(folder + "/" + name); }},
};

// The folder outside out/ that the planted entries lead to.
void make_outside(spill_folder& s) {
  ::mkdir((s.dir / "outside").c_str(), 0755);
  ::mkdir((s.dir / "outside/target").c_str(), 0755);
  write_file(s.dir / "outside/victim", "victim");
  write_file(s.dir / "outside/target/kept", "kept");
}

// A file's entry under a name that something else holds: it counts as
// there for the question; after Y it is replaced by a new regular file with
// the image's data, time and attributes, and what it led to is untouched;
// after N nothing changes.
TEST(Surroundings, FileNameTakenByALinkOrASpecialFile) {
  fat_image img;
  img.file(root, 0, "A.TXT", "new", {2}, 0x01);
  img.put(root, 0, file_entry("A.TXT", 2, 3, 0x01).at(dos_date(2001, 2, 3), dos_time(4, 5, 6)));
  for (const planted& p : in_the_way) {
    for (char key : {'y', 'N'}) {
      spill_folder s;
      make_outside(s);
      p.plant(s.out, "A.TXT");
      img.write(s.image);
      tree before = s.surroundings();
      struct stat planted_st {};
      ASSERT_EQ(::lstat((s.out + "/A.TXT").c_str(), &planted_st), 0);
      mode_t planted_mode = planted_st.st_mode;
      run_result r = s.run({"../disk.img"}, std::string(1, key), {{"TZ", "UTC0"}});
      lines asked = question("WARNING: About to overwrite file A.TXT", key);
      if (key == 'y') {
        EXPECT_EQ(r.exit_code, 0) << p.what;
        EXPECT_EQ(lines_of(r.out), complete(asked, 3, 1, 0)) << p.what;
        EXPECT_EQ(s.tree(), (tree{{"A.TXT", "new"}})) << p.what;
        struct stat st {};
        ASSERT_EQ(::lstat((s.out + "/A.TXT").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << p.what;
        EXPECT_EQ(st.st_nlink, 1u) << p.what;
        EXPECT_EQ(st.st_mode & 0222, 0u) << p.what << ": read-only";
        EXPECT_EQ(st.st_mtime, 981173106) << p.what;
      } else {
        EXPECT_EQ(r.exit_code, 1) << p.what;
        EXPECT_EQ(lines_of(r.out), screen(asked)) << p.what;
        struct stat st {};
        ASSERT_EQ(::lstat((s.out + "/A.TXT").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, planted_mode) << p.what << ": left as it was";
      }
      EXPECT_EQ(s.surroundings(), before) << p.what << ", key " << key;
      EXPECT_EQ(read_file(s.dir / "outside/victim"), "victim") << p.what;
    }
  }
}

// A directory under a file's name is asked about like any entry, and
// cannot be replaced: code 5 after Y, the end of input answers N.
TEST(Surroundings, FileNameTakenByADirectory) {
  fat_image img;
  img.file(root, 0, "A.TXT", "new", {2});
  for (const char* keys : {"y", ""}) {
    spill_folder s;
    ::mkdir((s.out + "/A.TXT").c_str(), 0755);
    write_file(s.out + "/A.TXT/inside", "inside");
    run_result r = s.spill(img, keys);
    EXPECT_EQ(r.exit_code, 1);
    lines asked = question("WARNING: About to overwrite file A.TXT", *keys ? 'y' : 'N');
    EXPECT_EQ(lines_of(r.out), screen(*keys ? join({asked, {"**** DOS error 5 opening file A.TXT for rewrite"}})
                                             : asked))
        << keys;
    EXPECT_EQ(s.tree(), (tree{{"A.TXT", "<dir>"}, {"A.TXT/inside", "inside"}})) << keys;
  }
}

// A program started from a file, blocked on a pipe until it is ended:
// while it runs, its file cannot be opened for writing (ETXTBSY).
struct running_program {
  explicit running_program(const std::string& path) {
    fs::copy_file("/bin/cat", path);
    int input_fds[2], exec_fds[2];
    if (::pipe(input_fds) != 0 || ::pipe2(exec_fds, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(input_fds[0], 0);
      ::close(input_fds[1]);
      ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(input_fds[0]);
    ::close(exec_fds[1]);
    input = input_fds[1];
    // The end of that pipe closes with the exec: the program runs.
    char ignored;
    while (::read(exec_fds[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    ::close(exec_fds[0]);
  }
  // Ends it; true when it was still running and ended normally.
  bool end() {
    ::close(input);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  pid_t pid = -1;
  int input = -1;
};

// Every entry of the name counts as there, whoever owns it and whatever its
// mode: the question comes first, the end of input answers N and the entry
// stays; after Y it is replaced by the image's file, or code 5 when the
// folder does not let it be removed. As an ordinary user, for whom
// permissions hold, and as root.
TEST(Surroundings, EntriesThatCannotBeOpenedAreAskedAboutFirst) {
  fat_image img;
  img.file(root, 0, "A.TXT", "new", {2});
  const bool root_runs = ::geteuid() == 0;
  struct {
    const char* what;
    bool as_ordinary_user;
    bool needs_root;  // makes a file that the ordinary user does not own
    mode_t mode;      // of out/A.TXT, holding "old"
    mode_t folder;    // of out/, owned by root; 0: as the run leaves it
    bool replaced;    // after Y
  } cases[] = {
      {"root's file in the user's folder", true, true, 0644, 0, true},
      {"read-only file", true, false, 0444, 0, true},
      {"read-only file, as root", false, false, 0444, 0, true},
      {"root's file in a shared folder with the sticky bit", true, true, 0644, 01777, false},
  };
  for (const auto& c : cases) {
    if (c.needs_root && !root_runs) continue;
    for (const char* keys : {"y", ""}) {
      spill_folder s;
      img.write(s.image);
      std::vector<std::string> command =
          c.as_ordinary_user ? imgspill_as_ordinary_user(s) : std::vector<std::string>{IMGSPILL};
      write_file(s.out + "/A.TXT", "old");
      ::chmod((s.out + "/A.TXT").c_str(), c.mode);
      if (c.folder != 0) {
        ASSERT_EQ(::chown(s.out.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(s.out.c_str(), c.folder), 0);
      }
      run_options options;
      options.cwd = s.out;
      options.keys = keys;
      std::vector<std::string> args(command.begin() + 1, command.end());
      args.push_back("../disk.img");
      run_result r = run_program(command[0], args, options);
      std::string what = std::string(c.what) + ", keys \"" + keys + "\"";
      lines asked = question("WARNING: About to overwrite file A.TXT", *keys ? 'y' : 'N');
      if (*keys && c.replaced) {
        EXPECT_EQ(r.exit_code, 0) << what;
        EXPECT_EQ(lines_of(r.out), complete(asked, 3, 1, 0)) << what;
        EXPECT_EQ(read_file(s.out + "/A.TXT"), "new") << what;
      } else {
        EXPECT_EQ(r.exit_code, 1) << what;
        EXPECT_EQ(lines_of(r.out),
                  screen(*keys ? join({asked, {"**** DOS error 5 opening file A.TXT for rewrite"}}) : asked))
            << what;
        EXPECT_EQ(read_file(s.out + "/A.TXT"), "old") << what;
      }
    }
  }
}

// A running program under a file's name (its file cannot be opened for
// writing): asked about first; after Y replaced, while the program runs on
// from its old file.
TEST(Surroundings, FileNameTakenByARunningProgram) {
  fat_image img;
  img.file(root, 0, "A.TXT", "new", {2});
  const std::string program = read_file("/bin/cat");
  for (const char* keys : {"y", ""}) {
    spill_folder s;
    running_program running(s.out + "/A.TXT");
    ASSERT_GT(running.pid, 0);
    ASSERT_LT(::open((s.out + "/A.TXT").c_str(), O_RDWR), 0);
    ASSERT_EQ(errno, ETXTBSY);
    run_result r = s.spill(img, keys);
    lines asked = question("WARNING: About to overwrite file A.TXT", *keys ? 'y' : 'N');
    EXPECT_EQ(r.exit_code, *keys ? 0 : 1) << keys;
    EXPECT_EQ(lines_of(r.out), *keys ? complete(asked, 3, 1, 0) : screen(asked)) << keys;
    EXPECT_TRUE(read_file(s.out + "/A.TXT") == (*keys ? "new" : program)) << keys;
    EXPECT_TRUE(running.end()) << keys;
  }
}

// The image stored in the folder under a name that it holds, or under a
// second name of the same file: never emptied or replaced, writable or not.
TEST(Surroundings, TheImageUnderOneOfItsOwnNames) {
  struct {
    const char* what;
    mode_t mode;
    bool hard_link;  // the image's second name in the folder
    std::string keys;
    lines body;
  } cases[] = {
      {"writable image", 0644, false, "y",
       join({question("WARNING: About to overwrite file SELF.IMG", 'y'),
             {"**** DOS error 5 opening file SELF.IMG for rewrite"}})},
      {"read-only image", 0444, false, "y",
       join({question("WARNING: About to overwrite file SELF.IMG", 'y'),
             {"**** DOS error 5 opening file SELF.IMG for rewrite"}})},
      {"a second name of the image", 0644, true, "y",
       join({question("WARNING: About to overwrite file SELF.IMG", 'y'),
             {"**** DOS error 5 opening file SELF.IMG for rewrite"}})},
  };
  for (const auto& c : cases) {
    fat_image img;
    img.file(root, 0, "SELF.IMG", "the image's own file", {2});
    spill_folder s;
    std::string image = img.bytes();
    write_file(s.out + "/SELF.IMG", image);
    std::string typed = "SELF.IMG";
    if (c.hard_link) {
      write_file(s.image, image);
      ::unlink((s.out + "/SELF.IMG").c_str());
      ASSERT_EQ(::link(s.image.c_str(), (s.out + "/SELF.IMG").c_str()), 0);
      typed = "../disk.img";
    }
    ::chmod((s.out + "/SELF.IMG").c_str(), c.mode);
    run_result r = s.run({typed}, c.keys);
    EXPECT_EQ(r.exit_code, 1) << c.what;
    lines expected = {"", "**** IMGSPILL version 1.0 - FAT12 floppy image extractor ****",
                      "Extracting files from floppy image file \"" + typed + "\" ..."};
    EXPECT_EQ(lines_of(r.out), join({expected, c.body})) << c.what;
    EXPECT_EQ(read_file(s.out + "/SELF.IMG"), image) << c.what;
    struct stat st {};
    ASSERT_EQ(::stat((s.out + "/SELF.IMG").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, c.hard_link ? 2u : 1u) << c.what;
  }
}

// A subdirectory's name held by a link or anything but a directory is never
// entered, with or without the make before: the change fails with code 3
// and the question follows; on Y the subdirectory's files land in the
// current directory and the walk goes on there; stdin at its end answers N.
TEST(Surroundings, SubdirectoryNameTakenByALinkOrASpecialFile) {
  fat_image img;
  img.put(root, 0, dir_entry("SUB", 10)).chain({10}).dots(10, 0);
  img.file(10, 2, "IN.TXT", "in", {11});
  img.put(root, 1, dir_entry("LATER", 12)).chain({12}).dots(12, 0);
  img.file(12, 2, "DEEP.TXT", "deep", {13});
  img.file(root, 2, "AFTER.TXT", "after", {14});
  planted subdirectory_ways[] = {
      {"link to a folder outside",
       [](const std::string& folder, const std::string& name) {
         ::symlink("../outside/target", (folder + "/" + name).c_str());
       }},
      {"link to a folder inside",
       [](const std::string& folder, const std::string& name) {
         ::mkdir((folder + "/REAL").c_str(), 0755);
         ::symlink("REAL", (folder + "/" + name).c_str());
       }},
      in_the_way[2],  // dangling link
      in_the_way[3],  // FIFO
      in_the_way[4],  // socket
      {"regular file", [](const std::string& folder, const std::string& name) {
         write_file(folder + "/" + name, "file");
       }},
  };
  lines refused = join({{"Processing new directory \"SUB\" at level 1", "**** DOS error 3 attempting to change to dir SUB"},
                        cd_failed});
  for (const planted& p : subdirectory_ways) {
    for (std::string keys : {"", "y"}) {
      spill_folder s;
      make_outside(s);
      p.plant(s.out, "SUB");
      img.write(s.image);
      tree before = s.surroundings();
      tree planted_tree = s.tree();
      run_result r = s.run({"../disk.img"}, keys);
      if (keys.empty()) {
        EXPECT_EQ(r.exit_code, 1) << p.what;
        EXPECT_EQ(lines_of(r.out), screen(join({refused, {"     Continue? (Y/N) N"}}))) << p.what;
        EXPECT_EQ(s.tree(), planted_tree) << p.what;
      } else {
        EXPECT_EQ(r.exit_code, 0) << p.what;
        EXPECT_EQ(lines_of(r.out),
                  complete(join({refused, {"     Continue? (Y/N) y", "Processing new directory \"LATER\" at level 1"}}),
                           11, 3, 2))
            << p.what;
        tree expected = planted_tree;
        expected["IN.TXT"] = "in";
        expected["LATER"] = "<dir>";
        expected["LATER/DEEP.TXT"] = "deep";
        expected["AFTER.TXT"] = "after";
        EXPECT_EQ(s.tree(), expected) << p.what;
      }
      EXPECT_EQ(s.surroundings(), before) << p.what;
    }
  }
}

// One question inside the walk, where the test acts on the folders: the
// image is  A/ (A2/ (ASK2.TXT, which asks, then IN2.TXT), then INA.TXT),
// then B/ (INB.TXT), then AFTER.TXT.
fat_image walk_with_questions() {
  fat_image img;
  img.put(root, 0, dir_entry("A", 10)).chain({10}).dots(10, 0);
  img.put(10, 2, dir_entry("A2", 12)).chain({12}).dots(12, 10);
  // After Y the file runs on into a free cluster (zeros).
  img.put(12, 2, file_entry("ASK2.TXT", 40, 700)).chain({40}).data(40, std::string(512, 'b'));
  img.file(12, 3, "IN2.TXT", "in a2", {14});
  img.file(10, 3, "INA.TXT", "in a", {15});
  img.put(root, 1, dir_entry("B", 16)).chain({16}).dots(16, 0);
  img.file(16, 2, "INB.TXT", "in b", {17});
  img.file(root, 2, "AFTER.TXT", "after", {18});
  return img;
}

const lines walked = join({{"Processing new directory \"A\" at level 1", "Processing new directory \"A2\" at level 2"},
                           question("EOF and file size don't match in file ASK2.TXT", 'y'),
                           {"Processing new directory \"B\" at level 1"}});

// Runs imgspill ../disk.img in s.out, calling act at the question whose
// text is `at` (the keys are sent after it).
run_result spill_acting(spill_folder& s, const fat_image& img, const std::string& at,
                        std::function<void()> act, const std::vector<std::string>& command = {IMGSPILL}) {
  if (!fs::exists(s.image)) img.write(s.image);
  run_options options;
  options.cwd = s.out;
  options.keys = "y";
  options.prompt = at;
  options.at_prompt = [&](pid_t) { act(); };
  std::vector<std::string> args(command.begin() + 1, command.end());
  args.push_back("../disk.img");
  return run_program(command[0], args, options);
}

// A folder moved elsewhere, or swapped for a link, while the walk is inside
// it: the walk goes on in the folder it entered, and goes back to the
// folder it came from, wherever the names now lead.
TEST(Surroundings, FoldersMovedOrSwappedDuringTheWalk) {
  const std::string in_a2 = "EOF and file size don't match in file ASK2.TXT";
  fat_image img = walk_with_questions();
  std::string ask_b = std::string(512, 'b') + std::string(188, '\0');
  {
    // A2 moved out of the tree: its own files follow it, and the walk
    // comes back to A, not to where A2 now is.
    spill_folder s;
    make_outside(s);
    ::mkdir((s.dir / "outside/parking").c_str(), 0755);
    run_result r = spill_acting(s, img, in_a2, [&] {
      ASSERT_EQ(::rename((s.out + "/A/A2").c_str(), (s.dir / "outside/parking/A2").c_str()), 0);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), complete(walked, 718, 5, 3));
    EXPECT_EQ(s.tree(), (tree{{"A", "<dir>"},
                              {"A/INA.TXT", "in a"},
                              {"B", "<dir>"},
                              {"B/INB.TXT", "in b"},
                              {"AFTER.TXT", "after"}}));
    EXPECT_EQ(read_file(s.dir / "outside/parking/A2/IN2.TXT"), "in a2");
    EXPECT_EQ(read_file(s.dir / "outside/parking/A2/ASK2.TXT"), ask_b);
    EXPECT_EQ(read_file(s.dir / "outside/target/kept"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(s.dir / "outside"), fs::directory_iterator()), 3);
  }
  {
    // A renamed and a link to a folder outside put under its name while
    // the walk is in A2: A's last file goes into A itself, B and the rest
    // into the extraction folder, nothing through the link.
    spill_folder s;
    make_outside(s);
    tree before;
    run_result r = spill_acting(s, img, in_a2, [&] {
      ASSERT_EQ(::rename((s.out + "/A").c_str(), (s.out + "/A.OLD").c_str()), 0);
      ASSERT_EQ(::symlink("../outside/target", (s.out + "/A").c_str()), 0);
      before = s.surroundings();
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), complete(walked, 718, 5, 3));
    EXPECT_EQ(s.tree(), (tree{{"A", "<link ../outside/target>"},
                       {"A.OLD", "<dir>"},
                       {"A.OLD/A2", "<dir>"},
                       {"A.OLD/A2/ASK2.TXT", ask_b},
                       {"A.OLD/A2/IN2.TXT", "in a2"},
                       {"A.OLD/INA.TXT", "in a"},
                       {"B", "<dir>"},
                       {"B/INB.TXT", "in b"},
                       {"AFTER.TXT", "after"}}));
    EXPECT_EQ(s.surroundings(), before);
  }
}

// The return to the parent fails when the parent may no longer be entered:
// the program stops at once with the run-time error report, and nothing is
// written anywhere after it. Root may enter any folder: the run is made as
// an ordinary user.
TEST(Surroundings, FailingReturnToTheParent) {
  spill_folder s;
  make_outside(s);
  std::vector<std::string> command = imgspill_as_ordinary_user(s);
  fat_image img = walk_with_questions();
  img.write(s.image);
  tree before = s.surroundings();
  run_result r = spill_acting(s, img, "EOF and file size don't match in file ASK2.TXT",
                              [&] { ASSERT_EQ(::chmod((s.out + "/A").c_str(), 0), 0); }, command);
  ASSERT_EQ(::chmod((s.out + "/A").c_str(), 0755), 0);
  EXPECT_EQ(r.exit_code, EACCES);
  EXPECT_EQ(r.err, "Runtime error 13: changing back to the parent directory (Permission denied)\n");
  EXPECT_EQ(lines_of(r.out), screen(join({{"Processing new directory \"A\" at level 1",
                                           "Processing new directory \"A2\" at level 2"},
                                          question("EOF and file size don't match in file ASK2.TXT", 'y')})));
  EXPECT_EQ(s.tree(), (tree{{"A", "<dir>"},
                            {"A/A2", "<dir>"},
                            {"A/A2/ASK2.TXT", std::string(512, 'b') + std::string(188, '\0')},
                            {"A/A2/IN2.TXT", "in a2"}}));
  EXPECT_EQ(s.surroundings(), before);
}

}  // namespace
