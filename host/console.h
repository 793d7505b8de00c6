// The screen: standard output.
//
// Text is collected and handed to the system at every line end, at every
// explicit flush and before any wait (key read, pause, exit); off a
// terminal a row rewritten from column 1 waits for its line end (see
// console_column_one), and a question may go to the terminal instead (see
// question_begin). Every write is
// checked: a write that fails (a closed pipe, a full disk behind a
// redirection) stops the program at once with a run-time error report that
// names the system's error number, which is also the exit code.
//
// Cursor sequences are written only to a terminal that has them: not when
// TERM is unset, empty or "dumb".
#pragma once

#include <string_view>

namespace host {

// Writes text without ending the line.
void console_write(std::string_view text);

// Writes text (possibly empty) and ends the line.
void console_line(std::string_view text = {});

// Hands everything written so far to the system, except a held row (see
// console_column_one).
void console_flush();

// As the program ends: everything written so far, a held row included
// (without a line end), to the system.
void console_end();

// From now on a write to standard output that finds its pipe closed
// (EPIPE) ends the program silently, as a program that lets the signal of
// a closed pipe end it does: no report, the terminal restored and the
// leftovers removed (leftovers.h), then ended by SIGPIPE. For output that
// is read as far as the reader wants (a listing through head).
void console_quiet_at_closed_pipe();

// True when standard output is a terminal.
bool console_is_terminal();

// Moves the cursor to column 1 of the current row: on a terminal a
// carriage return. Elsewhere (a log file, a pipe) nothing is written: the
// row is held from then on, what follows overwrites it from column 1, and
// it is written once, as it then reads, when its line ends, so that a log
// gets the row as the screen would show it and no stream of updates. A
// row of which some text has already been handed over gets a carriage
// return as on a terminal.
void console_column_one();

// Moves the cursor to the given column (1-based) of the current row. On a
// terminal with cursor sequences this is one; elsewhere nothing is written.
void console_goto_column(int column);

// For the questions. A question is what is written from question_begin
// to its prompt (its lines, then the prompt, such as "Continue? (Y/N) ",
// or a prompt that is a whole line) and then its answer up to the end of
// the prompt's line; without question_begin it is the last line written
// and the text written after it. question_shown is called when the keys of
// a question are about to be read, question_answered when they have been.
// When standard output is not a terminal but standard input is, the
// question is shown on that terminal (standard error when it is a
// terminal, else /dev/tty), with whatever the program writes up to the end
// of the prompt's line (the answer):
// - standard output a file: there as well; the log gets every line;
// - standard output a pipe or a socket, whose reader may show it on the
//   same terminal: there only, from question_begin on, and not in the
//   pipe, so that the question and its answer show once.
void question_begin();
void question_shown();
void question_answered();

// Writes the question once more on the terminal that shows it, on a line
// of its own (after the program was stopped and resumed). Safe in a signal
// handler; does nothing outside a question or without such a terminal.
void question_show_again();

}  // namespace host
