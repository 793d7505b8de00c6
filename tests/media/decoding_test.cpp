// media::decode_confined with test decoders in the child: a medium that
// checks out is taken; a stream cut short, inconsistent or of no floppy,
// and a decoder that crashes, are failures with nothing taken; a refusal
// is passed on as the decoder sent it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "common/statuses.h"
#include "host/confined.h"
#include "media/decoding.h"
#include "media/ddrescue_map.h"

namespace {

void nothing() {}

// A 360 KB medium of 40 tracks, 2 sides, 9 sectors, every sector read but
// sector 5 (a data error).
media::decoded_medium floppy_360k() {
  media::decoded_medium d;
  d.cylinders = 40;
  d.heads = 2;
  d.sectors = 9;
  d.data.assign(720 * 512, 0x5a);
  d.status.assign(720, media::decoded_status::read);
  d.status[5] = media::decoded_status::data_error;
  return d;
}

media::container_contents decode(const media::decoder& decoder, bool geometry_must_fit = true) {
  return media::decode_confined("ImageDisk image", {}, media::largest_floppy_bytes, geometry_must_fit, nothing, decoder);
}

// The whole stream send_decoded makes of d, as a child sends it.
std::string stream_of(const media::decoded_medium& d) {
  host::confined_limits limits;
  limits.output_bytes = 1 << 22;
  const std::vector<unsigned char> sent =
      host::run_confined({}, limits, nothing, [&d](host::confined_channel& ch) { media::send_decoded(ch, d); }).output;
  return std::string(sent.begin(), sent.end());
}

TEST(Decoding, AMediumThatChecksOutIsTakenWithItsStatus) {
  const media::container_contents c =
      decode([](host::confined_channel& ch) { media::send_decoded(ch, floppy_360k()); });
  EXPECT_EQ(c.failure, "");
  EXPECT_EQ(c.refusal, "");
  EXPECT_EQ(c.bytes.size(), 720u * 512);
  EXPECT_EQ(c.status, test_statuses::of(std::string(5, '+') + "-" + std::string(714, '+')));
  EXPECT_EQ(c.stored_md5, "");
}

TEST(Decoding, ARefusalIsPassedOnAndNothingIsTaken) {
  const media::container_contents c = decode([](host::confined_channel& ch) {
    media::decoded_medium d = floppy_360k();
    d.refusal = "it holds no readable first track";
    media::send_decoded(ch, d);
  });
  EXPECT_EQ(c.refusal, "it holds no readable first track");
  EXPECT_EQ(c.failure, "");
  EXPECT_TRUE(c.bytes.empty());
}

TEST(Decoding, StreamsThatDoNotCheckOutAreFailuresAndNothingIsTaken) {
  struct {
    const char* what;
    media::decoder decoder;
    std::string failure;
  } cases[] = {
      {"nothing sent", [](host::confined_channel&) {}, "it sent a malformed result: nothing"},
      {"another stream", [](host::confined_channel& ch) { host::confined_send(ch, "MZ\x90\x00 and more", 13); },
       "it sent a malformed result: no start"},
      {"more sectors than its geometry",
       [](host::confined_channel& ch) {
         media::decoded_medium d = floppy_360k();
         d.cylinders = 39;
         media::send_decoded(ch, d);
       },
       "it sent a malformed result: 368640 bytes in a geometry of 39 tracks, 2 sides, 9 sectors a track"},
      {"a geometry of no floppy",
       [](host::confined_channel& ch) {
         media::decoded_medium d = floppy_360k();
         d.cylinders = 20;
         d.sectors = 18;
         media::send_decoded(ch, d);
       },
       "it sent a malformed result: 368640 bytes in a geometry of 20 tracks, 2 sides, 18 sectors a track"},
      {"a status short",
       [](host::confined_channel& ch) {
         media::decoded_medium d = floppy_360k();
         d.status.pop_back();
         media::send_decoded(ch, d);
       },
       "it sent a malformed result: 719 statuses for 720 sectors"},
      {"a status it may not send",
       [](host::confined_channel& ch) {
         media::decoded_medium d = floppy_360k();
         d.status[7] = static_cast<media::decoded_status>('+');
         media::send_decoded(ch, d);
       },
       "it sent a malformed result: a sector status it may not send"},
      {"more than the largest floppy",
       [](host::confined_channel& ch) {
         media::decoded_medium d = floppy_360k();
         d.data.resize(6000 * 512);
         d.status.resize(6000, media::decoded_status::read);
         media::send_decoded(ch, d);
       },
       "it sent more than 2958977 bytes"},  // the sectors of the largest floppy, their status and the fields
      {"killed", [](host::confined_channel&) { std::abort(); }, "killed by signal 6"},
      // A refusal is shown on the screen as the end of one line: a child
      // whose decoder was taken over must not write lines or terminal
      // controls of its own there.
      {"a refusal of two lines and a terminal control",
       [](host::confined_channel& ch) {
         media::decoded_medium d;
         d.refusal = "it is fine\r\n>> Done.\x1b[2J";
         media::send_decoded(ch, d);
       },
       "it sent a malformed result: a refusal that is not one line of text"},
      {"a reason not to start with a terminal control",
       [](host::confined_channel&) {
         static const char line[] = "\x1b[2Jno seccomp\n";
         (void)!::write(2, line, sizeof line - 1);
         ::_exit(123);  // as a child that could not be confined ends
       },
       "it sent a malformed result: a refusal that is not one line of text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const media::container_contents got = decode(c.decoder);
    EXPECT_EQ(got.failure, c.failure);
    if (!c.failure.empty()) {
      EXPECT_TRUE(got.bytes.empty());
      EXPECT_TRUE(got.status.empty());
    }
  }
}

// A stream cut anywhere is a failure: the sectors announced, not all sent.
TEST(Decoding, AStreamCutAnywhereIsAFailure) {
  const std::string whole = stream_of(floppy_360k());
  ASSERT_GT(whole.size(), 720u * 512);
  for (size_t keep : {size_t{3}, size_t{20}, size_t{60}, size_t{100000}, whole.size() - 4, whole.size() - 1}) {
    SCOPED_TRACE(keep);
    const media::container_contents got = decode([keep, &whole](host::confined_channel& ch) {
      host::confined_send(ch, whole.data(), keep);
    });
    EXPECT_NE(got.failure.find("it sent a malformed result: "), std::string::npos) << got.failure;
    EXPECT_TRUE(got.bytes.empty());
  }
}

// An encoder's child that fails is named as a decoder's is, by how it
// ended: one that exits with a code of its own is not one killed or out of
// its limits; what it wrote is not kept.
TEST(Decoding, AFailedEncoderIsNamedByHowItEnded) {
  const struct {
    const char* what;
    media::encoder encode;
    std::string failed;
  } cases[] = {
      {"done", [] { return std::string(); }, ""},
      {"its library's words", [] { return std::string("the disk is full"); }, "the disk is full"},
      {"exited", []() -> std::string { ::_exit(3); }, "its encoder failed (exited with status 3)"},
      {"killed", []() -> std::string { std::abort(); }, "its encoder failed (killed by signal 6)"},
      {"filtered", []() -> std::string { (void)!::fork(); return {}; },
       "its encoder failed (stopped at a system call it may not make)"},
      {"out of memory", []() -> std::string { throw std::bad_alloc(); }, "its encoder failed (out of its 256 MB of memory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const media::encoded_file got = media::encode_confined("image.td0", 1 << 20, nothing, [&c] {
      const std::string failed = c.encode();
      if (failed.empty()) {
        FILE* f = std::fopen("image.td0", "wb");
        if (f == nullptr) return std::string("no file");
        std::fputs("encoded", f);
        std::fclose(f);
      }
      return failed;
    });
    EXPECT_EQ(got.failed, c.failed);
    EXPECT_EQ(got.bytes, c.failed.empty() ? "encoded" : "");
  }
}

}  // namespace
