#include "host/keyboard.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "host/console.h"

namespace host {
namespace {

bool break_check = true;              // Ctrl-C raises SIGINT
termios saved_mode{};                 // the terminal's mode outside key reads
volatile sig_atomic_t in_raw_mode = 0;
bool handlers_installed = false;

// A signal that ends the program in the middle of a key read leaves the
// terminal as it found it.
void restore_and_reraise(int sig) {
  if (in_raw_mode) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_handlers() {
  handlers_installed = true;
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = restore_and_reraise;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

// One byte from standard input: 0-255, or -1 at end of input or on error.
int read_byte() {
  unsigned char c;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Key mode on a terminal: non-canonical, no echo (and Ctrl-C a key when
// the break check is off). Returns false when standard input is not a
// terminal; then each byte is a key already.
bool enter_key_mode() {
  if (::tcgetattr(STDIN_FILENO, &saved_mode) != 0) return false;
  if (!handlers_installed) install_handlers();
  termios raw = saved_mode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  if (!break_check) raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  in_raw_mode = 1;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  return true;
}

void leave_key_mode(bool entered) {
  if (!entered) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
  in_raw_mode = 0;
}

}  // namespace

int read_key() {
  console_flush();
  bool entered = enter_key_mode();
  int key = read_byte();
  leave_key_mode(entered);
  return key;
}

// The terminal stays in key mode for the whole question, so that no key
// typed between two reads is echoed.
char read_yes_no() {
  console_flush();
  bool entered = enter_key_mode();
  int key;
  do key = read_byte();
  while (key >= 0 && key != 'Y' && key != 'y' && key != 'N' && key != 'n');
  leave_key_mode(entered);
  return key < 0 ? 'N' : static_cast<char>(key);
}

void break_check_off() {
  break_check = false;
  std::signal(SIGINT, SIG_IGN);
}

}  // namespace host
