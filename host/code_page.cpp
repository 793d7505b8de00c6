#include "host/code_page.h"

#include <cerrno>
#include <cstdlib>
#include <iconv.h>

namespace host {
namespace {

constexpr char variable[] = "DOS_CODEPAGE";
constexpr char default_number[] = "437";
constexpr std::string::size_type longest_number = 5;
constexpr char undefined = '?';
// Longest UTF-8 form of one character.
constexpr size_t utf8_max = 4;

const iconv_t closed = reinterpret_cast<iconv_t>(-1);
iconv_t conversion = closed;  // from the code page to UTF-8

bool all_digits(const std::string& s) {
  if (s.empty() || s.size() > longest_number) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// True when some byte on its own is the start of a longer character: the
// code page has more than one byte per character.
bool has_lead_bytes(iconv_t cd) {
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b), out[utf8_max];
    char *ip = &in, *op = out;
    size_t in_left = 1, out_left = sizeof out;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(cd, &ip, &in_left, &op, &out_left) == static_cast<size_t>(-1) && errno == EINVAL)
      return true;
  }
  return false;
}

}  // namespace

std::string code_page_number() {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return default_number;
  return value;
}

bool open_code_page(const std::string& number) {
  if (conversion != closed) {
    ::iconv_close(conversion);
    conversion = closed;
  }
  if (!all_digits(number)) return false;
  iconv_t cd = ::iconv_open("UTF-8", ("CP" + number).c_str());
  if (cd == closed) return false;
  if (has_lead_bytes(cd)) {
    ::iconv_close(cd);
    return false;
  }
  conversion = cd;
  return true;
}

std::string from_code_page(std::string_view dos_text) {
  std::string utf8;
  if (conversion == closed) {
    utf8.assign(dos_text);
    for (char& c : utf8)
      if (static_cast<unsigned char>(c) >= 0x80) c = undefined;
    return utf8;
  }
  // Every byte is one character of at most utf8_max bytes: the output always
  // fits.
  utf8.resize(dos_text.size() * utf8_max);
  char* in = const_cast<char*>(dos_text.data());
  size_t in_left = dos_text.size();
  char* out = utf8.data();
  size_t out_left = utf8.size();
  ::iconv(conversion, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0) {
    if (::iconv(conversion, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) break;
    // A byte the code page does not define.
    *out++ = undefined;
    --out_left;
    ++in;
    --in_left;
  }
  utf8.resize(utf8.size() - out_left);
  return utf8;
}

std::string host_name(std::string_view dos_name) {
  std::string name = from_code_page(dos_name);
  for (char& c : name)
    if (c == '\0' || c == '/') c = '_';
  return name;
}

}  // namespace host
