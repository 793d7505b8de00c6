// Directories: the current directory of an extraction, making a directory
// in it, entering one and going back.
//
// The current directory is held as an open descriptor, at first one of the
// process's working directory, taken at the first call of any function
// here or of the files and attributes made in it (files.h, file_stamps.h).
// Names are entries of the current directory, never followed when they
// are symbolic links; going back returns to the descriptor saved on
// entering, so that a folder renamed, moved or swapped for a link while it
// is walked cannot lead elsewhere. The process's working directory follows
// the changes.
//
// Each returns its outcome (dos_errors.h). A directory operation that
// finds no such name reports "path not found" (3), as DOS does for
// directories.
#pragma once

#include <string>

#include "host/dos_errors.h"

namespace host {

// Makes a directory in the current directory; an existing entry of that
// name is 5 (access denied).
outcome make_directory(const std::string& name);

// Enters the directory called name in the current directory, which is
// saved for change_to_parent. A name that is missing, a symbolic link
// (dangling or not) or anything but a directory is 3 (path not found); a
// directory that may not be entered is 5.
outcome change_directory(const std::string& name);

// Returns to the directory that was current before the last change_directory
// that succeeded and has not been returned from. A failure (the error
// number the system's, when that directory cannot be made current again)
// leaves the current directory as it was; with no such change it is
// ENOENT.
outcome change_to_parent();

// Makes the folder path the user named, with every missing folder above
// it, and makes it the current directory, before any entry of an image is
// made: links on the path are followed, as on any path the user types. An
// existing folder is taken as it is; each folder made is a leftover
// (leftovers.h) until the run is complete.
outcome enter_user_folder(const std::string& path);

// Makes room at once for the descriptors of a walk levels deep (one a
// level is kept open), up to the process's limit. To be called while the
// process has a single thread: growing the descriptor table later, while
// another thread shares it, makes the system wait tens of milliseconds at
// each growth.
void reserve_directory_levels(int levels);

// The descriptor of the current directory, for the host modules that make
// files in it, as the count; or the failure to open it.
counted<int> current_directory();

}  // namespace host
