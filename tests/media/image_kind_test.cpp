// media::image_kind, the one place that tells a file's kind from its first
// bytes: each container's mark and the EnCase one, a mark cut short, and
// the boot sector of a raw image.
#include <gtest/gtest.h>

#include <string>

#include "media/image.h"

namespace {

struct kind_case {
  std::string head;
  std::string kind;
};

TEST(ImageKind, TellsEachMarkAndNothingElse) {
  const kind_case cases[] = {
      {"IMD 1.18: 01/01/2027 12:00:00\r\n", "ImageDisk image"},
      {std::string("TD\0\x15", 4), "TeleDisk image"},
      {std::string("td\0\x15", 4), "TeleDisk image"},
      {std::string("EVF\x09\x0d\x0a\xff\0\x01", 9), "EnCase image"},
      {std::string("EVF\x09\x0d\x0a\xff", 7), ""},  // the EnCase mark cut short
      {"IMD", ""},
      {"\xeb\x3c\x90MSDOS5.0", ""},  // a FAT boot sector: raw
      {"", ""},
  };
  for (const kind_case& c : cases)
    EXPECT_EQ(media::image_kind(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size()), c.kind)
        << '"' << c.head << '"';
}

}  // namespace
