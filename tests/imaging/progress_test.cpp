// The buffer pool's size and line, and the transfer rate line.
#include <gtest/gtest.h>

#include "common/run.h"
#include "imaging/buffer_pool.h"
#include "imaging/progress.h"
#include "screen.h"

namespace {

using lines = std::vector<std::string>;

// A buffer is 65024 bytes, 127 sectors of 512, and the count is rounded down: 715263 bytes give 10
// buffers, one byte more gives 11. The count does not stop at 10, as 1365504 bytes give 21.
TEST(BufferPool, WholeBuffersInTheObtainableMemory) {
  struct {
    int32_t obtainable;
    uint16_t nbuf;
  } cases[] = {{65023, 0}, {65024, 1}, {130047, 1}, {650240, 10}, {655360, 10},
               {715263, 10}, {715264, 11}, {1300480, 20}, {1365504, 21}};
  for (const auto& c : cases) EXPECT_EQ(imaging::buffer_count(c.obtainable), c.nbuf) << c.obtainable;
}

TEST(BufferPool, LineAndStops) {
  const std::string probe = IMAGING_PROBE;
  struct {
    const char* program;
    // Bytes the probe allocates before it makes the pool. The rows rest on 655360 obtainable
    // bytes: taking 5121 leaves 650239, one short of ten buffers, and taking 590337 leaves 65023,
    // too little for one.
    const char* taken;
    int exit_code;
    lines out;
  } cases[] = {
      {"snap", "0", 0, {">> 10 buffers allocated = 650240 bytes."}},
      {"pour", "5120", 0, {">> 10 buffers allocated = 650240 bytes."}},   // 650240 left
      {"snap", "5121", 0, {">> 9 buffers allocated = 585216 bytes."}},
      {"pour", "590336", 0, {">> 1 buffers allocated = 65024 bytes."}},   // exactly one buffer left
      {"snap", "590337", 1,
       {"", "**** Insufficient memory to allocate any buffers, DSKSNAP failed", "",
        help_hint("DSKSNAP")}},
      {"pour", "590337", 1,
       {"", "**** Insufficient memory to allocate any buffers, DSKPOUR failed", "",
        help_hint("DSKPOUR")}},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh process, because the probe keeps both the taken memory and the pool
    // until it exits.
    run_result r = run_program(probe, {c.program, "pool", c.taken});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.taken;
    EXPECT_EQ(lines_of(r.out), c.out) << c.program << " " << c.taken;
  }
}

// The rate is nsect / 2 kilobytes over the seconds, to one decimal: 2880 sectors in 57.6 s are
// 1440 / 57.6 = 25.0. It is right-aligned in six characters, with at least one blank after the
// equals sign.
TEST(Progress, RateLine) {
  struct {
    uint16_t nsect;
    long double seconds;
    const char* line;
  } cases[] = {
      {2880, 60.0L, ">> Done. Data transfer rate =  24.0 kb/sec."},
      {1440, 30.0L, ">> Done. Data transfer rate =  24.0 kb/sec."},
      {2880, 57.6L, ">> Done. Data transfer rate =  25.0 kb/sec."},
      {320, 0.37L, ">> Done. Data transfer rate = 432.4 kb/sec."},
      {2880, 0.5L, ">> Done. Data transfer rate = 2880.0 kb/sec."},     // six characters: a blank before
      {5760, 0.01L, ">> Done. Data transfer rate = 288000.0 kb/sec."},  // wider than 6: written whole
      {2880, 0.0L, ">> Done. Data transfer rate = 144000.0 kb/sec."},   // no measurable time: as 0.01 s
      {2880, -86380.0L, ">> Done. Data transfer rate =  -0.0 kb/sec."}, // across midnight
      {2880, -5.0L, ">> Done. Data transfer rate = -288.0 kb/sec."},
      {2880, -0.5L, ">> Done. Data transfer rate = -2880.0 kb/sec."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(imaging::rate_line(c.nsect, c.seconds), c.line) << double(c.seconds);
    EXPECT_TRUE(is_rate_line(c.line)) << c.line;  // the end-to-end tests' check agrees
  }
  // The checker must also reject near misses, here a missing blank or a second decimal, or the
  // end-to-end tests would accept a misformatted line.
  EXPECT_FALSE(is_rate_line(">> Done. Data transfer rate =24.0 kb/sec."));
  EXPECT_FALSE(is_rate_line(">> Done. Data transfer rate =2880.0 kb/sec."));
  EXPECT_FALSE(is_rate_line(">> Done. Data transfer rate =  24.00 kb/sec."));
}

}  // namespace
