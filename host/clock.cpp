/*
 * Splits the system clock's present moment into local or UTC fields, read anew on each call, so a
 * time and a date fetched separately can straddle midnight.
 */
#include "host/clock.h"

#include <cstdio>
#include <ctime>

namespace host {

time_of_day get_time() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  // A leap second's 60 is held at 59; 999999999 ns gives 99 hundredths.
  return {static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
          static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
          static_cast<uint16_t>(ts.tv_nsec / 10000000)};
}

date_of_day get_date() {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0: 127 and 0 become 2027 and 1.
  return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
          static_cast<uint16_t>(local.tm_mday)};
}

std::string utc_timestamp() {
  const time_t now = ::time(nullptr);
  tm utc{};
  ::gmtime_r(&now, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec > 59 ? 59 : utc.tm_sec);
  return text;
}

}  // namespace host
