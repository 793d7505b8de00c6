// The command line of both floppy programs: drive letter, image file name
// and (DSKSNAP) the pause option, in any order; help and bad parameters.
#pragma once

#include <string>
#include <vector>

namespace imaging {

constexpr std::string::size_type max_file_name = 80;

// Set by process_parameters only, then read.
extern char drive;              // 'A' or 'B'
extern std::string file_name;   // at most 80 characters
extern bool pause;              // DSKSNAP only: pause after the identification

// Takes the parameters (without the program's own name) in order. A single
// A/a or B/b picks the drive, P/p (DSKSNAP only) the pause; any other single
// character is a bad parameter. A longer parameter beginning with "/" and
// holding no further "/" writes the help text and ends the program with
// exit code 1 (later parameters are not looked at); every other one, such
// as /tmp/disk.img, is the file name, cut to 80 characters. Empty
// parameters are passed over.
void process_parameters(const std::vector<std::string>& params);

// Stops with "Bad parameter value, {program} failed".
[[noreturn]] void bad_parameter();

// Writes the running program's help text.
void write_help();

}  // namespace imaging
