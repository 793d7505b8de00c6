#include "host/leftovers.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace host {
namespace {

// A name to remove at a way out: relative to folder.
struct leftover {
  int folder = -1;
  std::string name;
  bool is_folder = false;
  volatile sig_atomic_t live = 0;
};

// The folders of one -C path and the few files being made at a time.
constexpr std::size_t most = 64;

struct leftover_record {
  std::array<leftover, most> entries;
  volatile sig_atomic_t count = 0;  // entries in use, each filled before it counts
  int start_folder = -1;            // the working directory of the first folder registered
  bool handlers = false;
};
leftover_record leftovers;

void remove_and_reraise(int sig) {
  remove_leftovers();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// A signal that ends the program by default removes the leftovers first;
// one the program handles already (the keyboard's handlers remove them too)
// or ignores stays as it is.
void install_handlers() {
  if (leftovers.handlers) return;
  leftovers.handlers = true;
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_and_reraise;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
  }
}

int add(int folder, const std::string& name, bool is_folder) {
  const sig_atomic_t at = leftovers.count;
  if (static_cast<std::size_t>(at) >= most) return -1;
  install_handlers();
  leftover& e = leftovers.entries[static_cast<std::size_t>(at)];
  e.folder = folder;
  e.name = name;
  e.is_folder = is_folder;
  e.live = 1;
  leftovers.count = at + 1;
  return at;
}

}  // namespace

void leave_no_folder(const std::string& path) {
  if (leftovers.start_folder < 0) leftovers.start_folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (leftovers.start_folder >= 0 || (!path.empty() && path[0] == '/')) add(leftovers.start_folder, path, true);
}

int leave_no_file(int folder, const std::string& name) { return add(folder, name, false); }

void leftover_done(int entry) {
  if (entry < 0 || entry >= leftovers.count) return;
  leftovers.entries[static_cast<std::size_t>(entry)].live = 0;
  // The last entries done are given back, for the next file's.
  while (leftovers.count > 0 && leftovers.entries[static_cast<std::size_t>(leftovers.count - 1)].live == 0)
    leftovers.count = leftovers.count - 1;
}

void keep_leftovers() {
  for (sig_atomic_t i = 0; i < leftovers.count; ++i) leftovers.entries[static_cast<std::size_t>(i)].live = 0;
  leftovers.count = 0;
}

void remove_leftovers() {
  for (sig_atomic_t i = leftovers.count; i-- > 0;) {
    leftover& e = leftovers.entries[static_cast<std::size_t>(i)];
    if (e.live == 0) continue;
    e.live = 0;
    (void)::unlinkat(e.folder < 0 ? AT_FDCWD : e.folder, e.name.c_str(), e.is_folder ? AT_REMOVEDIR : 0);
  }
}

}  // namespace host
