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
};

enum class open_mode { read_only, read_write };

// Opens an existing file.
outcome file_open(dos_file& f, const std::string& name, open_mode mode);

// Creates a file for reading and writing, or empties an existing one. A
// name the user gave: links are followed.
outcome file_create(dos_file& f, const std::string& name);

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

struct output_path {
  output_place place;
  std::string folder;  // the name's folder part, "." for a bare name, "/" for one in the root
};

output_path look_at_output(const std::string& name);

// The name beside name that a file of this run is written under before it
// is given name: name, ".tmp" and the process's number.
std::string temporary_name(const std::string& name);

// Gives the file called from the name to, in place of whatever file stood
// there, in one step (both names the user's: links followed in their
// folders).
outcome file_rename(const std::string& from, const std::string& to);

// Files in the current directory of an extraction (directories.h), named
// by entries of an image: name is one entry of that directory, and nothing
// that stands under that name is followed, opened or emptied.

// Creates name as a new, empty regular file, open for writing only, when
// nothing at all stands under that name, in one step. Success when it did;
// error EEXIST (code 5) when the name is taken by an entry of any type,
// owner or mode (a file that cannot be opened, a read-only file, a running
// program, a directory, a link): it exists, and only file_create_new
// replaces it; any other failure with the code file_create_new would give.
outcome file_create_absent(dos_file& f, const std::string& name);

// Creates name as a new, empty regular file, open for writing only. An
// entry of that name is removed first and the file made anew, so that
// what a link points to, and the other names of a file, are never written;
// a read-only file, or one that cannot be opened, is replaced like any
// other where the directory lets its entry be removed (otherwise code 5).
// Refused with code 5 before anything is removed: a directory, and the
// open file `keep` (the same file under this name or another).
outcome file_create_new(dos_file& f, const std::string& name, const dos_file& keep);

// An unnamed file, for a file made off the program's own thread: created
// in the current directory of an extraction, open for writing only, it is
// written and stamped like any new file (set_new_file_attributes) and
// takes its name last, with file_give_name. Closed before that, it is gone
// without a trace. Fails on a file system that has no unnamed files.
outcome file_create_unnamed(dos_file& f);

// Gives the unnamed file f the name name in the current directory, when
// nothing at all stands under that name: as file_create_absent, the error
// is EEXIST when the name is taken, and nothing standing there is followed
// or replaced.
outcome file_give_name(dos_file& f, const std::string& name);

// True when the count bytes at pos of f are read from memory (file_load,
// file_load_front), where a read cannot fail.
bool file_holds(const dos_file& f, int64_t pos, size_t count);

// Reads the whole of the open regular file f into memory when it holds at
// most max_bytes, in as few reads as the system allows; later positioning
// and reads of f are served from memory (what they return is what the file
// held when it was loaded). Returns false, with f as it was, for a larger
// file or when a read fails: the failure is then met, and reported, by the
// read that comes to it.
bool file_load(dos_file& f, int64_t max_bytes);

// Reads the first bytes bytes of the open regular file f into memory (all
// of it when it holds fewer), in as few reads as the system allows; later
// positioning, and reads of those bytes, are served from memory (what the
// file held there when it was loaded), and reads past them go to the file.
// A file that holds no more than bytes is loaded whole, as by file_load.
// Returns false, with f as it was, when f is loaded already or a read
// fails.
bool file_load_front(dos_file& f, int64_t bytes);

// Makes the loaded file f read from now on as if zeros followed what it
// holds, up to bytes in all (an image whose end was never written): reads
// and file_view deliver them; the file itself and its size stay. Returns
// false, with f as it was, when f is not loaded whole or the memory cannot
// be had; true at once when it holds that many already.
bool file_pad_loaded(dos_file& f, int64_t bytes);

// Makes f, open, read from now on as the count bytes at bytes (copied), in
// place of what the file holds: a file decoded by the caller. Reads,
// file_view and file_size serve those bytes until f is closed. Returns
// false, with f as it was, when the memory cannot be had.
bool file_serve(dos_file& f, const unsigned char* bytes, int64_t count);

// The count bytes at byte offset pos of a loaded file, all of them, in
// place: f is positioned after them. nullptr, with nothing changed, when f
// is not loaded or holds fewer bytes there.
const unsigned char* file_view(dos_file& f, int32_t pos, uint16_t count);

// Positions at a byte offset from the start; positions past the end are
// allowed (a later read delivers fewer bytes).
outcome file_seek(dos_file& f, int32_t pos);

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

// The size in bytes (0 after an error).
counted<int32_t> file_size(dos_file& f);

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
counted<size_t> file_copy(dos_file& from, int32_t pos, dos_file& to, size_t count);

// Takes the last bytes bytes out of f, a file written in order from its
// start and positioned at its end: its size and its position go back by
// bytes.
outcome file_take_back(dos_file& f, size_t bytes);

// True for the error numbers with which file_copy refuses to copy at all.
bool copy_refused(int error);

// Closes the file; f is no longer open afterwards, whatever the outcome.
outcome file_close(dos_file& f);

// A file the user names, written whole under a temporary name beside it
// and put in its place once complete, so that the name never shows a file
// half written. Its folder is the one the name leads to when it is begun
// (links followed, as for any name the user types), whatever the current
// directory is later.
struct replacement_file {
  dos_file file;          // the temporary file, open for writing
  int folder = -1;        // the folder of the name, held open
  std::string base;       // the name's last part
  std::string temporary;  // the temporary name in that folder: base, ".tmp", a number
};

// Creates the temporary file, new and empty, under a name that nothing
// stands under. A name ending in '/' is 5 (a folder).
outcome replacement_begin(replacement_file& r, const std::string& name);

// Closes the temporary file and renames it to the name, replacing whatever
// file stood there; the folder is closed, whatever the outcome.
outcome replacement_commit(replacement_file& r);

}  // namespace host
