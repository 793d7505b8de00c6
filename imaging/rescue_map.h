// The map that dsksnap --rescue keeps beside its image (media/rescue_map.h):
// written when a pass over the floppy is done, read back by a later pass,
// which then reads only the sectors the map does not mark as read.
#pragma once

#include <string>

namespace imaging {

// The map's name for the image file image when none is given.
std::string default_map_name(const std::string& image);

// Looks for the map map_file of a later pass over the floppy identified
// (nsect sectors of disk_type): false when there is no such file;
// otherwise true with the map read into rescue_state. Stops (abort, exit
// code 1) when the file cannot be read or is not a map of that floppy;
// nothing has been written then.
bool find_rescue_map(const std::string& map_file);

// Writes rescue_state, the map of image, into map_file (emptied first).
// Stops when it cannot be written.
void save_rescue_map(const std::string& map_file, const std::string& image);

// Stops with "Cannot go on with map "{map_file}" for this {disk_type}
// floppy: {why}".
[[noreturn]] void refuse_map(const std::string& map_file, const std::string& why);

}  // namespace imaging
