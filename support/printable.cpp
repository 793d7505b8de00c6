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
      ++i;
    } else {
      shown.push_back(text[i]);
    }
  }
  return shown;
}

}  // namespace support

namespace support {
namespace {

// The length of the well-formed UTF-8 sequence at text[i] (1 to 4), or 0
// when the byte there begins none: overlong forms, surrogates and code
// points past U+10FFFF are not well-formed.
size_t utf8_length(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = at(i);
  if (b < 0x80) return 1;
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (b >= 0xC2 && b <= 0xDF) n = 2;
  else if (b >= 0xE0 && b <= 0xEF) n = 3, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
  else if (b >= 0xF0 && b <= 0xF4) n = 4, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (i + n > text.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < n; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string xml_text(std::string_view text) {
  const std::string shown = printable(text);
  std::string xml;
  xml.reserve(shown.size());
  for (size_t i = 0; i < shown.size();) {
    const size_t n = utf8_length(shown, i);
    if (n == 0) {
      xml += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // U+FFFE and U+FFFF are no XML characters.
    if (n == 3 && shown.compare(i, 2, "\xEF\xBF") == 0 && static_cast<unsigned char>(shown[i + 2]) >= 0xBE) {
      xml += "\xEF\xBF\xBD";
      i += 3;
      continue;
    }
    switch (shown[i]) {
      case '&': xml += "&amp;"; break;
      case '<': xml += "&lt;"; break;
      case '>': xml += "&gt;"; break;
      case '"': xml += "&quot;"; break;
      case '\'': xml += "&apos;"; break;
      default: xml.append(shown, i, n);
    }
    i += n;
  }
  return xml;
}

}  // namespace support
