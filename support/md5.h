// MD5 (RFC 1321) of a stream of bytes, given in pieces of any size: the
// hash EnCase images store of the medium they were taken from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace support {

struct md5_state {
  std::array<uint32_t, 4> h = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::array<uint8_t, 64> block = {};  // the bytes of the block not yet full
  std::size_t filled = 0;              // of block
  uint64_t bytes = 0;                  // given so far
};

// Adds count bytes at data to the stream.
void md5_update(md5_state& s, const void* data, std::size_t count);

// The digest of everything given, its 16 bytes in order; the state is used
// up.
std::array<uint8_t, 16> md5_digest(md5_state& s);

// The 16 bytes of a digest as 32 lower-case hexadecimal digits.
std::string md5_hex(const std::array<uint8_t, 16>& digest);

}  // namespace support
