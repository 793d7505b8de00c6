// Floppy images kept in a container file rather than as raw sectors:
// ImageDisk, TeleDisk, CopyQM, APRIDISK, CPCEMU and LibDsk's own, read
// through LibDsk. A container is recognised by its first bytes, never by
// its file name; any other file is a raw image and is not decoded here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/floppy_types.h"

namespace media {

// The container the first count bytes of a file start, as the line that
// names the image shows it ("ImageDisk image", ...); "" for a raw image.
std::string container_kind(const unsigned char* head, size_t count);

struct container_contents {
  std::string kind;     // as container_kind names it
  std::string refusal;  // not empty: what was found that cannot be read, as a line's end
  std::vector<unsigned char> bytes;  // the logical sectors, 512 bytes each, in cylinder, head, sector order
  std::string status;   // sector k read ('+', the rescue map's finished) or unreadable ('-') at [k]
  // An image that stores the MD5 of its medium: that MD5 and the MD5 of
  // bytes, as 32 hexadecimal digits each; both empty otherwise.
  std::string stored_md5;
  std::string read_md5;
};

// Decodes the container file name, whose kind container_kind gave. A
// sector the container holds as unavailable, with a data error, or in a
// track it lacks, is unreadable (zeros unless the container holds its
// bytes). Refused (refusal set, bytes empty): LibDsk that cannot be
// loaded (libraries.h), a container the library cannot open or whose
// geometry it cannot tell, sectors other than 512 bytes, a geometry of no
// floppy type.
container_contents read_container(const std::string& name, const std::string& kind);

// Writes the TeleDisk file name (created, or emptied) through LibDsk from
// the sectors of a floppy of type t (t.nominal × 512 bytes, in cylinder,
// head, sector order), each track formatted with sectors 1 to
// t.sectors_per_track. Every sector is written as read: LibDsk records no
// unreadable sector. Returns "", or what failed (LibDsk's text, or the
// refusal of libdsk() when it cannot be loaded).
std::string write_teledisk(const std::string& name, const unsigned char* sectors, const floppy_type& t);

}  // namespace media
