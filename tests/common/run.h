// Runs a built program the way a user would: arguments, keys on standard
// input, a working folder; collects its screen output and exit status.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct run_options {
  std::string keys;                          // written to standard input, then end of input
  std::string cwd;                           // empty: the test's own working folder
  std::string stdout_path;                   // non-empty: standard output goes to this file
  bool close_stdout_pipe = false;            // the reader of standard output is gone before the run
  std::map<std::string, std::string> env;    // set on top of the test's environment
  // Non-empty: standard input stays open, and no key is written, until
  // standard output holds prompt; then at_prompt (if set) is called with the
  // program's process id, and the keys follow. Without the prompt the input
  // ends with the program. Such a run is killed after 60 seconds without
  // output. Needs standard output on the pipe (no stdout_path).
  std::string prompt;
  std::function<void(pid_t)> at_prompt;
};

struct run_result {
  int exit_code = -1;  // -1 when the program ended by a signal
  int signal = 0;      // the signal that ended it, or 0
  std::string out;     // standard output (empty when redirected)
  std::string err;     // standard error
};

run_result run_program(const std::string& path, const std::vector<std::string>& args,
                       const run_options& options = {});

// The lines of a screen output, split at '\n'; a last line without its end
// is kept.
std::vector<std::string> lines_of(const std::string& text);

// A run of a floppy program in folder cwd, with drive A at drive_a (and
// drive B at drive_b when it is given) and the keys on standard input.
run_options in_folder(const std::string& cwd, const std::string& drive_a, const std::string& keys = "",
                      const std::string& drive_b = "");

// The last line of a floppy program's fatal stop, for program "DSKSNAP" or
// "DSKPOUR".
std::string help_hint(const std::string& program);
