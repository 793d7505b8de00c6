// Ways out of a program that it takes itself. Both leave the terminal in
// the mode it was found in (keyboard.h, restore_terminal); a signal that
// ends the program does the same in the keyboard's handler.
#pragma once

#include <string_view>

namespace host {

// Writes pending console text, restores the terminal, ends the process.
[[noreturn]] void host_exit(int code);

// The run-time error report of an operation the programs do not check
// themselves: restores the terminal, writes "Runtime error {code}: {what}
// ({system text})" on standard error, then exits with {code}, the system's
// error number. Console text still pending is not written.
[[noreturn]] void run_time_error(int code, std::string_view what);

}  // namespace host
