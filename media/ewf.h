// EnCase images (the Expert Witness Compression Format: a first segment
// .E01, then .E02 ... found from it), read through libewf: the only module
// that calls it. An EnCase image is recognised by its first bytes, never by
// its file name; write_ewf_image writes one of a floppy's sectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/confined.h"

#include "media/container.h"
#include "media/sector_status.h"

namespace media {

// The kind of an EnCase image, as the line naming the image shows it.
inline constexpr const char* ewf_kind = "EnCase image";

// Whether the first count bytes of a file start an EnCase segment.
bool is_ewf(const unsigned char* head, size_t count);

// A segment of an EnCase image, sealed for its decoder.
struct ewf_segment {
  std::string name;  // the file's, as libewf is given it
  host::memory_file copy;
};

// Reads, in a confined child (decoding.h), the EnCase image whose first
// segment is name, with the segments that follow it by the names EnCase
// gives them (.E02 ...; none when name does not end in .E01). Each is
// copied for the decoder; one that is not a regular file (a FIFO, a
// device) is refused, not opened by the decoder. A sector the acquisition
// recorded as a read error, or in a chunk whose stored checksum fails or
// that cannot be read, is unreadable; the bytes libewf delivers for it
// are kept. stored_md5 is the MD5 the image stores ("" when none),
// read_md5 that of the bytes. Refused (refusal set, bytes empty): libewf
// that cannot be loaded (libraries.h), segments the library cannot open,
// one missing or truncated, sectors other than 512 bytes, a medium of no
// sector or of more than most_bytes. A decoder that fails sets failure.
container_contents read_ewf(const std::string& name, int64_t most_bytes);

// Whether name is named as a later segment of an EnCase image whose first
// is image (its name ending in .E01, any case) would be: in the same
// folder, the same name but for an extension of E02 to ZZZ.
bool is_later_segment_name(const std::string& name, const std::string& image);

// read_ewf of segments already copied, in their order.
container_contents read_ewf_segments(const std::vector<ewf_segment>& segments, int64_t most_bytes);

// What an EnCase image keeps beside its sectors: their MD5 and SHA-1, as
// the caller took them while it read them, and the case fields of its
// header, as ewfinfo shows them ("" for one not given; UTF-8 without
// control characters).
struct ewf_record {
  std::array<uint8_t, 16> md5{};
  std::array<uint8_t, 20> sha1{};
  std::string case_number;
  std::string evidence_number;
  std::string examiner;
  std::string description;
  std::string notes;
};

// Encodes, in a confined child that may write only the memory file it is
// given, the EnCase image of bytes of sectors (in cylinder, head, sector
// order) for the file file_name, which must end in ".E01" in any case (one
// segment: a floppy is far below a segment's size; the caller writes it
// under file_name itself, never over another file): the medium as removable,
// what record holds, and each run of sectors whose status[k] is not
// finished recorded as a read error of the acquisition (an empty status:
// every sector read). The caller writes the bytes to the image file.
encoded_file write_ewf_image(const std::string& file_name, const unsigned char* sectors, size_t bytes,
                             const sector_statuses& status, const ewf_record& record);

}  // namespace media
