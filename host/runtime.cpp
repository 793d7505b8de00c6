#include "host/runtime.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "host/console.h"
#include "host/terminal.h"

namespace host {

void open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: fd itself, as every one below it is open.
    if (::open("/dev/null", O_RDWR) < 0) run_time_error(errno, "opening /dev/null for a closed standard descriptor");
  }
}

void host_exit(int code) {
  console_end();
  restore_terminal();
  std::exit(code);
}

}  // namespace host
