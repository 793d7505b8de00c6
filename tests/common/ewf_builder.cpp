/*
 * Writes a test image by taking libewf through open, settings, data, read errors, hash, finalize
 * and close, in that order. The flag bad carries the first failure along: the later writing steps
 * are then skipped, while close and free still run.
 */
#include "common/ewf_builder.h"

#include <libewf.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Always returns true, so that it can follow a failed test with && and set bad in the same
// expression. Freeing the error leaves the pointer null for the next call.
bool failed(libewf_error_t*& error, const char* what) {
  std::fprintf(stderr, "libewf: %s failed\n", what);
  libewf_error_fprint(error, stderr);
  libewf_error_free(&error);
  return true;
}

}  // namespace

std::string write_ewf(const std::string& base, const std::string& raw, const ewf_settings& s) {
  libewf_error_t* error = nullptr;
  libewf_handle_t* h = nullptr;
  if (libewf_handle_initialize(&h, &error) != 1) return failed(error, "initialize"), std::string();
  char* names[] = {const_cast<char*>(base.c_str())};
  bool bad = libewf_handle_open(h, names, 1, LIBEWF_OPEN_WRITE, &error) != 1 && failed(error, "open");
  // The settings go in before any data is written; the || chain ends at the first one refused, so
  // one failure is printed.
  if (!bad)
    bad = (libewf_handle_set_format(h, LIBEWF_FORMAT_ENCASE6, &error) != 1 && failed(error, "format")) ||
          (libewf_handle_set_media_size(h, raw.size(), &error) != 1 && failed(error, "media size")) ||
          (libewf_handle_set_bytes_per_sector(h, s.sector_bytes, &error) != 1 && failed(error, "sector size")) ||
          (libewf_handle_set_sectors_per_chunk(h, s.chunk_sectors, &error) != 1 && failed(error, "chunk")) ||
          (libewf_handle_set_media_type(h, LIBEWF_MEDIA_TYPE_REMOVABLE, &error) != 1 && failed(error, "type")) ||
          (libewf_handle_set_compression_values(h, s.compressed ? LIBEWF_COMPRESSION_BEST : LIBEWF_COMPRESSION_NONE,
                                                0, &error) != 1 &&
           failed(error, "compression")) ||
          (s.segment_bytes > 0 && libewf_handle_set_maximum_segment_size(h, s.segment_bytes, &error) != 1 &&
           failed(error, "segment size"));
  // A short write counts as a failure too.
  if (!bad && libewf_handle_write_buffer(h, raw.data(), raw.size(), &error) != static_cast<ssize_t>(raw.size()))
    bad = failed(error, "write");
  for (const auto& [first, count] : s.acquiry_errors)
    if (!bad && libewf_handle_append_acquiry_error(h, first, count, &error) != 1) bad = failed(error, "error");
  if (!bad && !s.md5.empty()) {
    uint8_t md5[16];
    // Takes two digits a byte: "d41d" begins the hash with D4h, 1Dh. A string under 30 characters
    // makes substr throw.
    for (int i = 0; i < 16; ++i) md5[i] = static_cast<uint8_t>(std::strtoul(s.md5.substr(2 * i, 2).c_str(), nullptr, 16));
    if (libewf_handle_set_md5_hash(h, md5, sizeof md5, &error) != 1) bad = failed(error, "MD5");
  }
  if (!bad && libewf_handle_write_finalize(h, &error) < 0) bad = failed(error, "finalize");
  if (libewf_handle_close(h, &error) != 0 && !bad) bad = failed(error, "close");
  libewf_handle_free(&h, &error);
  // Releases an error that close left unprinted because an earlier step had already failed.
  libewf_error_free(&error);
  return bad ? std::string() : base + ".E01";
}
