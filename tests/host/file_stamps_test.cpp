// A file's DOS date, time and attributes on Linux. These tests also run as
// an ordinary user (see CMakeLists.txt), who may set the extended attribute
// only while the file is still writable.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "common/scratch.h"
#include "host/file_stamps.h"
#include "host/directories.h"
#include "host/files.h"

namespace {

int32_t packed(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day);
  uint32_t time = static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
  return static_cast<int32_t>(date << 16 | time);
}

struct FileStamps : testing::Test {
  scratch_dir dir;
  std::string saved_tz;
  bool had_tz = false;
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) {
      had_tz = true;
      saved_tz = tz;
    }
  }
  void TearDown() override {
    if (had_tz)
      ::setenv("TZ", saved_tz.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  std::string xattr(const std::string& path) {
    char value[32] = {};
    ssize_t n = ::getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    return n < 0 ? (errno == ENOTSUP ? "unsupported" : "missing") : std::string(value, static_cast<size_t>(n));
  }
};

TEST_F(FileStamps, TimeIsLocalTime) {
  struct {
    const char* tz;
    int32_t packed_time;
    std::time_t expected;
  } cases[] = {
      {"UTC0", packed(2001, 2, 3, 4, 5, 6), 981173106},
      {"EST5EDT,M3.2.0,M11.1.0", packed(2001, 2, 3, 4, 5, 6), 981191106},
      {"UTC0", packed(2000, 13, 1, 0, 0, 0), 978307200},  // month 13: January of the next year
      {"UTC0", packed(2001, 2, 30, 0, 0, 0), 983491200},  // 30 February: 2 March
      {"UTC0", packed(2010, 5, 31, 24, 0, 0), 1275350400}, // hour 24: the next day
      // Month 0 and day 0 are read as 1: the date word 0 is the DOS epoch.
      {"UTC0", 0, 315532800},
      {"EST5EDT,M3.2.0,M11.1.0", 0, 315550800},
      {"UTC0", packed(2000, 3, 0, 0, 0, 0), 951868800},
      {"UTC0", packed(1999, 0, 1, 0, 0, 0), 915148800},
      {"UTC0", packed(1980, 0, 5, 6, 7, 8), 315900428},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    host::dos_file f;
    ASSERT_EQ(host::file_create(f, dir / "f").code, 0);
    EXPECT_EQ(host::set_file_time(f, c.packed_time, 0).code, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(f.fd, &st), 0);
    EXPECT_EQ(st.st_mtime, c.expected) << c.tz << " " << std::hex << c.packed_time;
    EXPECT_EQ(st.st_atime, c.expected) << c.tz << " " << std::hex << c.packed_time;
    host::file_close(f);
  }
}

// The access time is the start of the access date, in the same zone; an
// access date of 0 (never set), or one the system cannot represent, leaves
// it at the modification time.
TEST_F(FileStamps, AccessDateAsAccessTime) {
  struct {
    const char* tz;
    uint16_t access_date;
    std::time_t expected_atime;
  } cases[] = {
      {"UTC0", static_cast<uint16_t>(packed(2001, 2, 5, 0, 0, 0) >> 16), 981331200},
      {"EST5EDT,M3.2.0,M11.1.0", static_cast<uint16_t>(packed(2001, 2, 5, 0, 0, 0) >> 16), 981349200},
      {"UTC0", 0, 981173106},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    host::dos_file f;
    ASSERT_EQ(host::file_create(f, dir / "f").code, 0);
    const int32_t modified = packed(2001, 2, 3, 4, 5, 6);
    EXPECT_EQ(host::set_file_time(f, modified, c.access_date).code, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(f.fd, &st), 0);
    EXPECT_EQ(st.st_atime, c.expected_atime) << c.tz << " " << c.access_date;
    host::file_close(f);
  }
}

TEST_F(FileStamps, ReadOnlyAndTheStoredByte) {
  std::string path = dir / "f";
  write_file(path, "x");
  ::chmod(path.c_str(), 0644);
  ASSERT_EQ(host::set_file_attributes(path, 0x27).code, 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  std::string stored = xattr(path);
  if (stored != "unsupported") {
    EXPECT_EQ(stored, "0x27");
  }

  // Without the read-only bit the owner may write again.
  ASSERT_EQ(host::set_file_attributes(path, 0x20).code, 0);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  if (stored != "unsupported") {
    EXPECT_EQ(xattr(path), "0x20");
  }

  EXPECT_EQ(host::set_file_attributes(dir / "missing", 0x20).code, 2);
}

// A file just made by the extraction, given its attributes through the
// open file: the mode it was created with stays unless the read-only bit
// takes the write bits away.
TEST_F(FileStamps, AttributesOfANewFile) {
  mode_t mask = ::umask(022);
  ::umask(mask);
  const mode_t created = 0666 & ~mask;
  ASSERT_EQ(host::change_directory(dir.path).code, 0);
  struct {
    const char* name;
    uint8_t attr;
    mode_t mode;
    const char* stored;
  } cases[] = {
      {"plain", 0x20, created, "0x20"},
      {"hidden", 0x26, created, "0x26"},
      {"locked", 0x21, static_cast<mode_t>(created & ~0222), "0x21"},
  };
  for (const auto& c : cases) {
    host::dos_file f;
    ASSERT_EQ(host::file_create_for(f, c.name).code, 0) << c.name;
    EXPECT_EQ(host::set_new_file_attributes(f, c.attr).code, 0) << c.name;
    ASSERT_EQ(host::file_give_name(f, c.name).code, 0) << c.name;
    host::file_close(f);
    struct stat st {};
    ASSERT_EQ(::stat((dir / c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    std::string stored = xattr(dir / c.name);
    if (stored != "unsupported") {
      EXPECT_EQ(stored, c.stored) << c.name;
    }
  }
  EXPECT_EQ(host::change_to_parent().error, 0);
}

}  // namespace
