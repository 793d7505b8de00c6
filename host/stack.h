// The program's stack: a DOS program reserves its stack size when it is
// built; here a program can ask for one of a given size for its work.
#pragma once

#include <cstddef>
#include <functional>

namespace host {

// Runs body on a stack of at least `bytes` bytes and returns when it
// returns; the signals sent to the process are handled on body's thread.
// body may end the program (host_exit) at any point. Pages of the
// stack that are never touched take no memory. When no such stack can be
// had, body does not run: the program stops with the run-time error report
// (run_time_error.h) of the system's error number.
void run_with_stack(std::size_t bytes, const std::function<void()>& body);

}  // namespace host
