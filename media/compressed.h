// An image kept compressed: a gzip, xz, zstd or bzip2 stream, or a zip
// archive holding one file, decompressed by libarchive in a confined child
// (host/confined.h), never by the program itself. The child reads the
// user's file as it goes, through descriptors of its own that can only
// read it: no copy of it is held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/confined.h"
#include "host/files.h"

namespace media {

// The compression of a file that begins with the count bytes at head:
// "gzip", "xz", "zstd", "bzip2" or "zip"; "" for none of them.
std::string compression_of(const unsigned char* head, size_t count);

// What a compressed file holds, decompressed.
struct decompressed {
  std::string refusal;  // not empty: it cannot be decompressed, as a line's end
  std::string failure;  // not empty: the child failed, as the parenthesis of a line (decoding.h)
  // The file's bytes, when they are at most memory_bytes; otherwise none,
  // and file holds them: a temporary file (host::temporary_file_create).
  std::vector<unsigned char> bytes;
  host::memory_file file;
  bool in_file = false;
};

// Decompresses the open file f, of the given compression:
// into memory up to memory_bytes, beyond that into a temporary file.
// Refused: a file that is not a regular one, a zip archive that holds no
// file or more than one, a stream libarchive cannot decompress (its words).
decompressed decompress(const host::dos_file& f, const std::string& compression, int64_t memory_bytes);

}  // namespace media
