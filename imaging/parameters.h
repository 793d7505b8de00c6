// The command line of both floppy programs: drive letter, image file name
// and (DSKSNAP) the pause option, in any order; the options that begin with
// "-"; help and bad parameters.
#pragma once

#include <string>
#include <vector>

namespace imaging {

// Set by process_parameters only, then read.
extern char drive;              // 'A' or 'B'
extern std::string file_name;   // whole, at most host::max_name_length characters
extern bool pause;              // DSKSNAP only: pause after the identification
extern bool rescue;             // DSKSNAP only (--rescue): unreadable sectors do not end the run
extern std::string map_name;    // DSKSNAP only (--map FILE, with --rescue): the rescue's map; "" for the default

// name in double quotes, as the messages show a file's name.
std::string quoted(const std::string& name);

// quoted(file_name).
std::string quoted_file_name();

// What an option does.
enum class option_action {
  help,     // writes the help text, exit code 1 (as a parameter beginning with "/")
  version,  // the banner line alone, exit code 0 (see version_requested)
  set,      // turns on the setting `flag` points to
  value,    // the next parameter, whole, goes into the text `value` points to
};

// Which programs take an option.
constexpr unsigned for_dsksnap = 1u << 0;
constexpr unsigned for_dskpour = 1u << 1;

// One option, matched whole ("--help", never "--he"); a new option is one
// more row of `options` in parameters.cpp.
struct option {
  const char* name;    // "--help"
  const char* alias;   // "-h", or nullptr
  unsigned programs;   // for_dsksnap | for_dskpour
  option_action action;
  bool* flag;          // option_action::set only
  std::string* value;  // option_action::value only
};

// Takes the parameters (without the program's own name) in order, whole as
// the shell split them. A single A/a or B/b picks the drive, P/p (DSKSNAP
// only) the pause; any other single character is a bad parameter. A longer
// parameter beginning with "/" and holding no further "/" writes the help
// text and ends the program with exit code 1 (later parameters are not
// looked at). A parameter beginning with "-" is one of the program's
// options or else a bad parameter, never a file name (a file named -x is
// given as ./-x). Every other one, such as /tmp/disk.img, is the file name;
// one longer than host::max_name_length stops the program. Empty parameters
// are passed over. An option that takes a value takes the next parameter
// whole; without one, or with one that is empty or too long, it is a bad
// parameter. DSKSNAP's --map without --rescue is a bad parameter.
void process_parameters(const std::vector<std::string>& params);

// True when process_parameters would meet --version before anything that
// stops the run (help, a bad parameter, a name too long). The main program
// asks this right after its banner line and ends there with exit code 0, so
// that --version shows the banner line alone.
bool version_requested(const std::vector<std::string>& params);

// Stops with "Bad parameter value, {program} failed".
[[noreturn]] void bad_parameter();

// Writes the running program's help text.
void write_help();

}  // namespace imaging
