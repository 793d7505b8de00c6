// The start of a program, and the ways out of it that it takes itself:
// host_exit, and the run-time error report of run_time_error.h, declared
// there so that the console below can stop with it. Both ways out leave the
// terminal in the mode it was found in (terminal.h); a signal that ends the
// program does the same in the keyboard's handler. Also the processors
// the program may run on.
#pragma once

#include "host/run_time_error.h"

namespace host {

// The first thing each program does: standard input, output and error
// (descriptors 0, 1 and 2) that the program was started without are opened
// on /dev/null, so that no file the program opens takes their place; a
// closed input then reads as its end, and output to a closed one is
// discarded. When /dev/null cannot be opened: the run-time error report.
void open_standard_descriptors();

// Writes pending console text, restores the terminal, ends the process.
[[noreturn]] void host_exit(int code);

// The calling thread, one that helps the program's own, takes no signal
// from now on: those that end or stop the program are handled on the
// program's own thread, while nothing else changes what a handler undoes.
void take_no_signals();

// The processors the process may run on: those of its affinity mask
// (taskset, a container's CPU set), not every one the machine has; at
// least 1.
unsigned usable_processors();

}  // namespace host
