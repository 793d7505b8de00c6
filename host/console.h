// The screen: standard output.
//
// Text is collected and handed to the system at every line end, at every
// explicit flush and before any wait (key read, pause, exit). Every write is
// checked: a write that fails (a closed pipe, a full disk behind a
// redirection) stops the program at once with a run-time error report that
// names the system's error number, which is also the exit code.
#pragma once

#include <string_view>

namespace host {

// Writes text without ending the line.
void console_write(std::string_view text);

// Writes text (possibly empty) and ends the line.
void console_line(std::string_view text = {});

// Hands everything written so far to the system.
void console_flush();

// True when standard output is a terminal.
bool console_is_terminal();

// Moves the cursor to column 1 of the current row (a carriage return).
void console_column_one();

// Moves the cursor to the given column (1-based) of the current row. On a
// terminal this is a cursor sequence; elsewhere nothing is written.
void console_goto_column(int column);

// Shows a message on the last row of the terminal: whole-screen window,
// light grey on black, cursor at column 1 of the last row, the message,
// the rest of the row cleared; no line end. Not on a terminal: the message
// alone.
void console_bottom_row(std::string_view message);

}  // namespace host
