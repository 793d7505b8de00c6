// Maps of a rescue in the mapfile format of GNU ddrescue.
#include "media/ddrescue_map.h"

#include <cstdio>
#include <iterator>

#include "host/dos_errors.h"
#include "host/files.h"

namespace media {

std::string map_name_beside(const std::string& image) { return image + ".map"; }

namespace {


// Carriage return counts as a blank, so a map with CR LF line ends parses like one with LF alone;
// the line feed is absent because read_blocks splits the text at it first.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The characters of the statuses in the map's text, in the order of
// rescue_phase, whose first five are those of sector_status.
constexpr char status_marks[] = {'?', '*', '/', '-', '+', 'F', 'G'};
// Blocks may carry only these first marks; 'F' and 'G' are accepted on the status line alone,
// where read_blocks passes the size of the whole table.
constexpr size_t block_marks = 5;

// The enum value is the index into status_marks, so the table and both enums must keep the same
// order.
char mark_of(sector_status s) { return status_marks[static_cast<size_t>(s)]; }
char mark_of(rescue_phase p) { return status_marks[static_cast<size_t>(p)]; }

// The words of one line, its comment left out.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    // A '#' inside a word does not end the line: "0x200#" stays one word and is then refused as a
    // number.
    if (i == line.size() || line[i] == '#') break;  // a comment: at the start or after a blank
    size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    // The words are views into the caller's text, which must outlive them.
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Above every base used, so the single comparison with base in number_of rejects foreign
  // characters as well as an 8 in an octal number.
  return 99;
}

// Too large is kept apart from malformed so that read_blocks can tell a position past the end from
// a line that is no map line.
enum class number_kind { number, not_a_number, too_large };

// A non-negative integer constant as C++ writes it: decimal, 0x or 0X and
// hex digits, or 0 and octal digits; only decimal when decimal_only. A
// number above most is too_large (value then undefined): each step is
// checked before it is taken, so no number overflows.
number_kind number_of(std::string_view word, int64_t most, int64_t& value, bool decimal_only = false) {
  int base = 10;
  // A bare "0x" is too short for this branch, falls into the octal one and is refused there for
  // its 'x'; a lone "0" stays decimal and gives 0.
  if (!decimal_only && word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  } else if (!decimal_only && word.size() > 1 && word[0] == '0') {
    base = 8;
    word.remove_prefix(1);
  }
  if (word.empty()) return number_kind::not_a_number;
  // The digits are checked before the value is built, so a word with a bad character is
  // not_a_number even when its leading digits already exceed most.
  for (char c : word)
    if (digit_value(c) >= base) return number_kind::not_a_number;
  value = 0;
  for (char c : word) {
    int d = digit_value(c);
    // This is value * base + d > most, rearranged so that nothing overflows. With most 100, "101"
    // reaches value 10 and d 1, and 10 > (100 - 1) / 10 = 9 refuses it; "100" compares 10 > 10 and
    // passes. Testing d first keeps most - d from going negative.
    if (d > most || value > (most - d) / base) return number_kind::too_large;
    value = value * base + d;
  }
  return number_kind::number;
}

// The status a word of one character names among the first marks of
// status_marks.
template <typename Status>
bool status_of(std::string_view word, Status& status, size_t marks) {
  if (word.size() != 1) return false;
  for (size_t i = 0; i < marks; ++i)
    if (status_marks[i] == word[0]) {
      status = static_cast<Status>(i);
      return true;
    }
  return false;
}

// One block line in bytes; those that read_blocks keeps have a size above 0 and start where the
// one before ended.
struct block {
  int64_t pos, size;
  sector_status status;
};

// At least eight digits, more when the value needs them: 512 becomes "0x00000200".
std::string hex(int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

std::string line_text(int number) { return "line " + std::to_string(number); }

}  // namespace

int32_t unread_sectors(const rescue_map& map) {
  int32_t count = 0;
  for (sector_status s : map.sectors)
    if (s != sector_status::finished) ++count;
  return count;
}

int32_t unread_sectors_in(const rescue_map& map, int64_t offset, int64_t bytes) {
  // An empty range must return early: 0 bytes at offset 600 would otherwise count sector 1, since
  // 599 / 512 is 1.
  if (bytes <= 0 || offset < 0) return 0;
  int32_t count = 0;
  const int64_t n = static_cast<int64_t>(map.sectors.size());
  // The range is widened to whole sectors: 20 bytes at offset 500 touch sectors 0 (500 / 512) to 1
  // (519 / 512).
  for (int64_t s = offset / map_sector_bytes; s <= (offset + bytes - 1) / map_sector_bytes && s < n; ++s)
    if (map.sectors[static_cast<size_t>(s)] != sector_status::finished) ++count;
  return count;
}

std::string map_text(const rescue_map& map, const std::vector<std::string>& heading) {
  std::string text;
  // A heading line must hold no line feed: what follows one would lack the "# " and be read as
  // part of the map.
  for (const std::string& line : heading) text += "# " + line + "\n";
  text += "# current_pos  current_status  current_pass\n";
  std::string pos = hex(map.current_pos);
  // The position is padded to 15 columns, so the usual 10 characters get 5 blanks; a longer one
  // still gets one blank, which keeps the status a word of its own.
  text += pos + std::string(pos.size() < 15 ? 15 - pos.size() : 1, ' ') + mark_of(map.current_status);
  // Pass 0 stands for a status line without a pass and is left out, because read_blocks refuses a
  // written pass below 1.
  if (map.current_pass > 0) text += "               " + std::to_string(map.current_pass);
  text += "\n#      pos        size  status\n";
  const size_t n = map.sectors.size();
  // Each turn writes one run of equal sectors: statuses + + - give a block at 0 of size 0x400 and
  // one at 0x400 of size 0x200.
  for (size_t first = 0; first < n;) {
    size_t end = first + 1;
    while (end < n && map.sectors[end] == map.sectors[first]) ++end;
    text += hex(static_cast<int64_t>(first) * map_sector_bytes) + "  " +
            hex(static_cast<int64_t>(end - first) * map_sector_bytes) + "  " + mark_of(map.sectors[first]) + "\n";
    first = end;
  }
  return text;
}

namespace {

// What the blocks of a map text say, read as far as most bytes: end_name
// names what ends there. On success, nothing, with map's status line and
// sectors (their blocks' statuses, see parse_map) filled and end where the
// blocks end; on failure, why.
map_refusal read_blocks(std::string_view text, int64_t most, std::string_view end_name, rescue_map& map,
                         std::vector<block>& blocks, int64_t& end) {
  bool have_status = false;
  end = 0;
  int number = 0;
  auto beyond = [&](std::string_view what) {
    return line_text(number) + ": " + std::string(what) + " past byte " + std::to_string(most) + ", the end of " +
           std::string(end_name);
  };
  for (size_t start = 0; start < text.size();) {
    size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) stop = text.size();
    std::vector<std::string_view> words = words_of(text.substr(start, stop - start));
    start = stop + 1;
    // Blank and comment lines are counted too, so the number in a refusal is that of the line in
    // the file.
    ++number;
    if (words.empty()) continue;
    if (!have_status) {
      const std::string not_status =
          line_text(number) + " is not the status line \"current_pos current_status [current_pass]\"";
      int64_t pass = 0;
      if ((words.size() != 2 && words.size() != 3) || !status_of(words[1], map.current_status, std::size(status_marks)))
        return not_status;
      number_kind pos = number_of(words[0], most, map.current_pos);
      // The form of the whole line, its pass included, is judged before the range of current_pos,
      // so a malformed line is not reported as one that reaches too far.
      if (pos == number_kind::not_a_number) return not_status;
      if (words.size() == 3 && (number_of(words[2], INT32_MAX, pass, true) != number_kind::number || pass < 1))
        return not_status;
      if (pos == number_kind::too_large) return beyond("current_pos lies");
      map.current_pass = static_cast<int32_t>(pass);
      have_status = true;
      continue;
    }
    const std::string not_block = line_text(number) + " is not a block line \"pos size status\"";
    block b{};
    if (words.size() != 3 || !status_of(words[2], b.status, block_marks)) return not_block;
    number_kind pos = number_of(words[0], most, b.pos);
    number_kind size = number_of(words[1], most, b.size);
    if (pos == number_kind::not_a_number || size == number_kind::not_a_number ||
        (size == number_kind::number && b.size == 0))
      return not_block;
    // A too_large number has no defined value, so the kinds are tested first; after that b.pos is
    // at most most and the subtraction cannot go negative.
    if (pos == number_kind::too_large || size == number_kind::too_large || b.size > most - b.pos)
      return beyond("the block ends");
    // One comparison catches gaps, overlaps and blocks out of order.
    if (b.pos != end)
      return blocks.empty() ? "its first block does not start at 0 (" + line_text(number) + ")"
                            : line_text(number) + ": the block does not follow the one before";
    end = b.pos + b.size;
    blocks.push_back(b);
  }
  // A status line without blocks gets through here with end 0 and no sectors; the callers then
  // compare end with the size they expect.
  if (!have_status) return "it holds no status line \"current_pos current_status [current_pass]\"";

  // A sector's status: its first block that is not finished, else finished.
  // Every sector lies in a block: the first one met takes its status.
  map.sectors.assign(static_cast<size_t>((end + map_sector_bytes - 1) / map_sector_bytes), sector_status::finished);
  // With '+' over bytes 0 to 699 and '-' over 700 to 1023, sector 1 is first left finished, then
  // set to bad_sector by the second block; a later block could no longer change it.
  for (const block& b : blocks) {
    for (int64_t s = b.pos / map_sector_bytes; s <= (b.pos + b.size - 1) / map_sector_bytes; ++s) {
      sector_status& status = map.sectors[static_cast<size_t>(s)];
      if (status == sector_status::finished) status = b.status;
    }
  }
  return std::nullopt;
}

std::string cover_text(int64_t end, int64_t bytes) {
  return "its blocks cover " + std::to_string(end) + " bytes, not " + std::to_string(bytes);
}

}  // namespace

map_refusal parse_map(std::string_view text, int64_t floppy_bytes, rescue_map& map) {
  rescue_map read;
  std::vector<block> blocks;
  int64_t end = 0;
  map_refusal why = read_blocks(text, floppy_bytes, "the floppy", read, blocks, end);
  if (why) return why;
  // Only a shortfall can arrive here, as read_blocks already refused blocks past floppy_bytes.
  if (end != floppy_bytes) return cover_text(end, floppy_bytes);
  map = std::move(read);
  return std::nullopt;
}

map_refusal parse_image_map(std::string_view text, int64_t image_bytes, rescue_map& map) {
  rescue_map read;
  std::vector<block> blocks;
  int64_t end = 0;
  const bool image_is_larger = image_bytes >= largest_floppy_bytes;
  map_refusal why = read_blocks(text, image_is_larger ? image_bytes : largest_floppy_bytes,
                                image_is_larger ? "the image" : "the largest floppy", read, blocks, end);
  if (why) return why;
  if (end < image_bytes) return cover_text(end, image_bytes);
  // For an image of 512000 bytes, a map of 1474560 is taken when its '+' blocks end by 512000, and
  // refused when one of them reaches a byte further.
  for (const block& b : blocks)
    if (b.status == sector_status::finished && b.pos + b.size > image_bytes) return cover_text(end, image_bytes);
  map = std::move(read);
  return std::nullopt;
}

uint16_t read_map_file(const std::string& name, std::string& text) {
  host::dos_file f;
  if (uint16_t code = host::file_open(f, name, host::open_mode::read_only).code) return code;
  host::counted<int32_t> sized = host::file_size(f);
  int32_t size = sized.count;
  uint16_t code = sized.result.code;
  std::string read;
  if (code == 0 && size > largest_map_file) code = host::dos_disk_read_error;
  if (code == 0) {
    read.resize(static_cast<size_t>(size));
    const host::file_area whole{read.data(), read.size()};
    const host::counted<size_t> got = host::file_read_parts(f, &whole, 1);
    code = got.result.code;
    if (code == 0 && got.count != read.size()) code = host::dos_disk_read_error;
  }
  // The file is closed on failure as well, but the code of an earlier failure is kept over that of
  // the close.
  uint16_t closing = host::file_close(f).code;
  if (code == 0) code = closing;
  if (code == 0) text = std::move(read);
  return code;
}

namespace {

// Writes text whole into f, as write_map_file tells it.
map_writing write_text(host::dos_file& f, const std::string& text) {
  const host::file_part whole{text.data(), text.size()};
  const host::counted<size_t> wrote = host::file_write_parts(f, &whole, 1);
  if (wrote.result.code != 0) return {wrote.result.code, false};
  // A short write without an error code is reported as full, apart from the code, so callers must
  // look at both fields.
  return {0, wrote.count != text.size()};
}

}  // namespace

map_writing write_map_file(const std::string& name, const std::string& text) {
  if (!host::file_replaceable(name)) {
    host::dos_file f;
    if (uint16_t code = host::file_create(f, name).code) return {code, false};
    const map_writing written = write_text(f, text);
    const uint16_t closing = host::file_close(f).code;
    // The result of the close counts only when the write itself went well, so the first failure is
    // the one reported.
    return written.code == 0 && !written.full ? map_writing{closing, false} : written;
  }
  host::replacement_file r;
  if (uint16_t code = host::replacement_begin(r, name).code) return {code, false};
  map_writing written = write_text(r.file, text);
  // The flush must come before the commit: a rename that reached the medium ahead of the text
  // could leave name pointing at incomplete contents after a power cut.
  if (written.code == 0 && !written.full) written.code = host::file_flush(r.file).code;
  if (written.code != 0 || written.full) {
    host::replacement_abandon(r);
    return written;
  }
  return {host::replacement_commit(r).code, false};
}

}  // namespace media
