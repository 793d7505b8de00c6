#include "host/directories.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/dos_errors.h"
#include "host/leftovers.h"

namespace host {
namespace {

// The current directory's descriptor, and those of the directories it was
// entered from, innermost last. O_PATH descriptors: entering a directory
// needs no read permission, as on DOS. The process's working directory
// follows it (fchdir): it is process state, one for the process as the
// working directory is, and so is the descriptor limit raised for it.
struct directory_stack {
  int current = -1;
  std::vector<int> saved;
  bool limit_raised = false;  // raised to the hard limit once (open_directory)
};
directory_stack directories;

outcome directory_failure(int err) {
  return {err == ENOENT ? dos_path_not_found : dos_code(err, io_kind::open), err};
}

// A tree as deep as an image can hold keeps one descriptor a level open:
// when they run out, the soft limit is raised to the hard one, once.
int open_directory(int at, const char* name) {
  for (;;) {
    int fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != EMFILE || directories.limit_raised) return fd;
    directories.limit_raised = true;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return -1;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      errno = EMFILE;
      return -1;
    }
  }
}

}  // namespace

void reserve_directory_levels(int levels) {
  struct rlimit limit {};
  if (levels <= 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t highest = static_cast<rlim_t>(levels) + 16;  // and the program's own files
  if (limit.rlim_cur != RLIM_INFINITY && highest >= limit.rlim_cur) highest = limit.rlim_cur - 1;
  // A descriptor at the highest number grows the table; the table stays.
  int any = ::open("/", O_PATH | O_CLOEXEC);
  if (any < 0) return;
  int fd = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(highest));
  if (fd >= 0) ::close(fd);
  ::close(any);
}

counted<int> current_directory() {
  if (directories.current < 0) directories.current = open_directory(AT_FDCWD, ".");
  if (directories.current < 0) return {-1, directory_failure(errno)};
  return {directories.current, {}};
}

outcome make_directory(const std::string& name) {
  const counted<int> here = current_directory();
  if (here.result.code != 0) return here.result;
  if (::mkdirat(here.count, name.c_str(), 0777) == 0) return {};
  return directory_failure(errno);
}

outcome change_directory(const std::string& name) {
  const counted<int> here = current_directory();
  if (here.result.code != 0) return here.result;
  const int at = here.count;
  int fd = open_directory(at, name.c_str());
  if (fd < 0) return directory_failure(errno);
  // The working directory follows, which also tests the right to enter.
  if (::fchdir(fd) != 0) {
    int err = errno;
    ::close(fd);
    return directory_failure(err);
  }
  directories.saved.push_back(at);
  directories.current = fd;
  return {};
}

outcome enter_user_folder(const std::string& path) {
  // Each folder made is a leftover until the run is complete.
  const auto make = [](const std::string& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) {
      leave_no_folder(folder);
      return true;
    }
    return errno == EEXIST;
  };
  for (std::string::size_type at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    if (!make(path.substr(0, at))) return directory_failure(errno);
  if (!make(path)) return directory_failure(errno);
  if (::chdir(path.c_str()) != 0) return directory_failure(errno);
  if (directories.current >= 0 && directories.saved.empty()) {
    ::close(directories.current);
    directories.current = -1;
  }
  return {};
}

outcome change_to_parent() {
  if (directories.saved.empty()) return directory_failure(ENOENT);
  if (::fchdir(directories.saved.back()) != 0) return directory_failure(errno);
  ::close(directories.current);
  directories.current = directories.saved.back();
  directories.saved.pop_back();
  return {};
}

}  // namespace host
