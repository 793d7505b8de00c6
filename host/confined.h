// Work done on hostile bytes, in a child process that cannot reach the
// program: forked, its descriptors closed but those it is given, its memory,
// processor time and output bounded, and held by a seccomp filter that
// lets it read the files it is given, write its result pipe (and, for a
// writer, the files given it to write), manage its memory and exit, and
// nothing else. The files a child may use are memory files (memfd) made
// here: a sealed copy of the user's file, never the file itself; or, for
// a reader that streams it once from start to end (a decompressor), the
// user's regular file read through descriptors of the child's own that
// can only read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/dos_errors.h"
#include "host/files.h"

namespace host {

// A file held in memory (memfd), closed when the record ends.
struct memory_file {
  int fd = -1;  // -1 when there is none
  memory_file() = default;
  memory_file(const memory_file&) = delete;
  memory_file& operator=(const memory_file&) = delete;
  memory_file(memory_file&& other) noexcept : fd(other.fd) { other.fd = -1; }
  memory_file& operator=(memory_file&& other) noexcept;
  ~memory_file();
};

// A private copy in m of the bytes of f from its start, sealed so that no
// process can change it, when f is a regular file of at most most_bytes;
// counted gives its size. Refused: a file that is not regular (EINVAL), one
// larger than most_bytes (EFBIG), a failed read (its error).
counted<int64_t> sealed_copy_of_file(memory_file& m, const dos_file& f, int64_t most_bytes);

// A sealed copy in m of bytes bytes from data.
outcome sealed_copy_of_bytes(memory_file& m, const void* data, size_t bytes);

// An empty memory file that a child may write (confined_file::writable).
outcome memory_file_create(memory_file& m);

// An empty file that a child may write, for more bytes than memory should
// hold: a file without a name in the folder $TMPDIR names (/tmp where it
// names none), so that nothing of it stays behind once m is closed, however
// the program ends; where that file system has no files without a name, a
// file made under a temporary name, a leftover (leftovers.h) until its name
// is removed, at once. Its size counts against that file system, not memory.
outcome temporary_file_create(memory_file& m);

// The size of m in bytes; -1 when it cannot be had.
int64_t memory_file_bytes(const memory_file& m);

// Makes f, which is closed first, the file m held: m no longer holds it.
void file_take(dos_file& f, memory_file& m);

// The bytes of m mapped read-only into memory, unmapped when the record
// ends: a sealed copy read without copying it again.
struct memory_view {
  const unsigned char* data = nullptr;
  size_t bytes = 0;
  memory_view() = default;
  memory_view(const memory_view&) = delete;
  memory_view& operator=(const memory_view&) = delete;
  ~memory_view();
};

// Maps m into v when it holds at most most_bytes; an empty file maps to no
// bytes.
outcome memory_file_map(memory_view& v, const memory_file& m, size_t most_bytes);

// The whole content of m, when it can be read (a child has written it).
counted<std::string> memory_file_content(const memory_file& m, size_t most_bytes);

// A file the child may open by name: its opens of name (any flags) are
// given a descriptor of file, each open its own description (its own
// position), up to a few opens; its stat of name describes file. Any
// other name is absent to it (ENOENT). A child never opens a real file.
//
// A scratch file (scratch set, writable, its name empty) is one the child
// makes itself, as a library makes its temporary file: its first create
// (an open with O_CREAT) of a name no other file has is given the file,
// which has that name from then on, up to a path of 255 bytes; an unlink
// of it succeeds and leaves it.
struct confined_file {
  std::string name;
  const memory_file* file = nullptr;
  bool writable = false;  // the child may write it (a writer's output); else it reads it
  bool scratch = false;
  // In place of file: the user's file itself, which the child reads as it
  // goes rather than a copy held in memory; never writable, whatever
  // writable says. It must be a regular file (file_is_regular).
  const dos_file* streamed = nullptr;
};

struct confined_limits {
  int64_t memory_bytes = 256 << 20;  // address space the child may map beyond what it starts with
  uint32_t cpu_seconds = 10;         // processor time
  uint32_t wall_seconds = 60;        // time from its start, however spent (a child that waits forever)
  size_t output_bytes = 0;           // what it may send; more ends it
  int64_t file_bytes = 0;            // the largest size it may write a file to (RLIMIT_FSIZE); 0: no bound
};

// The pipe the child sends its result on.
struct confined_channel {
  int fd = -1;
};

// Sends bytes bytes from data to the parent; fails when it cannot (EPIPE:
// the parent has stopped reading).
outcome confined_send(confined_channel& channel, const void* data, size_t bytes);

// How a child ended.
enum class confined_how {
  finished,        // work returned: output is what it sent
  exited,          // it exited on its own with status (not 0), before work returned
  signalled,       // killed by signal status
  filtered,        // killed by the filter at a system call it may not make
  out_of_memory,   // an allocation beyond its memory failed
  over_time,       // its processor time ran out
  over_wall_time,  // it ran for longer than its wall time, however spent (it waited)
  over_output,     // it sent more than output_bytes
  not_started,     // it could not be started or confined: errors says why
};

struct confined_end {
  confined_how how = confined_how::not_started;
  int status = 0;          // exited: its exit status; signalled: the signal
  std::vector<unsigned char> output;  // what it sent, up to output_bytes
  std::string errors;      // what it wrote on its standard error and output, up to a few kilobytes;
                           // not_started: the reason
};

// Runs work in a confined child and returns how it ended and what it sent.
// prepare runs in the child before the filter is installed (the libraries
// it needs loaded there, opening their own files); work after, with the
// channel it sends on. Neither runs in the caller's process. Nothing the
// child does reaches the caller but through what it sends.
confined_end run_confined(const std::vector<confined_file>& files, const confined_limits& limits,
                          const std::function<void()>& prepare, const std::function<void(confined_channel&)>& work);

}  // namespace host
