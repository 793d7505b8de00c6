// Making and entering directories, with the DOS codes of their failures.
// These tests also run as an ordinary user (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "common/scratch.h"
#include "host/directories.h"

namespace {

struct Directories : testing::Test {
  scratch_dir dir;
  char home[PATH_MAX] = {};
  void SetUp() override {
    ASSERT_NE(::getcwd(home, sizeof home), nullptr);
    ::mkdir((dir / "folder").c_str(), 0755);
    write_file(dir / "afile", "x");
  }
  void TearDown() override { ASSERT_EQ(::chdir(home), 0); }
};

TEST_F(Directories, MakeGivesTheDosCode) {
  struct {
    std::string name;
    uint16_t code;
  } cases[] = {
      {"new", 0}, {"folder", 5}, {"afile", 5}, {"missing/new", 3}, {"afile/new", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(host::make_directory(dir / c.name), c.code) << c.name;
  struct stat st {};
  EXPECT_EQ(::stat((dir / "new").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(Directories, ChangeGivesTheDosCode) {
  EXPECT_EQ(host::change_directory(dir / "missing"), 3);
  EXPECT_EQ(host::change_directory(dir / "afile"), 3);
  EXPECT_EQ(host::change_directory(dir.path), 0);
  EXPECT_EQ(host::change_directory("folder"), 0);
  char here[PATH_MAX] = {};
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(std::string(here), dir / "folder");
  EXPECT_EQ(host::change_directory(".."), 0);
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(std::string(here), dir.path);
}

TEST_F(Directories, ReadOnlyFolderRefusesNewDirectories) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  ::chmod((dir / "folder").c_str(), 0555);
  EXPECT_EQ(host::make_directory(dir / "folder/new"), 5);
  ::chmod((dir / "folder").c_str(), 0755);
}

}  // namespace
