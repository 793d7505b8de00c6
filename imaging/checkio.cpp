#include "imaging/checkio.h"

#include "host/console.h"
#include "host/files.h"
#include "imaging/fatal_stop.h"
#include "imaging/parameters.h"
#include "support/support.h"

namespace imaging {
namespace {

struct file_error {
  uint16_t code;
  const char* text;
};

// DOS function errors keep their codes, the file layer's own are 100-106,
// and DOS critical errors 0-12 are 150-162.
constexpr file_error file_error_table[] = {
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
};

}  // namespace

std::string file_error_text(uint16_t i) {
  for (const file_error& e : file_error_table)
    if (e.code == i) return e.text;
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

void checkio(const host::outcome& result, const std::string& msg) {
  if (result.code == 0) return;
  checkio_failure(result.code, msg);
}

}  // namespace imaging
