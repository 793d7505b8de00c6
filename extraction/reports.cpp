#include "extraction/reports.h"

#include <array>
#include <charconv>
#include <chrono>
#include <concepts>
#include <cstring>
#include <string_view>

#include "extraction/manifest.h"
#include "extraction/stops.h"
#include "fat/volume.h"
#include "host/file_stamps.h"
#include "host/run_time_error.h"
#include "media/floppy_types.h"
#include "support/command_line.h"
#include "support/printable.h"
#include "support/support.h"

namespace extraction {
namespace {

constexpr std::string_view output_kind = "report";
constexpr std::string_view named_twice = "**** {option} \"{name}\" is named by {other} too";

// A report's text is written when it holds this much.
constexpr std::size_t flush_bytes = 64 * 1024;

// The most text of a report held for the digests of its places: beyond
// it, the text is written once they are all in.
constexpr std::size_t most_placed_bytes = std::size_t{1} << 20;

std::span<const uint8_t> digest_of(const support::digests& d, uint8_t kind) {
  if (kind == support::hash_md5) return d.md5;
  if (kind == support::hash_sha1) return d.sha1;
  return d.sha256;
}

// The digests of f's places put in, from the first, those of streams the
// queue has finished (wait: all, once it has): the offset of the first
// place left, or the text's end.
std::size_t fill_places(reports& r, report_file& f, bool wait) {
  if (f.places.empty()) return f.text.size();
  const uint32_t finished = wait ? UINT32_MAX : support::queue_finished(r.file_queue);
  std::size_t i = 0;
  support::digests d;
  uint32_t taken = UINT32_MAX;
  for (; i < f.places.size() && f.places[i].stream < finished; ++i) {
    const digest_place& p = f.places[i];
    if (p.stream != taken) d = support::queue_digests(r.file_queue, taken = p.stream);
    support::write_hex(f.text.data() + p.at, digest_of(d, p.kind));
  }
  const std::size_t left = i < f.places.size() ? f.places[i].at : f.text.size();
  f.places.erase(f.places.begin(), f.places.begin() + static_cast<std::ptrdiff_t>(i));
  return left;
}

void flush(reports& r, report_file& f) {
  fill_places(r, f, true);
  if (f.text.empty()) return;
  write_or_stop(f.file.file, f.text.data(), f.text.size());
  f.text.clear();
}

// A report's text written once it fills a block, unless it is held: the
// part of it before a place whose digests are not in yet, where that fills
// a block (looked for again after a quarter of a block more), and all of it
// once it passes most_placed_bytes.
void flush_when_full(reports& r, report_file& f) {
  if (f.text.size() < flush_bytes || f.held || f.keep_volume) return;
  if (f.places.empty() || f.text.size() >= most_placed_bytes) return flush(r, f);
  if (f.text.size() < f.look_at) return;
  support::queue_send(r.file_queue);
  const std::size_t ready = fill_places(r, f, false);
  if (ready < flush_bytes) {
    f.look_at = f.text.size() + flush_bytes / 4;
    return;
  }
  f.look_at = 0;
  write_or_stop(f.file.file, f.text.data(), ready);
  f.text.erase(0, ready);
  for (digest_place& p : f.places) p.at -= ready;
}

void put(reports& r, report_file& f, std::string_view s) {
  if (!f.given) return;
  f.text += s;
  flush_when_full(r, f);
}

void flush_all(reports& r) {
  for (report_file* f : {&r.dfxml, &r.bodyfile, &r.json})
    if (f->given) flush(r, *f);
}

// The most JSON text held while the image's digests are being taken: more
// than any floppy's entries, so that the walk does not wait for them.
constexpr std::size_t most_held_bytes = std::size_t{8} << 20;
// The room made for the JSON's text held: more than the entries of any
// floppy take (about 500 bytes each).
constexpr std::size_t held_reserve_bytes = std::size_t{2} << 20;

// The image's digests, waited for where they are taken apart, put in the
// DFXML's volume facts and the JSON's volume line.
void settle_image_digests(reports& r) {
  if (!r.json.held) return;
  r.json.held = false;
  if (r.image_apart) {
    r.image_apart = false;
    const support::digests md5 = support::queue_digests(r.image_md5, 0);
    r.image_digests = support::queue_digests(r.image_sha, 0);
    r.image_digests.md5 = md5.md5;
    r.image_digests.kinds = support::all_hashes;
    support::end_hashing_queue(r.image_md5);
    support::end_hashing_queue(r.image_sha);
  }
  const support::digests& d = r.image_digests;
  r.volume_facts.insert(r.facts_digests_at,
                        "      <imgspill:hashdigest type='md5'>" + support::hex(d.md5) + "</imgspill:hashdigest>\n" +
                            "      <imgspill:hashdigest type='sha1'>" + support::hex(d.sha1) +
                            "</imgspill:hashdigest>\n" + "      <imgspill:hashdigest type='sha256'>" +
                            support::hex(d.sha256) + "</imgspill:hashdigest>\n");
  if (!r.json.given) return;
  const std::string line = r.volume_json + ",\"md5\":\"" + support::hex(d.md5) + "\",\"sha1\":\"" +
                           support::hex(d.sha1) + "\",\"sha256\":\"" + support::hex(d.sha256) + "\"}\n";
  r.json.text.insert(r.json.held_at, line);
  for (digest_place& p : r.json.places)
    if (p.at >= r.json.held_at) p.at += line.size();
  flush_when_full(r, r.json);
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// Whether a name is held whole in XML and JSON: valid UTF-8 without a
// control character (U+0000 to U+001F, U+007F).
bool plain_name(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = support::utf8_length(s, i);
    if (n == 0) return false;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (n == 1 && (c < 0x20 || c == 0x7F)) return false;
    i += n;
  }
  return true;
}

// Text added as a JSON string, quotes included: " and \ escaped, each
// control character as \u00XX, each byte of no UTF-8 sequence as U+FFFD.
void add_json_text(std::string& out, std::string_view s) {
  static constexpr char digits[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = support::utf8_length(s, i);
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (n == 0) {
      out += replacement;
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (n == 1 && (c < 0x20 || c == 0x7F)) {
      const char esc[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0x0F]};
      out.append(esc, sizeof esc);
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  out += '"';
}

std::string json_text(std::string_view s) {
  std::string out;
  add_json_text(out, s);
  return out;
}

// A name in a body file: each control character as '^', as fls writes it;
// '|' is the field separator, and stays.
std::string body_text(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '^';
  return out;
}

std::string hex_bytes(std::string_view s) {
  return support::hex({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

// The pieces of a report's text, each added at the end of it without a
// text of its own: texts as they are, integers in decimal.
void add_one(std::string& out, std::string_view v) { out.append(v); }
template <std::integral I>
  requires(!std::same_as<I, char> && !std::same_as<I, bool>)
void add_one(std::string& out, I v) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}
template <class... Part>
void add(std::string& out, const Part&... parts) {
  (add_one(out, parts), ...);
}

// v, 0 to 10^width - 1, in width decimal digits.
void add_digits(std::string& out, unsigned v, int width) {
  char digits[4];
  for (int i = width - 1; i >= 0; --i, v /= 10) digits[i] = static_cast<char>('0' + v % 10);
  out.append(digits, static_cast<std::size_t>(width));
}

// A date as YYYY-MM-DD (a year outside 0 to 9999 in as many digits as it
// takes).
void add_date(std::string& out, int year, unsigned month, unsigned day) {
  if (year >= 0 && year <= 9999)
    add_digits(out, static_cast<unsigned>(year), 4);
  else
    add_one(out, year);
  out += '-';
  add_digits(out, month, 2);
  out += '-';
  add_digits(out, day, 2);
}

// An instant added as an XML and JSON date and time in UTC, with
// hundredths where given.
void add_utc(std::string& out, int64_t seconds, int hundredths = -1) {
  using namespace std::chrono;
  const sys_seconds t{std::chrono::seconds{seconds}};
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<std::chrono::seconds> hms{t - day};
  add_date(out, static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  out += 'T';
  add_digits(out, static_cast<unsigned>(hms.hours().count()), 2);
  out += ':';
  add_digits(out, static_cast<unsigned>(hms.minutes().count()), 2);
  out += ':';
  add_digits(out, static_cast<unsigned>(hms.seconds().count()), 2);
  if (hundredths >= 0) {
    out += '.';
    add_digits(out, static_cast<unsigned>(hundredths), 2);
  }
  out += 'Z';
}

uint16_t le16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The three times of an entry, as instants in local time read: the last
// write (2 s), the last access (a date: its midnight), the creation (with
// its hundredths, up to 1.99 s past its even second). known: each one is
// stored and can be represented.
struct entry_times {
  int64_t mtime = 0, atime = 0, crtime = 0;
  int crtime_hundredths = 0;
  uint16_t adate = 0;  // the access date as stored
  bool m = false, a = false, cr = false;
};

// The instant of a stored time (host::seconds_of), from the last one asked
// of m where it is the same: an entry's times are mostly those of the entry
// before it.
bool instant_of(instant_memo& m, int32_t packed, int64_t& seconds) {
  if (!m.known || m.packed != packed) {
    m.known = true;
    m.packed = packed;
    m.valid = host::seconds_of(packed, m.seconds).code == 0;
  }
  seconds = m.seconds;
  return m.valid;
}

entry_times times_of(reports& rs, const fat::dir_entry& d) {
  entry_times t;
  // A date word 0 (day 0 of month 0) is no date, as The Sleuth Kit reads it.
  t.m = d.upd_date != 0 && instant_of(rs.instants[0], fat::packed_time_of(d), t.mtime);
  // Bytes 13 to 19 of the entry: creation hundredths, time, date; access date.
  const uint8_t* r = d.reserved;
  const uint8_t ten_ms = r[1];
  const uint16_t ctime = le16_at(r + 2), cdate = le16_at(r + 4), adate = le16_at(r + 6);
  if (adate != 0) {
    t.a = instant_of(rs.instants[1], static_cast<int32_t>(static_cast<uint32_t>(adate) << 16), t.atime);
    t.adate = adate;
  }
  if (cdate != 0 && ten_ms < 200) {
    t.cr = instant_of(rs.instants[2], static_cast<int32_t>((static_cast<uint32_t>(cdate) << 16) | ctime), t.crtime);
    t.crtime += ten_ms / 100;
    t.crtime_hundredths = ten_ms % 100;
  }
  return t;
}

// A stored date (a FAT date word) as YYYY-MM-DD, its fields as they are.
void add_stored_date(std::string& out, uint16_t date) {
  add_date(out, 1980 + (date >> 9), (date >> 5) & 0x0Fu, date & 0x1Fu);
}

void add_attribute_letters(std::string& out, uint8_t attr) {
  const char letters[] = {attr & host::attr_read_only ? 'R' : '-', attr & host::attr_hidden ? 'H' : '-',
                          attr & host::attr_system ? 'S' : '-', attr & host::attr_directory ? 'D' : '-',
                          attr & host::attr_archive ? 'A' : '-'};
  out.append(letters, sizeof letters);
}

std::string_view damage_name(fat::damage_kind k) {
  switch (k) {
    case fat::damage_kind::free_cluster: return "free_cluster";
    case fat::damage_kind::bad_cluster: return "bad_cluster";
    case fat::damage_kind::unrecognised_cluster: return "unrecognised_cluster";
    case fat::damage_kind::cross_linked: return "cross_linked";
    case fat::damage_kind::size_mismatch: return "size_mismatch";
    case fat::damage_kind::entries_after_end: return "entries_after_end";
    case fat::damage_kind::bad_start_cluster: return "bad_start_cluster";
    case fat::damage_kind::none: break;
  }
  return "none";
}

std::string_view recovery_name(fat::recovery r) {
  switch (r) {
    case fat::recovery::live: return "live";
    case fat::recovery::recoverable: return "recoverable";
    case fat::recovery::in_use: return "in_use";
    case fat::recovery::past_data_area: return "past_data_area";
    case fat::recovery::no_cluster: return "no_cluster";
    case fat::recovery::no_dot_entries: return "no_dot_entries";
  }
  return "live";
}

// The sectors of the image (numbered from 0, of 512 bytes) among a file's
// pieces that the unreadable sectors hold.
std::vector<int32_t> unreadable_numbers(const reports& r, const fat::entry& e) {
  std::vector<int32_t> found;
  if (e.unreadable <= 0 || r.unreadable == nullptr) return found;
  const int32_t sector = media::fat_sector_bytes;
  for (const fat::chain_piece& p : e.chain.pieces)
    for (int32_t s = p.offset / sector; s * sector < p.offset + p.count; ++s)
      if (media::unreadable_in(*r.unreadable, s * sector, sector) > 0 && (found.empty() || found.back() != s))
        found.push_back(s);
  return found;
}

// One byte run of a file: its pieces joined where their clusters follow
// each other in the image.
// fs_offset counts from the volume's start, img_offset from the image's
// (they differ in a partition).
struct byte_run {
  int64_t file_offset, fs_offset, img_offset, len;
};

std::vector<byte_run> runs_of(const fat::entry& e, int64_t volume_start) {
  std::vector<byte_run> runs;
  int64_t at = 0;
  for (const fat::chain_piece& p : e.chain.pieces) {
    if (!runs.empty() && runs.back().fs_offset + runs.back().len == p.offset)
      runs.back().len += p.count;
    else
      runs.push_back({at, p.offset, volume_start + p.offset, p.count});
    at += p.count;
  }
  return runs;
}

std::string n(int64_t v) { return std::to_string(v); }

// The facts of a damage as XML attributes and as JSON members.
std::string damage_xml(const fat::damage& d) {
  std::string s = "<imgspill:damage kind='" + std::string(damage_name(d.kind)) + "'";
  if (d.kind == fat::damage_kind::free_cluster || d.kind == fat::damage_kind::bad_cluster ||
      d.kind == fat::damage_kind::unrecognised_cluster || d.kind == fat::damage_kind::bad_start_cluster)
    s += " cluster='" + n(d.cluster) + "'";
  if (d.kind == fat::damage_kind::cross_linked) {
    s += " cluster='" + n(d.met) + "' owner='" + support::xml_text(d.owner) + "'";
    if (d.loop) s += " loop='1'";
  }
  if (d.kind == fat::damage_kind::size_mismatch) s += std::string(" chain='") + (d.short_chain ? "short" : "long") + "'";
  return s + "/>";
}

std::string damage_json(const fat::damage& d) {
  std::string s = "{\"kind\":\"" + std::string(damage_name(d.kind)) + "\"";
  if (d.kind == fat::damage_kind::free_cluster || d.kind == fat::damage_kind::bad_cluster ||
      d.kind == fat::damage_kind::unrecognised_cluster || d.kind == fat::damage_kind::bad_start_cluster)
    s += ",\"cluster\":" + n(d.cluster);
  if (d.kind == fat::damage_kind::cross_linked)
    s += ",\"cluster\":" + n(d.met) + ",\"owner\":" + json_text(d.owner) + ",\"loop\":" + (d.loop ? "true" : "false");
  if (d.kind == fat::damage_kind::size_mismatch) s += std::string(",\"chain\":\"") + (d.short_chain ? "short" : "long") + "\"";
  return s + "}";
}

// A time's DFXML element, where it is known.
void add_xml_time(std::string& x, std::string_view open, std::string_view close, bool known, int64_t seconds,
                  int hundredths = -1) {
  if (!known) return;
  add(x, open);
  add_utc(x, seconds, hundredths);
  add(x, close);
}

// A time's JSON member: the text add_text adds, quoted, or null where it is
// not known.
template <class Text>
void add_json_time(std::string& j, std::string_view member, bool known, Text add_text) {
  add(j, member);
  if (!known) return add(j, "null");
  j += '"';
  add_text();
  j += '"';
}

// The digest of kind of the last file handed on whole added to f's text:
// at once, or a place kept for it where it is being taken apart.
void add_digest(reports& r, report_file& f, uint8_t kind) {
  if (!r.digests_apart) return support::add_hex(f.text, digest_of(r.file_digests, kind));
  f.places.push_back({f.text.size(), r.file_stream, kind});
  f.text.append(digest_of(r.file_digests, kind).size() * 2, '0');
}

// The MD5, SHA-1 and SHA-256 of the last file handed on whole added to f's
// text, each after its text of around, the last text after them.
void add_digests(reports& r, report_file& f, const std::array<std::string_view, 4>& around) {
  static constexpr uint8_t kinds[] = {support::hash_md5, support::hash_sha1, support::hash_sha256};
  for (std::size_t i = 0; i < 3; ++i) {
    add(f.text, around[i]);
    add_digest(r, f, kinds[i]);
  }
  add(f.text, around[3]);
}

void write_entry(reports& r, const fat::entry& e, const std::vector<fat::damage>& harm, bool hashed) {
  const bool folder = e.kind == fat::entry_kind::directory;
  const bool recovered = !e.deleted || e.fate == fat::recovery::recoverable;
  const entry_times t = times_of(r, e.stored);
  const std::vector<byte_run> runs = recovered ? runs_of(e, r.image->volume_start) : std::vector<byte_run>{};
  const std::vector<int32_t> bad = unreadable_numbers(r, e);
  // A folder's bytes are its clusters, hashed here: the walk read them.
  if (folder && recovered) {
    for (const fat::chain_piece& p : e.chain.pieces) entry_bytes(r, p);
    file_bytes_done(r);
  }
  const bool digests = (hashed || folder) && recovered;
  int64_t size = static_cast<uint32_t>(e.stored.file_size);
  if (folder) {
    size = 0;
    for (const byte_run& b : runs) size += b.len;
  }
  const bool plain = plain_name(e.path);

  if (r.dfxml.given) {
    std::string& x = r.dfxml.text;
    add(x, "    <fileobject>\n      <filename>", support::xml_text(e.path), "</filename>\n      <name_type>",
        folder ? "d" : "r", "</name_type>\n      <filesize>", size, "</filesize>\n      <alloc>",
        e.deleted ? "0" : "1", "</alloc>\n");
    add_xml_time(x, "      <mtime prec='2'>", "</mtime>\n", t.m, t.mtime);
    add_xml_time(x, "      <atime prec='86400'>", "</atime>\n", t.a, t.atime);
    add_xml_time(x, "      <crtime>", "</crtime>\n", t.cr, t.crtime, t.crtime_hundredths);
    if (!runs.empty()) {
      add(x, "      <byte_runs>\n");
      for (const byte_run& b : runs)
        add(x, "        <byte_run file_offset='", b.file_offset, "' fs_offset='", b.fs_offset, "' img_offset='",
            b.img_offset, "' len='", b.len, "'/>\n");
      add(x, "      </byte_runs>\n");
    }
    if (digests)
      add_digests(r, r.dfxml,
                  {"      <hashdigest type='md5'>", "</hashdigest>\n      <hashdigest type='sha1'>",
                   "</hashdigest>\n      <hashdigest type='sha256'>", "</hashdigest>\n"});
    add(x, "      <imgspill:attributes>");
    add_attribute_letters(x, e.stored.attr);
    add(x, "</imgspill:attributes>\n");
    if (!plain) add(x, "      <imgspill:name_bytes>", hex_bytes(e.path), "</imgspill:name_bytes>\n");
    if (e.deleted) add(x, "      <imgspill:recovery>", recovery_name(e.fate), "</imgspill:recovery>\n");
    for (const fat::damage& h : harm) add(x, "      ", damage_xml(h), "\n");
    if (e.unreadable > 0) {
      add(x, "      <imgspill:unreadable count='", e.unreadable, "'>");
      for (std::size_t i = 0; i < bad.size(); ++i) add(x, i ? " " : "", bad[i]);
      add(x, "</imgspill:unreadable>\n");
    }
    add(x, "    </fileobject>\n");
    flush_when_full(r, r.dfxml);
  }

  if (r.bodyfile.given) {
    // MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime
    std::string& b = r.bodyfile.text;
    if (digests)
      add_digest(r, r.bodyfile, support::hash_md5);
    else
      b += '0';
    const bool read_only = (e.stored.attr & host::attr_read_only) != 0;
    add(b, "|", r.body_prefix, body_text(e.path), e.deleted ? " (deleted)" : "", "|0|", folder ? "d/d" : "r/r",
        read_only ? "r-xr-xr-x" : "rwxrwxrwx", "|0|0|", size, "|", t.a ? t.atime : 0, "|", t.m ? t.mtime : 0, "|0|",
        t.cr ? t.crtime : 0, "\n");
    flush_when_full(r, r.bodyfile);
  }

  if (r.json.given) {
    std::string& j = r.json.text;
    add(j, "{\"type\":\"", folder ? "directory" : "file", "\",\"path\":");
    add_json_text(j, e.path);
    add(j, ",\"name\":");
    add_json_text(j, e.name);
    if (!plain) add(j, ",\"path_bytes\":\"", hex_bytes(e.path), "\"");
    add(j, ",\"level\":", e.level, ",\"size\":", size, ",\"attributes\":\"");
    add_attribute_letters(j, e.stored.attr);
    add(j, "\",\"short_name\":");
    char short_name[11];
    std::memcpy(short_name, e.stored.name, 8);
    std::memcpy(short_name + 8, e.stored.ext, 3);
    add_json_text(j, {short_name, sizeof short_name});
    add(j, ",\"first_cluster\":", e.stored.first_clus, ",\"deleted\":", e.deleted ? "true" : "false");
    if (e.deleted) add(j, ",\"recovery\":\"", recovery_name(e.fate), "\"");
    add_json_time(j, ",\"mtime\":", t.m, [&] { add_utc(j, t.mtime); });
    add_json_time(j, ",\"atime\":", t.a, [&] { add_stored_date(j, t.adate); });
    add_json_time(j, ",\"crtime\":", t.cr, [&] { add_utc(j, t.crtime, t.crtime_hundredths); });
    add(j, ",\"byte_runs\":[");
    for (std::size_t i = 0; i < runs.size(); ++i)
      add(j, i ? "," : "", "{\"file_offset\":", runs[i].file_offset, ",\"img_offset\":", runs[i].img_offset,
          ",\"len\":", runs[i].len, "}");
    add(j, "]");
    if (digests) add_digests(r, r.json, {",\"md5\":\"", "\",\"sha1\":\"", "\",\"sha256\":\"", "\""});
    add(j, ",\"damage\":[");
    for (std::size_t i = 0; i < harm.size(); ++i) add(j, i ? "," : "", damage_json(harm[i]));
    add(j, "],\"unreadable_sectors\":[");
    for (std::size_t i = 0; i < bad.size(); ++i) add(j, i ? "," : "", bad[i]);
    add(j, "]");
    if (folder) add(j, ",\"unreadable\":", e.unreadable);
    add(j, "}\n");
    flush_when_full(r, r.json);
  }

  if (e.deleted)
    ++r.deleted;
  else if (folder)
    ++r.dirs;
  else {
    ++r.files;
    r.bytes += size;
  }
  if (!harm.empty() || e.unreadable > 0) ++r.damaged;
  if (r.json.held && r.json.text.size() >= most_held_bytes) settle_image_digests(r);
}

std::string_view outcome_name(image_outcome o) {
  switch (o) {
    case image_outcome::complete: return "complete";
    case image_outcome::refused: return "refused";
    case image_outcome::stopped: return "stopped";
  }
  return "refused";
}

// The DFXML's end written, and every report flushed and put in its place.
void complete(reports& r) {
  put(r, r.dfxml, "</dfxml>\n");
  for (report_file* f : {&r.dfxml, &r.bodyfile, &r.json}) {
    if (!f->given) continue;
    flush(r, *f);
    if (f->name == standard_output_name) continue;
    commit_output_or_stop(f->file, f->name, output_kind);
  }
}

void begin_report(reports& r, report_file& f) {
  if (!f.given) return;
  if (f.name == standard_output_name) {
    f.file.file.fd = r.standard_output.fd;
    f.keep_volume = r.several;
    return;
  }
  begin_output_or_stop(f.file, f.name, output_kind);
}

}  // namespace

bool any_report(const reports& r) { return r.dfxml.given || r.bodyfile.given || r.json.given; }

void take_output_for_report(reports& r) {
  for (const report_file* f : {&r.dfxml, &r.bodyfile, &r.json})
    if (f->given && f->name == standard_output_name) {
      const host::outcome taken = host::take_standard_output(r.standard_output);
      if (taken.code != 0) host::run_time_error(taken.error, "taking standard output for a report");
      return;
    }
}

void check_report_names(const reports& r, const std::string& manifest, const std::string& picture,
                        const std::string& image, const std::string& map, bool extracting, const std::string& folder) {
  struct named {
    const char* option;
    const std::string* name;
  };
  const named all[] = {{"--dfxml", &r.dfxml.name}, {"--bodyfile", &r.bodyfile.name}, {"--json", &r.json.name},
                       {"--manifest", &manifest}, {"--picture", &picture}};
  for (const named& a : all) {
    if (a.name->empty()) continue;
    // The manifest's and the picture's own names are checked where they are taken.
    const bool own = a.option == std::string_view("--manifest") || a.option == std::string_view("--picture");
    if (!own && *a.name != standard_output_name) check_output_name(a.option, *a.name, image, map, extracting, folder);
    const host::name_status status = host::look_at_name(*a.name);
    for (const named& b : all)
      if (&b != &a && !b.name->empty() && (*a.name == *b.name || host::same_file(status, *b.name)))
        stop(support::printable(support::fill(named_twice, {a.option, *a.name, b.option})));
  }
}

void begin_reports(reports& r, const std::vector<std::string>& images, bool manifest) {
  r.kinds = static_cast<uint8_t>((any_report(r) ? support::all_hashes : 0) | (manifest ? support::hash_sha256 : 0));
  r.manifest = manifest;
  if (r.kinds != 0) r.file = support::begin_hashing(r.kinds);
  begin_report(r, r.dfxml);
  begin_report(r, r.bodyfile);
  begin_report(r, r.json);
  std::string x = "<?xml version='1.0' encoding='UTF-8'?>\n"
                  "<dfxml xmlns='http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML'\n"
                  "       xmlns:dc='http://purl.org/dc/elements/1.1/'\n"
                  "       xmlns:imgspill='" + std::string(dfxml_namespace_uri) + "'\n"
                  "       version='1.0'>\n"
                  "  <metadata>\n    <dc:type>Disk Image</dc:type>\n  </metadata>\n"
                  "  <creator version='1.0'>\n    <program>imgspill</program>\n"
                  "    <version>" + std::string(support::suite_version()) + "</version>\n  </creator>\n  <source>\n";
  for (const std::string& i : images) x += "    <image_filename>" + support::xml_text(i) + "</image_filename>\n";
  put(r, r.dfxml, x + "  </source>\n");
  // Nothing of the run's own is left for an image's process to write.
  if (r.several) flush_all(r);
}

void begin_volume(reports& r, media::image& img, const media::volume_layout& l, const media::unreadable_sectors& u) {
  r.image = &img;
  r.unreadable = &u;
  r.volume_facts.clear();
  r.open.clear();
  r.files = r.dirs = r.damaged = r.deleted = 0;
  r.bytes = 0;
  r.digests_apart = false;
  if (!any_report(r)) return;

  // The image's own digests: apart while the walk goes on, where the image
  // is held in memory; else read here.
  const int64_t size = host::file_bytes(img.file).count;
  constexpr int32_t step = 32 * 1024;
  std::vector<std::span<const uint8_t>> pieces;
  for (int64_t at = 0; at < size; at += step) {
    const uint16_t count = static_cast<uint16_t>(std::min<int64_t>(step, size - at));
    const unsigned char* data = host::file_view(img.file, at, count);
    if (data == nullptr) {
      pieces.clear();
      break;
    }
    pieces.push_back({data, count});
  }
  if (!pieces.empty()) {
    r.image_apart = true;
    support::begin_hashing_queue(r.image_md5, support::hash_md5);
    support::begin_hashing_queue(r.image_sha, support::hash_sha1 | support::hash_sha256);
    for (const std::span<const uint8_t> p : pieces) {
      support::queue_piece(r.image_md5, p);
      support::queue_piece(r.image_sha, p);
    }
    support::queue_stream_end(r.image_md5);
    support::queue_stream_end(r.image_sha);
    support::queue_send(r.image_md5);
    support::queue_send(r.image_sha);
    r.digests_apart = !r.manifest;
    if (r.digests_apart) support::begin_hashing_queue(r.file_queue, support::all_hashes);
  } else {
    support::hashing whole = support::begin_hashing(support::all_hashes);
    std::vector<unsigned char> buffer(step);
    for (int64_t at = 0; at < size; at += step) {
      const uint16_t count = static_cast<uint16_t>(std::min<int64_t>(step, size - at));
      read_or_stop(img, at, buffer.data(), count);
      support::hash_bytes(whole, buffer.data(), count);
    }
    r.image_digests = support::finish_hashing(whole);
  }

  // The boot sector's facts, as the listing's heading gives them.
  const fat::volume_facts v = fat::read_volume_facts(img, l, u);
  const std::string serial = v.has_serial ? media::serial_text(v.serial) : "";
  const int64_t sectors = size / l.sector_bytes;

  std::string x = "  <volume offset='" + n(img.volume_start) + "'>\n    <partition_offset>" +
                  n(img.volume_start) + "</partition_offset>\n    <sector_size>" +
                  n(l.sector_bytes) + "</sector_size>\n    <block_size>" + n(l.sector_bytes) +
                  "</block_size>\n    <ftype_str>fat" + n(l.fat_bits) + "</ftype_str>\n    <block_count>" + n(sectors) +
                  "</block_count>\n";
  put(r, r.dfxml, x);
  // The volume's own facts come after its files, where DFXML takes them.
  r.volume_facts = "    <imgspill:volume image='" + support::xml_text(img.name) + "' floppy='" + support::xml_text(v.type) +
                   "' oem='" + support::xml_text(v.oem_name) + "' serial='" + serial + "' boot_label='" +
                   support::xml_text(v.label) + "' cluster_size='" + n(media::cluster_bytes(l)) + "'>\n";
  r.facts_digests_at = r.volume_facts.size();

  r.volume_json = "{\"type\":\"volume\",\"image\":" + json_text(img.name) + ",\"container\":" +
                  json_text(img.container) + ",\"floppy\":" + json_text(v.type) + ",\"oem\":" +
                  json_text(v.oem_name) + ",\"serial\":" + (v.has_serial ? "\"" + serial + "\"" : std::string("null")) +
                  ",\"boot_label\":" + (v.has_serial ? json_text(v.label) : std::string("null")) +
                  ",\"sector_size\":" + n(l.sector_bytes) + ",\"cluster_size\":" + n(media::cluster_bytes(l)) +
                  ",\"sectors\":" + n(sectors) + ",\"fat\":\"fat" + n(l.fat_bits) + "\"";
  r.json.held = true;
  r.json.held_at = r.json.text.size();
  // Held, the text is not moved as it grows up to a floppy's entries; the
  // digests read here are in at once.
  if (!r.image_apart)
    settle_image_digests(r);
  else if (r.json.given)
    r.json.text.reserve(r.json.text.size() + held_reserve_bytes);
}

void report_event(reports& r, const fat::event& ev) {
  if (!any_report(r)) return;
  switch (ev.kind) {
    case fat::event_kind::label:
      r.volume_facts += ("      <imgspill:label>" + support::xml_text(ev.e.name) + "</imgspill:label>\n");
      put(r, r.json, "{\"type\":\"label\",\"name\":" + json_text(ev.e.name) + "}\n");
      break;
    case fat::event_kind::file:
      r.open.push_back({});
      if (ev.e.chain.harm.kind != fat::damage_kind::none) r.open.back().harm.push_back(ev.e.chain.harm);
      break;
    case fat::event_kind::directory_begin:
      r.open.push_back({});
      break;
    case fat::event_kind::directory_damage:
      if (!r.open.empty()) r.open.back().harm.push_back(ev.harm);
      break;
    case fat::event_kind::directory_end:
      if (r.open.empty()) break;
      write_entry(r, ev.e, r.open.back().harm, false);
      r.open.pop_back();
      break;
    case fat::event_kind::unrecovered:
      write_entry(r, ev.e, {}, false);
      break;
    case fat::event_kind::name_warning:
    case fat::event_kind::read_failure:
    case fat::event_kind::end:
      break;
  }
}

void entry_bytes(reports& r, const fat::chain_piece& p) {
  const unsigned char* data = host::file_view(r.image->file, p.offset, p.count);
  if (r.digests_apart) {
    // Held whole, the image has every piece in place; one it has not is
    // read, and kept until the queue ends.
    if (data == nullptr) {
      std::vector<unsigned char>& kept = r.kept_pieces.emplace_back(p.count);
      read_or_stop(*r.image, p.offset, kept.data(), p.count);
      data = kept.data();
    }
    return support::queue_piece(r.file_queue, {data, p.count});
  }
  if (data == nullptr) {
    r.block.resize(p.count);
    read_or_stop(*r.image, p.offset, r.block.data(), p.count);
    data = r.block.data();
  }
  support::hash_bytes(r.file, data, p.count);
}

void file_bytes_done(reports& r) {
  if (r.digests_apart)
    r.file_stream = support::queue_stream_end(r.file_queue);
  else if (r.kinds != 0)
    r.file_digests = support::finish_hashing(r.file);
}

void report_file_end(reports& r, const fat::entry& e) {
  if (!any_report(r) || r.open.empty()) return;
  write_entry(r, e, r.open.back().harm, true);
  r.open.pop_back();
}

void end_volume(reports& r) {
  if (!any_report(r)) return;
  settle_image_digests(r);
  if (r.digests_apart) {
    for (report_file* f : {&r.dfxml, &r.bodyfile, &r.json})
      if (f->given) fill_places(r, *f, true);
    support::end_hashing_queue(r.file_queue);
    r.digests_apart = false;
    r.kept_pieces.clear();
  }
  put(r, r.dfxml, r.volume_facts + "      <imgspill:summary files='" + n(r.files) + "' directories='" + n(r.dirs) +
                   "' bytes='" + n(r.bytes) + "' damaged='" + n(r.damaged) + "' deleted='" + n(r.deleted) +
                   "'/>\n    </imgspill:volume>\n  </volume>\n");
  put(r, r.json, "{\"type\":\"summary\",\"image\":" + json_text(r.image ? r.image->name : "") + ",\"files\":" +
                  n(r.files) + ",\"directories\":" + n(r.dirs) + ",\"bytes\":" + n(r.bytes) + ",\"damaged\":" +
                  n(r.damaged) + ",\"deleted\":" + n(r.deleted) + "}\n");
}

void finish_reports(reports& r) {
  if (r.several) {
    flush_all(r);
    return;
  }
  complete(r);
}

void report_image_begin(reports& r, const std::string& folder) {
  r.body_prefix = body_text(folder) + "/";
  for (report_file* f : {&r.dfxml, &r.bodyfile, &r.json}) {
    if (!f->given) continue;
    flush(r, *f);
    if (!f->keep_volume) f->mark = host::file_bytes(f->file.file).count;
  }
}

void report_image_end(reports& r, const image_end& e) {
  if (!any_report(r)) return;
  if (e.outcome != image_outcome::complete)
    for (report_file* f : {&r.dfxml, &r.bodyfile, &r.json}) {
      if (!f->given || f->keep_volume) continue;
      const int64_t written = host::file_bytes(f->file.file).count - f->mark;
      if (written <= 0) continue;
      const host::outcome taken = host::file_take_back(f->file.file, static_cast<std::size_t>(written));
      if (taken.code != 0) host::run_time_error(taken.error, "taking an image's volume back out of a report");
    }
  const bool complete = e.outcome == image_outcome::complete;
  std::string x = "    <imgspill:image name='" + support::xml_text(e.image) + "' folder='" +
                  support::xml_text(e.folder) + "' outcome='" + std::string(outcome_name(e.outcome)) + "'";
  std::string j = "{\"type\":\"image\",\"image\":" + json_text(e.image) + ",\"folder\":" + json_text(e.folder) +
                  ",\"outcome\":\"" + std::string(outcome_name(e.outcome)) + "\"";
  if (complete) {
    x += " files='" + n(e.files) + "' bytes='" + n(e.bytes) + "' damaged='" + (e.damaged ? "1" : "0") + "'";
    j += ",\"files\":" + n(e.files) + ",\"bytes\":" + n(e.bytes) + ",\"damaged\":" + (e.damaged ? "true" : "false");
  }
  r.images_facts += x + "/>\n";
  put(r, r.json, j + "}\n");
  flush_all(r);
}

void finish_run_reports(reports& r, const images_total& t) {
  put(r, r.dfxml, "  <imgspill:images>\n" + r.images_facts + "    <imgspill:total images='" + n(t.images) +
                   "' files='" + n(t.files) + "' bytes='" + n(t.bytes) + "' damaged='" + n(t.damaged) +
                   "' refused='" + n(t.refused) + "' stopped='" + n(t.stopped) + "'/>\n  </imgspill:images>\n");
  put(r, r.json, "{\"type\":\"total\",\"images\":" + n(t.images) + ",\"files\":" + n(t.files) + ",\"bytes\":" +
                  n(t.bytes) + ",\"damaged\":" + n(t.damaged) + ",\"refused\":" + n(t.refused) +
                  ",\"stopped\":" + n(t.stopped) + "}\n");
  complete(r);
}

}  // namespace extraction
