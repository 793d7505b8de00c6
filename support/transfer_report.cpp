/*
 * Words the report of a stopped transfer. Both public functions have call_stopped_in reduce the
 * transfer to one DOS call, then report fills that call's counts and the code into the three
 * lines.
 */
#include "support/transfer_report.h"

#include <string_view>

#include "support/support.h"

namespace support {
namespace {

constexpr std::string_view read_failure = "**** Failure to read file";
constexpr std::string_view disk_full = "**** Disk full writing file";
constexpr std::string_view write_failure = "**** Failure to write file";
constexpr std::string_view dos_error_number = "     DOS error number = {code}";
// fill goes by order, not by name, so the requested count must stay first here, as report passes
// it.
constexpr std::string_view counts_read = "     Requested {requested} bytes, read {read} bytes";
constexpr std::string_view counts_wrote = "     Requested {requested} bytes, wrote {written} bytes";

// The DOS call a transfer of requested bytes stopped in after moved of
// them: its request and what it moved.
struct dos_call {
  uint16_t requested;
  uint16_t moved;
};

// With code 0, 200000 bytes requested and 150000 moved, two full calls end at 131070, so the third
// asked for 65535 and moved 18930. Precondition: moved is at most requested, or rest wraps around.
dos_call call_stopped_in(uint16_t code, std::size_t requested, std::size_t moved) {
  const std::size_t start = moved - moved % largest_dos_transfer;
  const std::size_t rest = requested - start;
  return {static_cast<uint16_t>(rest < largest_dos_transfer ? rest : largest_dos_transfer),
          static_cast<uint16_t>(code != 0 ? 0 : moved - start)};
}

std::vector<std::string> report(std::string_view first, uint16_t code, std::string_view counts, dos_call c) {
  return {std::string(first), fill(dos_error_number, {std::to_string(code)}),
          fill(counts, {std::to_string(c.requested), std::to_string(c.moved)})};
}

}  // namespace

std::vector<std::string> read_report(uint16_t code, std::size_t requested, std::size_t read) {
  return report(read_failure, code, counts_read, call_stopped_in(code, requested, read));
}

std::vector<std::string> write_report(uint16_t code, std::size_t requested, std::size_t written) {
  const dos_call c = call_stopped_in(code, requested, written);
  // The counts decide, not the code: after an error c.moved is 0, so a call that asked for any
  // bytes gets the disk_full line.
  return report(c.requested != c.moved ? disk_full : write_failure, code, counts_wrote, c);
}

}  // namespace support
