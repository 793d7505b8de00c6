#include "host/keyboard.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "host/console.h"

namespace host {
namespace {

bool break_check = true;     // Ctrl-C ends the program everywhere
bool sigint_ignored = false;  // found ignored at start: Ctrl-C never ends the program

// What the program has made of the terminal.
enum terminal_state : sig_atomic_t {
  as_found,  // the mode it had (saved_mode)
  no_echo,   // as found, without echo: data is moving
  key_mode,  // non-canonical, no echo: a question is being asked
};

termios saved_mode{};  // the terminal's mode as found; valid once have_saved_mode
bool have_saved_mode = false;
volatile sig_atomic_t state = as_found;
bool handlers_installed = false;

termios mode_for(sig_atomic_t s) {
  termios t = saved_mode;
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

// Sets the terminal to state s. Safe in a signal handler.
void apply(sig_atomic_t s) {
  termios t = mode_for(s);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

// A signal that ends the program leaves the terminal as it found it.
void restore_and_reraise(int sig) {
  if (state != as_found) apply(as_found);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

// Ctrl-Z: the shell gets the terminal as it was before the program is
// stopped; on_continue takes the program's mode back.
void on_stop(int) {
  int saved_errno = errno;
  if (state != as_found) apply(as_found);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
  std::raise(SIGTSTP);  // stopped here until SIGCONT
  install(SIGTSTP, on_stop);
  errno = saved_errno;
}

// Resumed (fg) after any stop, also SIGSTOP: the program's mode again, and
// the question once more. Nothing while the program runs in the
// background, where setting the mode would stop it again.
void on_continue(int) {
  int saved_errno = errno;
  if (state != as_found && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
    apply(state);
    if (state == key_mode) question_show_again();
  }
  errno = saved_errno;
}

void install_handlers() {
  handlers_installed = true;
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    install(sig, sig == SIGTSTP ? on_stop : restore_and_reraise);
  }
  install(SIGCONT, on_continue);
}

// True when standard input is a terminal whose mode is known: saved on
// the first call, with the handlers that restore it.
bool on_terminal() {
  if (!have_saved_mode) {
    if (::tcgetattr(STDIN_FILENO, &saved_mode) != 0) return false;
    have_saved_mode = true;
  }
  if (!handlers_installed) install_handlers();
  return true;
}

void set_state(sig_atomic_t s) {
  state = s;
  apply(s);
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

// With the break check off, Ctrl-C ends the program at a question only:
// nothing has been done yet that it would cut short.
void question_break(bool on) {
  if (break_check || sigint_ignored) return;
  if (on)
    install(SIGINT, restore_and_reraise);
  else
    std::signal(SIGINT, SIG_IGN);
}

// The question has been written: key mode on a terminal, keys typed before
// discarded, Ctrl-C a stop. Returns the state to go back to afterwards.
sig_atomic_t begin_question() {
  question_shown();
  question_break(true);
  sig_atomic_t before = state;
  if (on_terminal()) {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    set_state(key_mode);
  }
  return before;
}

void end_question(sig_atomic_t before) {
  question_break(false);
  if (state != before) set_state(before);
  question_answered();
}

}  // namespace

int read_key() {
  sig_atomic_t before = begin_question();
  int key = read_byte();
  end_question(before);
  return key;
}

// The terminal stays in key mode for the whole question, so that no key
// typed between two reads is echoed.
char read_yes_no() {
  sig_atomic_t before = begin_question();
  int key;
  do key = read_byte();
  while (key >= 0 && key != 'Y' && key != 'y' && key != 'N' && key != 'n');
  end_question(before);
  return key < 0 ? 'N' : static_cast<char>(key);
}

void break_check_off() {
  break_check = false;
  sigint_ignored = std::signal(SIGINT, SIG_IGN) == SIG_IGN;
}

void echo_off() {
  if (on_terminal()) set_state(no_echo);
}

void echo_on() {
  if (state != as_found) set_state(as_found);
}

void restore_terminal() {
  if (state != as_found) set_state(as_found);
}

}  // namespace host
