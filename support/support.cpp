// Timing, the alarm and the file-exists test.
#include "support/support.h"

#include "host/clock.h"
#include "host/files.h"
#include "host/speaker.h"

namespace support {
namespace {

// now() at the last reset_timer(): the one timer of the run, as the
// programs' single stopwatch of the transfer rate.
int32_t timestart = 0;

// The timer counts from the start of the run until somebody resets it.
const bool timer_started = [] {
  reset_timer();
  return true;
}();

}  // namespace

int32_t now() {
  host::time_of_day t = host::get_time();
  int32_t lhour = t.hour, lmin = t.min, lsec = t.sec, lsec100th = t.sec100th;
  return lhour * 360000 + lmin * 6000 + lsec * 100 + lsec100th;
}

void reset_timer() { timestart = now(); }

long double timer() {
  (void)timer_started;
  return hundredths_between(timestart, now()) / 100.0L;
}

void beep() { host::sound_alarm(300); }

bool exist(std::string fn) {
  host::dos_file f;
  bool found = host::file_open(f, fn, host::open_mode::read_write).code == 0;
  if (found) (void)host::file_close(f);
  return found;
}

}  // namespace support
