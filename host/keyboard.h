// The keyboard: standard input.
//
// On a terminal one key is read at a time, without echo and without waiting
// for Enter; keys typed before a question appears are discarded, so that
// they never answer it. The terminal's mode is restored right after the
// read and on every way out of the program (exit, fatal stop, run-time
// error, a signal that ends it; terminal.h). Stopped during a key read (Ctrl-Z, SIGSTOP)
// and resumed, the program takes its key mode back and shows the question
// again. Elsewhere (a pipe, a file) each byte is one key and nothing is
// discarded, so that scripted answers work.
#pragma once

namespace host {

// True when standard input is a terminal, where someone can answer.
bool keyboard_is_terminal();

// Reads one key without echo: its byte 0-255, or -1 at end of input (or
// when standard input cannot be read). The question is what the console
// holds at that moment (see question_begin in console.h).
int read_key();

// Reads keys until one is Y, y, N or n and returns it; every other key is
// ignored. At end of input the answer is 'N', so that no question ever waits
// on a closed input.
char read_yes_no();

// Ctrl-C no longer stops the program while it works: SIGINT is ignored,
// except during a key read (read_key, read_yes_no), where nothing has been
// done yet that a stop would cut short: there Ctrl-C ends the program by
// its signal, the terminal restored, and Ctrl-Z stops it, as with the break
// check on. A SIGINT found ignored at start stays ignored.
void break_check_off();

// From here on (a rescue under way, whose work a stop would lose) SIGINT
// (Ctrl-C), SIGTERM and SIGHUP neither end the program nor are ignored:
// the first of them is kept, for the program to find with stop_signal()
// where it can stop with its work saved. A key read still ends the program
// at Ctrl-C, as above; a signal found ignored at start stays ignored.
void keep_stop_signals();

// The signal kept since keep_stop_signals, or 0. Safe to call at any time.
int stop_signal();

// While data moves: keys typed on a terminal are not echoed (they wait
// unread, and the next question discards them). echo_on gives the terminal
// its own mode back. Nothing happens when standard input is not a terminal.
void echo_off();
void echo_on();

}  // namespace host
