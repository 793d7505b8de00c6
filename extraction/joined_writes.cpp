#include "extraction/joined_writes.h"

#include "extraction/stops.h"

namespace extraction {
namespace {

// A piece made the way each was before any joining: read from the image
// into buf, then written. Both stop the program where they fail.
void read_and_write(joined_writes& w, int64_t offset, uint16_t count) {
  if (w.block.size() < count) w.block.resize(count);
  read_or_stop(*w.image, offset, w.block.data(), count);
  write_or_stop(*w.file, w.block.data(), count);
}

// Whether runs of one transfer may hold a piece from data (nullptr: the
// image file): all of them are from memory, or all from the image file.
bool same_source(const joined_writes::run& first, const unsigned char* data) {
  return (first.data == nullptr) == (data == nullptr);
}

// Whether w holds runs that a piece from data (nullptr: the image file)
// to file cannot join: of another file, image or source.
bool holds_others(const joined_writes& w, const host::dos_file& file, const media::image& img,
                  const unsigned char* data) {
  return w.count > 0 && (w.file != &file || w.image != &img || !same_source(w.runs[0], data));
}

// The one rule of joining: the piece joined onto the last of the n runs
// (all of its source) where it follows it in the image (and, from memory,
// in memory), or made a run of its own; false, with nothing added, when
// all max_runs are in use.
bool join(joined_writes::run* runs, int& n, const unsigned char* data, int64_t offset, uint16_t count) {
  if (n > 0) {
    joined_writes::run& last = runs[n - 1];
    if (last.offset + static_cast<int64_t>(last.bytes) == offset && (data == nullptr || last.data + last.bytes == data)) {
      last.bytes += count;
      return true;
    }
  }
  if (n == joined_writes::max_runs) return false;
  runs[n++] = {data, offset, count};
  return true;
}

// The piece put off in w, whose runs must be of the piece's file, image
// and source; false, with nothing added, when w is full.
bool join(joined_writes& w, const unsigned char* data, int64_t offset, uint16_t count) {
  if (!join(w.runs, w.count, data, offset, count)) return false;
  w.piece.push_back(count);
  return true;
}

// The one transfer of a file's bytes: the n runs, all of one source, to
// file at its position, one vectored write of those in memory, one copy
// inside the system for each from the image file, up to the first that
// falls short. Returns the bytes written; refused becomes true where the
// system refused a copy from img.
size_t transfer(host::dos_file& file, media::image& img, const joined_writes::run* runs, int n, bool& refused) {
  if (runs[0].data != nullptr) {
    host::file_part parts[joined_writes::max_runs];
    for (int r = 0; r < n; ++r) parts[r] = {runs[r].data, runs[r].bytes};
    return host::file_write_parts(file, parts, static_cast<size_t>(n)).count;
  }
  size_t done = 0;
  for (int r = 0; r < n; ++r) {
    const host::counted<size_t> c = host::file_copy(img.file, runs[r].offset, file, runs[r].bytes);
    done += c.count;
    if (c.count == runs[r].bytes) continue;
    if (c.result.code != 0 && host::copy_refused(c.result.error)) refused = true;
    break;
  }
  return done;
}

size_t bytes_of(const joined_writes::run* runs, int n) {
  size_t total = 0;
  for (int r = 0; r < n; ++r) total += runs[r].bytes;
  return total;
}

}  // namespace

void write_later(joined_writes& w, host::dos_file& file, media::image& img, int64_t offset,
                 const unsigned char* data, uint16_t count) {
  if (holds_others(w, file, img, data)) write_joined(w);
  w.file = &file;
  w.image = &img;
  if (data == nullptr && w.no_copy) {
    read_and_write(w, offset, count);
    return;
  }
  if (join(w, data, offset, count)) return;
  write_joined(w);
  (void)join(w, data, offset, count);
}

bool write_pieces(host::dos_file& file, media::image& img, const image_piece* pieces, std::size_t n) {
  joined_writes::run runs[joined_writes::max_runs];
  int count = 0;
  bool refused = false;
  for (std::size_t i = 0; i < n; ++i) {
    const image_piece& p = pieces[i];
    if ((count == 0 || same_source(runs[0], p.data)) && join(runs, count, p.data, p.offset, p.count)) continue;
    if (transfer(file, img, runs, count, refused) != bytes_of(runs, count)) return false;
    count = 0;
    (void)join(runs, count, p.data, p.offset, p.count);
  }
  return count == 0 || transfer(file, img, runs, count, refused) == bytes_of(runs, count);
}

void write_joined(joined_writes& w) {
  if (w.count == 0) return;
  const bool copied = w.runs[0].data == nullptr;
  // The runs stay as they are for the replay below.
  const int n = w.count;
  w.count = 0;
  const size_t done = transfer(*w.file, *w.image, w.runs, n, w.no_copy);
  if (done == bytes_of(w.runs, n)) {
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
    read_or_stop(*w.image, w.runs[r].offset + static_cast<int64_t>(within), w.block.data(), count);
    data = w.block.data();
  }
  host::counted<uint16_t> rest = host::file_write(*w.file, data + already, static_cast<uint16_t>(count - already));
  check_write(*w.file, count, {size_t{already} + rest.count, rest.result});

  // The later pieces, each from where it is in the image.
  int64_t offset = w.runs[r].offset + static_cast<int64_t>(within);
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
