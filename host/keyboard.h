// The keyboard: standard input.
//
// On a terminal one key is read at a time, without echo and without waiting
// for Enter; the terminal's mode is restored right after the read and on
// every way out of the program. Elsewhere each byte is one key.
#pragma once

namespace host {

// Reads one key without echo: its byte 0-255, or -1 at end of input (or
// when standard input cannot be read).
int read_key();

// Reads keys until one is Y, y, N or n and returns it; every other key is
// ignored. At end of input the answer is 'N', so that no question ever waits
// on a closed input.
char read_yes_no();

// Ctrl-C no longer stops the program: SIGINT is ignored, and in a key read
// on a terminal Ctrl-C is a key like any other.
void break_check_off();

}  // namespace host
