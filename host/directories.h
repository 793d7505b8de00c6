// Directories: make one, change the current directory.
//
// Both return the DOS code of the outcome (0 for success, otherwise a code
// of dos_errors.h). A directory operation that finds no such name reports
// "path not found" (3), as DOS does for directories.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Makes a directory; an existing file or directory of that name is 5
// (access denied).
uint16_t make_directory(const std::string& name);

// Changes the current directory; a name that is missing or not a directory
// is 3 (path not found).
uint16_t change_directory(const std::string& name);

}  // namespace host
