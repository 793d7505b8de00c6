#include "extraction/joined_writes.h"

#include "support/checked_io.h"

namespace extraction {

void fwrite_later(joined_writes& w, host::dos_file& file, const unsigned char* buf, uint16_t count) {
  if (w.parts == joined_writes::max_parts || (w.parts > 0 && w.file != &file)) fwrite_joined(w);
  w.file = &file;
  w.data[w.parts] = buf;
  w.count[w.parts] = count;
  ++w.parts;
}

void fwrite_joined(joined_writes& w) {
  if (w.parts == 0) return;
  host::file_part parts[joined_writes::max_parts];
  size_t total = 0;
  for (int i = 0; i < w.parts; ++i) {
    parts[i] = {w.data[i], w.count[i]};
    total += w.count[i];
  }
  int n = w.parts;
  w.parts = 0;
  size_t written = host::file_write_parts(*w.file, parts, static_cast<size_t>(n)).count;
  if (written == total) return;

  // From the first byte not written on, the writes are made one by one,
  // as they would have been: the part it falls in writes its rest and
  // reports for its whole count; a failure stops the program there.
  int i = 0;
  size_t start = 0;
  while (start + w.count[i] <= written) start += w.count[i++];
  uint16_t already = static_cast<uint16_t>(written - start);
  host::counted<uint16_t> rest =
      host::file_write(*w.file, w.data[i] + already, static_cast<uint16_t>(w.count[i] - already));
  support::check_write(w.count[i], {static_cast<uint16_t>(already + rest.count), rest.result});
  for (++i; i < n; ++i) support::fwrite(*w.file, w.data[i], w.count[i]);
}

}  // namespace extraction
