/*
 * Copies the text byte by byte, putting '?' for control characters.
 */
#include "support/printable.h"

namespace support {

std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 80h up would otherwise count as below 20h.
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      shown.push_back('?');
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      shown.push_back('?');  // U+0080-U+009F in UTF-8
      // Skips the second byte, so C2h 85h gives one '?'.
      ++i;
    } else {
      shown.push_back(text[i]);
    }
  }
  return shown;
}

}  // namespace support
