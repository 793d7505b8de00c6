#include "media/ewf.h"

#include <libewf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "host/files.h"
#include "media/libraries.h"
#include "media/rescue_map.h"
#include "support/md5.h"

namespace media {
namespace {

// The first bytes of every segment of an EnCase image (EWF version 1).
constexpr unsigned char ewf_signature[8] = {'E', 'V', 'F', 0x09, 0x0d, 0x0a, 0xff, 0x00};

// libewf reports each failure as an error object the caller frees; the
// programs show none of its text.
struct ewf_error {
  const libewf_calls& lib;
  libewf_error_t* e = nullptr;
  ~ewf_error() { lib.libewf_error_free(&e); }
  libewf_error_t** operator&() {
    lib.libewf_error_free(&e);
    return &e;
  }
};

struct ewf_handle {
  const libewf_calls& lib;
  libewf_handle_t* h = nullptr;
  bool open = false;
  ~ewf_handle() {
    ewf_error error{lib};
    if (open) lib.libewf_handle_close(h, &error);
    lib.libewf_handle_free(&h, &error);
  }
};

// The segment files of the image whose first segment is name: those libewf
// finds from it by the names EnCase gives them, or name alone when its name
// is not one of them.
struct segment_names {
  const libewf_calls& lib;
  char** names = nullptr;
  int count = 0;
  ~segment_names() {
    ewf_error error{lib};
    if (names != nullptr) lib.libewf_glob_free(names, count, &error);
  }
};

// Marks the sectors [first, first + count) of status unreadable, those
// within it.
void mark_unreadable(std::string& status, uint64_t first, uint64_t count) {
  if (first >= status.size()) return;
  const uint64_t end = std::min<uint64_t>(status.size(), first + std::min<uint64_t>(count, status.size()));
  std::fill(status.begin() + static_cast<std::ptrdiff_t>(first), status.begin() + static_cast<std::ptrdiff_t>(end),
            map_bad_sector);
}

constexpr const char* undecodable = "it cannot be decoded: damaged or truncated";

void read_segments(const libewf_calls& lib, const std::string& name, int64_t most_bytes, container_contents& c) {
  ewf_error error{lib};
  segment_names segments{lib};
  char* alone[] = {const_cast<char*>(name.c_str())};
  char* const* names = alone;
  int count = 1;
  if (lib.libewf_glob(name.c_str(), name.size(), LIBEWF_FORMAT_UNKNOWN, &segments.names, &segments.count, &error) == 1 &&
      segments.count > 0) {
    names = segments.names;
    count = segments.count;
  }
  ewf_handle image{lib};
  if (lib.libewf_handle_initialize(&image.h, &error) != 1) {
    c.refusal = undecodable;
    return;
  }
  if (lib.libewf_handle_open(image.h, names, count, LIBEWF_OPEN_READ, &error) != 1) {
    c.refusal = undecodable;
    return;
  }
  image.open = true;
  // A chunk whose checksum fails is delivered as stored, not as zeros.
  (void)lib.libewf_handle_set_read_zero_chunk_on_error(image.h, 0, &error);
  if (lib.libewf_handle_segment_files_corrupted(image.h, &error) != 0) {
    c.refusal = "it is truncated or one of its segment files is missing";
    return;
  }
  size64_t media_bytes = 0;
  uint32_t sector_bytes = 0;
  uint32_t chunk_sectors = 0;
  if (lib.libewf_handle_get_media_size(image.h, &media_bytes, &error) != 1 ||
      lib.libewf_handle_get_bytes_per_sector(image.h, &sector_bytes, &error) != 1 ||
      lib.libewf_handle_get_sectors_per_chunk(image.h, &chunk_sectors, &error) != 1) {
    c.refusal = undecodable;
    return;
  }
  if (sector_bytes != map_sector_bytes) {
    c.refusal = "it holds " + std::to_string(sector_bytes) + "-byte sectors: only 512-byte sectors are read here";
    return;
  }
  if (media_bytes == 0) {
    c.refusal = "it holds no sectors";
    return;
  }
  if (media_bytes > static_cast<uint64_t>(most_bytes)) {
    c.refusal = "it holds " + std::to_string(media_bytes) + " bytes, more than the " + std::to_string(most_bytes) +
                " read here";
    return;
  }

  const size_t sectors = static_cast<size_t>((media_bytes + map_sector_bytes - 1) / map_sector_bytes);
  c.bytes.assign(static_cast<size_t>(media_bytes), 0);
  c.status.assign(sectors, map_finished);
  // Read a chunk at a time, so that a chunk the library cannot deliver
  // costs its own sectors only.
  const size_t piece = static_cast<size_t>(std::clamp<uint32_t>(chunk_sectors, 1, 32768)) * map_sector_bytes;
  for (size_t at = 0; at < c.bytes.size(); at += piece) {
    const size_t want = std::min(piece, c.bytes.size() - at);
    const ssize_t got = lib.libewf_handle_read_random(image.h, c.bytes.data() + at, want, static_cast<off64_t>(at), &error);
    if (got == static_cast<ssize_t>(want)) continue;
    std::memset(c.bytes.data() + at, 0, want);
    mark_unreadable(c.status, at / map_sector_bytes, (want + map_sector_bytes - 1) / map_sector_bytes);
  }

  uint32_t errors = 0;
  if (lib.libewf_handle_get_number_of_acquiry_errors(image.h, &errors, &error) == 1)
    for (uint32_t i = 0; i < errors; ++i) {
      uint64_t first = 0, count_of = 0;
      if (lib.libewf_handle_get_acquiry_error(image.h, i, &first, &count_of, &error) == 1)
        mark_unreadable(c.status, first, count_of);
    }
  // Known only once the chunks are read: each one read whose checksum failed.
  if (lib.libewf_handle_get_number_of_checksum_errors(image.h, &errors, &error) == 1)
    for (uint32_t i = 0; i < errors; ++i) {
      uint64_t first = 0, count_of = 0;
      if (lib.libewf_handle_get_checksum_error(image.h, i, &first, &count_of, &error) == 1)
        mark_unreadable(c.status, first, count_of);
    }

  std::array<uint8_t, 16> stored{};
  if (lib.libewf_handle_get_md5_hash(image.h, stored.data(), stored.size(), &error) == 1) {
    support::md5_state s;
    support::md5_update(s, c.bytes.data(), c.bytes.size());
    c.stored_md5 = support::md5_hex(stored);
    c.read_md5 = support::md5_hex(support::md5_digest(s));
  }
}

constexpr std::string_view first_segment = ".E01";

}  // namespace

bool is_ewf(const unsigned char* head, size_t count) {
  return count >= sizeof ewf_signature && std::memcmp(head, ewf_signature, sizeof ewf_signature) == 0;
}

container_contents read_ewf(const std::string& name, int64_t most_bytes) {
  container_contents c;
  c.kind = ewf_kind;
  const libewf_library& loaded = libewf();
  if (!loaded.refusal.empty()) {
    c.refusal = loaded.refusal;
    return c;
  }
  read_segments(loaded.calls, name, most_bytes, c);
  if (!c.refusal.empty()) {
    c.bytes.clear();
    c.status.clear();
  }
  return c;
}

std::string write_ewf_image(const std::string& file_name, const unsigned char* sectors, size_t bytes,
                            const std::string& status) {
  if (file_name.size() <= first_segment.size()) return "its name does not end in .E01";
  std::string ending = file_name.substr(file_name.size() - first_segment.size());
  for (char& c : ending) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (ending != first_segment) return "its name does not end in .E01";
  // libewf names the first segment from the base, adding ".E01": a name
  // ending otherwise (".e01") is written under a name of its own beside it,
  // never over another file such as "x.E01" beside "x.e01", and then given
  // its name.
  const bool as_named = file_name.compare(file_name.size() - first_segment.size(), first_segment.size(),
                                          first_segment) == 0;
  const std::string base = as_named ? file_name.substr(0, file_name.size() - first_segment.size())
                                    : host::temporary_name(file_name);
  const libewf_library& loaded = libewf();
  if (!loaded.refusal.empty()) return loaded.refusal;
  const libewf_calls& lib = loaded.calls;
  ewf_error error{lib};
  ewf_handle image{lib};
  if (lib.libewf_handle_initialize(&image.h, &error) != 1) return "libewf cannot start";
  char* names[] = {const_cast<char*>(base.c_str())};
  if (lib.libewf_handle_open(image.h, names, 1, LIBEWF_OPEN_WRITE, &error) != 1) return "it cannot be created";
  image.open = true;
  if (lib.libewf_handle_set_format(image.h, LIBEWF_FORMAT_ENCASE6, &error) != 1 ||
      lib.libewf_handle_set_media_size(image.h, bytes, &error) != 1 ||
      lib.libewf_handle_set_bytes_per_sector(image.h, map_sector_bytes, &error) != 1 ||
      lib.libewf_handle_set_media_type(image.h, LIBEWF_MEDIA_TYPE_REMOVABLE, &error) != 1 ||
      lib.libewf_handle_set_media_flags(image.h, LIBEWF_MEDIA_FLAG_PHYSICAL, &error) != 1 ||
      lib.libewf_handle_set_compression_values(image.h, LIBEWF_COMPRESSION_BEST, 0, &error) != 1)
    return "libewf refuses its settings";
  if (lib.libewf_handle_write_buffer(image.h, sectors, bytes, &error) != static_cast<ssize_t>(bytes))
    return "writing it failed";
  for (size_t k = 0; k < status.size();) {
    if (status[k] == map_finished) {
      ++k;
      continue;
    }
    size_t end = k;
    while (end < status.size() && status[end] != map_finished) ++end;
    if (lib.libewf_handle_append_acquiry_error(image.h, k, end - k, &error) != 1) return "recording its read errors failed";
    k = end;
  }
  support::md5_state s;
  support::md5_update(s, sectors, bytes);
  std::array<uint8_t, 16> md5 = support::md5_digest(s);
  if (lib.libewf_handle_set_md5_hash(image.h, md5.data(), md5.size(), &error) != 1) return "storing its MD5 failed";
  if (lib.libewf_handle_write_finalize(image.h, &error) < 0) return "writing it failed";
  image.open = false;
  if (lib.libewf_handle_close(image.h, &error) != 0) return "closing it failed";
  if (!as_named && host::file_rename(base + std::string(first_segment), file_name).code != 0)
    return "naming it failed";
  return {};
}

}  // namespace media
