// The floppy programs' fatal stop: every error path of both ends here.
#pragma once

#include <string>

namespace imaging {

// Beeps, ends the current console line, writes "**** " and msg (cut to 255
// characters), an empty line and the help hint naming the program, and ends
// the program with exit code 1. Closes and undoes nothing.
[[noreturn]] void abort(std::string msg);

}  // namespace imaging
