// The floppy programs' fatal stop: every error path of both ends here.
#pragma once

#include <string>

namespace imaging {

// Beeps, ends the current console line, writes "**** " and msg (cut to 255
// characters), an empty line and the help hint naming the program, and ends
// the program with exit code 1. Closes and undoes nothing.
[[noreturn]] void fatal_stop(std::string msg);

// The same with one more line after msg: five blanks and detail (a cause
// the message itself cannot name). An empty detail adds no line.
[[noreturn]] void fatal_stop(std::string msg, const std::string& detail);

}  // namespace imaging
