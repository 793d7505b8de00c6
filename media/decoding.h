// The decoding of a container in a confined child (host/confined.h): what
// the child sends, and the checks the program makes of it before it uses
// any of it. A decoder (container.h: LibDsk; ewf.h: libewf) runs in the
// child on the sealed copies it is given; a fault of the library there,
// or a result that does not check out, is a failure of the decoder, never
// of the program.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/confined.h"
#include "media/sector_status.h"

namespace media {

// The wire of what a child sends (a decoder's stream here, a
// decompressor's in compressed.h): numbers in the machine's own byte order,
// both ends being the same program, appended by put_number and read back
// by a stream_reader, which checks each length against what is left.
template <typename number>
void put_number(std::string& s, number n) {
  s.append(reinterpret_cast<const char*>(&n), sizeof n);
}

struct stream_reader {
  const std::vector<unsigned char>& s;
  size_t at = 0;
  bool ok = true;  // false from the first read past the end on: every later one gives 0 or nullptr
  template <typename number>
  number take() {
    number n{};
    if (!ok || s.size() - at < sizeof n) {
      ok = false;
      return n;
    }
    std::memcpy(&n, s.data() + at, sizeof n);
    at += sizeof n;
    return n;
  }
  const char* bytes(uint64_t count);
};

// The longest refusal a child may send, in bytes.
constexpr uint32_t longest_refusal = 512;

// What is decoded of a container or EnCase image (container.h, ewf.h).
struct container_contents {
  std::string kind;     // as container_kind names it
  std::string refusal;  // not empty: what was found that cannot be read, as a line's end
  // Not empty: the decoder failed (decoding.h) and what happened to it, as
  // the parenthesis of a line ("killed by signal 11"); nothing was decoded.
  std::string failure;
  std::vector<unsigned char> bytes;  // the logical sectors, 512 bytes each, in cylinder, head, sector order
  sector_statuses status;  // sector k read (finished) or unreadable (bad_sector) at [k]
  std::vector<bool> data_errors;  // sector k recorded with a data error (its bytes as read) at [k]
  // An image that stores the MD5 of its medium: that MD5 and the MD5 of
  // bytes, as 32 hexadecimal digits each; both empty otherwise.
  std::string stored_md5;
  std::string read_md5;
};

// Each sector's status as a decoder finds it; each is sent as the one
// byte of its value.
enum class decoded_status : char {
  read = 'r',
  unreadable = 'u',  // the container records it as unavailable or unreadable
  data_error = 'd',  // recorded with a data error: its bytes as read
  missing = 'm',     // in a track the container lacks
};

// What a decoder finds in a container.
struct decoded_medium {
  std::string refusal;  // not empty: the container cannot be read, as a line's end; nothing else counts
  // The geometry the sectors were read in (cylinder, head, sector order);
  // all 0 for a medium that has none (an EnCase image).
  uint32_t cylinders = 0, heads = 0, sectors = 0;
  std::vector<unsigned char> data;  // the medium's bytes
  std::vector<decoded_status> status;  // sector k's status at [k], one for each 512 bytes of data begun
  bool has_md5 = false;             // the container stores the MD5 of its medium:
  std::array<uint8_t, 16> md5{};    // that MD5
};

// Sends d on the channel, as decode_confined reads it: what a decoder
// does with what it found.
void send_decoded(host::confined_channel& channel, const decoded_medium& d);

// The same in three steps, for a decoder that sends its sectors as it
// reads them rather than holding them all: the head of d (its refusal, or
// its geometry and MD5, with the data_bytes and status_count that follow;
// a refusal ends the stream here), then the sectors in order
// (host::confined_send), then send_tail with every sector's status. Each
// is false once the parent has stopped reading.
bool send_head(host::confined_channel& channel, const decoded_medium& d, uint64_t data_bytes, uint64_t status_count);
bool send_tail(host::confined_channel& channel, const std::vector<decoded_status>& status);

// A decoder: runs in the child, after the filter, on the files given, and
// sends what it finds (send_decoded).
using decoder = std::function<void(host::confined_channel&)>;

// Decodes in a confined child: prepare runs there before the filter (the
// library loaded), then decode; what it sends is checked. The contents
// hold the sectors and status (read finished, any other bad_sector) of a medium that
// checks out; or refusal, when the decoder refused the container or the
// child could not be started; or failure, when the child failed (killed,
// out of its limits) or sent what does not check out: a geometry of no
// floppy type (geometry_must_fit), sizes and counts that disagree, a
// medium of more than most_bytes.
container_contents decode_confined(const std::string& kind, const std::vector<host::confined_file>& files,
                                   int64_t most_bytes, bool geometry_must_fit, const std::function<void()>& prepare,
                                   const decoder& decode);

// How a confined child that failed ended, as the parenthesis of the line
// naming its decoder ("killed by signal 11"); "" for one that finished.
std::string confined_failure(const host::confined_end& end, const host::confined_limits& limits);

// A child that could not be started or confined (host::confined_how::
// not_started), as a caller gives it: the refusal "it cannot be <done>
// apart from the program: " and the first line of the reason it gave; or,
// where that line is not one line of text, the failure of a malformed
// result, as the parenthesis of a line.
struct confined_refusal {
  std::string refusal;
  std::string failure;
};
confined_refusal not_started_refusal(const host::confined_end& end, const std::string& done);

// Whether text is one line a screen shows as it is: no control character
// (a line's end, a terminal's escape) of a child that may be taken over.
bool one_line_of_text(std::string_view text);

// A file encoded in a confined child (container.h: TeleDisk; ewf.h:
// EnCase), or what failed.
struct encoded_file {
  std::string bytes;   // the whole file
  std::string failed;  // not empty: what failed, as a line's end
};

// An encoder: runs in the child, after the filter, writes its file and
// returns empty, or the library's text of what failed.
using encoder = std::function<std::string()>;

// Encodes in a confined child that may write only one memory file, which
// its opens find under name and which may grow to most_bytes; prepare runs
// there before the filter (the library loaded). The bytes are the memory
// file's once the child has finished; failed says why there are none.
encoded_file encode_confined(const std::string& name, int64_t most_bytes, const std::function<void()>& prepare,
                             const encoder& encode);

}  // namespace media
