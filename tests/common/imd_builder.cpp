/*
 * Builds the whole image in one string, track by track, taking the sector data from raw in order.
 */
#include "common/imd_builder.h"

std::string imd_image(const std::string& raw, const imd_layout& l, const std::map<int, imd_record>& records,
                      int drop_from_track) {
  // Size code 2 gives 128 << 2 = 512 bytes.
  const size_t bytes = size_t{128} << l.size_code;
  std::string out = "IMD 1.18: 01/01/2000 00:00:00\r\ntest image\x1a";
  int k = 0;
  for (int c = 0; c < l.cylinders; ++c)
    for (int h = 0; h < l.heads; ++h) {
      // With two heads, cylinder 3 head 1 is track 7. A negative limit turns the test off.
      if (drop_from_track >= 0 && c * l.heads + h >= drop_from_track) return out;
      out += '\x05';  // 250 kbps MFM
      out += static_cast<char>(c);
      out += static_cast<char>(h);
      out += static_cast<char>(l.sectors);
      out += static_cast<char>(l.size_code);
      for (int s = 1; s <= l.sectors; ++s) out += static_cast<char>(s);
      // k runs on across tracks, as the keys of records do: with 9 sectors and 2 heads, cylinder 1
      // starts at 18. Stepping it in the loop header keeps it right when an unavailable sector is
      // skipped.
      for (int s = 0; s < l.sectors; ++s, ++k) {
        const std::string data = raw.substr(static_cast<size_t>(k) * bytes, bytes);
        auto given = records.find(k);
        imd_record r = given != records.end() ? given->second
                       : data.find_first_not_of(data[0]) == std::string::npos ? imd_record::compressed
                                                                               : imd_record::normal;
        out += static_cast<char>(r);
        if (r == imd_record::unavailable) continue;
        if (r == imd_record::compressed || r == imd_record::compressed_error)
          out += data[0];
        else
          out += data;
      }
    }
  return out;
}
