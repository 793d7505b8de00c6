/*
 * Derives the names of a series of images and its catalogue, and builds the catalogue's JSON lines
 * as text. Both name functions take the number from number_of, so they agree on which digits
 * count. The line builder decodes label and serial from the raw boot sector and joins them to the
 * entry's other fields.
 */
#include "imaging/series.h"

#include <cstdio>

#include "host/code_page.h"
#include "media/fat_layout.h"
#include "support/support.h"

namespace imaging {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The last run of digits of name's last part before its extension (or,
// without one there, in the extension): [first, end), or first == end.
std::pair<std::size_t, std::size_t> number_of(const std::string& name) {
  const support::name_parts p = support::parts_of_name(name);
  // The stem is searched first, so disk-001.h5 yields 001; the whole name is tried only when the
  // stem has no digit, as in disk.001. Neither scan goes below p.part, so digits in a folder's
  // name never count.
  for (std::size_t limit : {p.extension, name.size()}) {
    std::size_t end = limit;
    while (end > p.part && !digit(name[end - 1])) --end;
    std::size_t first = end;
    while (first > p.part && digit(name[first - 1])) --first;
    if (first < end) return {first, end};
  }
  return {0, 0};
}

}  // namespace

std::string next_series_name(const std::string& name) {
  const auto [first, end] = number_of(name);
  if (first == end) return {};
  std::string number = name.substr(first, end - first);
  // The carry runs on the text itself, which keeps leading zeros and cannot overflow: in 199 both
  // nines become 0 and the 1 becomes 2, giving 200. When k reaches 0 all digits were nines, and a
  // 1 goes in front.
  std::size_t k = number.size();
  while (k > 0 && number[k - 1] == '9') number[--k] = '0';
  if (k == 0)
    number.insert(number.begin(), '1');
  else
    ++number[k - 1];
  return name.substr(0, first) + number + name.substr(end);
}

std::string catalogue_name(const std::string& first) {
  const support::name_parts p = support::parts_of_name(first);
  const auto [from, end] = number_of(first);
  // Cuts at the number only if it lies before the extension, dropping what follows it too:
  // disk-001b.img leaves "disk-", then "disk". For disk.001 the stem stays whole.
  std::string stem = first.substr(p.part, (from < end && from < p.extension ? from : p.extension) - p.part);
  while (!stem.empty() && (stem.back() == '-' || stem.back() == '_' || stem.back() == '.' || stem.back() == ' '))
    stem.pop_back();
  return first.substr(0, p.part) + (stem.empty() ? "" : stem + ".") + "catalogue.jsonl";
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  // Unsigned, because where char is signed the UTF-8 bytes from 0x80 up would compare below 0x20
  // and be escaped.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string catalogue_line(const catalogue_entry& e) {
  std::string label = "null", serial = "null";
  const std::vector<uint8_t>& b = e.boot_sector;
  // The size test must come first: an empty boot sector then leaves both fields null without being
  // read.
  if (b.size() >= media::fat_sector_bytes && media::le16(b.data(), media::bs_signature) == 0xAA55 &&
      (b[media::bs_ext_signature] == media::ext_serial_and_label ||
       b[media::bs_ext_signature] == media::ext_serial_only)) {
    serial = "\"" + media::serial_text(media::le32(b.data(), media::bs_volume_serial)) + "\"";
    if (b[media::bs_ext_signature] == media::ext_serial_and_label) {
      std::string stored(reinterpret_cast<const char*>(b.data() + media::bs_volume_label), 11);
      while (!stored.empty() && (stored.back() == ' ' || stored.back() == '\0')) stored.pop_back();
      host::code_page page;
      // If the code page does not open, label stays null while the serial is kept.
      if (host::open_code_page(page, "437").code == 0) label = json_string(host::from_code_page(page, stored));
    }
  }
  std::string unreadable = "[";
  for (std::size_t i = 0; i < e.unreadable.size(); ++i)
    unreadable += (i == 0 ? "" : ",") + std::to_string(e.unreadable[i]);
  unreadable += "]";
  // label and serial are already JSON here, quoted or null, so they must not pass through
  // json_string again.
  return "{\"image\":" + json_string(e.image) + ",\"format\":" + json_string(e.format) +
         (e.map.empty() ? "" : ",\"map\":" + json_string(e.map)) + ",\"type\":" + json_string(e.type) +
         ",\"sectors\":" + std::to_string(e.sectors) + ",\"md5\":\"" + support::hex(e.digests.md5) +
         "\",\"sha1\":\"" + support::hex(e.digests.sha1) + "\",\"sha256\":\"" + support::hex(e.digests.sha256) +
         "\",\"unreadable\":" + unreadable + ",\"started\":" + json_string(e.started) +
         ",\"ended\":" + json_string(e.ended) + ",\"label\":" + label + ",\"serial\":" + serial + "}\n";
}

}  // namespace imaging
