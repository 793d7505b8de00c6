// MD5, SHA-1 and SHA-256 of a stream of bytes given in pieces of any size,
// computed by Nettle: every hash asked for takes each piece while it is at
// hand, so that the bytes are read once however many hashes they need.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

namespace support {

// Which hashes a stream takes: a set of these bits.
enum hash_kind : uint8_t { hash_md5 = 1, hash_sha1 = 2, hash_sha256 = 4 };
inline constexpr uint8_t all_hashes = hash_md5 | hash_sha1 | hash_sha256;

// A stream being hashed; one made by default takes no hash.
struct hashing {
  uint8_t kinds = 0;
  md5_ctx md5;
  sha1_ctx sha1;
  sha256_ctx sha256;
};

// The digests of a stream, each of its hash's size; those not taken stay
// zero.
struct digests {
  uint8_t kinds = 0;
  std::array<uint8_t, MD5_DIGEST_SIZE> md5{};
  std::array<uint8_t, SHA1_DIGEST_SIZE> sha1{};
  std::array<uint8_t, SHA256_DIGEST_SIZE> sha256{};
};

// A stream that takes the hashes of kinds.
hashing begin_hashing(uint8_t kinds);

// Adds count bytes at data to every hash of the stream.
void hash_bytes(hashing& h, const void* data, std::size_t count);

// The digests of everything given; the stream then begins afresh with the
// same hashes.
digests finish_hashing(hashing& h);

// The digests of count bytes at data, given whole.
digests hashes_of(uint8_t kinds, const void* data, std::size_t count);

// Hashes taken on a thread of their own while the caller goes on: of
// pieces of memory that stay in place, unchanged, until they are finished.
struct hashing_apart {
  std::thread worker;
  digests result;
};

// Begins the hashes of kinds of the pieces, in order, apart.
void begin_hashing_apart(hashing_apart& h, uint8_t kinds, std::vector<std::span<const uint8_t>> pieces);

// The digests of the pieces, once the thread is done with them.
digests finish_hashing_apart(hashing_apart& h);

// Bytes as lower-case hexadecimal digits, two for each, in order: as a
// text, or added at the end of one.
std::string hex(std::span<const uint8_t> bytes);
void add_hex(std::string& text, std::span<const uint8_t> bytes);

// A file's name as md5sum and sha256sum write it in their lines (plain or
// --tag): each backslash, newline and carriage return as "\\", "\n", "\r";
// marked when it holds one, its line then beginning with a backslash.
struct checksum_name {
  std::string text;
  bool marked = false;
};
checksum_name checksum_file_name(const std::string& name);

}  // namespace support
