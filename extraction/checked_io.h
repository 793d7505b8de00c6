// The checked transfers of the extraction, the operations it leaves to a
// run-time error report, its question about damage, and the helpers every
// module of it shares: text from the image made printable, 32-bit sums
// that wrap round.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/files.h"

namespace extraction {

// Reads count bytes from the current position of file into buf. Returns
// only when all of them arrived; otherwise reports and ends the program
// (exit code 1).
void fread(host::dos_file& file, void* buf, uint16_t count);

// Writes count bytes from buf at the current position of file. Returns only
// when all of them were written; otherwise reports and ends the program
// (exit code 1).
void fwrite(host::dos_file& file, const void* buf, uint16_t count);

// Writes of one file put off to be made together, one system call for
// many clusters. Each part is one fwrite; its bytes must stay as they are
// until fwrite_joined.
struct joined_writes {
  static constexpr int max_parts = 256;
  host::dos_file* file = nullptr;
  const unsigned char* data[max_parts];
  uint16_t count[max_parts];
  int parts = 0;
};

// An fwrite of count bytes from buf to file, put off into w; w is written
// first when it is full or holds writes to another file.
void fwrite_later(joined_writes& w, host::dos_file& file, const unsigned char* buf, uint16_t count);

// Makes the writes put off in w, with every outcome as the fwrites one by
// one give it: all written, or the report of the first one that fails (a
// full disk, an error), with its own counts, and nothing written after it.
// Must come before anything else the program writes or asks, and before
// anything that may stop it.
void fwrite_joined(joined_writes& w);

// Shows "**** " and msg, asks "Continue? (Y/N)" and returns on Y or y; N, n
// or the end of input end the program with exit code 1. No beep.
void err_msg(std::string_view msg);

// The operations the program does not check itself: a failure stops it at
// once with a run-time error report whose exit code is the system's error
// number.
void seek(host::dos_file& file, int32_t pos);
void close_file(host::dos_file& file);

// Text from the image, in UTF-8, as the console may show it: the control
// characters (00h-1Fh, 7Fh, and U+0080-U+009F, which some code pages give)
// become '?', so that an image cannot send terminal sequences.
std::string printable(std::string_view text);

// a + b with 32-bit wrap-around, as sizes and totals of the image behave.
int32_t wrapping_add(int32_t a, int32_t b);

}  // namespace extraction
