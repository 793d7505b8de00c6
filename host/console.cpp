#include "host/console.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/run_time_error.h"

namespace host {
namespace {

// A closed pipe must show as a failed write (EPIPE), not end the process by
// a signal before the write can be reported.
const bool sigpipe_ignored = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

std::string pending;       // written but not yet handed to the system
std::string open_line;     // written since the last line end
size_t open_unsent = 0;    // of open_line, the characters still at the end of pending
std::string last_line;     // the last line ended, without its line end

// Off a terminal, a row rewritten from column 1 (see console_column_one):
// kept as it reads at the moment, and written once, when its line ends.
bool row_held = false;
std::string held_row;
size_t held_column = 0;  // where the next character goes in held_row

// The question being asked (see question_begin and question_shown).
enum question_phase {
  no_question,
  telling,    // from question_begin: its lines and its prompt are written
  asking,     // from question_shown: its keys are read
  answering,  // from question_answered: the answer, up to the line end
};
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

void end_of_question() {
  phase = no_question;
  begun = false;
  diverting = false;
}

void add(std::string_view text) {
  for (char c : text) {
    if (phase == telling && begun) question_text.push_back(c);
    if (diverting) {
      diverted.push_back(c);
      if (c == '\n') {
        last_line.swap(open_line);
        open_line.clear();
        if (phase == answering) end_of_question();
      } else {
        open_line.push_back(c);
      }
      continue;
    }
    if (c == '\n') {
      if (row_held) {
        pending.append(held_row);
        row_held = false;
      }
      pending.push_back(c);
      last_line.swap(open_line);
      open_line.clear();
      open_unsent = 0;
      if (phase == answering) end_of_question();
      continue;
    }
    open_line.push_back(c);
    if (!row_held) {
      pending.push_back(c);
      ++open_unsent;
    } else if (held_column < held_row.size()) {
      held_row[held_column++] = c;
    } else {
      held_row.push_back(c);
      ++held_column;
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
      pending.clear();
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
  if (!mirror_looked_for) {
    mirror_looked_for = true;
    if (::isatty(STDIN_FILENO) == 1) {
      if (::isatty(STDERR_FILENO) == 1)
        mirror_fd = STDERR_FILENO;
      else
        mirror_fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
  }
  return mirror_fd;
}

}  // namespace

void console_flush() {
  (void)sigpipe_ignored;
  if (!diverted.empty()) {
    write_to(mirror_fd, diverted.data(), diverted.size());
    diverted.clear();
  }
  if (pending.empty()) return;
  std::string out;
  out.swap(pending);
  open_unsent = 0;
  if (mirroring) {
    std::string::size_type end = out.find('\n');
    mirroring = end == std::string::npos;
    write_to(mirror_fd, out.data(), mirroring ? out.size() : end + 1);
  }
  write_all(out.data(), out.size());
}

void console_write(std::string_view text) { add(text); }

void console_line(std::string_view text) {
  add(text);
  add("\n");
  console_flush();
}

bool console_is_terminal() {
  static const bool tty = ::isatty(STDOUT_FILENO) == 1;
  return tty;
}

void console_end() {
  if (row_held) {
    pending.append(held_row);
    row_held = false;
  }
  console_flush();
}

void console_column_one() {
  if (console_is_terminal() || (!row_held && open_unsent != open_line.size())) {
    add("\r");
    return;
  }
  // The row is held from its start: none of it has been handed over yet.
  if (!row_held) {
    pending.resize(pending.size() - open_unsent);
    open_unsent = 0;
    held_row = open_line;
    row_held = true;
  }
  held_column = 0;
}

void console_goto_column(int column) {
  if (cursor_sequences()) add("\x1b[" + std::to_string(column) + "G");
}

void question_begin() {
  console_flush();
  end_of_question();
  phase = telling;
  begun = true;
  question_text.clear();
  diverting = !console_is_terminal() && output_is_stream() && keyboard_terminal() >= 0;
}

void question_shown() {
  console_flush();
  question_open = 0;
  if (!begun) question_text = last_line + "\n" + open_line;
  answer_follows = !open_line.empty();
  phase = asking;
  question_fd = -1;
  if (console_is_terminal()) {
    question_fd = STDOUT_FILENO;
  } else if (keyboard_terminal() >= 0) {
    question_fd = mirror_fd;
    if (!diverting) {
      write_to(mirror_fd, question_text.data(), question_text.size());
      mirroring = answer_follows;
    }
  }
  question_open = 1;
}

void question_answered() {
  question_open = 0;
  if (phase != asking) return;
  if (answer_follows)
    phase = answering;
  else
    end_of_question();
}

void question_show_again() {
  if (!question_open || question_fd < 0) return;
  write_to(question_fd, "\n", 1);
  write_to(question_fd, question_text.data(), question_text.size());
}

}  // namespace host
