// Runs a program on a real pseudo-terminal of 30 rows and 80 columns, as a
// user at a terminal would: its keyboard and screen (standard input,
// output and error) are the terminal unless the options send the output
// elsewhere. On Linux the master side reads the terminal mode that the
// program sets on its side.
//
// As under a shell with job control, the program runs as the foreground
// job of the terminal's session, below a small shell that waits for it:
// only then do Ctrl-Z and SIGTSTP stop it (the kernel drops them for a
// process group without a parent in its session).
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct terminal_options {
  // Set on top of the test's environment. TERM is "xterm" unless given
  // here; an empty value unsets it.
  std::map<std::string, std::string> env;
  std::string cwd;           // empty: the test's own working folder
  std::string stdout_path;   // non-empty: standard output goes to this file
  int stdout_fd = -1;        // >= 0: standard output goes to this descriptor
  bool stderr_to_null = false;
};

struct terminal_run {
  terminal_run(const std::string& path, const std::vector<std::string>& args, const terminal_options& options = {});
  ~terminal_run();
  terminal_run(const terminal_run&) = delete;
  terminal_run& operator=(const terminal_run&) = delete;

  int master = -1;
  pid_t pid = -1;         // the program
  pid_t shell = -1;       // the shell waiting for it
  int status_pipe = -1;   // the shell's reports: S stopped, E exited, K killed
  std::string shown;      // what the terminal showed so far
  bool restored = false;  // after finish: the terminal is back in line mode with echo
  static constexpr int no_end_yet = -2;
  int ended = no_end_yet;  // once ended: the exit code, -1 after a signal
  int signal = 0;          // once ended by a signal: its number

  termios mode() const;
  bool key_mode() const;  // non-canonical, no echo: a key read is under way
  bool echoing() const;   // line mode with echo: the terminal's usual mode
  // Waits (5 s at most) until the terminal is in key mode (true) or not.
  bool wait_for(bool raw);
  bool wait_for_no_echo();  // line mode without echo
  void type(const std::string& keys);
  // Waits (5 s at most) until the terminal holds a line of typed input
  // that nobody has read: every key typed before its line end has then
  // been taken in (and echoed or not) by the terminal.
  bool wait_for_typed_line();
  // Reads the screen until text shows (true), or 5 s pass without output.
  bool read_until(const std::string& text);
  // Waits until the program is stopped (true) or has ended.
  bool wait_stopped();
  // Reads the screen until the program ends; its exit code (-1 after a
  // signal).
  int finish();
};

// How often text occurs in s.
size_t count_of(const std::string& s, const std::string& text);
