// Floppy images kept in a container file rather than as raw sectors:
// ImageDisk, TeleDisk, CopyQM, APRIDISK, CPCEMU and LibDsk's own, read
// through LibDsk. A container is recognised by its first bytes, never by
// its file name; any other file is a raw image and is not decoded here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/confined.h"
#include "host/files.h"
#include "media/decoding.h"
#include "media/floppy_types.h"

namespace media {

// The container the first count bytes of a file start, as the line that
// names the image shows it ("ImageDisk image", ...); "" for a raw image.
std::string container_kind(const unsigned char* head, size_t count);


// The name of the decoder of a kind, as the line of a failed decoder
// names it: the kind without its " image" ("TeleDisk").
std::string decoder_name(const std::string& kind);

// Decodes the container whose sealed copy is copy (host/confined.h), of
// the kind container_kind gave, in a confined child (decoding.h) through
// LibDsk, which is given name (the file's) to open. Before any of it is
// decoded, the geometry and size it declares (its header, or its tracks'
// headers where they are not packed) are checked against what a floppy
// can be. A sector the container holds as unavailable, with a data error,
// or in a track it lacks, is unreadable (zeros unless the container holds
// its bytes). Refused (refusal set, bytes empty): LibDsk that cannot be
// loaded (libraries.h), a container that declares more than a floppy, that
// the library cannot open or whose geometry it cannot tell, sectors other
// than 512 bytes, a geometry of no floppy type. A decoder that fails sets
// failure.
container_contents read_container(const host::memory_file& copy, const std::string& name, const std::string& kind);

// read_container of a sealed copy of the open file, named name; a file
// that is not regular, or larger than any floppy's container, is refused.
container_contents read_container_file(const host::dos_file& file, const std::string& name, const std::string& kind);

// Encodes through LibDsk, in a confined child that may write only the
// memory file it is given, the TeleDisk file of the sectors of a floppy of
// type t (t.nominal × 512 bytes, in cylinder, head, sector order), each
// track formatted with sectors 1 to t.sectors_per_track. Every sector is
// written as read: LibDsk records no unreadable sector. The caller writes
// the bytes to the image file.
encoded_file write_teledisk(const unsigned char* sectors, const floppy_type& t);

}  // namespace media
