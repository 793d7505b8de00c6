/*
 * Prints a final message to the console and leaves with exit code 1; the one-argument form passes
 * an empty detail to the other.
 */
#include "imaging/fatal_stop.h"

#include <utility>

#include "host/console.h"
#include "host/runtime.h"
#include "imaging/program.h"
#include "support/support.h"

namespace imaging {

void fatal_stop(std::string msg) { fatal_stop(std::move(msg), std::string()); }

void fatal_stop(std::string msg, const std::string& detail) {
  // Cut before the prefix is added: the line holds at most 260 characters.
  if (msg.size() > 255) msg.resize(255);
  support::beep();
  host::console_line();
  host::console_line("**** " + msg);
  if (!detail.empty()) host::console_line("     " + detail);
  host::console_line();
  host::console_line(std::string("(Type    ") + program.command + " --help    for help on using " + program.name +
                     ")");
  host::host_exit(1);
}

}  // namespace imaging
