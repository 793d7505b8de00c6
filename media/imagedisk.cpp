/*
 * Builds a complete ImageDisk file in memory as one string: a text header, then each track's
 * description followed by its sector records. The caller's sector bytes and statuses are walked
 * once, in step, and each sector gets the shortest record that keeps its content.
 */
#include "media/imagedisk.h"

#include <cstdio>

#include "media/ddrescue_map.h"

namespace media {
namespace {

enum record_type : unsigned char { unavailable = 0, normal = 1, compressed = 2 };

// The mode byte: the data rate and MFM. The format has no code above 500
// kbps, so a 2.88Mb floppy (1 Mbps) is written with 500 kbps, as LibDsk
// writes it too.
unsigned char mode_of(const floppy_type& t) {
  constexpr unsigned char mfm_500_kbps = 3, mfm_250_kbps = 5;
  return t.sectors_per_track > 10 ? mfm_500_kbps : mfm_250_kbps;
}

// Compares each byte with the first, so map_sector_bytes bytes must be readable at sector.
bool all_equal(const unsigned char* sector) {
  for (int64_t i = 1; i < map_sector_bytes; ++i)
    if (sector[i] != sector[0]) return false;
  return true;
}

}  // namespace

std::string imagedisk_file(const unsigned char* sectors, const sector_statuses& status, const floppy_type& t,
                           const imagedisk_stamp& when, const std::string& comment) {
  // Fits the worst case exactly: six five-digit fields, 17 fixed characters and the terminating
  // null make 48.
  char head[48];
  std::snprintf(head, sizeof head, "IMD 1.18: %02u/%02u/%04u %02u:%02u:%02u\r\n", unsigned{when.day},
                unsigned{when.month}, unsigned{when.year}, unsigned{when.hour}, unsigned{when.minute},
                unsigned{when.second});
  std::string out = head + comment + '\x1a';
  const int32_t per_track = t.sectors_per_track;
  const int32_t tracks = t.nominal / per_track;
  // An upper bound, with every sector stored in full, so appending the tracks never reallocates.
  out.reserve(out.size() + static_cast<size_t>(t.nominal) * (map_sector_bytes + 1) + static_cast<size_t>(tracks) * (5 + per_track));
  // Runs on across tracks, since sectors and status are indexed by position in the whole floppy.
  int32_t k = 0;
  for (int32_t track = 0; track < tracks; ++track) {
    out += static_cast<char>(mode_of(t));
    // With two heads, track 5 is cylinder 2, head 1.
    out += static_cast<char>(track / t.heads);
    out += static_cast<char>(track % t.heads);
    out += static_cast<char>(per_track);
    out += '\x02';
    for (int32_t s = 1; s <= per_track; ++s) out += static_cast<char>(s);
    for (int32_t s = 0; s < per_track; ++s, ++k) {
      const unsigned char* data = sectors + int64_t{k} * map_sector_bytes;
      // The empty test comes first because an empty status has no element k.
      if (!status.empty() && status[static_cast<size_t>(k)] != sector_status::finished) {
        out += static_cast<char>(unavailable);
      } else if (all_equal(data)) {
        out += static_cast<char>(compressed);
        out += static_cast<char>(data[0]);
      } else {
        out += static_cast<char>(normal);
        out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(map_sector_bytes));
      }
    }
  }
  return out;
}

}  // namespace media
