// The map that dsksnap --rescue keeps beside its image (support/mapfile.h):
// written when a pass over the floppy is done, read back by a later pass,
// which then reads only the sectors the map does not mark as read.
#pragma once

#include <string>

namespace imaging {

// The map's name for the image file image when none is given.
std::string default_map_name(const std::string& image);

// Reads the map map_name into rescue_state for a later pass over the
// floppy identified (nsect sectors of disk_type). Stops (abort, exit code
// 1) when the file cannot be read or is not a map of that floppy; nothing
// has been written then.
void load_rescue_map(const std::string& map_name);

// Writes rescue_state, the map of image, into map_name (emptied first).
// Stops when it cannot be written.
void save_rescue_map(const std::string& map_name, const std::string& image);

// Stops with "Cannot go on with map "{map_name}": {why}".
[[noreturn]] void refuse_map(const std::string& map_name, const std::string& why);

}  // namespace imaging
