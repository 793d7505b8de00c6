#include "imaging/image_output.h"

#include <algorithm>

#include "host/clock.h"
#include "imaging/buffer_pool.h"
#include "imaging/checkio.h"
#include "imaging/fatal_stop.h"
#include "imaging/parameters.h"
#include "media/container.h"
#include "media/ewf.h"
#include "media/imagedisk.h"

namespace imaging {
namespace {

std::string imagedisk_bytes(const uint8_t* sectors, const floppy_type& t, const std::string& status) {
  const host::date_of_day d = host::get_date();
  const host::time_of_day h = host::get_time();
  return media::imagedisk_file(sectors, status, t, {d.year, d.month, d.day, h.hour, h.min, h.sec},
                               "DSKSNAP version 2.0, " + std::string(t.name) + " floppy\r\n");
}

// The check of bytes written to the image file file_name.
void check_written(const std::string& file_name, size_t requested, size_t written, const host::outcome& result) {
  checkio(result, "writing " + quoted(file_name));
  if (written != requested) fatal_stop("Disk full writing " + quoted(file_name));
}

// Writes bytes whole to the open file named file_name, in one call.
void write_whole(host::dos_file& file, const std::string& file_name, const std::string& bytes) {
  const host::file_part whole{bytes.data(), bytes.size()};
  const host::counted<size_t> written = host::file_write_parts(file, &whole, 1);
  check_written(file_name, bytes.size(), written.count, written.result);
}

}  // namespace

void check_block_write(const std::string& file_name, uint16_t requested, host::counted<uint16_t> written) {
  check_written(file_name, requested, written.count, written.result);
}

void store_blocks(image_output& out, const host::file_part* parts, size_t count) {
  if (out.format != image_format::raw) {
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* data = static_cast<const uint8_t*>(parts[i].data);
      out.held.insert(out.held.end(), data, data + parts[i].bytes);
    }
    return;
  }
  size_t requested = 0;
  for (size_t i = 0; i < count; ++i) requested += parts[i].bytes;
  const host::counted<size_t> written = host::file_write_parts(out.file, parts, count);
  check_written(out.file_name, requested, written.count, written.result);
}

void finish_image(image_output& out, const floppy_type& t, const std::string& status) {
  switch (out.format) {
    case image_format::raw: break;
    case image_format::imd: write_whole(out.file, out.file_name, imagedisk_bytes(out.held.data(), t, status)); break;
    case image_format::td0: {
      const media::encoded_file encoded = media::write_teledisk(out.held.data(), t);
      if (!encoded.failed.empty())
        fatal_stop("Cannot write TeleDisk image " + quoted(out.file_name) + ": " + encoded.failed);
      write_whole(out.file, out.file_name, encoded.bytes);
      break;
    }
    case image_format::e01: {
      const media::encoded_file encoded = media::write_ewf_image(out.file_name, out.held.data(), out.held.size(), status);
      if (!encoded.failed.empty())
        fatal_stop("Cannot write EnCase image " + quoted(out.file_name) + ": " + encoded.failed);
      write_whole(out.file, out.file_name, encoded.bytes);
      break;
    }
  }
  close_image(out.file, out.file_name);
}

void replace_imagedisk(const std::string& file_name, const std::vector<uint8_t>& sectors, const floppy_type& t,
                       const std::string& status) {
  const size_t floppy_bytes = size_t{t.nominal} * 512;
  std::vector<uint8_t> whole;
  if (sectors.size() < floppy_bytes) {
    whole.assign(floppy_bytes, 0);
    std::copy(sectors.begin(), sectors.end(), whole.begin());
  }
  host::replacement_file r;
  checkio(host::replacement_begin(r, file_name), "opening (overwrite) " + quoted(file_name));
  write_whole(r.file, file_name, imagedisk_bytes(whole.empty() ? sectors.data() : whole.data(), t, status));
  checkio(host::file_flush(r.file), "writing " + quoted(file_name));
  checkio(host::replacement_commit(r), "closing " + quoted(file_name));
}

}  // namespace imaging
