/*
 * Turns the result of a file operation into either a plain return or a reported stop. A result
 * code goes from checkio to checkio_failure, which takes its wording from file_error_text;
 * close_image follows the same path. stop_at and check_output_path work without a result code,
 * from a failure already described and from the state of an output path. Nothing is kept between
 * calls.
 */
#include "imaging/checkio.h"

#include "host/console.h"
#include "host/files.h"
#include "host/runtime.h"
#include "imaging/fatal_stop.h"
#include "imaging/parameters.h"
#include "support/support.h"

namespace imaging {
namespace {

struct file_error {
  uint16_t code;
  const char* text;
};

// Every code the file layer gives (host/dos_errors.h).
constexpr file_error file_error_table[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {15, "Invalid drive number"},
    {100, "Disk read error"},
    {101, "Disk write error"},
};

}  // namespace

std::string file_error_text(uint16_t i) {
  for (const file_error& e : file_error_table)
    if (e.code == i) return e.text;
  // A code the table does not list still gets a text, its number padded to five columns, so the
  // caller needs no failure case.
  return "Error number " + support::numw_str(i, 5);
}

void checkio_failure(uint16_t i, const std::string& msg) {
  host::console_line();
  host::console_line("**** " + file_error_text(i));
  fatal_stop("DOS error number " + support::numw_str(i, 5) + " while " + msg);
}

void close_image(host::dos_file& image, const std::string& file_name) {
  checkio(host::file_close(image), "closing " + quoted(file_name));
}

void stop_at(const media::image_failure& f) {
  // Without lines there is only an error code to report; run_time_error does not return, so the
  // beep and exit code 1 belong to failures with lines.
  if (f.lines.empty()) host::run_time_error(f.error, f.doing);
  support::beep();
  for (const std::string& line : f.lines) host::console_line(line);
  host::host_exit(1);
}

void checkio(const host::outcome& result, const std::string& msg) {
  if (result.code == 0) return;
  checkio_failure(result.code, msg);
}

void check_output_path(const std::string& name, const std::string& what) {
  const host::output_path p = host::look_at_output(name);
  const std::string of = " of the " + what + " " + quoted(name);
  // The first letter picks the article: "image file" gives "an image file", "map" gives "a map".
  // Only lower-case vowels count.
  const bool vowel = std::string_view("aeiou").find(what[0]) != std::string_view::npos;
  // Only writable returns; the other cases need no break because fatal_stop ends the program.
  switch (p.place) {
    case host::output_place::writable: return;
    case host::output_place::folder: fatal_stop(quoted(name) + " is a folder, not " + (vowel ? "an " : "a ") + what);
    case host::output_place::no_folder: fatal_stop("Folder " + quoted(p.folder) + of + " does not exist");
    case host::output_place::not_a_folder: fatal_stop(quoted(p.folder) + of + " is not a folder");
    case host::output_place::folder_read_only: fatal_stop("Folder " + quoted(p.folder) + of + " cannot be written");
    case host::output_place::file_read_only: fatal_stop("The " + what + " " + quoted(name) + " cannot be written");
  }
}

}  // namespace imaging
