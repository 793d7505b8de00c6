// Sector statuses written as a rescue map's characters ("+++-+"), for
// tests that state them in a line.
#pragma once

#include <string_view>

#include "media/sector_status.h"

namespace test_statuses {

// The status of each character of marks: '?' non_tried, '*' non_trimmed,
// '/' non_scraped, '-' bad_sector, '+' finished.
inline media::sector_statuses of(std::string_view marks) {
  media::sector_statuses s;
  s.reserve(marks.size());
  for (char c : marks)
    s.push_back(c == '?'   ? media::sector_status::non_tried
                : c == '*' ? media::sector_status::non_trimmed
                : c == '/' ? media::sector_status::non_scraped
                : c == '-' ? media::sector_status::bad_sector
                           : media::sector_status::finished);
  return s;
}

}  // namespace test_statuses
