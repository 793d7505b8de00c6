// The map of a rescue: which 512-byte sectors of an image were read from
// the medium, kept beside the image in the mapfile format of GNU ddrescue,
// so that a rescue begun by dsksnap can go on with dsksnap on another drive
// or with GNU ddrescue, and imgspill can name what the unread sectors
// damaged. dsksnap writes and reads maps, imgspill reads them.
//
// Text form, as GNU ddrescue reads and writes it:
//   - '#' at the start of a line or after white space begins a comment that
//     runs to the end of the line;
//   - the first other line is the status line: "current_pos current_status
//     [current_pass]";
//   - every further line is one block "pos size status", in bytes, of a
//     size above 0; the blocks are contiguous and do not overlap.
// Positions and sizes are integer constants as in C++ (decimal, 0x hex,
// leading 0 octal); current_pass is decimal. Maps are written in hex.
// A block's status is one character: '?' non_tried, '*' non_trimmed,
// '/' non_scraped, '-' bad_sector, '+' finished (sector_status.h); the
// rescue's current_status one of these or 'F' filling, 'G' generating.
// The characters are made and read here only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/sector_status.h"

namespace media {

constexpr int64_t map_sector_bytes = 512;

// Status of the whole rescue (current_status): the phase at work, as a
// block status names it, finished, or one of two phases of its own.
enum class rescue_phase : uint8_t {
  non_tried,
  non_trimmed,
  non_scraped,
  bad_sector,
  finished,
  filling,
  generating,
};

struct rescue_map {
  int64_t current_pos = 0;      // bytes: where the rescue stands
  rescue_phase current_status = rescue_phase::non_tried;
  int32_t current_pass = 1;     // 1 or more; 0 when the status line gives none
  sector_statuses sectors;      // the block status of sector k at [k]
};

// Sectors whose status is not finished: those still to be read.
int32_t unread_sectors(const rescue_map& map);

// The unfinished sectors among those that the bytes [offset, offset +
// bytes) of the image touch; sectors beyond the map do not count.
int32_t unread_sectors_in(const rescue_map& map, int64_t offset, int64_t bytes);

// The text of map: heading (each line written as a comment), the status
// line and one block line per run of sectors of equal status, covering
// sectors.size() × 512 bytes.
std::string map_text(const rescue_map& map, const std::vector<std::string>& heading);

// The name of the map kept beside the image file image: image + ".map", as
// dsksnap --rescue writes it and imgspill looks for it.
std::string map_name_beside(const std::string& image);

// The largest floppy a map describes: 5760 sectors (2.88 MB).
constexpr int64_t largest_floppy_bytes = 5760 * map_sector_bytes;

// Why a map's text is refused, as the end of the line that refuses it;
// nothing for a text that is taken.
using map_refusal = std::optional<std::string>;

// Reads the text of the map of a floppy of floppy_bytes bytes into map.
// Returns nothing on success, otherwise why the text is refused (map untouched):
// it is not a mapfile (the reason names the line), a position or size
// reaches past the floppy's end (named with its line: each number is
// checked as it is read, so none can overflow), its blocks do not start at
// 0, or they cover fewer bytes than floppy_bytes. Positions and sizes are
// bytes, as the format has them, not necessarily whole sectors: a sector
// that blocks of several statuses share takes the status of its first
// block that is not finished, so that it counts as read only when all of
// it was.
map_refusal parse_map(std::string_view text, int64_t floppy_bytes, rescue_map& map);

// As parse_map, for the map beside an image of image_bytes bytes. GNU
// ddrescue writes nothing past the last sector it read, so the image may
// be shorter than the floppy: the blocks cover at least image_bytes, and
// more (up to largest_floppy_bytes, or image_bytes when that is larger)
// only when no block marked finished reaches past the image's end. The
// sectors past it are then in map, none of them finished. A map covering
// fewer bytes than the image, or marking bytes past its end as read, is
// refused with "its blocks cover {covered} bytes, not {image_bytes}".
map_refusal parse_image_map(std::string_view text, int64_t image_bytes, rescue_map& map);

// The largest map file read, in bytes; a larger one is refused as not a map
// of a floppy image.
constexpr int32_t largest_map_file = 16 * 1024 * 1024;

// Reads the whole file name into text. Returns 0, or the file layer's
// result code of the first operation that failed (open, size, read,
// close); a file larger than largest_map_file, or one that delivers fewer
// bytes than its size, gives code 100 (disk read error). Any result code
// pending before is cleared first.
uint16_t read_map_file(const std::string& name, std::string& text);

// Writes text as the file name, so that a power cut or a kill at any moment
// leaves name holding either the old text whole or the new one: the text is
// written to a temporary file beside it, handed over to the medium, then
// renamed over name. A name that stands for anything but a regular file
// (a device such as /dev/null) is written in place instead. The text goes
// in one write, however long.
struct map_writing {
  uint16_t code = 0;  // 0, or the result code of the first operation that failed (the temporary file then removed)
  bool full = false;  // the disk took fewer bytes than given (the code is then 0, as for any full disk)
};
[[nodiscard]] map_writing write_map_file(const std::string& name, const std::string& text);

}  // namespace media
