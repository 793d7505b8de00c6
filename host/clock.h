// The time of day and the date from the system clock, in local time, and
// the moment in UTC.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct time_of_day {
  uint16_t hour;      // 0-23
  uint16_t min;       // 0-59
  uint16_t sec;       // 0-59
  uint16_t sec100th;  // 0-99
};

time_of_day get_time();

struct date_of_day {
  uint16_t year;   // in four digits
  uint16_t month;  // 1-12
  uint16_t day;    // 1-31
};

date_of_day get_date();

// The moment now in UTC, to the second, as ISO 8601 writes it:
// "2027-01-01T19:03:35Z".
std::string utc_timestamp();

}  // namespace host
