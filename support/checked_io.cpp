#include "support/checked_io.h"

#include "host/console.h"
#include "host/runtime.h"
#include "support/support.h"

namespace support {
namespace {

constexpr std::string_view read_failure = "**** Failure to read file";
constexpr std::string_view disk_full = "**** Disk full writing file";
constexpr std::string_view write_failure = "**** Failure to write file";
constexpr std::string_view dos_error_number = "     DOS error number = {code}";
constexpr std::string_view counts_read = "     Requested {requested} bytes, read {read} bytes";
constexpr std::string_view counts_wrote = "     Requested {requested} bytes, wrote {written} bytes";
constexpr std::string_view positioning = "positioning a file";
constexpr std::string_view closing = "closing a file";

void check_automatic(std::string_view what) {
  if (host::io_result() != 0) host::run_time_error(host::last_system_error(), what);
}

[[noreturn]] void transfer_report(std::string_view first, int16_t result, uint16_t requestcount,
                                  std::string_view counts, uint16_t resultcount) {
  stop({std::string(first), fill(dos_error_number, {std::to_string(result)}),
        fill(counts, {std::to_string(requestcount), std::to_string(resultcount)})});
}

// The check of a read, as check_write's.
void check_read(uint16_t requestcount, uint16_t resultcount) {
  int16_t result = static_cast<int16_t>(host::io_result());
  if (result != 0) resultcount = 0;
  if (result == 0 && requestcount == resultcount) return;
  transfer_report(read_failure, result, requestcount, counts_read, resultcount);
}

}  // namespace

void stop(const std::vector<std::string>& lines) {
  beep();
  for (const std::string& line : lines) host::console_line(line);
  host::host_exit(1);
}

void stop(std::string_view line) { stop(std::vector<std::string>{std::string(line)}); }

void check_write(uint16_t requestcount, uint16_t resultcount) {
  int16_t result = static_cast<int16_t>(host::io_result());
  if (result != 0) resultcount = 0;
  if (result == 0 && requestcount == resultcount) return;
  transfer_report(requestcount != resultcount ? disk_full : write_failure, result, requestcount, counts_wrote,
                  resultcount);
}

void clear_pending() { (void)host::io_result(); }

void fread(host::dos_file& file, void* buf, uint16_t count) {
  clear_pending();
  check_read(count, host::file_read(file, buf, count));
}

void fwrite(host::dos_file& file, const void* buf, uint16_t count) {
  clear_pending();
  check_write(count, host::file_write(file, buf, count));
}

void seek(host::dos_file& file, int32_t pos) {
  clear_pending();
  host::file_seek(file, pos);
  check_automatic(positioning);
}

void close_file(host::dos_file& file) {
  clear_pending();
  host::file_close(file);
  check_automatic(closing);
}

}  // namespace support
