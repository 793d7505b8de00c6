#include "media/ewf.h"

#include <libewf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "host/confined.h"
#include "host/files.h"
#include "media/decoding.h"
#include "media/libraries.h"
#include "media/ddrescue_map.h"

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
  // Passing &error to a call first frees the object the previous call left there, so one ewf_error
  // can serve a whole run of calls without leaking.
  libewf_error_t** operator&() {
    lib.libewf_error_free(&e);
    return &e;
  }
};

struct ewf_handle {
  const libewf_calls& lib;
  libewf_handle_t* h = nullptr;
  bool open = false;
  // Closes only a handle whose open flag is set: one that was initialized but never opened has
  // nothing to close, yet must still be freed.
  ~ewf_handle() {
    ewf_error error{lib};
    if (open) lib.libewf_handle_close(h, &error);
    lib.libewf_handle_free(&h, &error);
  }
};

// Marks the sectors [first, first + count) of status unreadable, those
// within it.
void mark_unreadable(std::vector<decoded_status>& status, uint64_t first, uint64_t count) {
  if (first >= status.size()) return;
  const uint64_t end = std::min<uint64_t>(status.size(), first + std::min<uint64_t>(count, status.size()));
  std::fill(status.begin() + static_cast<std::ptrdiff_t>(first), status.begin() + static_cast<std::ptrdiff_t>(end),
            decoded_status::unreadable);
}

constexpr const char* undecodable = "it cannot be decoded: damaged or truncated";

// Runs in the decoder's child: the EnCase image of the segments named
// (found and checked by the parent, in order) read through libewf.
void decode_segments(const libewf_calls& lib, const std::vector<std::string>& segment_files, int64_t most_bytes,
                     decoded_medium& c) {
  ewf_error error{lib};
  std::vector<char*> names;
  for (const std::string& n : segment_files) names.push_back(const_cast<char*>(n.c_str()));
  const int count = static_cast<int>(names.size());
  ewf_handle image{lib};
  if (lib.libewf_handle_initialize(&image.h, &error) != 1) {
    c.refusal = undecodable;
    return;
  }
  if (lib.libewf_handle_open(image.h, names.data(), count, LIBEWF_OPEN_READ, &error) != 1) {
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
  c.data.assign(static_cast<size_t>(media_bytes), 0);
  c.status.assign(sectors, decoded_status::read);
  // Read a chunk at a time, so that a chunk the library cannot deliver
  // costs its own sectors only.
  const size_t piece = static_cast<size_t>(std::clamp<uint32_t>(chunk_sectors, 1, 32768)) * map_sector_bytes;
  for (size_t at = 0; at < c.data.size(); at += piece) {
    const size_t want = std::min(piece, c.data.size() - at);
    const ssize_t got = lib.libewf_handle_read_random(image.h, c.data.data() + at, want, static_cast<off64_t>(at), &error);
    if (got == static_cast<ssize_t>(want)) continue;
    std::memset(c.data.data() + at, 0, want);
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

  c.has_md5 = lib.libewf_handle_get_md5_hash(image.h, c.md5.data(), c.md5.size(), &error) == 1;
}

constexpr std::string_view first_segment = ".E01";

// Runs in the encoder's child: the EnCase image written through libewf,
// which creates base + ".E01".
std::string encode_ewf(const std::string& base, const unsigned char* sectors, size_t bytes,
                       const sector_statuses& status, const ewf_record& record) {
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
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"case_number", &record.case_number}, {"evidence_number", &record.evidence_number},
      {"examiner_name", &record.examiner},  {"description", &record.description},
      {"notes", &record.notes},
  };
  for (const auto& [identifier, value] : fields)
    if (!value->empty() &&
        lib.libewf_handle_set_utf8_header_value(image.h, reinterpret_cast<const uint8_t*>(identifier.data()),
                                                identifier.size(), reinterpret_cast<const uint8_t*>(value->data()),
                                                value->size(), &error) != 1)
      return "libewf refuses its case fields";
  if (lib.libewf_handle_write_buffer(image.h, sectors, bytes, &error) != static_cast<ssize_t>(bytes))
    return "writing it failed";
  for (size_t k = 0; k < status.size();) {
    if (status[k] == sector_status::finished) {
      ++k;
      continue;
    }
    size_t end = k;
    while (end < status.size() && status[end] != sector_status::finished) ++end;
    if (lib.libewf_handle_append_acquiry_error(image.h, k, end - k, &error) != 1) return "recording its read errors failed";
    k = end;
  }
  // The digests are copied: libewf takes them as writable.
  std::array<uint8_t, 16> md5 = record.md5;
  std::array<uint8_t, 20> sha1 = record.sha1;
  if (lib.libewf_handle_set_md5_hash(image.h, md5.data(), md5.size(), &error) != 1) return "storing its MD5 failed";
  if (lib.libewf_handle_set_sha1_hash(image.h, sha1.data(), sha1.size(), &error) != 1) return "storing its SHA-1 failed";
  if (lib.libewf_handle_write_finalize(image.h, &error) < 0) return "writing it failed";
  image.open = false;
  if (lib.libewf_handle_close(image.h, &error) != 0) return "closing it failed";
  return {};
}

void load_libewf() { (void)libewf(); }

// The name of segment n (2 and up) of the image whose first segment is
// first, as EnCase names them: .E02 to .E99, then .EAA to .EZZ, .FAA and
// on, in the case of the first's; "" past the last, or when first's name
// ends in no .E01.
std::string segment_name(const std::string& first, unsigned n) {
  if (first.size() <= first_segment.size()) return {};
  const std::string ext = first.substr(first.size() - 3);
  if (first[first.size() - 4] != '.' || (ext != "E01" && ext != "e01")) return {};
  const char a = ext[0] == 'e' ? 'a' : 'A';
  std::string tail;
  if (n <= 99) {
    tail = {ext[0], static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
  } else {
    const unsigned k = n - 100;  // 0: EAA
    const unsigned first_letter = 4 + k / (26 * 26);
    if (first_letter >= 26) return {};
    tail = {static_cast<char>(a + first_letter), static_cast<char>(a + k / 26 % 26), static_cast<char>(a + k % 26)};
  }
  return first.substr(0, first.size() - 3) + tail;
}

// The most bytes of all segments copied for the decoder.
constexpr int64_t largest_segments = 64 * 1024 * 1024;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool alnum(char c) { return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'z'); }

}  // namespace

bool is_later_segment_name(const std::string& name, const std::string& image) {
  const std::string base = host::last_part_of_name(image), other = host::last_part_of_name(name);
  const std::size_t n = base.size();
  if (n < 5 || other.size() != n || base[n - 4] != '.' || lower(base[n - 3]) != 'e' || base.compare(n - 2, 2, "01") != 0)
    return false;
  for (std::size_t i = 0; i + 3 < n; ++i)
    if (lower(base[i]) != lower(other[i])) return false;
  if (lower(other[n - 3]) < 'e' || lower(other[n - 3]) > 'z' || !alnum(other[n - 2]) || !alnum(other[n - 1]))
    return false;
  // Each folder within the other: the same folder.
  return host::name_within_folder(name, host::folder_of_name(image)) && host::name_within_folder(image, host::folder_of_name(name));
}

bool is_ewf(const unsigned char* head, size_t count) {
  // The length is tested first, so that a file shorter than the signature is not compared beyond
  // the bytes read.
  return count >= sizeof ewf_signature && std::memcmp(head, ewf_signature, sizeof ewf_signature) == 0;
}

container_contents read_ewf_segments(const std::vector<ewf_segment>& segments, int64_t most_bytes) {
  // libewf is given names of its own for the segments, from the root
  // (it makes a name from the working folder otherwise): only the child's
  // opens know them.
  std::vector<host::confined_file> files;
  std::vector<std::string> names;
  const std::string first = "/segments/image.E01";
  for (const ewf_segment& s : segments) {
    names.push_back(names.empty() ? first : segment_name(first, static_cast<unsigned>(names.size() + 1)));
    files.push_back({names.back(), &s.copy, false});
  }
  return decode_confined(ewf_kind, files, most_bytes, false, load_libewf, [&names, most_bytes](host::confined_channel& ch) {
    decoded_medium d;
    const libewf_library& loaded = libewf();
    if (!loaded.refusal.empty())
      d.refusal = loaded.refusal;
    else
      decode_segments(loaded.calls, names, most_bytes, d);
    send_decoded(ch, d);
  });
}

container_contents read_ewf(const std::string& name, int64_t most_bytes) {
  container_contents c;
  c.kind = ewf_kind;
  std::vector<ewf_segment> segments;
  int64_t copied = 0;
  for (unsigned n = 1;; ++n) {
    const std::string segment = n == 1 ? name : segment_name(name, n);
    if (segment.empty()) break;
    host::dos_file f;
    const host::outcome opened = host::file_open(f, segment, host::open_mode::read_only);
    if (opened.code != 0) {
      if (n == 1 || opened.code != host::dos_file_not_found) {
        c.refusal = "its segment \"" + segment + "\" cannot be opened";
        return c;
      }
      break;
    }
    ewf_segment s;
    s.name = segment;
    const host::counted<int64_t> copy = host::sealed_copy_of_file(s.copy, f, largest_segments - copied);
    (void)host::file_close(f);
    if (copy.result.code != 0) {
      c.refusal = copy.result.error == EINVAL ? "its segment \"" + segment + "\" is not a regular file"
                  : copy.result.error == EFBIG ? "its segments are more than " + std::to_string(largest_segments) +
                                                     " bytes, far more than a floppy's image"
                                               : "its segment \"" + segment + "\" cannot be read";
      return c;
    }
    copied += copy.count;
    segments.push_back(std::move(s));
  }
  return read_ewf_segments(segments, most_bytes);
}

encoded_file write_ewf_image(const std::string& file_name, const unsigned char* sectors, size_t bytes,
                             const sector_statuses& status, const ewf_record& record) {
  encoded_file written;
  std::string ending = file_name.size() > first_segment.size()
                           ? file_name.substr(file_name.size() - first_segment.size())
                           : std::string();
  for (char& c : ending) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (ending != first_segment) {
    written.failed = "its name does not end in .E01";
    return written;
  }
  // libewf names the first segment from the base, adding ".E01": that
  // name, which only the child's opens know, is the memory file.
  const std::string base = "ewf-image";
  return encode_confined(base + std::string(first_segment), largest_segments, load_libewf,
                         [&] { return encode_ewf(base, sectors, bytes, status, record); });
}

}  // namespace media
