/*
 * Rebuilds long names from directory slots and turns them into UTF-8. Slots go to take_slot in
 * stored order, the state between calls living in a long_name_run; long_name_of then yields a name
 * only if the run is complete and its checksum matches the short entry. Deleted slots end on the
 * same path: deleted_long_name_of puts back their ordinals and the short name's first byte, then
 * uses the same two functions.
 */
#include "fat/long_name.h"

#include <algorithm>
#include <string_view>

namespace fat {
namespace {

constexpr char16_t terminator = 0x0000;
constexpr char32_t replacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The first byte a short name with the bytes 1 to 10 of name11 must have
// for its checksum to be sum: the checksum's steps undone from the last.
uint8_t first_byte_for(const uint8_t* name11, uint8_t sum) {
  // Each forward step rotates the sum right and adds a byte, so this subtracts and rotates left.
  // With byte 20h, 41h goes forward to A0h + 20h = C0h; back, C0h - 20h = A0h rotates to 41h. What
  // remains after byte 1 is byte 0 itself.
  for (size_t i = 10; i >= 1; --i) {
    const uint8_t rotated = static_cast<uint8_t>(sum - name11[i]);
    sum = static_cast<uint8_t>(rotated << 1 | rotated >> 7);
  }
  return sum;
}

// True for a byte a stored short name can begin with: no blank, dot, mark
// of a free or deleted entry, control character, lower-case letter or
// character DOS refuses in names.
bool short_name_start(uint8_t b) {
  if (b == media::name_e5) return true;
  if (b < 0x21 || b == media::name_dot || b == media::name_deleted || (b >= 'a' && b <= 'z') || b == 0x7F) return false;
  for (char refused : std::string_view("\"*+,/:;<=>?[\\]|"))
    if (b == static_cast<uint8_t>(refused)) return false;
  return true;
}

bool high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

bool is_long_name_slot(const uint8_t* raw) {
  return raw[media::de_attr] == media::attr_long_name && raw[0] != media::name_end_of_directory &&
         raw[0] != media::name_deleted;
}

void take_slot(long_name_run& run, const uint8_t* raw) {
  const uint8_t ordinal = raw[media::slot_ordinal] & media::slot_ordinal_bits;
  const bool last = (raw[media::slot_ordinal] & media::slot_last_flag) != 0;
  const bool stray_bits = (raw[media::slot_ordinal] & ~(media::slot_last_flag | media::slot_ordinal_bits)) != 0;
  if (last) {
    run = long_name_run{};
    if (ordinal == 0 || ordinal > media::slot_most || stray_bits) {
      run.broken = true;
      return;
    }
    run.slots = ordinal;
    run.next = ordinal;
    run.checksum = raw[media::slot_checksum];
    run.chars.assign(size_t{ordinal} * media::slot_chars, terminator);
  } else if (run.slots == 0 || run.broken || stray_bits || ordinal != run.next ||
             raw[media::slot_checksum] != run.checksum) {
    // Stays set until a slot with the last-slot flag resets the run, so later slots cannot mend
    // it.
    run.broken = true;
    return;
  }
  // Ordinal 2 fills characters 13 to 25. Ordinal must be at least 1 here: after a whole run next
  // is 0, and an ordinal byte of 0 would match it, so is_long_name_slot has to be asked first.
  const size_t at = size_t{ordinal - 1u} * media::slot_chars;
  for (size_t i = 0; i < media::slot_chars; ++i)
    run.chars[at + i] = static_cast<char16_t>(media::le16(raw, media::slot_char_offsets[i]));
  --run.next;
}

uint8_t short_name_checksum(const uint8_t* name11) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

std::u16string long_name_of(const long_name_run& run, const uint8_t* name11) {
  if (run.slots == 0 || run.broken || run.next != 0 || run.checksum != short_name_checksum(name11)) return {};
  // A name that fills its slots exactly has no terminator; find then gives npos and substr keeps
  // all of it.
  return run.chars.substr(0, run.chars.find(terminator));
}

bool is_deleted_long_name_slot(const uint8_t* raw) {
  return raw[media::de_attr] == media::attr_long_name && raw[0] == media::name_deleted;
}

std::u16string deleted_long_name_of(const deleted_slots& run, const uint8_t* name11) {
  if (run.stored.empty()) return {};
  const uint8_t checksum = run.stored.back()[media::slot_checksum];
  // The parts from the nearest slot out: the name ends in the first part
  // that holds a terminator.
  size_t parts = 0;
  while (parts < run.stored.size() && parts < media::slot_most) {
    const std::array<uint8_t, 32>& slot = run.stored[run.stored.size() - 1 - parts];
    if (slot[media::slot_checksum] != checksum) break;
    ++parts;
    bool ends = false;
    for (size_t offset : media::slot_char_offsets)
      if (media::le16(slot.data(), offset) == terminator) ends = true;
    if (ends) break;
  }
  long_name_run whole;
  // Farthest slot first, as take_slot expects: two parts get ordinal 2 with the last-slot flag,
  // then 1.
  for (size_t k = parts; k >= 1; --k) {
    std::array<uint8_t, 32> slot = run.stored[run.stored.size() - k];
    slot[media::slot_ordinal] = static_cast<uint8_t>(k == parts ? media::slot_last_flag | k : k);
    take_slot(whole, slot.data());
  }
  const std::u16string name = whole.chars.substr(0, whole.chars.find(terminator));
  if (name.empty()) return {};
  uint8_t short_name[11];
  std::copy(name11, name11 + 11, short_name);
  const size_t letter = name.find_first_not_of(u". ");
  const char16_t c = letter == std::u16string::npos ? 0 : name[letter];
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
    short_name[0] = static_cast<uint8_t>(c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c);
  else
    short_name[0] = first_byte_for(short_name, checksum);
  // A first byte taken from the letter is only a guess, which long_name_of tests by checksum. One
  // worked out from the checksum always matches, so this test is what can refuse it.
  if (!short_name_start(short_name[0])) return {};
  return long_name_of(whole, short_name);
}

std::string utf8_of(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (high_surrogate(c) && i + 1 < text.size() && low_surrogate(text[i + 1])) {
      // D83Dh DE00h gives 10000h + F400h + 200h = U+1F600.
      append_utf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (high_surrogate(c) || low_surrogate(c)) {
      append_utf8(out, replacement);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace fat
