// The start of a program, and the ways out of it that it takes itself:
// host_exit, and the run-time error report of run_time_error.h, declared
// there so that the console below can stop with it. Both ways out leave the
// terminal in the mode it was found in (terminal.h); a signal that ends the
// program does the same in the keyboard's handler. Also the processors
// the program may run on, and the tests' switch of its helping threads.
#pragma once

#include <cstddef>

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

// How a run apart ended: its exit code, or the signal that ended it.
struct apart_end {
  int code = 0;    // the exit code, when signal is 0
  int signal = 0;  // the signal that ended it, or 0
};

// Runs work in a process of its own, a copy of this one made at this call
// (the program's own thread alone may be running), and waits for its end:
// whatever way out work takes ends that process only. shared (bytes long,
// trivially copyable) is handed to work as its own copy, which the caller
// finds in shared afterwards as work left it, however it ended. Console
// output is handed to the system first. Without a process to run it in,
// the end is code 1 and shared is unchanged.
apart_end run_apart(void (*work)(void* context, void* shared), void* context, void* shared, std::size_t bytes);

// The calling thread, one that helps the program's own, takes no signal
// from now on: those that end or stop the program are handled on the
// program's own thread, while nothing else changes what a handler undoes.
void take_no_signals();

// The processors the process may run on: those of its affinity mask
// (taskset, a container's CPU set), not every one the machine has; at
// least 1.
unsigned usable_processors();

// What the tests' switch, the environment variable IMGSPILL_TEST_BATCH,
// forces of the threads that help the program's own, so that both ways
// are tested on any machine: "on", the most of them however few
// processors there are; "off", none; anything else, or unset, nothing.
enum class helpers_forced { nothing, most, none };
helpers_forced helpers_forced_by_tests();

}  // namespace host
