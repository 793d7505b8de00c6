// The check that follows every file operation of the floppy programs.
#pragma once

#include <cstdint>
#include <string>

#include "host/files.h"
#include "media/image.h"

namespace imaging {

// Returns when the file operation of that outcome succeeded, otherwise
// reports its code (checkio_failure) and stops. msg names the operation and
// the file, e.g. opening (overwrite) "X.FIL".
void checkio(const host::outcome& result, const std::string& msg);

// The report of result code i (not 0): ends the current line, writes
// "**** " and the code's text, then stops with "DOS error number {i:5}
// while {msg}".
[[noreturn]] void checkio_failure(uint16_t i, const std::string& msg);

// Stops, in words, when a file the program is to write cannot be written
// under name (a folder, a folder that does not exist or takes no file, a
// read-only file), before the floppy is read; what names it in the
// messages ("image file", "map").
void check_output_path(const std::string& name, const std::string& what);

// Closes image, the file named file_name, and checks it ("closing
// "{file_name}"").
void close_image(host::dos_file& image, const std::string& file_name);

// The stop of a use of an image the program reads that failed
// (media/image.h): a beep, its lines and exit code 1, or its run-time error
// report.
[[noreturn]] void stop_at(const media::image_failure& f);

// The text of result code i: the file error table, or "Error number {i:5}".
std::string file_error_text(uint16_t i);

}  // namespace imaging
