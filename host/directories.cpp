#include "host/directories.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "host/dos_errors.h"

namespace host {
namespace {

uint16_t directory_code(int err) {
  if (err == ENOENT) return dos_path_not_found;
  return dos_code(err, io_kind::open);
}

}  // namespace

uint16_t make_directory(const std::string& name) {
  if (::mkdir(name.c_str(), 0777) == 0) return 0;
  return directory_code(errno);
}

uint16_t change_directory(const std::string& name) {
  if (::chdir(name.c_str()) == 0) return 0;
  return directory_code(errno);
}

}  // namespace host
