/*
 * Writes a floppy's sectors to an image file, raw or in one of three container formats, and
 * reports their hashes. store_blocks is called with the sectors in order, then finish_image once.
 * A raw image is written and hashed as the blocks arrive; for the other formats they gather in
 * out.held until finish_image encodes them whole. replace_imagedisk works apart from that path and
 * puts a new ImageDisk file in place of an existing one. Writes are checked through check_written,
 * which stops the program on a short count.
 */
#include "imaging/image_output.h"

#include <algorithm>

#include "host/clock.h"
#include "host/console.h"
#include "imaging/buffer_pool.h"
#include "imaging/checkio.h"
#include "imaging/fatal_stop.h"
#include "imaging/parameters.h"
#include "media/container.h"
#include "media/ewf.h"
#include "media/imagedisk.h"

namespace imaging {
namespace {

std::string imagedisk_bytes(const uint8_t* sectors, const floppy_type& t, const media::sector_statuses& status) {
  // The stamp is the time of encoding, so replace_imagedisk passes a new one for sectors read
  // earlier.
  const host::date_of_day d = host::get_date();
  const host::time_of_day h = host::get_time();
  return media::imagedisk_file(sectors, status, t, {d.year, d.month, d.day, h.hour, h.min, h.sec},
                               "DSKSNAP version 2.0, " + std::string(t.name) + " floppy\r\n");
}

// The check of bytes written to the image file file_name.
void check_written(const std::string& file_name, size_t requested, size_t written, const host::outcome& result) {
  // The outcome goes to checkio before the count is looked at, so a reported error is named by its
  // own cause; a short count without an error is taken as a full disk.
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
  // Taken once, while first_sector is still empty. It is sector 0 provided that the first call
  // starts with a part of at least 512 bytes.
  if (out.first_sector.empty() && count > 0 && parts[0].bytes >= 512) {
    const uint8_t* data = static_cast<const uint8_t*>(parts[0].data);
    out.first_sector.assign(data, data + 512);
  }
  if (out.format != image_format::raw) {
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* data = static_cast<const uint8_t*>(parts[i].data);
      // Blocks are joined in order of arrival, and finish_image reads held as the floppy from
      // sector 0 on, so calls must not skip or reorder sectors.
      out.held.insert(out.held.end(), data, data + parts[i].bytes);
    }
    return;
  }
  size_t requested = 0;
  for (size_t i = 0; i < count; ++i) requested += parts[i].bytes;
  const host::counted<size_t> written = host::file_write_parts(out.file, parts, count);
  check_written(out.file_name, requested, written.count, written.result);
  // Hashed after the write has been checked, and in the order written, since the running hashes
  // depend on the order of the bytes.
  for (size_t i = 0; i < count; ++i) support::hash_bytes(out.hashes, parts[i].data, parts[i].bytes);
}

void finish_image(image_output& out, const floppy_type& t, const media::sector_statuses& status) {
  // The digests cover the floppy's sectors and not the container around them, so the same sectors
  // give the same hashes in any format. They are set before the switch because the EnCase image
  // takes the MD5 and SHA-1 in.
  out.digests = out.format == image_format::raw ? support::finish_hashing(out.hashes)
                                                : support::hashes_of(support::all_hashes, out.held.data(), out.held.size());
  switch (out.format) {
    // Nothing is left to write: store_blocks has already put the sectors in the file.
    case image_format::raw: break;
    case image_format::imd: write_whole(out.file, out.file_name, imagedisk_bytes(out.held.data(), t, status)); break;
    case image_format::td0: {
      const media::encoded_file encoded = media::write_teledisk(out.held.data(), t);
      // An encoder's failure stops the program before any of its bytes reach the file.
      if (!encoded.failed.empty())
        fatal_stop("Cannot write TeleDisk image " + quoted(out.file_name) + ": " + encoded.failed);
      write_whole(out.file, out.file_name, encoded.bytes);
      break;
    }
    case image_format::e01: {
      const media::encoded_file encoded = media::write_ewf_image(out.file_name, out.held.data(), out.held.size(), status,
                                                                {out.digests.md5, out.digests.sha1,
                                                                 out.case_info.case_number, out.case_info.evidence_number,
                                                                 out.case_info.examiner, out.case_info.description,
                                                                 out.case_info.notes});
      if (!encoded.failed.empty())
        fatal_stop("Cannot write EnCase image " + quoted(out.file_name) + ": " + encoded.failed);
      write_whole(out.file, out.file_name, encoded.bytes);
      break;
    }
  }
  close_image(out.file, out.file_name);
}

void replace_imagedisk(const std::string& file_name, const std::vector<uint8_t>& sectors, const floppy_type& t,
                       const media::sector_statuses& status) {
  const size_t floppy_bytes = size_t{t.nominal} * 512;
  std::vector<uint8_t> whole;
  // The encoder is given a bare pointer and the type, so it must find nominal * 512 bytes there.
  // Fewer sectors are filled up with zeros: 720 nominal sectors need 368640 bytes.
  if (sectors.size() < floppy_bytes) {
    whole.assign(floppy_bytes, 0);
    std::copy(sectors.begin(), sectors.end(), whole.begin());
  }
  host::replacement_file r;
  checkio(host::replacement_begin(r, file_name), "opening (overwrite) " + quoted(file_name));
  // An empty whole means that sectors was long enough and is used without a copy.
  write_whole(r.file, file_name, imagedisk_bytes(whole.empty() ? sectors.data() : whole.data(), t, status));
  // The new file is flushed before the commit, so that a failed write is caught while the
  // replacement has not yet been committed.
  checkio(host::file_flush(r.file), "writing " + quoted(file_name));
  checkio(host::replacement_commit(r), "closing " + quoted(file_name));
}

std::vector<std::string> hash_lines(const support::digests& d) {
  return {">> MD5:     " + support::hex(d.md5), ">> SHA-1:   " + support::hex(d.sha1),
          ">> SHA-256: " + support::hex(d.sha256)};
}

std::string tagged_hash_lines(const support::digests& d, const std::string& file_name) {
  const support::checksum_name name = support::checksum_file_name(file_name);
  // A leading backslash on a checksum line tells the reader that the file name in it is written
  // with escapes; it goes on each of the three lines.
  const std::string mark = name.marked ? "\\" : "";
  return mark + "MD5 (" + name.text + ") = " + support::hex(d.md5) + "\n" + mark + "SHA1 (" + name.text + ") = " +
         support::hex(d.sha1) + "\n" + mark + "SHA256 (" + name.text + ") = " + support::hex(d.sha256) + "\n";
}

void append_lines(const std::string& file_name, const std::string& text) {
  host::dos_file f;
  checkio(host::file_open_append(f, file_name), "opening " + quoted(file_name));
  // The count passed is 16 bits wide, so text must stay under 65536 bytes. The tagged lines hold
  // 32, 40 and 64 hex digits plus the name three times.
  const host::counted<uint16_t> written = host::file_write(f, text.data(), static_cast<uint16_t>(text.size()));
  check_written(file_name, text.size(), written.count, written.result);
  close_image(f, file_name);
}

void report_hashes(const support::digests& d, const std::string& file_name, const std::string& hashes_name) {
  // The console comes first, so the hashes have been shown even when appending to the file stops
  // the program. An empty hashes_name means no file; file_name is just the name put in the lines.
  for (const std::string& line : hash_lines(d)) host::console_line(line);
  if (!hashes_name.empty()) append_lines(hashes_name, tagged_hash_lines(d, file_name));
}

}  // namespace imaging
