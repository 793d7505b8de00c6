// The file-exists test and the clock reading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "common/scratch.h"
#include "host/files.h"
#include "support/support.h"

namespace {

TEST(Exist, TrueOnlyForFilesOpenableForReadingAndWriting) {
  scratch_dir dir;
  write_file(dir / "plain.txt", "contents");
  write_file(dir / "locked.txt", "contents");
  ::chmod((dir / "locked.txt").c_str(), 0444);
  ::mkdir((dir / "folder").c_str(), 0755);

  struct {
    std::string name;
    bool expected;
  } cases[] = {
      {dir / "plain.txt", true},
      {dir / "missing.txt", false},
      {dir / "no-such-folder/file.txt", false},
      {dir / "locked.txt", false},  // read-only, for root too
      {dir / "folder", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(support::exist(c.name), c.expected) << c.name;
}

TEST(Exist, LeavesTheFileAsItWas) {
  scratch_dir dir;
  std::string name = dir / "plain.txt";
  write_file(name, "contents");
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, name.c_str(), times, 0);
  ASSERT_TRUE(support::exist(name));
  struct stat st {};
  ::stat(name.c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_size, 8);
  EXPECT_EQ(read_file(name), "contents");
}

// Local time: in a zone nine hours east of UTC, a reading in UTC (or in
// the machine's own zone) is hours off.
TEST(Clock, NowIsHundredthsSinceMidnight) {
  const char* saved = std::getenv("TZ");
  std::string saved_tz = saved != nullptr ? saved : "";
  ::setenv("TZ", "TEST-9", 1);
  ::tzset();
  std::time_t before = std::time(nullptr);
  int32_t value = support::now();
  std::tm local{};
  ::localtime_r(&before, &local);
  if (saved != nullptr)
    ::setenv("TZ", saved_tz.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();

  constexpr int32_t day = 8640000;
  int32_t expected = local.tm_hour * 360000 + local.tm_min * 6000 + local.tm_sec * 100;
  ASSERT_GE(value, 0);
  ASSERT_LT(value, day);
  // At most two seconds after the system's reading, across midnight too.
  EXPECT_LT((value - expected + day) % day, 200) << "now() = " << value << ", local time " << expected;
}

TEST(Clock, TimerCountsFromTheReset) {
  support::reset_timer();
  long double t = support::timer();
  EXPECT_GE(t, 0.0L);
  EXPECT_LT(t, 1.0L);
}

// The timer's span between two readings of the time of day, midnight
// between them or not.
TEST(Clock, SpanBetweenTwoReadingsIsNeverNegative) {
  constexpr int32_t day = 8640000;
  struct span_case {
    int32_t start, end, hundredths;
  };
  for (const span_case& c : {span_case{0, 0, 0}, span_case{100, 250, 150}, span_case{0, day - 1, day - 1},
                             span_case{day - 1, 0, 1}, span_case{day - 500, 1500, 2000},
                             span_case{12 * 360000, 12 * 360000 - 1, day - 1}})
    EXPECT_EQ(support::hundredths_between(c.start, c.end), c.hundredths) << c.start << " to " << c.end;
}

}  // namespace
