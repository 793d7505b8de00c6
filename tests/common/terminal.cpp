/*
 * Drives a program through the master side of a pseudo-terminal. The constructor forks a small
 * shell on the terminal, which forks the program and sends its pid, then its stops and its end,
 * through a pipe. Keys go in through master, and what comes out gathers in shown, which read_until
 * and finish both extend. wait_stopped reads one report at a time; finish uses it to reach the
 * last one and then reaps the shell.
 */
#include "common/terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads exactly n bytes; false at the end or on an error.
bool read_all(int fd, void* p, size_t n) {
  auto* b = static_cast<char*>(p);
  while (n > 0) {
    ssize_t r = ::read(fd, b, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void write_all(int fd, const void* p, size_t n) {
  // Runs in the forked shell, so it leaves with _exit, which skips the exit handlers and stdio
  // buffers copied from the test process.
  if (::write(fd, p, n) != static_cast<ssize_t>(n)) ::_exit(125);
}

[[noreturn]] void run_program_as_job(const std::string& path, const std::vector<std::string>& args,
                                     const terminal_options& options) {
  ::setpgid(0, 0);
  // The new process group is still in the background here, and tcsetpgrp from there would raise
  // SIGTTOU and stop the process. The default is put back afterwards because an ignored signal
  // stays ignored across exec.
  std::signal(SIGTTOU, SIG_IGN);
  ::tcsetpgrp(0, ::getpgrp());
  std::signal(SIGTTOU, SIG_DFL);
  ::setenv("TERM", "xterm", 1);
  for (const auto& [name, value] : options.env) {
    if (value.empty())
      ::unsetenv(name.c_str());
    else
      ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Comes before the open and the exec, so a relative stdout_path or program path is resolved from
  // cwd.
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  if (!options.stdout_path.empty()) {
    int fd = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) ::_exit(126);
    ::dup2(fd, 1);
  }
  // Applied after stdout_path, so the descriptor wins when both are given.
  if (options.stdout_fd >= 0) ::dup2(options.stdout_fd, 1);
  if (options.stderr_to_null) {
    int fd = ::open("/dev/null", O_WRONLY);
    ::dup2(fd, 2);
  }
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

terminal_run::terminal_run(const std::string& path, const std::vector<std::string>& args,
                           const terminal_options& options) {
  int report[2];
  // Close-on-exec keeps the program from holding the write end, so the reader sees end of file
  // once the shell is gone.
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 80;
  shell = ::forkpty(&master, nullptr, nullptr, &ws);
  if (shell < 0) throw std::runtime_error("no pseudo-terminal");
  if (shell == 0) {
    // The shell: starts the program as a job of its own in the foreground
    // and reports on it until it ends.
    ::close(report[0]);
    pid_t job = ::fork();
    if (job == 0) run_program_as_job(path, args, options);
    // The pid goes first, ahead of any status record; the constructor waits for it.
    write_all(report[1], &job, sizeof job);
    for (;;) {
      int status = 0;
      // WUNTRACED makes waitpid return for stops too; after a stop the loop waits again.
      if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(125);
      if (WIFSTOPPED(status)) {
        write_all(report[1], "S", 1);
      } else if (WIFEXITED(status)) {
        char r[2] = {'E', static_cast<char>(WEXITSTATUS(status))};
        write_all(report[1], r, 2);
        ::_exit(0);
      } else {
        char r[2] = {'K', static_cast<char>(WTERMSIG(status))};
        write_all(report[1], r, 2);
        ::_exit(0);
      }
    }
  }
  ::close(report[1]);
  status_pipe = report[0];
  if (!read_all(status_pipe, &pid, sizeof pid)) throw std::runtime_error("the program did not start");
}

terminal_run::~terminal_run() {
  if (pid > 0) ::kill(pid, SIGKILL);
  if (shell > 0) {
    ::kill(shell, SIGKILL);
    ::waitpid(shell, nullptr, 0);
  }
  if (master >= 0) ::close(master);
  if (status_pipe >= 0) ::close(status_pipe);
}

termios terminal_run::mode() const {
  termios t{};
  ::tcgetattr(master, &t);
  return t;
}

bool terminal_run::key_mode() const {
  termios t{};
  return ::tcgetattr(master, &t) == 0 && !(t.c_lflag & (ICANON | ECHO));
}

bool terminal_run::echoing() const {
  termios t{};
  return ::tcgetattr(master, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

bool terminal_run::wait_for(bool raw) {
  for (int i = 0; i < 5000; ++i) {
    if (key_mode() == raw) return true;
    ::usleep(1000);
  }
  return false;
}

bool terminal_run::wait_for_no_echo() {
  for (int i = 0; i < 5000; ++i) {
    termios t = mode();
    if ((t.c_lflag & ICANON) && !(t.c_lflag & ECHO)) return true;
    ::usleep(1000);
  }
  return false;
}

void terminal_run::type(const std::string& keys) {
  if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    throw std::runtime_error("typing failed");
}

bool terminal_run::wait_for_typed_line() {
  // O_NOCTTY keeps this terminal from becoming the test's controlling terminal.
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return false;
  bool queued = false;
  for (int i = 0; i < 5000 && !queued; ++i) {
    int n = 0;
    // In line mode FIONREAD counts only completed lines, so n stays 0 while a line is still being
    // typed.
    queued = ::ioctl(slave, FIONREAD, &n) == 0 && n > 0;
    if (!queued) ::usleep(1000);
  }
  ::close(slave);
  return queued;
}

bool terminal_run::read_until(const std::string& text) {
  // Searches everything shown since the start, so text split across two reads is found, and text
  // already there returns at once.
  while (shown.find(text) == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return false;
    shown.append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool terminal_run::wait_stopped() {
  char r[2];
  if (!read_all(status_pipe, r, 1)) return false;
  if (r[0] == 'S') return true;
  read_all(status_pipe, r + 1, 1);
  // Through unsigned char an exit code of 200 stays 200; a signed char would give -56.
  ended = r[0] == 'E' ? static_cast<unsigned char>(r[1]) : -1;
  if (r[0] == 'K') signal = static_cast<unsigned char>(r[1]);
  return false;
}

int terminal_run::finish() {
  // Output is drained before the wait, since a program blocked on a full terminal could not end.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    char buf[4096];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
  }
  // Passes over stop reports until an end is recorded or the pipe closes.
  while (ended == no_end_yet && wait_stopped()) {
  }
  if (shell > 0) ::waitpid(shell, nullptr, 0);
  // Cleared so that the destructor does not signal pids the system may have reused.
  shell = -1;
  pid = -1;
  restored = echoing();
  return ended == no_end_yet ? -1 : ended;
}

size_t count_of(const std::string& s, const std::string& text) {
  size_t n = 0;
  for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size())) ++n;
  return n;
}
