// Text that came from outside the program (an image's names, a name the
// user typed) as the console may show it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace support {

// text, in UTF-8, with the control characters (00h-1Fh, 7Fh, and
// U+0080-U+009F, which some code pages give) made '?', so that no terminal
// sequence reaches the console.
std::string printable(std::string_view text);

// The length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0 where
// the byte there begins none (overlong forms, surrogates and code points
// past U+10FFFF are not well-formed).
size_t utf8_length(std::string_view s, size_t i);

// Text as XML character data or an attribute's value: & < > ' " as
// references, each control character (U+0000 to U+001F, U+007F), each of
// U+FFFE and U+FFFF and each byte of no UTF-8 sequence as U+FFFD (XML 1.0
// holds none of them, not even as a reference); the document parses
// whatever the text holds. The reports' and the picture's one rule.
std::string xml_text(std::string_view text);

}  // namespace support
