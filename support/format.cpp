// Number and text formatting.
#include <string>

#include "support/support.h"

namespace support {
namespace {

// Text as long as width or longer is returned uncut: at width 3, 7 becomes two spaces and "7",
// while 12345 stays whole.
std::string pad_left(std::string digits, uint8_t width) {
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

}  // namespace

std::string numl_str(int32_t numl, uint8_t width) { return pad_left(std::to_string(numl), width); }
std::string wide_num_str(int64_t num, uint8_t width) { return pad_left(std::to_string(num), width); }

std::string numw_str(uint16_t numw, uint8_t width) { return pad_left(std::to_string(numw), width); }

// Trims spaces at both ends, not tabs, and keeps those inside.
std::string noblanks(std::string s) {
  auto lead = s.find_first_not_of(' ');
  if (lead == std::string::npos) return "";
  return s.substr(lead, s.find_last_not_of(' ') - lead + 1);
}

name_parts parts_of_name(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t part = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = name.find_last_of('.');
  // A dot in a directory or at the start of the last part begins no extension: for "a.b/c" and
  // "dir/.cfg" the dot is set to the name's end.
  if (dot == std::string::npos || dot <= part) dot = name.size();
  return {part, dot};
}

// Places are filled by position; the word in braces is not looked at. Inserted values are not
// searched for braces. With the one value "1", "{a} of {b}" gives "1 of {b}", and surplus values
// are dropped.
std::string fill(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  const std::string_view* value = values.begin();
  size_t at = 0;
  while (value != values.end()) {
    size_t open = text.find('{', at);
    size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    out.append(*value++);
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace support
