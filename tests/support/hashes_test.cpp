// MD5, SHA-1 and SHA-256 against the published test vectors and against
// md5sum, sha1sum and sha256sum, with the stream given whole and cut into
// pieces of every awkward size, the three taken in one pass as each alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/run.h"
#include "common/scratch.h"
#include "support/hashes.h"

namespace {

support::digests digests_in_pieces(uint8_t kinds, const std::string& bytes, std::size_t piece) {
  support::hashing h = support::begin_hashing(kinds);
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    support::hash_bytes(h, bytes.data() + at, std::min(piece, bytes.size() - at));
  return support::finish_hashing(h);
}

std::string md5_in_pieces(const std::string& bytes, std::size_t piece) {
  return support::hex(digests_in_pieces(support::hash_md5, bytes, piece).md5);
}

std::string sha256_in_pieces(const std::string& bytes, std::size_t piece) {
  return support::hex(digests_in_pieces(support::hash_sha256, bytes, piece).sha256);
}

struct vector_case {
  std::string message;
  std::string digest;
};

TEST(Md5, PublishedVectors) {
  const vector_case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const vector_case& c : cases)
    for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, c.message.size() + 1})
      EXPECT_EQ(md5_in_pieces(c.message, piece), c.digest) << c.message.size() << " bytes in pieces of " << piece;
}

TEST(Sha1, PublishedVectors) {
  const vector_case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const vector_case& c : cases)
    for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, c.message.size() + 1})
      EXPECT_EQ(support::hex(digests_in_pieces(support::hash_sha1, c.message, piece).sha1), c.digest)
          << c.message.size() << " bytes in pieces of " << piece;
}

TEST(Sha256, PublishedVectors) {
  const vector_case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const vector_case& c : cases)
    for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, c.message.size() + 1})
      EXPECT_EQ(sha256_in_pieces(c.message, piece), c.digest) << c.message.size() << " bytes in pieces of " << piece;
}

std::string bytes_of_length(std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>((i * 131 + length) & 0xFF);
  return bytes;
}

// The digest the tool prints for the file at path.
std::string digest_by(const std::string& tool, const std::string& path, std::size_t digits) {
  run_result r = run_program(tool, {path});
  EXPECT_EQ(r.exit_code, 0) << tool;
  return r.out.substr(0, digits);
}

// Every length around the padding's edges (55, 56, 64, 119, 120 bytes) and
// a floppy's worth, of bytes of every value, as md5sum hashes them.
TEST(Md5, SameAsMd5sum) {
  scratch_dir dir;
  for (std::size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 121u, 511u, 512u, 4097u, 1474560u}) {
    const std::string bytes = bytes_of_length(length);
    const std::string path = dir.path + "/bytes";
    write_file(path, bytes);
    EXPECT_EQ(md5_in_pieces(bytes, 7), digest_by("/usr/bin/md5sum", path, 32)) << length;
  }
}

// The same lengths and a few larger ones, as sha256sum hashes them.
TEST(Sha256, SameAsSha256sum) {
  scratch_dir dir;
  for (std::size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 121u, 511u, 512u, 1000u, 4097u, 65536u}) {
    const std::string bytes = bytes_of_length(length);
    const std::string path = dir.path + "/bytes";
    write_file(path, bytes);
    EXPECT_EQ(sha256_in_pieces(bytes, 7), digest_by("/usr/bin/sha256sum", path, 64)) << length;
  }
}

// The three hashes taken in one pass, in pieces of every size, are each the
// tool's; a stream finished begins afresh, and hashes not asked for stay
// zero.
TEST(Hashes, AllThreeInOnePassAsEachTool) {
  scratch_dir dir;
  for (std::size_t length : {0u, 55u, 64u, 65u, 512u, 65024u, 1474560u}) {
    const std::string bytes = bytes_of_length(length);
    const std::string path = dir.path + "/bytes";
    write_file(path, bytes);
    const std::string md5 = digest_by("/usr/bin/md5sum", path, 32);
    const std::string sha1 = digest_by("/usr/bin/sha1sum", path, 40);
    const std::string sha256 = digest_by("/usr/bin/sha256sum", path, 64);
    for (std::size_t piece : {std::size_t{1} + length / 3, std::size_t{65024}, length + 1}) {
      const support::digests d = digests_in_pieces(support::all_hashes, bytes, piece);
      EXPECT_EQ(support::hex(d.md5), md5) << length << " in pieces of " << piece;
      EXPECT_EQ(support::hex(d.sha1), sha1) << length << " in pieces of " << piece;
      EXPECT_EQ(support::hex(d.sha256), sha256) << length << " in pieces of " << piece;
    }
  }
  support::hashing h = support::begin_hashing(support::hash_md5 | support::hash_sha256);
  support::hash_bytes(h, "abc", 3);
  (void)support::finish_hashing(h);
  support::hash_bytes(h, "abc", 3);
  const support::digests again = support::finish_hashing(h);
  EXPECT_EQ(support::hex(again.md5), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(support::hex(again.sha256), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(support::hex(again.sha1), std::string(40, '0'));
}

// Streams hashed in turn on a queue's thread, each the digests of its
// bytes given whole (checked against the tools above): empty streams,
// streams of many small pieces and of pieces beyond a batch, a stream's
// digests asked while later ones are still being handed on, and every one
// still there after the queue ended.
TEST(Hashes, QueuedStreamsEachAsGivenWhole) {
  const std::string bytes = bytes_of_length(400000);
  struct stream {
    std::size_t at, length, piece;
  };
  const stream streams[] = {{0, 0, 1},       {0, 3, 1},         {5, 1000, 7},     {0, 65536, 65536},
                            {11, 0, 1},      {100, 300000, 70000}, {7, 512, 512},  {3, 65537, 4096},
                            {0, 400000, 400000}, {9, 1, 1}};
  support::hashing_queue q;
  support::begin_hashing_queue(q, support::all_hashes);
  uint32_t number = 0;
  for (const stream& s : streams) {
    for (std::size_t at = 0; at < s.length; at += s.piece) {
      const std::size_t count = std::min(s.piece, s.length - at);
      support::queue_piece(q, {reinterpret_cast<const uint8_t*>(bytes.data()) + s.at + at, count});
    }
    EXPECT_EQ(support::queue_stream_end(q), number);
    EXPECT_LE(support::queue_finished(q), number + 1);
    if (number == 5) {  // asked at once, later streams to come
      const support::digests d = support::queue_digests(q, 3);
      EXPECT_EQ(support::hex(d.sha256), support::hex(support::hashes_of(support::all_hashes, bytes.data(), 65536).sha256));
    }
    ++number;
  }
  support::end_hashing_queue(q);
  EXPECT_EQ(support::queue_finished(q), number);
  for (uint32_t n = 0; n < number; ++n) {
    const stream& s = streams[n];
    const support::digests whole = support::hashes_of(support::all_hashes, bytes.data() + s.at, s.length);
    const support::digests d = support::queue_digests(q, n);
    EXPECT_EQ(support::hex(d.md5), support::hex(whole.md5)) << n;
    EXPECT_EQ(support::hex(d.sha1), support::hex(whole.sha1)) << n;
    EXPECT_EQ(support::hex(d.sha256), support::hex(whole.sha256)) << n;
  }
}

}  // namespace
