#include "host/keyboard.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "host/console.h"
#include "host/leftovers.h"
#include "host/terminal.h"

namespace host {
namespace {

// How Ctrl-C is taken: a setting of the process's signal dispositions,
// which the signal handlers act on, so held here for the one process.
struct break_record {
  bool check = true;            // Ctrl-C ends the program everywhere
  bool sigint_ignored = false;  // found ignored at start: Ctrl-C never ends the program
  bool handlers_installed = false;
  bool keeping = false;         // keep_stop_signals: SIGINT, SIGTERM and SIGHUP are kept
  volatile sig_atomic_t kept = 0;  // the first of them since, or 0
};
break_record breaks;

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

void keep_signal(int sig) {
  if (breaks.kept == 0) breaks.kept = sig;
}

// A signal that ends the program leaves the terminal as it found it, and
// no leftover.
void restore_and_reraise(int sig) {
  if (terminal_state_now() != as_found) apply_terminal_state(as_found);
  remove_leftovers();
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
  if (terminal_state_now() != as_found) apply_terminal_state(as_found);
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
  terminal_state state = terminal_state_now();
  if (state != as_found && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
    apply_terminal_state(state);
    if (state == key_mode) question_show_again();
  }
  errno = saved_errno;
}

void install_handlers() {
  breaks.handlers_installed = true;
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && (old.sa_handler == SIG_IGN || old.sa_handler == keep_signal))
      continue;
    install(sig, sig == SIGTSTP ? on_stop : restore_and_reraise);
  }
  install(SIGCONT, on_continue);
}

// True when standard input is a terminal whose mode is known: saved on
// the first call, with the handlers that restore it.
bool on_terminal() {
  if (!terminal_mode_known()) return false;
  if (!breaks.handlers_installed) install_handlers();
  return true;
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
  if (breaks.check || breaks.sigint_ignored) return;
  if (on)
    install(SIGINT, restore_and_reraise);
  else if (breaks.keeping)
    install(SIGINT, keep_signal);
  else
    std::signal(SIGINT, SIG_IGN);
}

// The question has been written: key mode on a terminal, keys typed before
// discarded, Ctrl-C a stop. Returns the state to go back to afterwards.
terminal_state begin_question() {
  question_shown();
  question_break(true);
  terminal_state before = terminal_state_now();
  if (on_terminal()) {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    set_terminal_state(key_mode);
  }
  return before;
}

void end_question(terminal_state before) {
  question_break(false);
  if (terminal_state_now() != before) set_terminal_state(before);
  question_answered();
}

}  // namespace

bool keyboard_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

int read_key() {
  terminal_state before = begin_question();
  int key = read_byte();
  end_question(before);
  return key;
}

// The terminal stays in key mode for the whole question, so that no key
// typed between two reads is echoed.
char read_yes_no() {
  terminal_state before = begin_question();
  int key;
  do key = read_byte();
  while (key >= 0 && key != 'Y' && key != 'y' && key != 'N' && key != 'n');
  end_question(before);
  return key < 0 ? 'N' : static_cast<char>(key);
}

void break_check_off() {
  breaks.check = false;
  breaks.sigint_ignored = std::signal(SIGINT, SIG_IGN) == SIG_IGN;
}

void keep_stop_signals() {
  breaks.keeping = true;
  for (int sig : stop_signals) {
    if (sig == SIGINT && breaks.sigint_ignored) continue;
    struct sigaction old {};
    if (sig != SIGINT && ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    install(sig, keep_signal);
  }
}

int stop_signal() { return breaks.kept; }

void echo_off() {
  if (on_terminal()) set_terminal_state(no_echo);
}

void echo_on() { restore_terminal(); }

}  // namespace host
