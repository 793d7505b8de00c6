/*
 * Ties one rescue's map file to the floppy at hand: the file's text is parsed against that
 * floppy's length, and a map is written back under a heading that describes floppy and image. Read
 * and write errors go to checkio_failure; a map that does not fit and a full disk go to
 * fatal_stop.
 */
#include "imaging/map_file.h"

#include <vector>

#include "host/dos_errors.h"
#include "imaging/checkio.h"
#include "imaging/fatal_stop.h"
#include "imaging/parameters.h"

namespace imaging {

std::string default_map_name(const std::string& image) { return media::map_name_beside(image); }

void refuse_map(const std::string& map_file, const floppy_type& t, const std::string& why) {
  fatal_stop("Cannot go on with map " + quoted(map_file) + " for this " + t.name + " floppy: " + why);
}

std::optional<media::rescue_map> find_rescue_map(const std::string& map_file, const floppy_type& t) {
  std::string text;
  uint16_t code = media::read_map_file(map_file, text);
  // Only a missing file means that no map exists; another error code must not be taken for a fresh
  // start.
  if (code == host::dos_file_not_found) return std::nullopt;
  if (code != 0) checkio_failure(code, "reading " + quoted(map_file));
  media::rescue_map map;
  const media::map_refusal why = media::parse_map(text, int64_t{t.nominal} * media::map_sector_bytes, map);
  if (why) refuse_map(map_file, t, *why);
  return map;
}

void save_rescue_map(const std::string& map_file, const std::string& image, image_format format,
                     const floppy_type& t, const media::rescue_map& map) {
  // The cylinders are derived: 1440 sectors, 2 heads and 9 sectors per track give 1440 / 18 = 80,
  // shown as 80/2/9.
  const std::string geometry = ", C/H/S " + std::to_string(t.nominal / (t.heads * t.sectors_per_track)) + "/" +
                               std::to_string(t.heads) + "/" + std::to_string(t.sectors_per_track);
  const std::vector<std::string> heading = {
      "Mapfile. Created by DSKSNAP version 2.0 (dsksnap --rescue)",
      std::string("Floppy: ") + t.name + ", " + std::to_string(t.nominal) + " sectors of 512 bytes" + geometry,
      "Image: " + quoted(image) +
          (format == image_format::imd   ? ", an ImageDisk image; it records its unreadable sectors (-) as unavailable"
           : format == image_format::e01 ? ", an EnCase image; its unreadable sectors (-) are zeros and read errors"
                                         : "; its unreadable sectors (-) are zeros"),
  };
  const media::map_writing written = media::write_map_file(map_file, media::map_text(map, heading));
  if (written.code != 0) checkio_failure(written.code, "writing " + quoted(map_file));
  // A full disk is reported apart from the error code, so both need testing.
  if (written.full) fatal_stop("Disk full writing " + quoted(map_file));
}

}  // namespace imaging
