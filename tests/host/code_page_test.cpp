// The DOS code page: which values are taken, and names and texts from an
// image in UTF-8.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iconv.h>
#include <string>

#include "host/code_page.h"

namespace {

// The number of UTF-8 characters in s.
size_t characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

TEST(CodePage, NumberFromTheEnvironment) {
  struct {
    const char* value;  // nullptr: unset
    const char* number;
  } cases[] = {{nullptr, "437"}, {"", "437"}, {"850", "850"}, {"x y", "x y"}};
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("DOS_CODEPAGE", c.value, 1);
    else
      ::unsetenv("DOS_CODEPAGE");
    EXPECT_EQ(host::code_page_number(), c.number) << (c.value ? c.value : "unset");
  }
  ::unsetenv("DOS_CODEPAGE");
}

TEST(CodePage, AccentedLettersInEachCodePage) {
  host::code_page page;
  // 9Ah, 9Dh, E5h, FFh, 80h, E1h: the same bytes are other letters in
  // other code pages; FFh is a no-break space in all four.
  const std::string bytes = "\x9a\x9d\xe5\xff\x80\xe1";
  struct {
    const char* number;
    const char* utf8;
    const char* name;  // "M", 9Ah, "LLER.TXT"
  } cases[] = {
      {"437", "Ü¥σ\u00a0Çß", "MÜLLER.TXT"},
      {"850", "ÜØÕ\u00a0Çß", "MÜLLER.TXT"},
      {"852", "ÜŁň\u00a0Çß", "MÜLLER.TXT"},
      {"866", "ЪЭх\u00a0Ас", "MЪLLER.TXT"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(host::open_code_page(page, c.number).code, 0) << c.number;
    EXPECT_EQ(host::from_code_page(page, bytes), c.utf8) << c.number;
    EXPECT_EQ(host::host_name(page, "M\x9aLLER.TXT"), c.name) << c.number;
  }
}

// Lower case within the code page: a capital becomes the byte of its small
// letter where the page has one, and every other byte stays; while no page
// is open, only A to Z change.
TEST(CodePage, LowerCaseWithinTheCodePage) {
  const std::string capitals = "A\x80\x8e\x90\x9a\xa5\xe2\xe4\xb5\x9f\xd1\x82 1.";
  struct {
    const char* number;
    const char* lowered;
  } cases[] = {
      // Ç Ä É Ü Ñ, Σ to σ; Γ (E2h) has no small letter in 437.
      {"437", "a\x87\x84\x82\x81\xa4\xe2\xe5\xb5\x9f\xd1\x82 1."},
      // Ç Ä É Ü Ñ as in 437, Ô (E2h) to ô (93h), Á (B5h) to á (A0h), Ð (D1h)
      // to ð (D0h); õ (E4h) is small already.
      {"850", "a\x87\x84\x82\x81\xa4\x93\xe4\xa0\x9f\xd0\x82 1."},
      // А О Р Ъ Я В (80h 8Eh 90h 9Ah 9Fh 82h) to а о р ъ я в (A0h AEh E0h EAh
      // EFh A2h); the small letters and signs of A5h-E4h stay.
      {"866", "a\xa0\xae\xe0\xea\xa5\xe2\xe4\xb5\xef\xd1\xa2 1."},
  };
  host::code_page page;
  EXPECT_EQ(host::lower_in_code_page(page, capitals), "a" + capitals.substr(1));
  for (const auto& c : cases) {
    ASSERT_EQ(host::open_code_page(page, c.number).code, 0) << c.number;
    EXPECT_EQ(host::lower_in_code_page(page, capitals), c.lowered) << c.number;
  }
}

// Every byte is one character, so that an 11-byte label stays 11
// characters; ASCII and the control bytes stay as they are.
TEST(CodePage, EveryByteIsOneCharacter) {
  host::code_page page;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (const char* number : {"437", "850", "852", "866", "862", "1252"}) {
    ASSERT_EQ(host::open_code_page(page, number).code, 0) << number;
    std::string utf8 = host::from_code_page(page, all);
    EXPECT_EQ(characters(utf8), 256u) << number;
    EXPECT_EQ(utf8.substr(0, 128), all.substr(0, 128)) << number;
  }
}

// Code page 437 is read from a table of the program's own: every byte
// becomes what the C library's conversion makes of it.
TEST(CodePage, TheTableOf437IsTheCLibrarys) {
  iconv_t cd = ::iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "the C library has no conversion from code page 437 here";
  host::code_page page;
  ASSERT_EQ(host::open_code_page(page, "437").code, 0);
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b), out[8];
    char *ip = &in, *op = out;
    size_t in_left = 1, out_left = sizeof out;
    ASSERT_NE(::iconv(cd, &ip, &in_left, &op, &out_left), static_cast<size_t>(-1)) << b;
    EXPECT_EQ(host::from_code_page(page, std::string(1, in)), std::string(out, sizeof out - out_left)) << b;
  }
  ::iconv_close(cd);
}

// Besides what is not a code page's number: code pages with lead bytes
// (932, 936), with shift bytes that switch to a two-byte mode (930 ...
// 1399), and EBCDIC (037 ... 1047), whose bytes 20h-7Eh are not ASCII.
TEST(CodePage, RefusedValues) {
  host::code_page page;
  for (const char* number : {"", "abc", "CP850", "cp437", "850 ", " 850", "-850", "8.5", "0437",
                             "123456", "99999", "932", "936", "930", "933", "935", "937", "939",
                             "1364", "1371", "1388", "1390", "1399", "037", "500", "875", "1026",
                             "1047"}) {
    EXPECT_NE(host::open_code_page(page, number).code, 0) << '"' << number << '"';
    // Nothing stays open: no letters come out of a refused code page.
    EXPECT_EQ(host::from_code_page(page, "M\x9aLLER"), "M?LLER") << '"' << number << '"';
  }
}

// DOS Arabic has a percent sign of its own at 25h; its names are built on
// ASCII all the same, and it is taken.
TEST(CodePage, ArabicPercentSign) {
  host::code_page page;
  ASSERT_EQ(host::open_code_page(page, "864").code, 0);
  EXPECT_EQ(host::from_code_page(page, "100%.TXT"), "100\u066a.TXT");
}

// A single-byte code page with bytes it does not define: those become '?'.
TEST(CodePage, UndefinedBytes) {
  host::code_page page;
  ASSERT_EQ(host::open_code_page(page, "1252").code, 0);
  EXPECT_EQ(host::from_code_page(page, "A\x81\x80Z"), "A?€Z");
}

// Code pages with combining marks (1255 Hebrew, 1258 Vietnamese): the C
// library holds each character back until it sees whether a mark follows;
// every name still ends in its last character, and an undefined byte takes
// its place in order. A mark joins the letter before it, as the C library
// composes them (alef and qamats: U+FB2F).
TEST(CodePage, CombiningMarksLoseNothing) {
  host::code_page page;
  struct {
    const char* number;
    const char* bytes;
    const char* utf8;
  } cases[] = {
      {"1255", "README.TXT", "README.TXT"},
      {"1255", "FILE.A", "FILE.A"},
      {"1255", "\xf9\xec\xe5\xed", "שלום"},
      {"1255", "\xe0\xc8", "\ufb2f"},
      {"1255", "A\xd9Z\xd9", "A?Z?"},
      {"1258", "README.TXT", "README.TXT"},
      {"1258", "FILE.B", "FILE.B"},
      {"1258", "\xd0\xdd", "ĐƯ"},
      {"1258", "A\xec", "Á"},
      {"1258", "\xec" "A", "\u0301" "A"},
      {"1258", "A\x81Z\x81", "A?Z?"},
      {"1258", "", ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(host::open_code_page(page, c.number).code, 0) << c.number;
    EXPECT_EQ(host::from_code_page(page, c.bytes), c.utf8) << c.number << ' ' << c.utf8;
    EXPECT_EQ(host::host_name(page, c.bytes), c.utf8) << c.number << ' ' << c.utf8;
  }
  // One name's last character does not run on into the next name.
  ASSERT_EQ(host::open_code_page(page, "1258").code, 0);
  EXPECT_EQ(host::from_code_page(page, "FILE.A"), "FILE.A");
  EXPECT_EQ(host::from_code_page(page, "\xec"), "\u0301");
}

// '/' and 00h never reach a name.
TEST(CodePage, HostNames) {
  host::code_page page;
  ASSERT_EQ(host::open_code_page(page, "437").code, 0);
  EXPECT_EQ(host::host_name(page, std::string("A\0B/C\x9a", 6)), "A_B_CÜ");
  EXPECT_EQ(host::host_name(page, "\x01\x7f"), "\x01\x7f");
}

}  // namespace
