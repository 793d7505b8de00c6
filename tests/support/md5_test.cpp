// MD5 against the published test vectors and against md5sum, with the
// stream given whole and cut into pieces of every awkward size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/run.h"
#include "common/scratch.h"
#include "support/md5.h"

namespace {

std::string digest_in_pieces(const std::string& bytes, std::size_t piece) {
  support::md5_state s;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    support::md5_update(s, bytes.data() + at, std::min(piece, bytes.size() - at));
  return support::md5_hex(support::md5_digest(s));
}

TEST(Md5, PublishedVectors) {
  struct vector_case {
    std::string message;
    std::string digest;
  };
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
      EXPECT_EQ(digest_in_pieces(c.message, piece), c.digest) << c.message.size() << " bytes in pieces of " << piece;
}

// Every length around the padding's edges (55, 56, 64, 119, 120 bytes) and
// a floppy's worth, of bytes of every value, as md5sum hashes them.
TEST(Md5, SameAsMd5sum) {
  scratch_dir dir;
  for (std::size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 121u, 511u, 512u, 4097u, 1474560u}) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>((i * 131 + length) & 0xFF);
    const std::string path = dir.path + "/bytes";
    write_file(path, bytes);
    run_result r = run_program("/usr/bin/md5sum", {path});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(digest_in_pieces(bytes, 7), r.out.substr(0, 32)) << length;
  }
}

}  // namespace
