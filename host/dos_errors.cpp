#include "host/dos_errors.h"

#include <cerrno>
#include <iterator>

namespace host {
namespace {

// Linux error -> DOS code. An error not listed (EIO among them) takes the
// operation's own I/O error code (100 for reads, 101 for writes and opens).
struct mapping {
  int err;
  uint16_t code;
};

constexpr mapping dos_error_table[] = {
    {ENOENT, dos_file_not_found},        // the caller turns it into 3 for a missing directory
    {ENOTDIR, dos_path_not_found},       // a file where a directory was expected
    {ENAMETOOLONG, dos_path_not_found},
    {ELOOP, dos_path_not_found},
    {EMFILE, dos_too_many_open_files},
    {ENFILE, dos_too_many_open_files},
    {EACCES, dos_access_denied},
    {EPERM, dos_access_denied},
    {EROFS, dos_access_denied},
    {EISDIR, dos_access_denied},
    {ETXTBSY, dos_access_denied},
    {EEXIST, dos_access_denied},
    {ENOTEMPTY, dos_access_denied},
    {EBUSY, dos_access_denied},
    {ENOSPC, dos_access_denied},         // no room for a new directory entry
    {EDQUOT, dos_access_denied},
    {EBADF, dos_access_denied},         // an open handle whose mode forbids the transfer
    {ENXIO, dos_invalid_drive},          // a device without its medium
    {ENODEV, dos_invalid_drive},
    {ENOMEDIUM, dos_invalid_drive},
};

}  // namespace

uint16_t dos_code(int err, io_kind kind) {
  uint16_t io_code = kind == io_kind::read ? dos_disk_read_error : dos_disk_write_error;
  if (kind != io_kind::open && (err == ENOSPC || err == EDQUOT)) return dos_disk_write_error;
  for (const mapping& m : dos_error_table)
    if (m.err == err) return m.code;
  return io_code;
}

}  // namespace host
