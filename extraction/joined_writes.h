// Writes of one extracted file put off to be made together, one system call
// for many clusters.
#pragma once

#include <cstdint>

#include "host/files.h"

namespace extraction {

// Each part is one fwrite (support/checked_io.h); its bytes must stay as
// they are until fwrite_joined.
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

}  // namespace extraction
