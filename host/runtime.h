// The start of a program, and the ways out of it that it takes itself.
// Both ways out leave the terminal in the mode it was found in
// (keyboard.h, restore_terminal); a signal that ends the program does the
// same in the keyboard's handler.
#pragma once

#include <string_view>

namespace host {

// The first thing each program does: standard input, output and error
// (descriptors 0, 1 and 2) that the program was started without are opened
// on /dev/null, so that no file the program opens takes their place; a
// closed input then reads as its end, and output to a closed one is
// discarded. When /dev/null cannot be opened: the run-time error report.
void open_standard_descriptors();

// Writes pending console text, restores the terminal, ends the process.
[[noreturn]] void host_exit(int code);

// The run-time error report of an operation the programs do not check
// themselves: restores the terminal, writes "Runtime error {code}: {what}
// ({system text})" on standard error, then exits with {code}, the system's
// error number. Console text still pending is not written.
[[noreturn]] void run_time_error(int code, std::string_view what);

}  // namespace host
