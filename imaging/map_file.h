// The map file that dsksnap --rescue keeps beside its image, in GNU
// ddrescue's format (media/ddrescue_map.h): written as the rescue goes
// (rescue_pass.h) with dsksnap's heading, read back by a later pass, which
// then reads only the sectors the map does not mark as read.
#pragma once

#include <optional>
#include <string>

#include "imaging/floppy.h"
#include "imaging/parameters.h"
#include "media/ddrescue_map.h"

namespace imaging {

// The map's name for the image file image when none is given.
std::string default_map_name(const std::string& image);

// Looks for the map map_file of a later pass over the floppy identified as
// type t: nothing when there is no such file; otherwise the map read. Stops
// (fatal_stop, exit code 1) when the file cannot be read or is not a map of
// that floppy; nothing has been written then.
std::optional<media::rescue_map> find_rescue_map(const std::string& map_file, const floppy_type& t);

// Writes map, the map of image (of that format) on a floppy of type t,
// as map_file, in one step (media::write_map_file). Stops when it cannot
// be written.
void save_rescue_map(const std::string& map_file, const std::string& image, image_format format,
                     const floppy_type& t, const media::rescue_map& map);

// Stops with "Cannot go on with map "{map_file}" for this {t.name}
// floppy: {why}".
[[noreturn]] void refuse_map(const std::string& map_file, const floppy_type& t, const std::string& why);

}  // namespace imaging
