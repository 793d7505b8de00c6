// The checksum manifest of a run (imgspill --manifest FILE): one line for
// every file, in the format sha256sum writes and checks, "{hash}  {path}"
// with the path relative to the extraction folder; a path holding a
// backslash, a newline or a carriage return is written with each of them as
// "\\", "\n", "\r" and the line begins with a backslash; a file named "-"
// in the extraction folder is "./-", which sha256sum -c reads as that file
// rather than its standard input. The manifest is
// written under a temporary name beside FILE and takes FILE's place when
// the run is complete; a run that stops leaves FILE as it was.
#pragma once

#include <cstddef>
#include <string>

#include "host/files.h"
#include "support/hashes.h"

namespace extraction {

struct manifest {
  bool given = false;  // --manifest was given; without it every call here does nothing
  std::string name;    // FILE as the user gave it
  host::replacement_file file;
  support::hashing hash;  // SHA-256 of the file whose bytes are being given
};

// Refuses, before the image is opened, the name of a file the run writes
// beside the extraction (option: "--manifest", "--picture") that would
// replace a file the run reads (the image, the other segments of an EnCase
// image named like it, the map, the rescue map beside the image) or
// anything but a regular file, or, when extracting, that lies in the
// extraction folder (-C's folder, "" for the current one): the stop, exit
// code 1.
void check_output_name(const std::string& option, const std::string& name, const std::string& image,
                       const std::string& map, bool extracting, const std::string& folder);

// Creates the file that becomes name, before the current directory
// changes. Stops the program (exit code 1) when it cannot be made.
void begin_manifest(manifest& m, const std::string& name);

// count bytes of the file being hashed.
void manifest_bytes(manifest& m, const void* data, std::size_t count);

// The line of the file at path (from the extraction folder, "/" between
// folders) whose bytes were given; the next file's hash starts afresh.
void manifest_file(manifest& m, const std::string& path);

// The line of path as sha256sum writes it for digest.
std::string manifest_line(const std::string& digest, const std::string& path);

// Puts the complete manifest in FILE's place. Stops the program when that
// fails.
void finish_manifest(manifest& m);

}  // namespace extraction
