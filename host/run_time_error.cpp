#include "host/run_time_error.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "host/leftovers.h"
#include "host/terminal.h"

namespace host {

void run_time_error(int code, std::string_view what) {
  std::string report = "Runtime error " + std::to_string(code) + ": ";
  report.append(what);
  report += " (";
  report += std::strerror(code);
  report += ")\n";
  restore_terminal();
  remove_leftovers();
  ssize_t ignored = ::write(STDERR_FILENO, report.data(), report.size());
  (void)ignored;
  std::exit(code);
}

}  // namespace host
