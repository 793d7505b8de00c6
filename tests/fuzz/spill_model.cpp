#include "spill_model.h"

#include <array>
#include <deque>
#include <iconv.h>
#include <locale.h>
#include <map>
#include <wctype.h>
#include <string_view>

namespace spill_fuzz {
namespace {

constexpr uint16_t taken = 20000;  // a cluster the walk took already
constexpr uint16_t bad = 0x0FF7;
constexpr int32_t largest_fat = 6926;  // bytes: the program holds 4617 entries
constexpr std::size_t fat_entries = 5120;

uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | uint32_t{le16(b, at + 2)} << 16; }

bool is_data(uint16_t c) { return c >= 2 && c <= 0x0FF6; }
bool is_last(uint16_t link) { return link >= 0x0FF8 && link <= 0x0FFF; }

// Each byte of a code page as UTF-8; '?' where the page does not define it.
using byte_table = std::array<std::string, 256>;

const byte_table& table_of(const std::string& code_page) {
  static std::map<std::string, byte_table> tables;
  auto found = tables.find(code_page);
  if (found != tables.end()) return found->second;
  byte_table& t = tables[code_page];
  iconv_t cd = ::iconv_open("UTF-8", ("CP" + code_page).c_str());
  for (int b = 0; b < 256; ++b) {
    t[b] = "?";
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;
    char in = static_cast<char>(b), out[8];
    char *ip = &in, *op = out;
    std::size_t in_left = 1, out_left = sizeof out;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(cd, &ip, &in_left, &op, &out_left) != static_cast<std::size_t>(-1))
      t[b] = std::string(out, sizeof out - out_left);
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
  return t;
}

std::string_view trimmed(std::string_view field) {
  auto first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return field.substr(first, field.find_last_not_of(' ') - first + 1);
}

// The Linux name of an entry's name and extension fields (the first name
// byte already read as stored in the name): trimmed name, a dot and the
// trimmed extension, less one dot at the end (no dot when the extension is
// blank; one fewer when it ends in a dot), each byte through the code page;
// 00h and '/' become '_'.
std::string name_of(std::string_view name, std::string_view ext, const byte_table& t) {
  std::string dos = std::string(trimmed(name)) + "." + std::string(trimmed(ext));
  if (dos.back() == '.') dos.pop_back();
  std::string out;
  for (char c : dos) out += t[static_cast<uint8_t>(c)];
  for (char& c : out)
    if (c == '\0' || c == '/') c = '_';
  return out;
}

bool refused(const std::string& name) { return name.empty() || name == "." || name == ".."; }

// The long-name slots met in a row in one directory: the characters by
// slot ordinal, the ordinal still wanted and the checksum they share.
struct slots_seen {
  std::vector<std::u16string> parts;  // parts[k - 1]: the 13 characters of ordinal k
  int wanted = -1;                    // -1: no run; 0: every ordinal down to 1 seen
  uint8_t sum = 0;
};

void see_slot(slots_seen& run, std::string_view raw) {
  const uint8_t id = static_cast<uint8_t>(raw[0]);
  const int ordinal = id & 0x3F;
  if (id & 0x40) {
    run = slots_seen{};
    if (ordinal < 1 || ordinal > 20 || (id & 0x80)) return;
    run.parts.resize(static_cast<std::size_t>(ordinal));
    run.wanted = ordinal;
    run.sum = static_cast<uint8_t>(raw[13]);
  } else if (run.wanted <= 0 || ordinal != run.wanted || (id & 0x80) || static_cast<uint8_t>(raw[13]) != run.sum) {
    run.wanted = -1;
    return;
  }
  std::u16string part;
  for (std::size_t at : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) part += static_cast<char16_t>(le16(raw, at));
  run.parts[static_cast<std::size_t>(ordinal - 1)] = part;
  --run.wanted;
}

// The long name the run gives the entry of these 11 name bytes, in UTF-8;
// "" for none.
std::string long_name(const slots_seen& run, std::string_view name11) {
  if (run.wanted != 0) return "";
  uint8_t sum = 0;
  for (char c : name11) sum = static_cast<uint8_t>((sum & 1 ? 0x80 : 0) + (sum >> 1) + static_cast<uint8_t>(c));
  if (sum != run.sum) return "";
  std::u16string all;
  for (const std::u16string& p : run.parts) all += p;
  all = all.substr(0, all.find(u'\0'));
  std::string out;
  auto put = [&out](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
              static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
  };
  for (std::size_t i = 0; i < all.size(); ++i) {
    uint32_t c = all[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < all.size() && all[i + 1] >= 0xDC00 && all[i + 1] < 0xE000) {
      put(0x10000 + ((c - 0xD800) << 10) + (all[i + 1] - 0xDC00u));
      ++i;
    } else {
      put(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
    }
  }
  for (char& c : out)
    if (c == '/') c = '_';
  if (out == "." || out == ".." || out.size() > 255) return "";
  return out;
}

// One character of UTF-8 as its code point; 0 for anything else.
char32_t code_point(const std::string& u) {
  const auto b = [&u](std::size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(u[i])); };
  if (u.size() == 1) return b(0);
  if (u.size() == 2) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  if (u.size() == 3) return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  return 0;
}

// Each byte of the code page of t in lower case: the byte whose character
// is the lower case of its own, where the page has one; A to Z always.
const std::array<uint8_t, 256>& lowering_of(const byte_table& t) {
  static std::map<const byte_table*, std::array<uint8_t, 256>> lowerings;
  auto found = lowerings.find(&t);
  if (found != lowerings.end()) return found->second;
  std::array<uint8_t, 256>& l = lowerings[&t];
  const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  for (int b = 0; b < 256; ++b) {
    l[b] = static_cast<uint8_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    if (b < 0x80 || unicode == static_cast<locale_t>(nullptr) || t[b] == "?") continue;
    const char32_t c = code_point(t[b]);
    const char32_t lower = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), unicode));
    if (c == 0 || lower == c) continue;
    for (int other = 0; other < 256; ++other)
      if (t[other] != "?" && code_point(t[other]) == lower) {
        l[b] = static_cast<uint8_t>(other);
        break;
      }
  }
  if (unicode != static_cast<locale_t>(nullptr)) ::freelocale(unicode);
  return l;
}

// The short name's letters made lower case within its code page where
// byte 12 says so, as the Linux kernel shows them.
std::string with_case(std::string field, bool lower, const byte_table& t) {
  if (lower)
    for (char& c : field) c = static_cast<char>(lowering_of(t)[static_cast<uint8_t>(c)]);
  return field;
}

struct stop {
  int code;
};

// One run of the program as the model sees it, with the choices taken at
// the points where its rule is not settled.
struct simulation {
  const model_input& in;
  std::string img;                // the image, and the zeros a short one reads on as
  std::vector<bool> unread;       // the sectors unreadable: the map's, and those a short image lacks
  const byte_table& names;
  const std::vector<int>& choices;
  std::vector<int> arities;  // of every choice point met, in order
  bool listing = false;      // only the entries reached, in walk_entries' sense
  std::vector<walk_entry>* listed = nullptr;

  int32_t clus = 0, offset_fat = 0, fat_size = 0, offset_dir = 0, num_dir = 0, offset_data = 0;
  int64_t described = 0;  // the bytes of the disk the boot sector describes
  uint32_t fats = 1;
  std::vector<uint16_t> fat = std::vector<uint16_t>(fat_entries, 0);
  std::size_t key_at = 0;
  folder_tree host;
  std::string cwd;  // the program's current folder, "" for the extraction folder
  int depth = 0;    // of the directory walked

  simulation(const model_input& i, const std::vector<int>& c)
      : in(i), img(*i.image), unread(i.unread_sectors), names(table_of(i.code_page)), choices(c), host(i.before) {}

  int choose(int arity) {
    std::size_t at = arities.size();
    arities.push_back(arity);
    return at < choices.size() ? choices[at] : 0;
  }

  // The answer to one question; N and the end of input stop the run.
  void question() {
    if (listing) return;
    for (;;) {
      if (key_at >= in.keys.size()) {
        if (in.keys_end) throw stop{1};
        return;
      }
      char k = in.keys[key_at++];
      if (k == 'Y' || k == 'y') return;
      if (k == 'N' || k == 'n') throw stop{1};
    }
  }

  // count bytes of the image at offset; a read beyond its end stops the run.
  std::string_view read(int64_t offset, int64_t count) {
    if (offset < 0 || offset + count > static_cast<int64_t>(img.size())) throw stop{1};
    return std::string_view(img).substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
  }

  // The layout each floppy type is formatted with, for an image whose boot
  // sector a map shows unread: the first of the image's size whose FAT
  // copies that read (one at least) begin with its media byte.
  bool formatted_geometry() {
    struct format {
      uint8_t media;
      int32_t sectors, clus, fat_sectors, entries;
    };
    constexpr format formats[] = {
        {0xFE, 320, 1, 1, 64},    {0xFC, 360, 1, 2, 64},    {0xFF, 640, 2, 1, 112},   {0xFD, 720, 2, 2, 112},
        {0xF9, 1440, 2, 3, 112},  {0xF9, 2400, 1, 7, 224},  {0xF0, 2880, 1, 9, 224},  {0xF0, 3360, 4, 3, 16},
        {0xF0, 3360, 1, 10, 224}, {0xF0, 3444, 1, 10, 224}, {0xF0, 5760, 2, 9, 240},
    };
    for (const format& f : formats) {
      if (img.size() != static_cast<std::size_t>(f.sectors) * 512) continue;
      bool fits = true, told = false;
      for (int copy = 0; copy < 2; ++copy) {
        const int64_t at = (1 + int64_t{copy} * f.fat_sectors) * 512;
        if (passed_over(at)) continue;
        told = true;
        fits = fits && static_cast<uint8_t>(img[static_cast<std::size_t>(at)]) == f.media;
      }
      if (!fits || !told) continue;
      clus = f.clus;
      offset_fat = 512;
      fat_size = f.fat_sectors * 512;
      fats = 2;
      offset_dir = offset_fat + 2 * fat_size;
      num_dir = f.entries;
      offset_data = offset_dir + f.entries * 32;
      described = int64_t{f.sectors} * 512;
      return true;
    }
    return false;
  }

  void geometry() {
    if (passed_over(0) && formatted_geometry()) return;
    std::string_view sec = read(0, 512);
    auto u8 = [&](std::size_t at) { return static_cast<uint8_t>(sec[at]); };
    clus = u8(13);
    offset_fat = le16(sec, 14) * 512;
    num_dir = le16(sec, 17);
    fat_size = le16(sec, 22) * 512;
    fats = u8(16);
    offset_dir = static_cast<int32_t>(uint32_t(offset_fat) + fats * uint32_t(fat_size));
    offset_data = static_cast<int32_t>(uint32_t(offset_dir) + 32u * uint32_t(num_dir) + uint32_t(le16(sec, 28)) * 512u);
    if (le16(sec, 11) == 512 && (clus == 1 || clus == 2 || clus == 4 || clus == 8 || clus == 16 || clus == 32 || clus == 64) && num_dir >= 16 && num_dir <= 2048 && fats >= 1 && fats <= 2) {
      described = int64_t{le16(sec, 19)} * 512;
      return;
    }
    struct dos1 {
      uint8_t media;
      int32_t clus, fat_sectors, entries, sectors;
    };
    constexpr dos1 disks[] = {{0xFE, 1, 1, 64, 320}, {0xFC, 1, 2, 64, 360}, {0xFF, 2, 1, 112, 640}, {0xFD, 2, 2, 112, 720}};
    uint8_t media = static_cast<uint8_t>(read(512, 512)[0]);
    for (const dos1& d : disks) {
      if (d.media != media) continue;
      clus = d.clus;
      offset_fat = 512;
      fat_size = d.fat_sectors * 512;
      fats = 2;
      offset_dir = offset_fat + 2 * fat_size;
      num_dir = d.entries;
      offset_data = offset_dir + d.entries * 32;
      described = int64_t{d.sectors} * 512;
      return;
    }
    throw stop{1};
  }

  // An image shorter than the disk its boot sector describes, but not than
  // its system area, and not covered by the map: the sectors it lacks are
  // unreadable, and read as zeros up to 4 MB.
  void take_missing() {
    const int64_t bytes = static_cast<int64_t>(img.size());
    const std::size_t sectors = static_cast<std::size_t>(described / 512);
    if (bytes >= described || bytes < offset_data || unread.size() >= sectors) return;
    const std::size_t first = static_cast<std::size_t>(bytes / 512);
    if (unread.size() < first) unread.resize(first, false);
    for (std::size_t k = first; k < sectors; ++k) {
      if (k < unread.size())
        unread[k] = true;
      else
        unread.push_back(true);
    }
    if (described <= 4 * 1024 * 1024) img.resize(static_cast<std::size_t>(described), '\0');
  }

  // FAT copy 1, each sector of it a map shows unread taken from copy 2
  // where that one reads.
  void unpack_fat() {
    if (fat_size > largest_fat) throw stop{1};
    std::string packed(read(offset_fat, fat_size));
    if (fats > 1) {
      const std::string second(read(int64_t{offset_fat} + fat_size, fat_size));
      for (int32_t at = 0; at < fat_size; at += 512)
        if (passed_over(int64_t{offset_fat} + at) && !passed_over(int64_t{offset_fat} + fat_size + at))
          packed.replace(static_cast<std::size_t>(at), 512, second, static_cast<std::size_t>(at), 512);
    }
    packed.resize(largest_fat + 2, '\0');
    for (int32_t c = 0; c < fat_size * 8 / 12; ++c) {
      uint16_t w = le16(packed, static_cast<std::size_t>(c * 3 / 2));
      fat[static_cast<std::size_t>(c)] = c % 2 == 0 ? (w & 0x0FFF) : (w >> 4);
    }
  }

  // The end of a chain at c, no data cluster: a question but for a bad cluster.
  void chain_end(uint16_t c) {
    if (c != bad) question();
  }

  std::string path_of(const std::string& name) const { return cwd.empty() ? name : cwd + "/" + name; }

  void note(const std::string& path, bool first_cluster) {
    if (listed != nullptr && listed->size() < 4096) listed->push_back({path, depth, first_cluster});
  }

  bool passed_over(int64_t offset) const {
    std::size_t sector = static_cast<std::size_t>(offset / 512);
    return sector < unread.size() && unread[sector];
  }

  // One directory entry; true for the end of the directory.
  bool entry(std::string_view raw, bool first_cluster, slots_seen& run) {
    std::string name(raw.substr(0, 8));
    if (name[0] == '\0') return true;
    if (static_cast<uint8_t>(raw[11]) == 0x0F && name[0] != static_cast<char>(0xE5)) {
      see_slot(run, raw);
      return false;
    }
    const slots_seen before = run;
    run = slots_seen{};
    if (name[0] == 0x05)
      name[0] = static_cast<char>(0xE5);
    else if (name[0] == '.' || name[0] == static_cast<char>(0xE5))
      return false;
    uint8_t attr = static_cast<uint8_t>(raw[11]);
    if (attr & 0x08) return false;  // a volume label: a line only
    const uint8_t flags = static_cast<uint8_t>(raw[12]);
    std::string host_name = long_name(before, raw.substr(0, 11));
    if (host_name.empty())
      host_name = name_of(with_case(name, flags & 0x08, names), with_case(std::string(raw.substr(8, 3)), flags & 0x10, names), names);
    uint16_t first = le16(raw, 26);
    if (attr & 0x10) {
      subdirectory(host_name, first, first_cluster);
    } else {
      file(host_name, first, static_cast<int32_t>(le16(raw, 28) | uint32_t{le16(raw, 30)} << 16),
           first_cluster);
    }
    return false;
  }

  void subdirectory(const std::string& name, uint16_t first, bool first_cluster) {
    std::string path = path_of(name);
    if (!refused(name)) note(path, first_cluster);
    bool entered = false;
    if (!refused(name)) {
      auto [it, made] = host.try_emplace(path);
      entered = it->second.kind == tree_node::folder;
    }
    if (!entered) question();
    std::string parent = cwd;
    if (entered) cwd = path;
    ++depth;
    walk_chain(first);
    --depth;
    cwd = parent;
  }

  void walk_chain(uint16_t c) {
    const int32_t bytes = clus * 512;
    if (is_data(c) && fat[c] == taken) return chain_end(taken);
    bool finished = false, first_cluster = true;
    slots_seen run;
    while (!finished) {
      if (!is_data(c)) return chain_end(c);
      uint16_t next = fat[c];
      fat[c] = taken;
      finished = is_last(next);
      int64_t offset = int64_t{c - 2} * bytes + offset_data;
      std::string block(read(offset, bytes));
      bool last_entry = false;
      for (int32_t i = 0; i < clus * 16 && !last_entry; ++i)
        if (passed_over(offset + 32 * i))
          run = slots_seen{};
        else
          last_entry = entry(std::string_view(block).substr(static_cast<std::size_t>(i) * 32, 32), first_cluster, run);
      if (last_entry && !finished) question();
      first_cluster = false;
      c = next;
    }
  }

  // A file appears complete or not at all: its chain's questions come
  // first, and a stop among them leaves nothing; complete, it takes its
  // name, with the question where the name is taken.
  void file(const std::string& name, uint16_t first, int32_t size, bool first_cluster) {
    if (refused(name)) throw stop{1};
    std::string path = path_of(name);
    note(path, first_cluster);
    tree_node made;
    made.kind = tree_node::file;
    copy_chain(made, first, size);
    auto it = host.find(path);
    if (it != host.end()) {
      const tree_node& was = it->second;
      question();
      if (was.kind == tree_node::folder || was.image) throw stop{1};
    }
    host[path] = made;
  }

  void copy_chain(tree_node& out, uint16_t c, int32_t remaining) {
    const int32_t bytes = clus * 512;
    if (remaining == 0) return;
    for (;;) {
      if (!is_data(c)) return chain_end(c);
      uint16_t next = fat[c];
      fat[c] = taken;
      int64_t offset = int64_t{c - 2} * bytes + offset_data;
      if (is_last(next)) {
        int32_t count = remaining;
        if (remaining < 1 || remaining > bytes) {
          question();
          const int32_t most = bytes > 1024 ? bytes : 1024;
          count = remaining < 0 ? 0 : remaining > most ? most : remaining;
        }
        if (count > 0) out.content += read(offset, count);
        return;
      }
      // Never a byte past the recorded size.
      if (remaining > 0) out.content += read(offset, remaining < bytes ? remaining : bytes);
      remaining = static_cast<int32_t>(static_cast<uint32_t>(remaining) - static_cast<uint32_t>(bytes));
      c = next;
    }
  }

  // The whole run; its exit code.
  int run() {
    try {
      if (in.code_page_refused) return 1;
      if (in.map == model_input::map_kind::unread && choose(2) == 0) return 1;
      geometry();
      take_missing();
      unpack_fat();
      bool end = false;
      int32_t i = 0;
      slots_seen run;
      do {
        int64_t offset = int64_t{offset_dir} + 32 * i;
        if (passed_over(offset))
          run = slots_seen{};
        else
          end = entry(read(offset, 32), false, run);
      } while (!end && ++i < num_dir);
    } catch (const stop& s) {
      return s.code;
    }
    return 0;
  }
};

}  // namespace

// Whether the program may read the image by the rules of a volume beyond
// a FAT12 floppy's, which the model does not follow: a boot sector of
// larger sectors, or one whose count of clusters (4085 or more) is that of
// FAT16 or FAT32.
bool beyond_floppies(const std::string& image) {
  if (image.size() < 512) return false;
  const std::string_view sec(image.data(), 512);
  const uint32_t bps = le16(sec, 11);
  if (bps == 1024 || bps == 2048 || bps == 4096) return true;
  if (bps != 512 || static_cast<uint8_t>(sec[13]) == 0) return false;
  const int64_t fat_sectors = le16(sec, 22) != 0 ? le16(sec, 22) : le32(sec, 36);
  const int64_t total = le16(sec, 19) != 0 ? le16(sec, 19) : le32(sec, 32);
  const int64_t data = le16(sec, 14) + static_cast<uint8_t>(sec[16]) * fat_sectors + (le16(sec, 17) * 32 + 511) / 512;
  return total > data && (total - data) / static_cast<uint8_t>(sec[13]) >= 4085;
}

std::vector<outcome> predict(const model_input& in) {
  std::vector<outcome> all;
  if (in.undecoded || beyond_floppies(*in.image)) {
    outcome o;
    o.any = true;
    all.push_back(std::move(o));
    return all;
  }
  // Every sequence of choices, breadth first from the run that takes the
  // first branch everywhere.
  std::deque<std::vector<int>> pending{{}};
  while (!pending.empty() && static_cast<int>(all.size()) < max_outcomes) {
    std::vector<int> choices = pending.front();
    pending.pop_front();
    simulation s(in, choices);
    outcome o;
    o.exit_code = s.run();
    // A map taken but not read may change what every later read gives.
    o.any = in.map == model_input::map_kind::unread && !choices.empty() && choices[0] == 1;
    o.after = std::move(s.host);
    all.push_back(std::move(o));
    for (std::size_t at = choices.size(); at < s.arities.size(); ++at)
      for (int v = 1; v < s.arities[at]; ++v) {
        std::vector<int> next = choices;
        next.resize(at, 0);
        next.push_back(v);
        pending.push_back(next);
      }
  }
  return all;
}

std::vector<walk_entry> walk_entries(const std::string& image, const std::string& code_page) {
  model_input in;
  in.image = &image;
  in.code_page = code_page;
  std::vector<int> none;
  simulation s(in, none);
  std::vector<walk_entry> listed;
  s.listing = true;
  s.listed = &listed;
  s.run();
  return listed;
}

std::string tree_difference(const folder_tree& found, const outcome& expected) {
  if (expected.any) return "";
  auto kind_name = [](const tree_node& n) {
    return n.kind == tree_node::folder ? "a folder" : n.kind == tree_node::file ? "a file" : "a link or node";
  };
  for (const auto& [path, want] : expected.after) {
    auto it = found.find(path);
    if (it == found.end()) return path + " is missing (" + kind_name(want) + " expected)";
    const tree_node& got = it->second;
    if (got.kind != want.kind) return path + " is " + kind_name(got) + ", not " + kind_name(want);
    if (want.ino != 0 && got.ino != want.ino) return path + " was replaced";
    if (want.ino == 0 && want.kind == tree_node::file && got.content != want.content)
      return path + " holds " + std::to_string(got.content.size()) + " bytes that are not the " +
             std::to_string(want.content.size()) + " bytes of its chain";
  }
  for (const auto& [path, got] : found)
    if (expected.after.find(path) == expected.after.end()) return path + " was made (" + kind_name(got) + ")";
  return "";
}

}  // namespace spill_fuzz
