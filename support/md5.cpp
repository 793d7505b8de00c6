/*
 * Takes the MD5 of a stream given in pieces. md5_update counts the bytes and hands feed_blocks a
 * callback that runs compress, which mixes a 64-byte block into the four words of h. md5_digest
 * feeds the padding through that same path and then reads h out, so a state gives its digest only
 * once.
 */
#include "support/md5.h"

#include "support/hash_blocks.h"

namespace support {
namespace {

constexpr uint32_t k[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The left rotation of each step, four per round.
constexpr int shifts[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void compress(std::array<uint32_t, 4>& h, const uint8_t* p) {
  uint32_t m[16];
  // Words are put together low byte first by shifts, so the host's byte order does not matter: 01
  // 02 00 00 gives 0x201.
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t{p[4 * i]} | uint32_t{p[4 * i + 1]} << 8 | uint32_t{p[4 * i + 2]} << 16 |
           uint32_t{p[4 * i + 3]} << 24;
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    switch (i / 16) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    // Step 17, in round 1, takes word (5 * 17 + 1) % 16 = 6 and rotation shifts[5] = 9.
    const uint32_t rotated = rotl(a + f + k[i] + m[g], shifts[(i / 16) * 4 + i % 4]);
    a = d;
    d = c;
    c = b;
    b += rotated;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
}

}  // namespace

void md5_update(md5_state& s, const void* data, std::size_t count) {
  s.bytes += count;
  feed_blocks(s.block, s.filled, static_cast<const uint8_t*>(data), count,
              [&s](const uint8_t* block) { compress(s.h, block); });
}

std::array<uint8_t, 16> md5_digest(md5_state& s) {
  // Taken before the padding is fed, since md5_update counts that into s.bytes too.
  const uint64_t bits = s.bytes * 8;
  uint8_t tail[72] = {0x80};
  // The tail must end a block: 3 bytes held give pad 53 and a tail of 61; 60 held give pad 60 and
  // a tail of 68, ending the second block. 56 held need the longest tail, 72 bytes.
  std::size_t pad = (s.filled < 56 ? 56 : 120) - s.filled;  // the 80h byte and zeros up to the length
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<uint8_t>(bits >> (8 * i));
  md5_update(s, tail, pad + 8);
  std::array<uint8_t, 16> digest;
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(s.h[i / 4] >> (8 * (i % 4)));
  return digest;
}

std::string md5_hex(const std::array<uint8_t, 16>& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : digest) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0xF];
  }
  return hex;
}

}  // namespace support
