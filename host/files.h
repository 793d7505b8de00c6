// Files.
//
// Every operation returns its outcome (dos_errors.h): code 0, or the DOS
// code of the failure with the system's error number.
//
// DOS semantics kept on Linux: a file without any write permission bit is
// read-only, so opening it for reading and writing or emptying it through
// file_create fails with code 5 (for root too); a directory opened or
// emptied as a file fails with code 5, the error number then being EISDIR.
#pragma once

#include <climits>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>

#include "host/dos_errors.h"

namespace host {

// The longest file name the system takes, in bytes (its path limit less the
// terminating zero). The programs take names up to it whole and refuse
// longer ones; no name is ever cut.
constexpr std::string::size_type max_name_length = PATH_MAX - 1;  // 4095

struct dos_file {
  int fd = -1;  // -1 while not open
  // A file read into memory (file_load, file_load_front): positioning, and
  // reads of its first held_bytes bytes, are served from here, without the
  // system, until the file is closed; reads past them go to the file, at
  // the position, unless whole.
  std::unique_ptr<unsigned char, void (*)(void*)> held{nullptr, std::free};
  int64_t held_bytes = 0;
  bool loaded = false;
  bool whole = false;    // loaded, and memory serves every read: past held_bytes is the end
  int64_t position = 0;  // bytes from the start, while loaded
  bool served = false;    // what is held is not the file's own bytes (file_serve): its size is theirs
  // A window on the file (file_window): every position, read, size and
  // copy counts from base bytes into the file, and ends window bytes after
  // it (-1: at the file's end). Memory holds the window's bytes.
  int64_t base = 0;
  int64_t window = -1;
  // A file of an extraction being made (file_create_for): its temporary
  // name where it has one, and its leftover entry; and the name it is to
  // take, which a failed write gives it with what it holds (support's
  // checked writes), "" for none.
  std::string temporary;
  int leftover = -1;
  std::string keep_as;
};

enum class open_mode { read_only, read_write };

// Opens an existing file.
outcome file_open(dos_file& f, const std::string& name, open_mode mode);

// Creates a file for reading and writing, or empties an existing one. A
// name the user gave: links are followed.
outcome file_create(dos_file& f, const std::string& name);

// Opens a file for writing at its end, creating it where it does not
// exist: each write then lands whole after whatever stands in the file at
// that moment, another process's lines included. A name the user gave:
// links are followed.
outcome file_open_append(dos_file& f, const std::string& name);

// Where a file the user names to be written stands (links followed), so
// that a name that cannot be written is refused before anything is read
// for it.
enum class output_place {
  writable,          // a file that can be emptied, or a new name in a folder that takes one
  folder,            // the name is a folder, or ends in '/'
  no_folder,         // the folder it names does not exist
  not_a_folder,      // what it names as its folder is no folder
  folder_read_only,  // its folder takes no new file (permissions, a read-only file system)
  file_read_only,    // an existing file that cannot be written (no write permission bit: for root too)
};

// The folder part of a name: what stands before its last '/', "/" for a
// name in the root folder, "." for a name without one.
std::string folder_of_name(const std::string& name);

// The last part of a name: what stands after its last '/', the whole name
// for one without.
std::string last_part_of_name(const std::string& name);

struct output_path {
  output_place place;
  std::string folder;  // the name's folder part, "." for a bare name, "/" for one in the root
};

output_path look_at_output(const std::string& name);

// The name beside name that a file of this run is written under before it
// is given name: name, ".tmp" and the process's number.
std::string temporary_name(const std::string& name);

// Files in the current directory of an extraction (directories.h), named
// by entries of an image: name is one entry of that directory, and nothing
// that stands under that name is followed, opened or emptied.

// A file of an extraction is made without a name and takes its name once
// it is complete, so that under its name it is whole or absent, whatever
// ends the run: made unnamed (O_TMPFILE) where the file system has unnamed
// files, otherwise under a temporary name in the same directory, a leftover
// (leftovers.h) until it is named. Closed before it is named, an unnamed
// file is gone without a trace; a temporary name is removed by any way out
// of the program.

// An unnamed file, for a file made off the program's own thread: created
// in the current directory of an extraction, open for writing only, it is
// written and stamped like any new file (set_new_file_attributes) and
// takes its name last, with file_give_name. Fails on a file system that
// has no unnamed files.
outcome file_create_unnamed(dos_file& f);

// The same for the file that is to be called name, made on the program's
// own thread: where the file system has no unnamed files, under a
// temporary name (name, ".tmp" and the process number, or those two alone
// where name is too long for that, a number more where it is taken).
// Nothing that stands under name is looked at.
outcome file_create_for(dos_file& f, const std::string& name);

// Gives f, made by file_create_unnamed or file_create_for, the name name in
// the current directory, when nothing at all stands under that name: the
// error is EEXIST (code 5) when the name is taken by an entry of any type,
// owner or mode (a file that cannot be opened, a read-only file, a running
// program, a directory, a link), and nothing standing there is followed or
// replaced; only file_give_name_over replaces it.
outcome file_give_name(dos_file& f, const std::string& name);

// Gives f the name name in place of what stands under it, in one step, so
// that what a link points to, and the other names of a file, are never
// written, and a read-only file, or one that cannot be opened, is replaced
// like any other where the directory lets its entry be replaced (otherwise
// code 5). Refused with code 5, nothing replaced: a directory, and the open
// file keep (the same file under this name or another).
outcome file_give_name_over(dos_file& f, const std::string& name, const dos_file& keep);

// A write to f, made by file_create_for, failed and ends the run: f takes
// its name with what it holds, where that name is free (file_give_name).
void file_keep_written(dos_file& f);

// True when the count bytes at pos of f are read from memory (file_load,
// file_load_front), where a read cannot fail.
bool file_holds(const dos_file& f, int64_t pos, size_t count);


// True when the open file f is a regular file (not a FIFO, a device, a
// folder), which can be read again from its start.
bool file_is_regular(const dos_file& f);

// Reads the whole of the open regular file f into memory when it holds at
// most max_bytes, in as few reads as the system allows; later positioning
// and reads of f are served from memory (what they return is what the file
// held when it was loaded). Fails, with f as it was, for a larger file
// (EFBIG), one that is not regular (EINVAL) or loaded already (EALREADY),
// without memory (ENOMEM), or when a read fails: a caller that reads on
// meets that failure, and reports it, at the read that comes to it.
outcome file_load(dos_file& f, int64_t max_bytes);

// Reads the first bytes bytes of the open regular file f into memory (all
// of it when it holds fewer), in as few reads as the system allows; later
// positioning, and reads of those bytes, are served from memory (what the
// file held there when it was loaded), and reads past them go to the file.
// A file that holds no more than bytes is loaded whole, as by file_load.
// Fails, with f as it was, as file_load does (EINVAL too for a negative
// bytes).
outcome file_load_front(dos_file& f, int64_t bytes);

// Makes the loaded file f read from now on as if zeros followed what it
// holds, up to bytes in all (an image whose end was never written): reads
// and file_view deliver them; the file itself and its size stay. Fails,
// with f as it was, when f is not loaded whole (EINVAL) or the memory
// cannot be had (ENOMEM); succeeds at once when it holds that many already.
outcome file_pad_loaded(dos_file& f, int64_t bytes);

// Makes f read from now on as the count bytes at bytes (copied), in place
// of what the file holds: a file decoded by the caller. Reads, file_view
// and file_size serve those bytes until f is closed. f need not be open: it
// is then a file of memory alone, which no system call reaches. Fails, with
// f as it was, when the memory cannot be had (ENOMEM).
outcome file_serve(dos_file& f, const unsigned char* bytes, int64_t count);

// The count bytes at byte offset pos of a loaded file, all of them, in
// place: f is positioned after them. nullptr, with nothing changed, when f
// is not loaded or holds fewer bytes there.
const unsigned char* file_view(dos_file& f, int64_t pos, uint16_t count);

// Positions at a byte offset from the start; positions past the end are
// allowed (a later read delivers fewer bytes).
outcome file_seek(dos_file& f, int64_t pos);

// Makes the open file f, not loaded or loaded whole, read from now on as
// the bytes bytes at byte offset start (a volume within a disk image):
// positions, reads, file_view, file_size, file_copy and later loads count
// from start, and the file ends bytes after it (or where the file ends
// sooner). A file loaded whole keeps only those bytes in memory. Fails
// with EINVAL, f as it was, for a negative start or bytes, or a file
// loaded in part; with ENOMEM where the memory cannot be had.
outcome file_window(dos_file& f, int64_t start, int64_t bytes);

// Reads up to count bytes at byte offset pos of f (counted in its window)
// and returns the number delivered: fewer only at the end, 0 after an
// error. The position of f is not used and stays where it is, unless f is
// loaded.
counted<size_t> file_read_at(dos_file& f, int64_t pos, void* buf, size_t count);

// Reads up to count bytes and returns the number delivered: fewer only at
// the end of the file, 0 after an error.
counted<uint16_t> file_read(dos_file& f, void* buf, uint16_t count);

// Writes count bytes and returns the number written. A full disk is a short
// count with success; after another error the count is 0.
counted<uint16_t> file_write(dos_file& f, const void* buf, uint16_t count);

// One piece of a joined write.
struct file_part {
  const void* data;
  size_t bytes;
};

// Writes the parts one after the other, in as few system calls as it can
// (pieces that follow each other in memory go as one), and returns the
// bytes written. As with file_write, a full disk ends the writing with
// success and another error with its failure; the count is then what was
// written before. At most 1024 parts.
counted<size_t> file_write_parts(dos_file& f, const file_part* parts, size_t count);

// One piece of a joined read.
struct file_area {
  void* data;
  size_t bytes;
};

// Reads into the areas one after the other, in as few system calls as it
// can (areas that follow each other in memory go as one), and returns the
// bytes delivered: fewer only at the end of the file, 0 after an error, as
// file_read. At most 1024 areas.
counted<size_t> file_read_parts(dos_file& f, const file_area* parts, size_t count);

// The size in bytes (0 after an error); at most INT32_MAX, a larger file
// never wrapping round to a small size.
counted<int32_t> file_size(dos_file& f);

// The size in bytes, whatever it is (0 after an error).
counted<int64_t> file_bytes(dos_file& f);

// Copies count bytes from byte offset pos of the file from to the current
// position of to inside the system, without passing them through memory
// (and sharing the blocks where the file system can), and returns the bytes
// copied: all of them, or fewer where the copy stopped, with the failure
// that stopped it (a full disk, for one; the count is then what was copied
// before). The position of from stays. Refused with error EXDEV, EINVAL,
// ENOSYS or EOPNOTSUPP and nothing copied where the system cannot copy
// between the two, and with EINVAL, without asking the system, when from
// is loaded whole or loaded where the bytes begin (its reads are served
// from memory there, which is what it holds).
counted<size_t> file_copy(dos_file& from, int64_t pos, dos_file& to, size_t count);

// Takes the last bytes bytes out of f, a file written in order from its
// start and positioned at its end: its size and its position go back by
// bytes.
outcome file_take_back(dos_file& f, size_t bytes);

// True for the error numbers with which file_copy refuses to copy at all.
bool copy_refused(int error);

// Removes name when it is an empty regular file (a link is not followed):
// a file made for output that received nothing. Fails where nothing was
// removed: the failure to look at or remove it, or ENOTEMPTY for anything
// but an empty regular file.
outcome file_remove_empty(const std::string& name);

// Hands what was written to f over to the medium (its data and size, not
// its times): afterwards a power cut loses none of it.
outcome file_flush(dos_file& f);

// Closes the file; f is no longer open afterwards, whatever the outcome.
outcome file_close(dos_file& f);

// Standard output handed over as a file written at its end (a report
// written there), the program's own lines going to standard error from now
// on, so that standard output holds nothing else: f opened on the
// descriptor standard output was.
outcome take_standard_output(dos_file& f);

// What stands under a name the user gave: the folders on its way followed
// where they are links, its last part not.
struct name_status {
  enum class kind : uint8_t { absent, regular, folder, link, other, unknown };
  kind what = kind::unknown;  // unknown: it cannot be looked at (error says why)
  uint64_t device = 0, inode = 0;
  int error = 0;
};
name_status look_at_name(const std::string& name);

// True when the file name, a regular file or a name not yet taken, is
// one of the files under the names given (links followed).
bool same_file(const name_status& file, const std::string& other);

// True when the folder that name leads to (its parts before the last,
// links followed) is folder or lies below it; a folder not made yet is
// taken as it would be made, below its deepest existing folder; false when
// either cannot be found.
bool name_within_folder(const std::string& name, const std::string& folder);

// A file the user names, written whole as an unnamed file in its folder
// (or, where the file system has none, under a temporary name beside it,
// a leftover until then: leftovers.h) and put in its place once complete,
// so that the name never shows a file half written and a run that stops
// leaves nothing of it. Its folder is the one the name leads to when it is
// begun (links followed, as for any name the user types), whatever the
// current directory is later.
struct replacement_file {
  dos_file file;          // the file being written
  int folder = -1;        // the folder of the name, held open
  std::string base;       // the name's last part
  std::string temporary;  // a temporary name in that folder: base, ".tmp", a number
  bool named = false;     // the file has the temporary name from its creation on
  int leftover = -1;      // that name's entry among the leftovers
};

// Whether a replacement_file may be put in place of name: nothing stands
// under it, or a regular file does (links followed). A device, a FIFO or a
// folder is written in place or refused, never replaced.
bool file_replaceable(const std::string& name);

// Creates the file, new and empty. A name ending in '/' is 5 (a folder).
outcome replacement_begin(replacement_file& r, const std::string& name);

// Closes the file and puts it under the name, replacing whatever file stood
// there; the folder is closed, whatever the outcome.
outcome replacement_commit(replacement_file& r);

// Closes and removes the temporary file, leaving the name as it stood; the
// folder is closed.
void replacement_abandon(replacement_file& r);

}  // namespace host
