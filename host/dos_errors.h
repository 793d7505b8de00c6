// DOS error codes, the outcome every call of the host layer returns, and
// the one table that turns Linux errors into the codes.
#pragma once

#include <cstdint>

namespace host {

// How a call ended: code 0 and error 0 for success; otherwise the DOS code
// the messages show and, for the run-time error reports, the system's error
// number (errno) behind it, or for a refusal of the layer's own the number
// that names it (EBADF for a handle that is not open, EISDIR for a folder
// opened as a file, EACCES for a read-only file opened for writing).
struct outcome {
  uint16_t code = 0;
  int error = 0;
};

// A count, a size or a descriptor delivered together with the outcome of
// the call.
template <typename Count>
struct counted {
  Count count{};
  outcome result;
};

// The codes the messages show.
constexpr uint16_t dos_file_not_found = 2;
constexpr uint16_t dos_path_not_found = 3;
constexpr uint16_t dos_too_many_open_files = 4;
constexpr uint16_t dos_access_denied = 5;
constexpr uint16_t dos_invalid_handle = 6;
constexpr uint16_t dos_insufficient_memory = 8;
constexpr uint16_t dos_invalid_drive = 15;
constexpr uint16_t dos_disk_read_error = 100;
constexpr uint16_t dos_disk_write_error = 101;

// What the failed operation was doing; it decides the code of an I/O error
// and of an error the table does not list.
enum class io_kind { open, read, write };

// The DOS code for errno `err` (never 0). ENOENT is "file not found" here;
// whether a directory on the path is missing is decided by the caller, who
// knows the path.
uint16_t dos_code(int err, io_kind kind);

}  // namespace host
