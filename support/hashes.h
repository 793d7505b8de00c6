// MD5, SHA-1 and SHA-256 of a stream of bytes given in pieces of any size,
// computed by Nettle: every hash asked for takes each piece while it is at
// hand, so that the bytes are read once however many hashes they need.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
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

// Streams hashed in turn on a thread of their own while the caller goes
// on: the caller hands on each stream's pieces of memory, which stay in
// place, unchanged, until the queue ends, and then ends the stream, which
// is numbered from 0 in the order they end; the thread takes no signal and
// calls nothing but the hashes. Handing on and asking may be done from one
// thread only, the one that began the queue. What is handed on goes to the
// thread in batches (of batch_bytes, or when asked for), so that it is not
// woken for every piece.
struct hashing_queue {
  struct item {
    std::span<const uint8_t> piece;
    bool ends = false;  // the stream ends after the piece
  };
  static constexpr std::size_t batch_bytes = 64 * 1024;
  uint8_t kinds = 0;
  std::vector<item> batch;  // the caller's, not handed to the thread yet
  std::size_t batch_held = 0;  // the bytes of its pieces
  std::thread worker;
  std::mutex lock;
  std::condition_variable more, done;
  // Under lock:
  std::vector<item> items;  // handed on, not taken by the thread yet
  std::vector<digests> finished;  // of each stream that ended, by its number
  bool idle = false, waiting = false, closed = false;
  uint32_t streams = 0;  // the streams ended so far (the caller's alone)
};

// The queue begun, its thread started, taking the hashes of kinds.
void begin_hashing_queue(hashing_queue& q, uint8_t kinds);

// A piece of the stream under way.
void queue_piece(hashing_queue& q, std::span<const uint8_t> piece);

// The stream under way ended: its number.
uint32_t queue_stream_end(hashing_queue& q);

// Everything handed on so far given to the thread now.
void queue_send(hashing_queue& q);

// How many streams, from the first, the thread has finished: without
// waiting, nor sending the batch.
uint32_t queue_finished(hashing_queue& q);

// The digests of stream n, once the thread has finished it (the batch sent
// first).
digests queue_digests(hashing_queue& q, uint32_t n);

// The queue ended once every stream handed on is finished, its thread
// gone; the digests stay to be asked.
void end_hashing_queue(hashing_queue& q);

// Bytes as lower-case hexadecimal digits, two for each, in order: as a
// text, added at the end of one, or written at out (twice bytes' size).
std::string hex(std::span<const uint8_t> bytes);
void add_hex(std::string& text, std::span<const uint8_t> bytes);
void write_hex(char* out, std::span<const uint8_t> bytes);

// A file's name as md5sum and sha256sum write it in their lines (plain or
// --tag): each backslash, newline and carriage return as "\\", "\n", "\r";
// marked when it holds one, its line then beginning with a backslash.
struct checksum_name {
  std::string text;
  bool marked = false;
};
checksum_name checksum_file_name(const std::string& name);

}  // namespace support
