// SHA-256 against the published test vectors and against sha256sum, with
// the stream given whole and cut into pieces of every awkward size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/run.h"
#include "common/scratch.h"
#include "support/sha256.h"

namespace {

std::string digest_in_pieces(const std::string& bytes, std::size_t piece) {
  support::sha256_state s;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    support::sha256_update(s, bytes.data() + at, std::min(piece, bytes.size() - at));
  return support::sha256_hex(s);
}

TEST(Sha256, PublishedVectors) {
  struct vector_case {
    std::string message;
    std::string digest;
  };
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
      EXPECT_EQ(digest_in_pieces(c.message, piece), c.digest) << c.message.size() << " bytes in pieces of " << piece;
}

// Every length around the padding's edges (55, 56, 64, 119, 120 bytes) and
// a few larger ones, of bytes of every value, as sha256sum hashes them.
TEST(Sha256, SameAsSha256sum) {
  scratch_dir dir;
  for (std::size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 121u, 511u, 512u, 1000u, 4097u, 65536u}) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>((i * 131 + length) & 0xFF);
    const std::string path = dir.path + "/bytes";
    write_file(path, bytes);
    run_result r = run_program("/usr/bin/sha256sum", {path});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(digest_in_pieces(bytes, 7), r.out.substr(0, 64)) << length;
  }
}

}  // namespace
