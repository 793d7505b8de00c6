// The one way a file's bytes are written: its pieces put off to be made
// together, the clusters that follow each other in the image joined into
// one run, and the runs written in few system calls, from the image in
// memory or, where it is not held there, copied inside the system from the
// image file. The program's
// own thread writes with the reports and stops of each piece
// (write_later, write_joined); a worker of the batch without them
// (write_pieces).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/files.h"
#include "media/image.h"

namespace extraction {

// count bytes at offset of an image, served from memory at data (nullptr:
// copied from the image file).
struct image_piece {
  const unsigned char* data;
  int64_t offset;
  uint16_t count;
};

// Each piece is one write_or_stop (extraction/stops.h) of the bytes at an
// offset of the image; pieces that follow each other there are kept as one
// run.
// From memory, the bytes must stay as they are until write_joined.
struct joined_writes {
  static constexpr int max_runs = 256;
  struct run {
    const unsigned char* data;  // in memory; nullptr: copied from the image file
    int64_t offset;             // in the image
    size_t bytes;
  };
  host::dos_file* file = nullptr;
  media::image* image = nullptr;
  run runs[max_runs];
  int count = 0;                // runs in use
  std::vector<uint16_t> piece;  // each write's count, in order
  std::vector<unsigned char> block;  // a piece read from the image file
  bool no_copy = false;         // the system refused a copy from this image: its pieces are read and written
};

// A write of the count bytes at offset of img, served from memory at data
// (nullptr: the image file is not held in memory there), to file, put off
// into w; w is written first when it is full or holds writes to another
// file or of the other kind.
void write_later(joined_writes& w, host::dos_file& file, media::image& img, int64_t offset,
                 const unsigned char* data, uint16_t count);

// Makes the writes put off in w, with every outcome and every byte on disk
// as the reads and writes one by one give them: all written, or the report
// of the first one that fails (a read, a full disk, an error), with its own
// counts, and nothing written after it. Must come before anything else the
// program writes or asks, and before anything that may stop it.
void write_joined(joined_writes& w);

// The n pieces written to file, joined as write_later joins them, without a
// report: true when every byte was written, false at the first transfer
// that fell short (or a copy the system refused).
bool write_pieces(host::dos_file& file, media::image& img, const image_piece* pieces, std::size_t n);

}  // namespace extraction
