// What a run leaves behind only while it is under way: the folders it made
// for the user (imgspill -C), and a file's temporary name. Every way out of
// the program before the run is complete removes them: host_exit, the
// run-time error report, a signal that ends the program (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, its handlers taking no more than they found), and the
// quiet end at a closed pipe (console.h). A folder is removed only while it
// is empty; a name only while it is the one given. SIGKILL leaves them:
// where the system has unnamed files, the files of a run need no name
// until they are complete (files.h).
//
// One record for the process, reached by the signal handlers: a way out
// reads it while a registration may be half made, so each entry is filled
// before it counts.
#pragma once

#include <string>

namespace host {

// The folder path (relative to the working directory at this call, or
// absolute), which this run just made: removed by a way out while empty,
// the folders registered after it first.
void leave_no_folder(const std::string& path);

// The name in the folder open as descriptor folder (held open by the
// caller until leftover_done), a temporary file of this run: removed by a
// way out. Returns the entry, for leftover_done.
int leave_no_file(int folder, const std::string& name);

// The entry given by leave_no_file is no leftover any more (renamed,
// removed); folder may be closed after it.
void leftover_done(int entry);

// The run is complete: what it made stays.
void keep_leftovers();

// Removes every leftover, the last registered first. Safe in a signal
// handler; each is removed once.
void remove_leftovers();

}  // namespace host
