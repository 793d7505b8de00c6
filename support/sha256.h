// SHA-256 (FIPS 180-4) of a stream of bytes, given in pieces of any size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace support {

struct sha256_state {
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<uint8_t, 64> block = {};  // the bytes of the block not yet full
  std::size_t filled = 0;              // of block
  uint64_t bytes = 0;                  // given so far
};

// Adds count bytes at data to the stream.
void sha256_update(sha256_state& s, const void* data, std::size_t count);

// The digest of everything given, as 64 lower-case hexadecimal digits;
// the state is used up.
std::string sha256_hex(sha256_state& s);

}  // namespace support
