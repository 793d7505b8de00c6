// The number and text forms, character for character.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/printable.h"
#include "support/support.h"

namespace {

// Compares whole strings from number padding, blank trimming and placeholder filling with the
// expected text. The calls run while each table is built, so the loops only compare finished
// results.
struct integer_case {
  std::string text;
  std::string expected;
};

TEST(IntegerForms, RightAlignedNeverCut) {
  // The width is a minimum and the sign counts towards it: -42 in 5 gets two spaces, while 1024 in
  // 3 keeps all four digits. INT32_MIN has no positive int32_t counterpart, so negating it before
  // printing would overflow.
  const integer_case cases[] = {
      {support::numw_str(5, 3), "  5"},
      {support::numw_str(1024, 3), "1024"},
      {support::numw_str(65535, 0), "65535"},
      {support::numw_str(0, 1), "0"},
      {support::numl_str(-42, 5), "  -42"},
      {support::numl_str(2949120, 8), " 2949120"},
      {support::numl_str(0, 8), "       0"},
      {support::numl_str(7, 0), "7"},
      {support::numl_str(INT32_MIN, 3), "-2147483648"},
      {support::numw_str(0, 255), std::string(254, ' ') + "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(Noblanks, OnlyLeadingAndTrailingBlanks) {
  // Only spaces count as blanks; tabs at the ends stay.
  const integer_case cases[] = {
      {support::noblanks("  A B  "), "A B"},
      {support::noblanks("   "), ""},
      {support::noblanks(""), ""},
      {support::noblanks("\tA\t"), "\tA\t"},
      {support::noblanks("README  "), "README"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Messages from their whole sentences.
TEST(TextForms, FillPutsTheValuesIntoThePlaceholdersInOrder) {
  // Values go in by position, whatever the placeholder's name, and inserted text is not scanned
  // again, so "{x}" survives as a value. Once values run out, later placeholders stay as written.
  struct {
    const char* name;
    std::string filled;
    std::string expected;
  } cases[] = {
      {"two values", support::fill("Cluster {clus} in file {name}", {"5", "A.TXT"}), "Cluster 5 in file A.TXT"},
      {"at both ends", support::fill("{a}-{b}", {"1", "2"}), "1-2"},
      {"no placeholder", support::fill("Done.", {}), "Done."},
      {"braces in a value stay", support::fill("File {name}!", {"{x}"}), "File {x}!"},
      {"an empty value", support::fill("[{v}]", {""}), "[]"},
      {"fewer values than placeholders", support::fill("{a} {b}", {"1"}), "1 {b}"},
      {"an unclosed brace", support::fill("a {b", {"1"}), "a {b"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.filled, c.expected) << c.name;
}

}  // namespace

// Text from an image as an XML document holds it: markup as entities,
// control characters, bytes of no well-formed UTF-8 (a lone continuation, a truncated sequence, an overlong form, a
// surrogate, past U+10FFFF) and the non-characters U+FFFE/U+FFFF each as
// U+FFFD, and well-formed characters kept.
TEST(TextForms, XmlTextIsAlwaysCharacterData) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a&b\"c'd", "a&amp;b&quot;c&apos;d"},
      {std::string("x\x01y\x7Fz\nq\0", 8),
       "x\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBDq\xEF\xBF\xBD"},
      {"\x80", "\xEF\xBF\xBD"},
      {"caf\xC3", "caf\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x92\xBE", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x92\xBE"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::xml_text(c.in), c.out) << c.in;
}
