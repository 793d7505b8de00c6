#include "host/console.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/leftovers.h"
#include "host/run_time_error.h"
#include "host/terminal.h"

namespace host {
namespace {

// A closed pipe must show as a failed write (EPIPE), not end the process by
// a signal before the write can be reported.
const bool sigpipe_ignored = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Where the question being asked stands (see question_begin and
// question_shown).
enum question_phase {
  no_question,
  telling,    // from question_begin: its lines and its prompt are written
  asking,     // from question_shown: its keys are read
  answering,  // from question_answered: the answer, up to the line end
};

// Standard output as the program has written it: what it still owes the
// system, the row it holds, the question it shows. One for the process, as
// standard output is, and reached by every module that writes, by every
// way out and by the signal handler that shows a question again after a
// stop (keyboard.cpp), which nothing a caller passes could reach.
struct screen_record {
  std::string pending;       // written but not yet handed to the system
  std::string open_line;     // written since the last line end
  size_t open_unsent = 0;    // of open_line, the characters still at the end of pending
  std::string last_line;     // the last line ended, without its line end

  // Off a terminal, a row rewritten from column 1 (see console_column_one):
  // kept as it reads at the moment, and written once, when its line ends.
  bool row_held = false;
  std::string held_row;
  size_t held_column = 0;  // where the next character goes in held_row

  question_phase phase = no_question;
  bool begun = false;                         // the question came through question_begin
  bool answer_follows = false;                // its prompt is no whole line: the answer ends it
  std::string question_text;                  // its lines and its prompt
  int question_fd = -1;                       // the terminal that shows it, or -1
  volatile sig_atomic_t question_open = 0;    // between question_shown and question_answered
  int mirror_fd = -1;                         // the terminal of the keyboard when standard output is not one
  bool mirror_looked_for = false;
  bool mirroring = false;                     // copy output to mirror_fd up to the next line end
  bool diverting = false;                     // the question goes to mirror_fd instead of standard output
  std::string diverted;                       // its text not yet written there
  bool quiet_at_closed_pipe = false;          // console_quiet_at_closed_pipe was called
};
screen_record screen;

[[noreturn]] void end_quietly() {
  restore_terminal();
  remove_leftovers();
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  std::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);  // as the shell reports the signal, should it not end the program
}

void end_of_question() {
  screen.phase = no_question;
  screen.begun = false;
  screen.diverting = false;
}

void add(std::string_view text) {
  for (char c : text) {
    if (screen.phase == telling && screen.begun) screen.question_text.push_back(c);
    if (screen.diverting) {
      screen.diverted.push_back(c);
      if (c == '\n') {
        screen.last_line.swap(screen.open_line);
        screen.open_line.clear();
        if (screen.phase == answering) end_of_question();
      } else {
        screen.open_line.push_back(c);
      }
      continue;
    }
    if (c == '\n') {
      if (screen.row_held) {
        screen.pending.append(screen.held_row);
        screen.row_held = false;
      }
      screen.pending.push_back(c);
      screen.last_line.swap(screen.open_line);
      screen.open_line.clear();
      screen.open_unsent = 0;
      if (screen.phase == answering) end_of_question();
      continue;
    }
    screen.open_line.push_back(c);
    if (!screen.row_held) {
      screen.pending.push_back(c);
      ++screen.open_unsent;
    } else if (screen.held_column < screen.held_row.size()) {
      screen.held_row[screen.held_column++] = c;
    } else {
      screen.held_row.push_back(c);
      ++screen.held_column;
    }
  }
}

// True when standard output is a pipe or a socket: another program reads
// it as it comes, and may well show it on the very terminal that shows the
// question.
bool output_is_stream() {
  static const bool stream = [] {
    struct stat st {};
    return ::fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  }();
  return stream;
}

void write_all(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      screen.pending.clear();
      if (err == EPIPE && screen.quiet_at_closed_pipe) end_quietly();
      run_time_error(err, "writing to the console");
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// A courtesy copy: a failure is no failure of the program's output.
void write_to(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

bool cursor_sequences() {
  static const bool allowed = [] {
    const char* term = std::getenv("TERM");
    return console_is_terminal() && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  }();
  return allowed;
}

// The terminal the keyboard belongs to, for questions while standard output
// goes elsewhere; -1 when there is none.
int keyboard_terminal() {
  if (!screen.mirror_looked_for) {
    screen.mirror_looked_for = true;
    if (::isatty(STDIN_FILENO) == 1) {
      if (::isatty(STDERR_FILENO) == 1)
        screen.mirror_fd = STDERR_FILENO;
      else
        screen.mirror_fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
  }
  return screen.mirror_fd;
}

}  // namespace

void console_flush() {
  (void)sigpipe_ignored;
  if (!screen.diverted.empty()) {
    write_to(screen.mirror_fd, screen.diverted.data(), screen.diverted.size());
    screen.diverted.clear();
  }
  if (screen.pending.empty()) return;
  std::string out;
  out.swap(screen.pending);
  screen.open_unsent = 0;
  if (screen.mirroring) {
    std::string::size_type end = out.find('\n');
    screen.mirroring = end == std::string::npos;
    write_to(screen.mirror_fd, out.data(), screen.mirroring ? out.size() : end + 1);
  }
  write_all(out.data(), out.size());
}

void console_write(std::string_view text) { add(text); }

void console_line(std::string_view text) {
  add(text);
  add("\n");
  console_flush();
}

void console_quiet_at_closed_pipe() { screen.quiet_at_closed_pipe = true; }

bool console_is_terminal() {
  static const bool tty = ::isatty(STDOUT_FILENO) == 1;
  return tty;
}

void console_end() {
  if (screen.row_held) {
    screen.pending.append(screen.held_row);
    screen.row_held = false;
  }
  console_flush();
}

void console_column_one() {
  if (console_is_terminal() || (!screen.row_held && screen.open_unsent != screen.open_line.size())) {
    add("\r");
    return;
  }
  // The row is held from its start: none of it has been handed over yet.
  if (!screen.row_held) {
    screen.pending.resize(screen.pending.size() - screen.open_unsent);
    screen.open_unsent = 0;
    screen.held_row = screen.open_line;
    screen.row_held = true;
  }
  screen.held_column = 0;
}

void console_goto_column(int column) {
  if (cursor_sequences()) add("\x1b[" + std::to_string(column) + "G");
}

void question_begin() {
  console_flush();
  end_of_question();
  screen.phase = telling;
  screen.begun = true;
  screen.question_text.clear();
  screen.diverting = !console_is_terminal() && output_is_stream() && keyboard_terminal() >= 0;
}

void question_shown() {
  console_flush();
  screen.question_open = 0;
  if (!screen.begun) screen.question_text = screen.last_line + "\n" + screen.open_line;
  screen.answer_follows = !screen.open_line.empty();
  screen.phase = asking;
  screen.question_fd = -1;
  if (console_is_terminal()) {
    screen.question_fd = STDOUT_FILENO;
  } else if (keyboard_terminal() >= 0) {
    screen.question_fd = screen.mirror_fd;
    if (!screen.diverting) {
      write_to(screen.mirror_fd, screen.question_text.data(), screen.question_text.size());
      screen.mirroring = screen.answer_follows;
    }
  }
  screen.question_open = 1;
}

void question_answered() {
  screen.question_open = 0;
  if (screen.phase != asking) return;
  if (screen.answer_follows)
    screen.phase = answering;
  else
    end_of_question();
}

void question_show_again() {
  if (!screen.question_open || screen.question_fd < 0) return;
  write_to(screen.question_fd, "\n", 1);
  write_to(screen.question_fd, screen.question_text.data(), screen.question_text.size());
}

}  // namespace host
