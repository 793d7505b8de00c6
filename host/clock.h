// The time of day from the system clock, in local time.
#pragma once

#include <cstdint>

namespace host {

struct time_of_day {
  uint16_t hour;      // 0-23
  uint16_t min;       // 0-59
  uint16_t sec;       // 0-59
  uint16_t sec100th;  // 0-99
};

time_of_day get_time();

}  // namespace host
