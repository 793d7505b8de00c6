#include "host/speaker.h"

#include <cstdint>
#include <ctime>

#include "host/console.h"

namespace host {
namespace {

int64_t milliseconds_now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

// The terminal's bell as last rung: one for the process, as its terminal
// is; the alarm has no caller that could hold it for all.
struct bell_record {
  bool rung = false;
  int64_t last_ring = 0;  // milliseconds_now() of the last bell
};
bell_record bell;

}  // namespace

void sound_alarm(unsigned milliseconds) {
  if (!console_is_terminal()) return;
  int64_t now = milliseconds_now();
  // The tone of the last alarm would still sound: this one adds nothing.
  if (bell.rung && now - bell.last_ring < int64_t{milliseconds}) return;
  bell.rung = true;
  bell.last_ring = now;
  console_write("\a");
  console_flush();
}

}  // namespace host
