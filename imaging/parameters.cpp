#include "imaging/parameters.h"

#include "host/console.h"
#include "host/runtime.h"
#include "imaging/fatal_stop.h"
#include "imaging/program.h"

namespace imaging {

char drive = 'A';
std::string file_name = "FLOPPYA.FIL";
bool pause = false;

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

}  // namespace

void write_help() {
  if (program.kind == program_kind::dsksnap)
    for (const char* line : dsksnap_help) host::console_line(line);
  else
    for (const char* line : dskpour_help) host::console_line(line);
}

void bad_parameter() { abort(std::string("Bad parameter value, ") + program.name + " failed"); }

void process_parameters(const std::vector<std::string>& params) {
  drive = 'A';
  file_name = "FLOPPYA.FIL";
  pause = false;
  for (const std::string& given : params) {
    if (given.empty()) continue;  // a split command tail never holds one
    std::string param = given.substr(0, max_file_name);
    if (param.size() == 1) {
      char c = param[0];
      if (c == 'A' || c == 'a')
        drive = 'A';
      else if (c == 'B' || c == 'b')
        drive = 'B';
      else if ((c == 'P' || c == 'p') && program.kind == program_kind::dsksnap)
        pause = true;
      else
        bad_parameter();
    } else if (asks_for_help(param)) {
      write_help();
      host::host_exit(1);
    } else {
      file_name = param;
    }
  }
}

}  // namespace imaging
