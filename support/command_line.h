// The command-line reader of the three programs: one pass over the
// parameters as the shell split them, against the running program's table
// of options and DOS-style words; and the text of --version.
//
// The reader writes nothing and ends nothing: it says what it found, and
// the program shows and stops as its own messages say.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// How a row's name is matched against a parameter.
enum class row_match {
  option,      // exactly as written ("--help", "-h"); none after "--"
  dos_switch,  // in any case ("/?", "/help", "/HELP"); none after "--"
  dos_word,    // in any case ("A", "p"), after "--" too
};

// What a parameter that matches a row asks for.
enum class row_action {
  help,     // the help text: the reading stops there
  version,  // the version text: the reading stops there
  set,      // turns on the setting `id`
  value,    // the value of the setting `id`: the next parameter, whole, or for a
            // long option (one beginning with "--") also the text after "=" in
            // the same parameter ("--map=FILE")
};

struct command_row {
  std::string_view name;
  row_match match;
  row_action action;
  int id;  // the program's own number for the setting (help: for the request)
};

// One program's command line: its rows and the two rules that differ
// between the programs.
struct command_grammar {
  std::span<const command_row> rows;
  // A single character that no row takes is a bad parameter, never a name.
  bool single_characters_reserved;
  // A name or a value longer than this stops the reading; 0: no limit.
  std::size_t longest_name;
};

// Why the reading ended before the last parameter.
enum class read_stop {
  none,            // every parameter was read
  help,            // a help row
  version,         // a version row
  unknown_option,  // before "--", a parameter beginning with "-" that no row takes
  bad_parameter,   // a single character that no row takes (single_characters_reserved)
  value_missing,   // a value row with no parameter after it, or an empty one
  name_too_long,   // a name or a value beyond longest_name
};

struct given_setting {
  int id;                   // the row's id
  std::string value;        // a value row's value; "" for a set row
  std::string_view option;  // the row's name, as the program's table holds it ("--map")
};

struct read_command_line {
  read_stop stop = read_stop::none;
  std::string stopped_at;              // the parameter the reading stopped at ("" for none)
  int stop_id = -1;                    // help, version, value_missing: the id of its row
  std::vector<given_setting> settings;  // in the order given, up to the stop
  std::vector<std::string> names;       // every other parameter, in order, up to the stop
  // The last parameter read was the value of the last setting, taken as its
  // own parameter after the option: "--manifest IMAGE" given where an image
  // was meant.
  bool ended_in_value = false;
};

// Reads params (without the program's own name) from the first to the
// last or to the first that stops the reading; later ones are not looked
// at. Empty parameters are passed over. The first "--" ends the options and
// switches: every later parameter is a DOS word or a name. Before it, a
// parameter beginning with "-" is a row's option or else an unknown
// option, never a name (a file named -x is given as ./-x or after "--").
// A value row takes the next parameter whole, whatever it begins with; a
// long option's row also takes "--name=value" (an empty value is missing).
// "=" after a row that takes no value is an unknown option ("--help=x").
read_command_line read_parameters(const std::vector<std::string>& params, const command_grammar& grammar);

// The sentence that names an unknown option, without "**** ".
std::string unknown_option_line(const std::string& option);

// The lines of --version for program (its command name, "dsksnap"): the
// program, the package and its version, then the copyright and the licence.
std::vector<std::string> version_lines(std::string_view program);

// The suite's version number, as --version gives it ("1.0.0").
std::string_view suite_version();

}  // namespace support
