// Making, entering and leaving directories, with the DOS codes of their
// failures. These tests also run as an ordinary user (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "common/scratch.h"
#include "host/directories.h"

namespace {

std::string working_directory() {
  char here[PATH_MAX] = {};
  return ::getcwd(here, sizeof here) != nullptr ? here : "";
}

// Each test works in its scratch folder, entered as the current directory
// and left again at the end.
struct Directories : testing::Test {
  scratch_dir dir;
  void SetUp() override {
    ::mkdir((dir / "folder").c_str(), 0755);
    write_file(dir / "afile", "x");
    ::symlink("folder", (dir / "link").c_str());
    ::symlink("nowhere", (dir / "dangling").c_str());
    ::mkfifo((dir / "fifo").c_str(), 0644);
    ASSERT_EQ(host::change_directory(dir.path).code, 0);
  }
  void TearDown() override { EXPECT_EQ(host::change_to_parent().error, 0); }
};

TEST_F(Directories, MakeGivesTheDosCode) {
  struct {
    std::string name;
    uint16_t code;
  } cases[] = {
      {"new", 0},  {"folder", 5}, {"afile", 5},       {"link", 5},
      {"fifo", 5}, {"dangling", 5}, {"missing/new", 3}, {"afile/new", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(host::make_directory(c.name).code, c.code) << c.name;
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "new").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_NE(::lstat((dir / "nowhere").c_str(), &st), 0) << "made through the dangling link";
}

// Only a directory itself is entered: a link to one, dangling links, files
// and FIFOs are "path not found".
TEST_F(Directories, ChangeEntersOnlyADirectory) {
  for (const char* name : {"missing", "afile", "link", "dangling", "fifo"}) {
    EXPECT_EQ(host::change_directory(name).code, 3) << name;
    EXPECT_EQ(working_directory(), dir.path) << name;
  }
  ASSERT_EQ(host::change_directory("folder").code, 0);
  EXPECT_EQ(working_directory(), dir / "folder");
  ASSERT_EQ(host::make_directory("inner").code, 0);
  struct stat st {};
  EXPECT_EQ(::stat((dir / "folder/inner").c_str(), &st), 0) << "made in the current directory";
  EXPECT_EQ(host::change_to_parent().error, 0);
  EXPECT_EQ(working_directory(), dir.path);
}

// Going back returns to the directory entered from, wherever it now is and
// whatever its old name now holds.
TEST_F(Directories, ParentIsTheDirectoryEnteredFrom) {
  ::mkdir((dir / "folder/sub").c_str(), 0755);
  ASSERT_EQ(host::change_directory("folder").code, 0);
  ASSERT_EQ(host::change_directory("sub").code, 0);
  ASSERT_EQ(::rename((dir / "folder/sub").c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(::rename((dir / "folder").c_str(), (dir / "folder.old").c_str()), 0);
  ASSERT_EQ(::symlink("afile", (dir / "folder").c_str()), 0);
  EXPECT_EQ(host::change_to_parent().error, 0);
  EXPECT_EQ(working_directory(), dir / "folder.old");
  EXPECT_EQ(host::make_directory("here").code, 0);
  struct stat st {};
  EXPECT_EQ(::stat((dir / "folder.old/here").c_str(), &st), 0);
  EXPECT_EQ(host::change_to_parent().error, 0);
  EXPECT_EQ(working_directory(), dir.path);
}

// A parent that may no longer be entered: the return fails with the
// system's error and the current directory stays. Root may enter any
// directory.
TEST_F(Directories, ReturnThatFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may enter any folder";
  ASSERT_EQ(host::change_directory("folder").code, 0);
  ASSERT_EQ(::chmod(dir.path.c_str(), 0600), 0);
  EXPECT_EQ(host::change_to_parent().error, EACCES);
  ASSERT_EQ(::chmod(dir.path.c_str(), 0700), 0);
  EXPECT_EQ(working_directory(), dir / "folder");
  EXPECT_EQ(host::change_to_parent().error, 0);
}

TEST_F(Directories, ReadOnlyOrClosedFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into and enter any folder";
  ::chmod((dir / "folder").c_str(), 0555);
  EXPECT_EQ(host::make_directory("folder/new").code, 5);
  ::chmod((dir / "folder").c_str(), 0600);
  EXPECT_EQ(host::change_directory("folder").code, 5);
  ::chmod((dir / "folder").c_str(), 0755);
}

}  // namespace
