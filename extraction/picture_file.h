// The picture of a run (imgspill --picture FILE.svg, fat/picture.h): the
// SVG document written under a temporary name beside FILE, or unnamed, and
// put in FILE's place once the walk is over, as the manifest is; a run
// that stops leaves FILE as it was. Refused as the manifest's name is
// (manifest.h: check_output_name).
#pragma once

#include <string>

#include "fat/picture.h"
#include "fat/table.h"
#include "host/files.h"

namespace extraction {

struct picture_file {
  bool given = false;  // --picture was given; without it every call here does nothing
  std::string name;    // FILE as the user gave it
  host::replacement_file file;
  fat::picture picture;  // fed by the walk from begin_picture on
};

// Creates the file that becomes name, before the current directory
// changes. Stops the program (exit code 1) when it cannot be made.
void begin_picture_file(picture_file& f, const std::string& name);

// After the walk over the volume whose FAT is t: the whole picture
// written and put in FILE's place, naming the image as the user gave it.
// Stops the program when that fails.
void finish_picture_file(picture_file& f, const fat::fat_table& t, const std::string& image);

}  // namespace extraction
