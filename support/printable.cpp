/*
 * Filters text for display and for XML. printable looks only for control characters and passes
 * other bytes on without checking that they are well-formed, while xml_text has utf8_length
 * measure each sequence and then copies, escapes or replaces it whole.
 */
#include "support/printable.h"

namespace support {

std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      shown.push_back('?');
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      shown.push_back('?');  // U+0080-U+009F in UTF-8
      // Both bytes go as one character, so C2 9B gives a single '?'.
      ++i;
    } else {
      shown.push_back(text[i]);
    }
  }
  return shown;
}

}  // namespace support

namespace support {

size_t utf8_length(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c < 0xF0 ? 3 : 0) : c >= 0xC2 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  const unsigned char d = static_cast<unsigned char>(s[i + 1]);
  // The second byte alone tells overlong forms (after E0, F0), surrogates (after ED) and code
  // points past U+10FFFF (after F4).
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
    return 0;
  return n;
}

std::string xml_text(std::string_view s) {
  constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8_length(s, i);
    const char c = s[i];
    // U+FFFE and U+FFFF are no XML characters either.
    const bool non_character = n == 3 && s.compare(i, 2, "\xEF\xBF") == 0 && static_cast<unsigned char>(s[i + 2]) >= 0xBE;
    if (n == 0 || non_character || (n == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F))) {
      out += replacement;
      // A bad byte is passed alone, so that what follows is measured afresh: E2 82 41 gives two
      // U+FFFD and then 'A'.
      i += n == 0 ? 1 : n;
      continue;
    }
    // The first byte of a longer sequence is 80h or more, so it matches no case and all n bytes
    // are copied.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(s, i, n);
    }
    i += n;
  }
  return out;
}

}  // namespace support
