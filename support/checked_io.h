// The checked file transfers of imgspill and the reading of its image, and
// the program's fatal stop: a failure they meet is reported and ends the
// program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_errors.h"
#include "host/files.h"

namespace support {

// Beeps, writes each of lines and ends the program with exit code 1. Text
// from outside the program in a line must have been made printable.
[[noreturn]] void stop(const std::vector<std::string>& lines);
[[noreturn]] void stop(std::string_view line);

// Reads count bytes from the current position of file into buf. Returns
// only when all of them arrived; otherwise reports and ends the program
// (exit code 1).
void fread(host::dos_file& file, void* buf, uint16_t count);

// Writes count bytes from buf at the current position of file. Returns only
// when all of them were written; otherwise reports and ends the program
// (exit code 1), a file being made for a name taking that name with what
// it holds (host::file_keep_written).
void fwrite(host::dos_file& file, const void* buf, uint16_t count);

// The check of a write to file of requestcount bytes that moved
// moved.count: returns when all of them were written without an error;
// otherwise ends the program as fwrite does, the report with no count
// after an error.
void check_write(host::dos_file& file, uint16_t requestcount, host::counted<uint16_t> moved);

// The operations the program does not check itself: a failure stops it at
// once with a run-time error report whose exit code is the system's error
// number.
void seek(host::dos_file& file, int32_t pos);
void close_file(host::dos_file& file);

}  // namespace support
