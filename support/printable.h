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

}  // namespace support
