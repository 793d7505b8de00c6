/*
 * Keeps the rescue map in a text file: find_rescue_map reads and checks the map of an earlier
 * pass, save_rescue_map writes the present one under a heading that describes floppy and image. A
 * failure in either stops the program, so a caller that gets control back has a usable result.
 */
#include "imaging/rescue_map.h"

#include <vector>

#include "host/dos_errors.h"
#include "imaging/checkio.h"
#include "imaging/fatal_stop.h"
#include "imaging/media.h"
#include "imaging/parameters.h"
#include "imaging/rescue.h"
#include "media/rescue_map.h"

namespace imaging {

std::string default_map_name(const std::string& image) { return image + ".map"; }

void refuse_map(const std::string& map_file, const std::string& why) {
  abort("Cannot go on with map " + quoted(map_file) + " for this " + disk_type + " floppy: " + why);
}

bool find_rescue_map(const std::string& map_file) {
  std::string text;
  uint16_t code = media::read_map_file(map_file, text);
  // A missing file is an ordinary answer, the first pass over a floppy; any other code stops the
  // run.
  if (code == host::dos_file_not_found) return false;
  if (code != 0) checkio_failure(code, "reading " + quoted(map_file));
  media::rescue_map map;
  // Parsed into a local map, so rescue_state takes it over only once it is accepted for a floppy
  // of nsect sectors.
  std::string why = media::parse_map(text, int64_t{nsect} * media::map_sector_bytes, map);
  if (!why.empty()) refuse_map(map_file, why);
  rescue_begin(nsect);
  rescue_state = map;
  return true;
}

void save_rescue_map(const std::string& map_file, const std::string& image) {
  const floppy_type* t = type_of_sector_count(nsect);
  // The geometry is left out when no type has nsect sectors. With 2 heads and 18 sectors per
  // track, 2880 sectors give 80/2/18.
  std::string geometry =
      t == nullptr ? "" : ", C/H/S " + std::to_string(nsect / (t->heads * t->sectors_per_track)) + "/" +
                              std::to_string(t->heads) + "/" + std::to_string(t->sectors_per_track);
  const std::vector<std::string> heading = {
      "Mapfile. Created by DSKSNAP version 2.0 (dsksnap --rescue)",
      "Floppy: " + disk_type + ", " + std::to_string(nsect) + " sectors of 512 bytes" + geometry,
      "Image: " + quoted(image) + "; its unreadable sectors (-) are zeros",
  };
  rescue_state.current_pos = 0;
  rescue_state.current_status = media::map_finished;
  rescue_state.current_pass = 1;
  bool full = false;
  uint16_t code = media::write_map_file(map_file, media::map_text(rescue_state, heading), full);
  if (code != 0) checkio_failure(code, "writing " + quoted(map_file));
  if (full) abort("Disk full writing " + quoted(map_file));
}

}  // namespace imaging
