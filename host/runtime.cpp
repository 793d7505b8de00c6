#include "host/runtime.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <csignal>
#include <unistd.h>

#include "host/console.h"
#include "host/leftovers.h"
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
  remove_leftovers();
  std::exit(code);
}

void take_no_signals() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A machine with more processors than the set holds says EINVAL: it has
  // enough of them.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return CPU_SETSIZE;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace host
