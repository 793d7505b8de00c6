#include "host/runtime.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <cstring>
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

apart_end run_apart(void (*work)(void* context, void* shared), void* context, void* shared, std::size_t bytes) {
  console_flush();
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return {1, 0};
  std::memcpy(block, shared, bytes);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // What this process registered is the parent's to keep or remove.
    keep_leftovers();
    work(context, block);
    host_exit(0);
  }
  apart_end end{1, 0};
  if (pid > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    std::memcpy(shared, block, bytes);
  }
  ::munmap(block, bytes);
  return end;
}

void take_no_signals() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

helpers_forced helpers_forced_by_tests() {
  const char* forced = std::getenv("IMGSPILL_TEST_BATCH");
  if (forced == nullptr) return helpers_forced::nothing;
  if (std::strcmp(forced, "on") == 0) return helpers_forced::most;
  if (std::strcmp(forced, "off") == 0) return helpers_forced::none;
  return helpers_forced::nothing;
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
