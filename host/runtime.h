// Ways out of a program. Every exit goes through here, so that pending
// console text is written and the terminal is left as it was found.
#pragma once

#include <string_view>

namespace host {

// Writes pending console text, restores the terminal, ends the process.
[[noreturn]] void host_exit(int code);

// The run-time error report of an operation the programs do not check
// themselves: "Runtime error {code}: {what} ({system text})" on standard
// error, then exit with {code}, the system's error number.
[[noreturn]] void run_time_error(int code, std::string_view what);

}  // namespace host
