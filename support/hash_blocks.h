// The 64-byte blocks of a hash of a stream given in pieces (MD5, SHA-256).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace support {

// Feeds count bytes at p through a hash's block buffer: block holds the
// filled bytes of the block not yet whole; each whole block goes to
// compress(const uint8_t* block), straight from p while block is empty.
template <typename Compress>
void feed_blocks(std::array<uint8_t, 64>& block, std::size_t& filled, const uint8_t* p, std::size_t count,
                 Compress compress) {
  while (count > 0) {
    if (filled == 0 && count >= block.size()) {
      compress(p);
      p += block.size();
      count -= block.size();
      continue;
    }
    std::size_t n = block.size() - filled < count ? block.size() - filled : count;
    for (std::size_t i = 0; i < n; ++i) block[filled + i] = p[i];
    filled += n;
    p += n;
    count -= n;
    if (filled == block.size()) {
      compress(block.data());
      filled = 0;
    }
  }
}

}  // namespace support
