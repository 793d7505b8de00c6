// The DOS code page of the names and texts on an image, and their
// conversion to UTF-8 through the C library's iconv, or for code page 437
// through a table of its own.
//
// The code page is named by its number in the environment variable
// DOS_CODEPAGE (437 when it is unset or empty). Only single-byte code pages
// built on ASCII are taken, as those of DOS disks are: every byte of a name
// or label is one character, and its blank, '.', digits and letters are
// those of ASCII.
// Whatever the code page, the output is UTF-8, not the locale's character
// set.
#pragma once

#include <iconv.h>

#include <array>
#include <string>
#include <string_view>

#include "host/dos_errors.h"

namespace host {

// The bytes of a code page with A to Z made a to z, every other byte
// itself: the lowering of a code page whose other letters are not known.
constexpr std::array<unsigned char, 256> ascii_lowering() {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
  return t;
}

// The conversion of a run's names and texts, opened once at its start and
// passed to whatever converts them, or none. It closes what it holds when
// it ends; it is neither copied nor moved.
struct code_page {
  code_page() = default;
  code_page(const code_page&) = delete;
  code_page& operator=(const code_page&) = delete;
  ~code_page();
  iconv_t conversion = reinterpret_cast<iconv_t>(-1);  // (iconv_t)-1 while none is open
  // Code page 437, that of nearly every disk, is read from a table of its
  // own, the same as the C library's, without loading its module.
  bool cp437 = false;
  // Byte b in lower case in the same code page: the byte of the lower case
  // of b's character (Unicode's simple case mapping) where the code page
  // has that character, b itself where it has not or b is no capital.
  std::array<unsigned char, 256> lower = ascii_lowering();
};

// The number DOS_CODEPAGE holds, or "437" when it is unset or empty.
std::string code_page_number();

// Opens in page the conversion from the code page of that number, closing
// the one page held before. Fails (EINVAL), with no conversion open in
// page, when number is not decimal digits or names no code page that the C
// library converts with one byte to each character (none with lead bytes
// or shift bytes) and with ASCII's blank, '.', digits and letters (none of
// EBCDIC).
outcome open_code_page(code_page& page, const std::string& number);

// dos_text in UTF-8: each byte becomes its character in page
// (a combining mark may join the character before it, as the C library
// composes them); a byte the code page leaves undefined becomes '?'. While page holds no
// conversion, bytes 80h-FFh become '?' and the others stay.
std::string from_code_page(const code_page& page, std::string_view dos_text);

// dos_text in lower case within page, byte for byte through page.lower (as
// the Linux kernel lowers a short name that byte 12 marks: "\x90T\x90" is
// "\x82t\x82", "ÉTÉ" "été", in code page 437).
std::string lower_in_code_page(const code_page& page, std::string_view dos_text);

// A name from the image as a Linux file name: from_code_page, with every 00h
// and '/' of the result written as '_', so that it stays one name in its
// directory.
std::string host_name(const code_page& page, std::string_view dos_name);

}  // namespace host
