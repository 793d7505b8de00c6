// The entries the walk hands on: volume labels are shown, subdirectories
// go back to the walk, and every other entry is written as a file into the
// current directory with its size, date, time and attributes.
#pragma once

#include "extraction/directory_walk.h"

namespace extraction {

// Dispatches an entry that is neither free, deleted nor "." / "..".
void process_file(t_dir dir_entry);

// Writes one file from its cluster chain; counts it in tot_files and the
// bytes written into it in tot_bytes. An entry that stands under the
// file's name is replaced by a new file after the overwrite question,
// never written through; the image itself is never replaced.
void copy_file(t_dir dir_entry);

}  // namespace extraction
