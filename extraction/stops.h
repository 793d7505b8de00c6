// The ends of imgspill that its own failures take, the one home of its
// fatal stop, and the checked writes and closes of the files it makes: a
// failure they meet, or one a library below returns, is reported and ends
// the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fat/failure.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "media/image.h"

namespace extraction {

// Beeps, writes each of lines and ends the program with exit code 1. Text
// from outside the program in a line must have been made printable.
[[noreturn]] void stop(const std::vector<std::string>& lines);
[[noreturn]] void stop(std::string_view line);

// The stop of a use of the image that failed: its lines as stop shows
// them, or its run-time error report.
[[noreturn]] void stop_at(const media::image_failure& f);

// The stop of a volume that cannot be read on.
[[noreturn]] void stop_at(const fat::failure& f);

// Reads count bytes at byte offset of img into buf (media::read_image);
// returns only when all of them arrived, otherwise stops at the failure.
void read_or_stop(media::image& img, int64_t offset, void* buf, std::size_t count);

// Closes img (media::close_image); a failure stops at once.
void close_image_or_stop(media::image& img);

// Writes count bytes from buf at the current position of file, in one
// call however many they are. Returns only when all of them were written;
// otherwise reports (support::write_report) and ends the program (exit
// code 1), a file being made for a name taking that name with what it
// holds (host::file_keep_written).
void write_or_stop(host::dos_file& file, const void* buf, std::size_t count);

// The check of a write to file of requested bytes that wrote
// moved.count of them: returns when all of them were written without an
// error; otherwise ends the program as write_or_stop does.
void check_write(host::dos_file& file, std::size_t requested, host::counted<std::size_t> moved);

// A close the program does not check itself: a failure stops it at once
// with a run-time error report whose exit code is the system's error
// number.
void close_or_stop(host::dos_file& file);

// A file the user names for what the run writes beside its extraction
// (what: "manifest", "report", "picture"), made before the current
// directory changes (host::replacement_begin) and put in its place once
// complete (host::replacement_commit); a failure of either stops the
// program with its DOS error and the name.
void begin_output_or_stop(host::replacement_file& f, const std::string& name, std::string_view what);
void commit_output_or_stop(host::replacement_file& f, const std::string& name, std::string_view what);

}  // namespace extraction
