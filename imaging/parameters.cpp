#include "imaging/parameters.h"

#include "host/console.h"
#include "host/files.h"
#include "host/runtime.h"
#include "imaging/fatal_stop.h"
#include "imaging/program.h"

namespace imaging {

char drive = 'A';
std::string file_name = "FLOPPYA.FIL";
bool pause = false;
bool rescue = false;
std::string map_name;

namespace {

const char* const dsksnap_help[] = {
    "",
    "DSKSNAP reads the entire contents of a floppy disk to a DOS file. You may",
    "specify the following parameters in any order :-",
    "",
    "  DSKSNAP [drive] [filename] [P]",
    "",
    "  \"drive\" is either A or B. The default is A.",
    "  \"filename\" is the output file. The default is FLOPPYA.FIL in the current",
    "    directory.",
    "  \"P\" means pause after establishing media characteristics, but before reading",
    "    any data. This allows you to change disks and \"fool\" DOS into reading a",
    "    non-DOS floppy based on the media characteristics of the first floppy.",
    "",
    "Use the DSKPOUR program to copy the file back to another floppy.",
    "DSKSNAP followed by DSKPOUR is functionally equivalent to DISKCOPY.",
    "",
};

const char* const dskpour_help[] = {
    "",
    "DSKPOUR reads a file created previously by DSKSNAP, and writes it to an",
    "entire floppy disk. You may specify the following parameters in any order :-",
    "",
    "  DSKPOUR [drive] [filename]",
    "",
    "  \"drive\" is either A or B. The default is A.",
    "  \"filename\" is the input file. The default is FLOPPYA.FIL in the current",
    "    directory.",
    "",
    "The file must have been created first by DSKSNAP, and the type of floppy",
    "must be the same as the one originally read by DSKSNAP.",
    "DSKSNAP followed by DSKPOUR is functionally equivalent to DISKCOPY.",
    "",
};

// On Linux a file name may begin with "/" too: only a parameter with no
// further "/" after the first character asks for help.
bool asks_for_help(const std::string& param) {
  return param[0] == '/' && param.find('/', 1) == std::string::npos;
}

const option options[] = {
    {"--help", "-h", for_dsksnap | for_dskpour, option_action::help, nullptr, nullptr},
    {"--version", nullptr, for_dsksnap | for_dskpour, option_action::version, nullptr, nullptr},
    {"--rescue", nullptr, for_dsksnap, option_action::set, &rescue, nullptr},
    {"--map", nullptr, for_dsksnap, option_action::value, nullptr, &map_name},
};

unsigned running_program() { return program.kind == program_kind::dsksnap ? for_dsksnap : for_dskpour; }

// The running program's option named param, or nullptr.
const option* find_option(const std::string& param) {
  for (const option& o : options)
    if ((o.programs & running_program()) != 0 && (param == o.name || (o.alias != nullptr && param == o.alias)))
      return &o;
  return nullptr;
}

// What one (non-empty) parameter is.
enum class parameter_kind { drive_a, drive_b, pause_on, bad, help, known_option, name, name_too_long };

parameter_kind kind_of(const std::string& param) {
  if (param.size() == 1) {
    char c = param[0];
    if (c == 'A' || c == 'a') return parameter_kind::drive_a;
    if (c == 'B' || c == 'b') return parameter_kind::drive_b;
    if ((c == 'P' || c == 'p') && program.kind == program_kind::dsksnap) return parameter_kind::pause_on;
    return parameter_kind::bad;
  }
  if (asks_for_help(param)) return parameter_kind::help;
  if (param[0] == '-') return find_option(param) != nullptr ? parameter_kind::known_option : parameter_kind::bad;
  if (param.size() > host::max_name_length) return parameter_kind::name_too_long;
  return parameter_kind::name;
}

[[noreturn]] void name_too_long() {
  abort("File name longer than " + std::to_string(host::max_name_length) + " characters, " + program.name +
        " failed");
}

}  // namespace

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string quoted_file_name() { return quoted(file_name); }

void write_help() {
  if (program.kind == program_kind::dsksnap)
    for (const char* line : dsksnap_help) host::console_line(line);
  else
    for (const char* line : dskpour_help) host::console_line(line);
}

void bad_parameter() { abort(std::string("Bad parameter value, ") + program.name + " failed"); }

bool version_requested(const std::vector<std::string>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string& param = params[i];
    if (param.empty()) continue;
    switch (kind_of(param)) {
      case parameter_kind::bad:
      case parameter_kind::help:
      case parameter_kind::name_too_long:
        return false;
      case parameter_kind::known_option:
        switch (find_option(param)->action) {
          case option_action::version: return true;
          case option_action::help: return false;
          case option_action::set: break;
          case option_action::value:
            if (i + 1 == params.size() || params[i + 1].empty() || params[i + 1].size() > host::max_name_length)
              return false;
            ++i;  // the value is no parameter of its own
            break;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

void process_parameters(const std::vector<std::string>& params) {
  drive = 'A';
  file_name = "FLOPPYA.FIL";
  pause = false;
  for (const option& o : options) {
    if (o.flag != nullptr) *o.flag = false;
    if (o.value != nullptr) o.value->clear();
  }
  bool map_given = false;
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string& param = params[i];
    if (param.empty()) continue;  // a split command tail never holds one
    switch (kind_of(param)) {
      case parameter_kind::drive_a: drive = 'A'; break;
      case parameter_kind::drive_b: drive = 'B'; break;
      case parameter_kind::pause_on: pause = true; break;
      case parameter_kind::bad: bad_parameter();
      case parameter_kind::name_too_long: name_too_long();
      case parameter_kind::name: file_name = param; break;
      case parameter_kind::help:
        write_help();
        host::host_exit(1);
      case parameter_kind::known_option: {
        const option& o = *find_option(param);
        switch (o.action) {
          case option_action::help:
            write_help();
            host::host_exit(1);
          case option_action::version:  // the main program shows the banner first
            host::host_exit(0);
          case option_action::set:
            *o.flag = true;
            break;
          case option_action::value:
            if (i + 1 == params.size() || params[i + 1].empty()) bad_parameter();
            if (params[i + 1].size() > host::max_name_length) name_too_long();
            *o.value = params[++i];
            map_given = map_given || o.value == &map_name;
            break;
        }
        break;
      }
    }
  }
  if (map_given && !rescue) bad_parameter();
}

}  // namespace imaging
