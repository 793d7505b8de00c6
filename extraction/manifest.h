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
};

// Refuses, before the image is opened, a manifest name that would replace
// a file the run reads (the image, the other segments of an EnCase image
// named like it, the map, the rescue map beside the image) or anything but a regular file, or, when
// extracting, that lies in the extraction folder (-C's folder, "" for the
// current one): the stop, exit code 1.
void check_manifest_name(const std::string& name, const std::string& image, const std::string& map,
                         bool extracting, const std::string& folder);

// The same refusal of a file another option (option: "--dfxml", ...) writes.
void check_output_name(const char* option, const std::string& name, const std::string& image,
                       const std::string& map, bool extracting, const std::string& folder);

// Creates the file that becomes name, before the current directory
// changes. Stops the program (exit code 1) when it cannot be made.
void begin_manifest(manifest& m, const std::string& name);

// The line of the file at path (from the extraction folder, "/" between
// folders) whose bytes have the digests d (their SHA-256 among them; the
// loop takes them, reports.h).
void manifest_file(manifest& m, const std::string& path, const support::digests& d);

// The line of path as sha256sum writes it for digest.
std::string manifest_line(const std::string& digest, const std::string& path);

// Puts the complete manifest in FILE's place. Stops the program when that
// fails.
void finish_manifest(manifest& m);

}  // namespace extraction
