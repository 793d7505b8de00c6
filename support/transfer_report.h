// The report of a transfer of a file that failed or came short: the lines
// a program stops with, the one text of both directions. Its counts are
// those of a DOS call, which moves at most 0FFFFh bytes: a transfer of more
// is reported as the calls of that size that would have made it, for the
// one it stopped in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// The most bytes one DOS read or write moves.
constexpr std::size_t largest_dos_transfer = 0xFFFF;

// The lines of a read of requested bytes that delivered read of them and
// then stopped, with DOS code code (0: at the end of the file); after an
// error the call it stopped in delivered none.
std::vector<std::string> read_report(uint16_t code, std::size_t requested, std::size_t read);

// The lines of a write of requested bytes that wrote written of them and
// then stopped, with DOS code code (0: a full disk); after an error the
// call it stopped in wrote none. A full disk where that call's count is
// short, a failure where it is not.
std::vector<std::string> write_report(uint16_t code, std::size_t requested, std::size_t written);

}  // namespace support
