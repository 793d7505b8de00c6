// The date, time and attributes of a file or folder, the way DOS keeps
// them.
//
// Each returns its outcome (dos_errors.h).
#pragma once

#include <cstdint>
#include <string>

#include "host/attributes.h"
#include "host/files.h"

namespace host {

// Sets the modification (and access) time of an open file. packed_time is
// the DOS packed form: date in the high 16 bits (bits 15-9 year - 1980, 8-5
// month, 4-0 day), time in the low 16 bits (bits 15-11 hour, 10-5 minute,
// 4-0 seconds / 2). It is local time: the time zone (TZ, or /etc/localtime
// without it) decides the instant; the zone is read once per run, by the
// first call. Month 0 and day 0 are read as 1 (the date word 0 is 1 January
// 1980, the DOS epoch); other fields out of their usual range roll over
// into the next larger field (month 13 is January of the next year, 30
// February is 1 or 2 March, hour 24 the next day).
outcome set_file_time(dos_file& f, int32_t packed_time);

// The local date and time a file set from packed_time by set_file_time
// shows, its fields rolled over as that reads them (month 1 to 12, second
// 0 to 59, ...).
struct local_stamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const local_stamp&) const = default;
};

// That stamp of packed_time into stamp; fails, stamp untouched, where
// set_file_time fails for it (an instant the system cannot represent).
outcome stamp_of(int32_t packed_time, local_stamp& stamp);

// The instant set_file_time gives a file for packed_time, in seconds since
// 1970-01-01 00:00 UTC; fails, seconds untouched, where set_file_time fails.
outcome seconds_of(int32_t packed_time, int64_t& seconds);

// Sets the attributes of the regular file called name in the current
// directory of an extraction (directories.h) to attr. A symbolic link of
// that name is not followed, and anything but a regular file is refused
// (code 5); both the mode and the extended attribute are set through the
// file itself.
//
// The attributes are:
// - the whole byte is kept in the extended attribute user.DOSATTRIB as the
//   text "0x%x" (for example "0x21"), so that hidden and system flags
//   survive; a file system without user extended attributes is no error;
// - the read-only bit (01h) removes every write permission bit; without it
//   a file that has no write bit gets the owner's write bit back.
// The mode is set even when the extended attribute cannot be; the outcome
// is that of the first failure.
outcome set_file_attributes(const std::string& name, uint8_t attr);

// The same for the open file f, a regular file made by file_create_for or
// file_create_unnamed in this run: its mode is still the one it was created
// with (0666 less the umask, which is read once per run), so it is looked up
// only when it must change: for the read-only bit, or when the umask left
// no write bit.
outcome set_new_file_attributes(dos_file& f, uint8_t attr);

// Takes, on the calling thread, what the files made in the current
// directory of an extraction keep for the whole run: that directory's
// descriptor, the mode new files get (read by changing the umask and
// back) and the time zone their times are read in. After it, and while
// the current directory stays, other threads may create unnamed files
// there (files.h) and write, copy into and stamp them, each thread its
// own files.
void share_file_making();

// Sets the date and time of the current directory of an extraction
// (directories.h), read from packed_time as set_file_time reads it, and
// keeps its whole attribute byte attr in user.DOSATTRIB as
// set_file_attributes does. Its mode is not changed: a read-only folder
// keeps taking files. Both are tried; the outcome is that of the first
// failure.
outcome set_directory_stamps(int32_t packed_time, uint8_t attr);

}  // namespace host
