#include "host/runtime.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "host/console.h"
#include "host/keyboard.h"

namespace host {

void host_exit(int code) {
  console_end();
  restore_terminal();
  std::exit(code);
}

void run_time_error(int code, std::string_view what) {
  std::string report = "Runtime error " + std::to_string(code) + ": ";
  report.append(what);
  report += " (";
  report += std::strerror(code);
  report += ")\n";
  restore_terminal();
  ssize_t ignored = ::write(STDERR_FILENO, report.data(), report.size());
  (void)ignored;
  std::exit(code);
}

}  // namespace host
