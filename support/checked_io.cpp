/*
 * Wraps the host's file calls so that the caller goes on only after full success. Reads and writes
 * compare the count moved with the count asked for, and a mismatch or an error goes through
 * transfer_report to stop. Seeking and closing go through check_automatic to the host's run-time
 * error instead.
 */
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

void check_automatic(const host::outcome& result, std::string_view what) {
  if (result.code != 0) host::run_time_error(result.error, what);
}

// The error number is printed even when it is 0, as after a short transfer without an error: 512
// bytes requested and 100 read give number 0 and both counts.
[[noreturn]] void transfer_report(std::string_view first, uint16_t result, uint16_t requestcount,
                                  std::string_view counts, uint16_t resultcount) {
  stop({std::string(first), fill(dos_error_number, {std::to_string(result)}),
        fill(counts, {std::to_string(requestcount), std::to_string(resultcount)})});
}

// The check of a read, as check_write's.
void check_read(uint16_t requestcount, host::counted<uint16_t> moved) {
  uint16_t result = moved.result.code;
  // After an error the count is taken as 0, whatever the host returned. The code is tested as
  // well, so a failed request of 0 bytes is still reported.
  uint16_t resultcount = result != 0 ? 0 : moved.count;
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

void check_write(host::dos_file& file, uint16_t requestcount, host::counted<uint16_t> moved) {
  uint16_t result = moved.result.code;
  uint16_t resultcount = result != 0 ? 0 : moved.count;
  if (result == 0 && requestcount == resultcount) return;
  // This has to come before the report, which does not return.
  host::file_keep_written(file);
  // An error makes the count 0, so write_failure is chosen only when a request of 0 bytes failed;
  // in the other cases the counts differ and disk_full is reported.
  transfer_report(requestcount != resultcount ? disk_full : write_failure, result, requestcount, counts_wrote,
                  resultcount);
}

void fread(host::dos_file& file, void* buf, uint16_t count) { check_read(count, host::file_read(file, buf, count)); }

void fwrite(host::dos_file& file, const void* buf, uint16_t count) {
  check_write(file, count, host::file_write(file, buf, count));
}

void seek(host::dos_file& file, int32_t pos) { check_automatic(host::file_seek(file, pos), positioning); }

void close_file(host::dos_file& file) { check_automatic(host::file_close(file), closing); }

}  // namespace support
