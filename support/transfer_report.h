// The report of a transfer of a file that failed or came short: the lines
// a program stops with, the one text of both directions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// The lines of a read of requested bytes that failed with DOS code code
// (0: it came short) after delivering read of them.
std::vector<std::string> read_report(uint16_t code, uint16_t requested, uint16_t read);

// The lines of a write of requested bytes that wrote written of them, with
// DOS code code: a full disk where the count is short, a failure where it
// is not.
std::vector<std::string> write_report(uint16_t code, uint16_t requested, uint16_t written);

}  // namespace support
