// The terminal of standard input and the mode the program gives it: as it
// was found, without echo while data moves, or in key mode for a question.
// The lowest module of the console and keyboard: every way out of the
// program (runtime.h, run_time_error.h) and a signal that ends it give the
// terminal back through here.
#pragma once

#include <csignal>

namespace host {

enum terminal_state : sig_atomic_t {
  as_found,  // the mode the terminal had when the program first looked
  no_echo,   // as found, without echo: data is moving
  key_mode,  // non-canonical, no echo: a question is being asked
};

// True when standard input is a terminal whose mode is known: the mode is
// read, and kept as the one found, on the first call that finds one.
bool terminal_mode_known();

// The state the program has put the terminal in (as_found until it does).
// Safe in a signal handler.
terminal_state terminal_state_now();

// Puts the terminal in state s and keeps s as its state; only once
// terminal_mode_known() has said true.
void set_terminal_state(terminal_state s);

// Puts the terminal in state s again without changing the state kept (a
// signal handler that hands the terminal to the shell, or takes it back).
// Safe in a signal handler.
void apply_terminal_state(terminal_state s);

// Gives the terminal the mode it had when the program first changed it.
// Every exit calls it.
void restore_terminal();

}  // namespace host
