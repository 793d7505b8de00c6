#include "extraction/joined_writes.h"

#include "extraction/stops.h"

namespace extraction {
namespace {

// A piece made the way each was before any joining: read from the image
// into buf, then written. Both stop the program where they fail.
void read_and_write(joined_writes& w, int32_t offset, uint16_t count) {
  if (w.block.size() < count) w.block.resize(count);
  read_or_stop(*w.image, offset, w.block.data(), count);
  write_or_stop(*w.file, w.block.data(), count);
}

}  // namespace

void write_later(joined_writes& w, host::dos_file& file, media::image& img, int32_t offset,
                 const unsigned char* data, uint16_t count) {
  const bool copied = data == nullptr;
  if (w.count > 0 && (w.file != &file || w.image != &img || (w.runs[0].data == nullptr) != copied)) write_joined(w);
  w.file = &file;
  w.image = &img;
  if (copied && w.no_copy) {
    read_and_write(w, offset, count);
    return;
  }
  w.piece.push_back(count);
  if (w.count > 0) {
    joined_writes::run& last = w.runs[w.count - 1];
    if (int64_t{last.offset} + static_cast<int64_t>(last.bytes) == offset &&
        (copied || last.data + last.bytes == data)) {
      last.bytes += count;
      return;
    }
  }
  if (w.count == joined_writes::max_runs) {
    w.piece.pop_back();
    write_joined(w);
    w.piece.push_back(count);
  }
  w.runs[w.count++] = {data, offset, count};
}

void write_joined(joined_writes& w) {
  if (w.count == 0) return;
  const int n = w.count;
  w.count = 0;
  const bool copied = w.runs[0].data == nullptr;
  size_t total = 0, done = 0;
  for (int r = 0; r < n; ++r) total += w.runs[r].bytes;
  if (!copied) {
    host::file_part parts[joined_writes::max_runs];
    for (int r = 0; r < n; ++r) parts[r] = {w.runs[r].data, w.runs[r].bytes};
    done = host::file_write_parts(*w.file, parts, static_cast<size_t>(n)).count;
  } else {
    for (int r = 0; r < n; ++r) {
      const host::counted<size_t> c = host::file_copy(w.image->file, w.runs[r].offset, *w.file, w.runs[r].bytes);
      done += c.count;
      if (c.count == w.runs[r].bytes) continue;
      if (c.result.code != 0 && host::copy_refused(c.result.error)) w.no_copy = true;
      break;
    }
  }
  if (done == total) {
    w.piece.clear();
    return;
  }

  // From the piece the first byte not written falls in, the pieces are
  // made one by one, as they would have been. From memory, that piece
  // writes its rest and reports for its whole count; a copy takes back
  // what it copied of that piece, which is then read and written whole.
  size_t i = 0, start = 0;
  while (start + w.piece[i] <= done) start += w.piece[i++];
  int r = 0;
  size_t run_start = 0;
  while (run_start + w.runs[r].bytes <= start) run_start += w.runs[r++].bytes;
  const size_t within = start - run_start;
  const uint16_t count = w.piece[i];
  uint16_t already = static_cast<uint16_t>(done - start);
  // A copied run has no bytes in memory: its data stays null, never offset.
  const unsigned char* data = copied ? nullptr : w.runs[r].data + within;
  if (copied) {
    if (already > 0 && host::file_take_back(*w.file, already).code == 0) already = 0;
    if (w.block.size() < count) w.block.resize(count);
    read_or_stop(*w.image, w.runs[r].offset + static_cast<int32_t>(within), w.block.data(), count);
    data = w.block.data();
  }
  host::counted<uint16_t> rest = host::file_write(*w.file, data + already, static_cast<uint16_t>(count - already));
  check_write(*w.file, count, {size_t{already} + rest.count, rest.result});

  // The later pieces, each from where it is in the image.
  int32_t offset = w.runs[r].offset + static_cast<int32_t>(within);
  const unsigned char* from = copied ? nullptr : data;
  for (++i; i < w.piece.size(); ++i) {
    offset += w.piece[i - 1];
    if (from != nullptr) from += w.piece[i - 1];
    if (start += w.piece[i - 1]; start >= run_start + w.runs[r].bytes) {
      run_start += w.runs[r++].bytes;
      offset = w.runs[r].offset;
      from = w.runs[r].data;
    }
    if (copied)
      read_and_write(w, offset, w.piece[i]);
    else
      write_or_stop(*w.file, from, w.piece[i]);
  }
  w.piece.clear();
}

}  // namespace extraction
