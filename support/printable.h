// Text that came from outside the program (an image's names, a name the
// user typed) as the console may show it.
#pragma once

#include <string>
#include <string_view>

namespace support {

// text, in UTF-8, with the control characters (00h-1Fh, 7Fh, and
// U+0080-U+009F, which some code pages give) made '?', so that no terminal
// sequence reaches the console.
std::string printable(std::string_view text);

// text, in UTF-8, as the character data or an attribute value of an XML
// document holds it, shown as printable shows it: the control characters
// made '?', each byte that does not begin or continue a character of
// well-formed UTF-8 made U+FFFD, and '&', '<', '>', '"' and '\'' written
// as their entities; the document parses whatever the text holds.
std::string xml_text(std::string_view text);

}  // namespace support
