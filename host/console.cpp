#include "host/console.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/runtime.h"

namespace host {
namespace {

// A closed pipe must show as a failed write (EPIPE), not end the process by
// a signal before the write can be reported.
const bool sigpipe_ignored = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

std::string pending;  // written but not yet handed to the system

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

}  // namespace

void console_flush() {
  (void)sigpipe_ignored;
  if (pending.empty()) return;
  std::string out;
  out.swap(pending);
  write_all(out.data(), out.size());
}

void console_write(std::string_view text) { pending.append(text); }

void console_line(std::string_view text) {
  pending.append(text);
  pending.push_back('\n');
  console_flush();
}

bool console_is_terminal() {
  static const bool tty = ::isatty(STDOUT_FILENO) == 1;
  return tty;
}

void console_column_one() { pending.push_back('\r'); }

void console_goto_column(int column) {
  if (console_is_terminal()) pending += "\x1b[" + std::to_string(column) + "G";
}

void console_bottom_row(std::string_view message) {
  if (console_is_terminal()) {
    int rows = 25;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) rows = ws.ws_row;
    // Whole-screen scrolling region, light grey on black, last row, column 1.
    pending += "\x1b[r\x1b[0;37;40m\x1b[" + std::to_string(rows) + ";1H";
    pending.append(message);
    pending += "\x1b[K";
  } else {
    pending.append(message);
  }
  console_flush();
}

}  // namespace host
