// The support library: timing, the alarm, the file-exists test, and number
// and text formatting.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Time of day in hundredths of a second since midnight, 0 to 8639999.
int32_t now();

// Sets the start mark of timer() to now(). Also done once before main runs.
void reset_timer();

// Seconds since the last reset_timer(), hundredths as the fraction: from
// 0 up to a day, counted across midnight (a run of a day or more is not
// told apart from its remainder).
long double timer();

// The hundredths of a second from the time of day start to the time of
// day end (both as now() gives them), end taken as the next day's where it
// is earlier: 0 to 8639999.
constexpr int32_t hundredths_between(int32_t start, int32_t end) {
  constexpr int32_t day = 8640000;
  return end >= start ? end - start : end - start + day;
}

// The alarm: an 800 Hz tone of 300 ms where there is a speaker (see the host
// layer for a terminal). Writes nothing.
void beep();

// True exactly when fn can be opened as an existing file for reading and
// writing. Changes nothing. fn is a file name taken whole, however long: a
// name cut short would test another file.
bool exist(std::string fn);

// numl and numw in decimal, right-aligned with blanks in a field of width
// characters; a longer number is returned whole.
std::string numl_str(int32_t numl, uint8_t width);
std::string numw_str(uint16_t numw, uint8_t width);
// The same of a 64-bit value: a FAT32 file's size of up to 4 GB - 1.
std::string wide_num_str(int64_t num, uint8_t width);

// s without its leading and trailing blanks (code 32 only).
std::string noblanks(std::string s);

// Where the last part of a name (a path) begins, after its last '/', and
// where that part's extension does: at its last '.' but a leading one, at
// the name's end where it has none.
struct name_parts {
  std::size_t part, extension;
};
name_parts parts_of_name(const std::string& name);

// A message from its whole sentence: text with each placeholder {...}
// replaced by the next of values, in order (the name in the braces is for
// the reader). Braces within a value are not looked at; placeholders left
// over when the values run out stay as written.
std::string fill(std::string_view text, std::initializer_list<std::string_view> values);

// Numbers in rising order as runs of neighbours: "5, 9-12, 40".
template <typename Number>
std::string runs_text(const std::vector<Number>& numbers) {
  std::string text;
  for (size_t i = 0; i < numbers.size();) {
    size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (i > 0) text += ", ";
    text += std::to_string(numbers[i]);
    if (j > i) {
      text += '-';
      text += std::to_string(numbers[j]);
    }
    i = j + 1;
  }
  return text;
}

}  // namespace support
