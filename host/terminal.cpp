#include "host/terminal.h"

#include <termios.h>
#include <unistd.h>

namespace host {
namespace {

// The terminal's mode as found and the state the program has put it in:
// the one terminal of the process, read by the signal handlers (which no
// record can reach) as well as by every exit.
struct terminal_record {
  termios found{};  // valid once known
  bool known = false;
  volatile sig_atomic_t state = as_found;
};
terminal_record terminal;

termios mode_for(terminal_state s) {
  termios t = terminal.found;
  if (s == as_found) return t;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  // Ctrl-C, ignored or not, does not throw away output on its way to the
  // screen.
  t.c_lflag |= NOFLSH;
  if (s == key_mode) {
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
  }
  return t;
}

}  // namespace

bool terminal_mode_known() {
  if (!terminal.known && ::tcgetattr(STDIN_FILENO, &terminal.found) == 0) terminal.known = true;
  return terminal.known;
}

terminal_state terminal_state_now() { return static_cast<terminal_state>(terminal.state); }

void apply_terminal_state(terminal_state s) {
  termios t = mode_for(s);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

void set_terminal_state(terminal_state s) {
  terminal.state = s;
  apply_terminal_state(s);
}

void restore_terminal() {
  if (terminal.state != as_found) set_terminal_state(as_found);
}

}  // namespace host
