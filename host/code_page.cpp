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

bool all_digits(const std::string& s) {
  if (s.empty() || s.size() > longest_number) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The bytes whose meaning every code page of DOS shares with ASCII.
bool ascii_in_names(int b) {
  return b == ' ' || b == '.' || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// True when the code page suits names of DOS disks: every byte on its own
// is one character of at most utf8_max bytes, or undefined (no lead bytes of
// longer characters, no shift bytes that switch to a two-byte mode), and
// the blank, the '.', the digits and the letters are those of ASCII, so
// that the blanks and the '.' of an 8.3 name are themselves (not so in
// EBCDIC). Other symbols of 20h-7Eh may differ: code page 864 (DOS Arabic)
// has its own percent sign at 25h.
bool single_byte_ascii(iconv_t cd) {
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b), out[4 * utf8_max];
    char *ip = &in, *op = out;
    size_t in_left = 1, out_left = sizeof out;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(cd, &ip, &in_left, &op, &out_left) == static_cast<size_t>(-1)) {
      if (errno == EILSEQ) continue;
      return false;
    }
    // A character held back in case a combining mark follows.
    if (::iconv(cd, nullptr, nullptr, &op, &out_left) == static_cast<size_t>(-1)) return false;
    size_t length = sizeof out - out_left;
    if (length == 0 || length > utf8_max) return false;
    if (ascii_in_names(b) && (length != 1 || out[0] != in)) return false;
  }
  return true;
}

void close(code_page& page) {
  if (page.conversion == closed) return;
  ::iconv_close(page.conversion);
  page.conversion = closed;
}

}  // namespace

code_page::~code_page() { close(*this); }

std::string code_page_number() {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return default_number;
  return value;
}

bool open_code_page(code_page& page, const std::string& number) {
  close(page);
  if (!all_digits(number)) return false;
  iconv_t cd = ::iconv_open("UTF-8", ("CP" + number).c_str());
  if (cd == closed) return false;
  if (!single_byte_ascii(cd)) {
    ::iconv_close(cd);
    return false;
  }
  page.conversion = cd;
  return true;
}

std::string from_code_page(const code_page& page, std::string_view dos_text) {
  std::string utf8;
  const iconv_t conversion = page.conversion;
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
  // Code pages with combining marks (1255, 1258) hold a character back
  // until the next byte shows whether a mark joins it: flushed before each
  // '?' and at the end, so that nothing is lost or put out of order.
  ::iconv(conversion, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0) {
    if (::iconv(conversion, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) break;
    // A byte the code page does not define.
    ::iconv(conversion, nullptr, nullptr, &out, &out_left);
    *out++ = undefined;
    --out_left;
    ++in;
    --in_left;
  }
  ::iconv(conversion, nullptr, nullptr, &out, &out_left);
  utf8.resize(utf8.size() - out_left);
  return utf8;
}

std::string host_name(const code_page& page, std::string_view dos_name) {
  std::string name = from_code_page(page, dos_name);
  for (char& c : name)
    if (c == '\0' || c == '/') c = '_';
  return name;
}

}  // namespace host
