// The run-time error report: the way out of an operation the programs do
// not check themselves. Below the console, which stops with it when a
// write to the screen fails.
#pragma once

#include <string_view>

namespace host {

// Restores the terminal (terminal.h), writes "Runtime error {code}: {what}
// ({system text})" on standard error, then exits with {code}, the system's
// error number. Console text still pending is not written.
[[noreturn]] void run_time_error(int code, std::string_view what);

}  // namespace host
