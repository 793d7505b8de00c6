#include "support/transfer_report.h"

#include <string_view>

#include "support/support.h"

namespace support {
namespace {

constexpr std::string_view read_failure = "**** Failure to read file";
constexpr std::string_view disk_full = "**** Disk full writing file";
constexpr std::string_view write_failure = "**** Failure to write file";
constexpr std::string_view dos_error_number = "     DOS error number = {code}";
constexpr std::string_view counts_read = "     Requested {requested} bytes, read {read} bytes";
constexpr std::string_view counts_wrote = "     Requested {requested} bytes, wrote {written} bytes";

std::vector<std::string> report(std::string_view first, uint16_t code, std::string_view counts, uint16_t requested,
                                uint16_t moved) {
  return {std::string(first), fill(dos_error_number, {std::to_string(code)}),
          fill(counts, {std::to_string(requested), std::to_string(moved)})};
}

}  // namespace

std::vector<std::string> read_report(uint16_t code, uint16_t requested, uint16_t read) {
  return report(read_failure, code, counts_read, requested, read);
}

std::vector<std::string> write_report(uint16_t code, uint16_t requested, uint16_t written) {
  return report(requested != written ? disk_full : write_failure, code, counts_wrote, requested, written);
}

}  // namespace support
