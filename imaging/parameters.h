// The command line of both floppy programs: drive letter, image file name
// and (DSKSNAP) the pause option, in any order; the options --help, -h,
// --version, --any, (DSKSNAP) --rescue, --map, --format, --hashes, the
// case fields of an EnCase image and --series and (DSKPOUR) --verify and
// --force; the
// DOS switches /?, /h and /help; help and bad parameters.
#pragma once

#include <string>
#include <vector>

#include "support/command_line.h"

namespace imaging {

// The form of the image DSKSNAP writes (--format raw, imd, td0, e01): raw
// sectors, or a container DSKPOUR and IMGSPILL recognise by its content.
// Without --format, a file name ending in .imd, .td0 or .e01 (in any case)
// asks for that container, any other for raw sectors.
enum class image_format { raw, imd, td0, e01 };

// Why DSKSNAP cannot write format f (with --rescue when rescue), as the
// line of its stop; "" when it can.
std::string format_refusal(image_format f, bool rescue);

// The case fields an EnCase image keeps in its header (dsksnap --case,
// --evidence, --examiner, --description, --notes), as ewfacquire asks for
// them; "" for one not given.
struct case_fields {
  std::string case_number;
  std::string evidence_number;
  std::string examiner;
  std::string description;
  std::string notes;
};

// What the command line asks for, once process_parameters has read it.
struct command_settings {
  char drive = 'A';                        // the drive letter, 'A' or 'B' (floppy.h: drive_number)
  std::string file_name = "FLOPPYA.FIL";   // the image file, whole, at most host::max_name_length characters
  bool pause = false;                      // DSKSNAP only: pause after the identification
  bool rescue = false;                     // DSKSNAP only (--rescue): unreadable sectors do not end the run
  std::string map_name;                    // DSKSNAP only (--map FILE, with --rescue): the rescue's map; "" for the default
  bool files_only = false;                 // DSKSNAP only (--files-only, with --rescue): no free cluster read
  image_format format = image_format::raw;  // DSKSNAP only (--format): the image's form
  std::string hashes_name;                 // DSKSNAP only (--hashes FILE): where the image's hashes are appended; "" for none
  case_fields case_info;                   // DSKSNAP only, with --format e01: the image's case fields
  bool series = false;                     // DSKSNAP only (--series): floppy after floppy, file_name the first image
  bool verify = false;                     // DSKPOUR only (--verify): every transfer read back and compared
  bool force = false;                      // DSKPOUR only (--force): a container's unreadable sectors written as zeros
  bool any = false;                        // --any: the floppy taken by the drive's geometry, not its boot sector
};

// name in double quotes, as the messages show a file's name.
std::string quoted(const std::string& name);

// Reads the parameters (without the program's own name) in one pass, as
// the shell split them, writing nothing. A single A/a or B/b picks the
// drive, P/p (DSKSNAP only) the pause; any other single character is a bad
// parameter. /?, /h and /help in any case ask for help; every other
// parameter holding a "/" (/tmp/disk.img, /x) is a file name. A parameter
// beginning with "-" is one of the program's options or else an unknown
// option, never a file name; "--" ends the options and switches (the drive
// letters and P are no options). --map takes the next parameter whole.
// Empty parameters are passed over; the first that stops the run (help,
// --version, a bad parameter or option, a name longer than
// host::max_name_length) ends the reading.
support::read_command_line read_command_line(const std::vector<std::string>& params);

// When given asks for --version: the version text, exit code 0. The main
// program asks this before its banner line, which --version leaves out.
void stop_for_version(const support::read_command_line& given);

// Acts on what read_command_line found: returns the settings, or else
// writes the help text (exit code 0 after --help or -h, 1 after a DOS
// switch) or the version text, or stops, naming what is wrong: a single
// character that is no drive letter (nor P), an unknown option, an option
// without its value, a name too long, a second file name. DSKSNAP also
// stops on --map or --files-only without --rescue, a --format it does not know, one the
// file name's ending contradicts, or one it cannot write (format_refusal),
// on --any with --rescue or with a container's format, on a case field
// without an EnCase image or holding a control character, on --hashes
// naming the image itself, and on --series with --map or with an image
// name that holds no number.
command_settings process_parameters(const support::read_command_line& given);

}  // namespace imaging
