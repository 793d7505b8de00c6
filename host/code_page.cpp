#include "host/code_page.h"

#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

namespace host {
namespace {

constexpr char variable[] = "DOS_CODEPAGE";
constexpr char default_number[] = "437";
constexpr std::string::size_type longest_number = 5;
constexpr char undefined = '?';
// Longest UTF-8 form of one character.
constexpr size_t utf8_max = 4;

const iconv_t closed = reinterpret_cast<iconv_t>(-1);

// The characters of bytes 80h-FFh in code page 437; 00h-7Fh are ASCII's,
// the control bytes among them.
constexpr char16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// c, a character of the Basic Multilingual Plane, in UTF-8 after out.
void append_utf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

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

// The character of byte b in page (one with a conversion open), or 0 where
// the code page leaves b undefined or gives it more than one character.
char32_t character_of(const code_page& page, unsigned char b) {
  if (page.cp437) return b < 0x80 ? char32_t{b} : char32_t{cp437_high[b - 0x80]};
  char in = static_cast<char>(b), out[4 * utf8_max];
  char *ip = &in, *op = out;
  size_t in_left = 1, out_left = sizeof out;
  ::iconv(page.conversion, nullptr, nullptr, nullptr, nullptr);
  if (::iconv(page.conversion, &ip, &in_left, &op, &out_left) == static_cast<size_t>(-1)) return 0;
  if (::iconv(page.conversion, nullptr, nullptr, &op, &out_left) == static_cast<size_t>(-1)) return 0;
  const size_t length = sizeof out - out_left;
  const unsigned char* u = reinterpret_cast<const unsigned char*>(out);
  if (length == 1) return u[0];
  if (length == 2 && (u[0] & 0xE0) == 0xC0) return char32_t(u[0] & 0x1F) << 6 | (u[1] & 0x3F);
  if (length == 3 && (u[0] & 0xF0) == 0xE0) return char32_t(u[0] & 0x0F) << 12 | char32_t(u[1] & 0x3F) << 6 | (u[2] & 0x3F);
  if (length == 4 && (u[0] & 0xF8) == 0xF0)
    return char32_t(u[0] & 0x07) << 18 | char32_t(u[1] & 0x3F) << 12 | char32_t(u[2] & 0x3F) << 6 | (u[3] & 0x3F);
  return 0;
}

// page.lower for the code page page has open, from the case mapping of the
// C library's own UTF-8 locale, which every system has; where it cannot be
// had, only A to Z are lowered.
void make_lowering(code_page& page) {
  page.lower = ascii_lowering();
  const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (unicode == static_cast<locale_t>(nullptr)) return;
  char32_t characters[256];
  for (int b = 0; b < 256; ++b) characters[b] = character_of(page, static_cast<unsigned char>(b));
  for (int b = 0x80; b < 256; ++b) {
    if (characters[b] == 0) continue;
    const char32_t lower = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(characters[b]), unicode));
    if (lower == characters[b]) continue;
    for (int other = 0; other < 256; ++other)
      if (characters[other] == lower) {
        page.lower[b] = static_cast<unsigned char>(other);
        break;
      }
  }
  ::freelocale(unicode);
}

void close(code_page& page) {
  page.lower = ascii_lowering();
  page.cp437 = false;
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

outcome open_code_page(code_page& page, const std::string& number) {
  // Every refusal is one of the number given.
  const outcome unknown{dos_code(EINVAL, io_kind::open), EINVAL};
  close(page);
  if (!all_digits(number)) return unknown;
  if (number == default_number) {
    page.cp437 = true;
    make_lowering(page);
    return {};
  }
  iconv_t cd = ::iconv_open("UTF-8", ("CP" + number).c_str());
  if (cd == closed) return unknown;
  if (!single_byte_ascii(cd)) {
    ::iconv_close(cd);
    return unknown;
  }
  page.conversion = cd;
  make_lowering(page);
  return {};
}

std::string lower_in_code_page(const code_page& page, std::string_view dos_text) {
  std::string lowered(dos_text);
  for (char& c : lowered) c = static_cast<char>(page.lower[static_cast<unsigned char>(c)]);
  return lowered;
}

std::string from_code_page(const code_page& page, std::string_view dos_text) {
  std::string utf8;
  if (page.cp437) {
    utf8.reserve(dos_text.size() * 3);
    for (char c : dos_text) {
      const unsigned char b = static_cast<unsigned char>(c);
      append_utf8(utf8, b < 0x80 ? char16_t{b} : cp437_high[b - 0x80]);
    }
    return utf8;
  }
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
