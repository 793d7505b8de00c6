#include "fat/picture.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "fat/layout.h"
#include "fat/volume.h"
#include "media/floppy_types.h"
#include "support/printable.h"
#include "support/support.h"

namespace fat {
namespace {

constexpr int32_t sector_bytes = media::fat_sector_bytes;

// The FAT copies told apart by colour; a fifth copy takes the first's.
constexpr std::array<const char*, 4> copy_colours = {"#1f5fb4", "#6fa8dc", "#3d3d9e", "#9fc5e8"};

const char* role_class(sector_role r, int32_t copy) {
  static constexpr std::array<const char*, 4> copies = {"c1", "c2", "c3", "c4"};
  switch (r) {
    case sector_role::boot_sector: return "bo";
    case sector_role::fat_copy: return copies[static_cast<size_t>(std::max(copy - 1, 0)) % copies.size()];
    case sector_role::root_directory: return "rd";
    case sector_role::directory: return "di";
    case sector_role::file: return "fi";
    case sector_role::lost: return "lo";
    case sector_role::free: return "fr";
    case sector_role::outside: return "ou";
  }
  return "ou";
}

std::string role_name(sector_role r, int32_t copy) {
  switch (r) {
    case sector_role::boot_sector: return "boot sector";
    case sector_role::fat_copy: return "FAT copy " + std::to_string(copy);
    case sector_role::root_directory: return "root directory";
    case sector_role::directory: return "directory cluster";
    case sector_role::file: return "file cluster";
    case sector_role::lost: return "lost cluster";
    case sector_role::free: return "free";
    case sector_role::outside: return "outside the volume";
  }
  return "";
}

const char* mark_name(sector_mark m) {
  switch (m) {
    case sector_mark::read: return "read";
    case sector_mark::unreadable: return "unreadable";
    case sector_mark::data_error: return "data error";
    case sector_mark::not_tried: return "not tried yet";
  }
  return "";
}

const char* mark_class(sector_mark m) {
  return m == sector_mark::unreadable ? "mu" : m == sector_mark::data_error ? "md" : "mn";
}

sector_mark mark_of(media::sector_status s) {
  if (s == media::sector_status::finished) return sector_mark::read;
  if (s == media::sector_status::non_tried) return sector_mark::not_tried;
  return sector_mark::unreadable;
}

// Sets the role of sectors [first, end) of p.
void set_role(picture& p, int64_t first, int64_t end, sector_role r, uint8_t copy = 0) {
  for (int64_t s = std::max<int64_t>(first, 0); s < end && s < p.sectors; ++s) {
    p.role[static_cast<size_t>(s)] = r;
    p.copy[static_cast<size_t>(s)] = copy;
  }
}

// The picture's sectors (of sector_bytes) in a cluster of l, whose own
// sectors may be larger.
int64_t cluster_sectors(const media::volume_layout& l) { return media::cluster_bytes(l) / sector_bytes; }

int64_t first_sector_of(const media::volume_layout& l, int32_t clus) {
  return media::cluster_offset(l, static_cast<uint32_t>(clus)) / sector_bytes;
}

std::string hex4(uint32_t v) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 0xF];
  return s;
}

// The document being written: numbers with one decimal.
struct svg_text {
  std::string out;
  void num(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::round(v * 10) / 10, std::chars_format::fixed, 1);
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    if (s.size() > 2 && s.substr(s.size() - 2) == ".0") s.remove_suffix(2);
    out += s == "-0" ? "0" : s;
  }
  void text_line(double x, double y, const std::string& xml, const char* cls = "t") {
    out += "<text class=\"";
    out += cls;
    out += "\" x=\"";
    num(x);
    out += "\" y=\"";
    num(y);
    out += "\">";
    out += xml;
    out += "</text>\n";
  }
};

// An annular segment from angle a0 to a1 (radians from twelve o'clock,
// clockwise, less than half a turn) between radii ro and ri: its first
// corner absolute, the others relative to the one before (shorter).
void segment_path(svg_text& t, double cx, double cy, double ro, double ri, double a0, double a1) {
  // Each corner rounded as written, so that the relative steps add up to it.
  const auto round = [](double v) { return std::round(v * 10) / 10; };
  const auto x = [&](double r, double a) { return round(cx + r * std::sin(a)); };
  const auto y = [&](double r, double a) { return round(cy - r * std::cos(a)); };
  const double x0 = x(ro, a0), y0 = y(ro, a0), x1 = x(ro, a1), y1 = y(ro, a1), x2 = x(ri, a1), y2 = y(ri, a1),
               x3 = x(ri, a0), y3 = y(ri, a0);
  const auto pair = [&](double u, double v) {
    t.num(u);
    if (v >= 0) t.out += ' ';
    t.num(v);
  };
  t.out += "M";
  pair(x0, y0);
  t.out += "a";
  t.num(ro);
  t.out += ' ';
  t.num(ro);
  t.out += " 0 0 1 ";
  pair(x1 - x0, y1 - y0);
  t.out += "l";
  pair(x2 - x1, y2 - y1);
  t.out += "a";
  t.num(ri);
  t.out += ' ';
  t.num(ri);
  t.out += " 0 0 0 ";
  pair(x3 - x2, y3 - y2);
  t.out += "z";
}

// The tooltip's end: role, status, the entry's path.
std::string tooltip_tail(const picture& p, size_t s) {
  std::string tail = role_name(p.role[s], p.copy[s]) + ", " + mark_name(p.mark[s]);
  if (p.owner[s] != 0) tail += ", " + support::xml_text(p.paths[static_cast<size_t>(p.owner[s] - 1)]);
  return tail;
}

constexpr double panel_width = 560, line_height = 18;

// The discs of a floppy; returns the x where the panel beside them begins.
double draw_discs(svg_text& t, const picture& p, const media::floppy_type& type) {
  const int32_t heads = type.heads, spt = type.sectors_per_track;
  const int32_t cylinders = type.nominal / (heads * spt);
  const double ring = (disc_rim - disc_hole) / cylinders;
  const double turn = 2 * std::numbers::pi / spt;
  for (int32_t h = 0; h < heads; ++h) {
    const double cx = disc_x0 + h * disc_pitch;
    t.text_line(cx - 30, disc_top - 20, "Head " + std::to_string(h), "h");
  }
  for (int64_t k = 0; k < p.sectors; ++k) {
    const size_t s = static_cast<size_t>(k);
    const int32_t c = static_cast<int32_t>(k / (heads * spt)), h = static_cast<int32_t>(k / spt % heads),
                  n = static_cast<int32_t>(k % spt);
    const double cx = disc_x0 + h * disc_pitch, ro = disc_rim - c * ring, ri = ro - ring;
    t.out += "<path class=\"";
    t.out += role_class(p.role[s], p.copy[s]);
    t.out += "\" d=\"";
    segment_path(t, cx, disc_y, ro, ri, n * turn, (n + 1) * turn);
    t.out += "\"><title>Sector " + std::to_string(k) + " (C" + std::to_string(c) + " H" + std::to_string(h) +
             " S" + std::to_string(n + 1) + "): " + tooltip_tail(p, s) + "</title></path>\n";
    if (p.mark[s] != sector_mark::read) {
      t.out += "<path class=\"m ";
      t.out += mark_class(p.mark[s]);
      t.out += "\" d=\"";
      segment_path(t, cx, disc_y, ro, ri, (n + 0.25) * turn, (n + 0.75) * turn);
      t.out += "\"/>\n";
    }
  }
  return disc_margin + heads * disc_pitch;
}

constexpr double block = 12, block_gap = 2;
constexpr int32_t blocks_a_row = 64;
// The most blocks a grid draws: a larger volume's blocks each stand for
// as many sectors as it takes to stay within them.
constexpr int64_t most_blocks = 64 * 64;

// The sectors each block of a grid stands for where there are too many
// for a block a sector of the system area and a block a cluster; 0 where
// there are not.
int64_t grid_span(const picture& p, const media::volume_layout& l) {
  const int64_t data_first = std::clamp<int64_t>(l.z_offset_data / sector_bytes, 0, p.sectors);
  const int64_t per_cluster = std::max<int64_t>(cluster_sectors(l), 1);
  const int64_t blocks = data_first + (p.sectors - data_first + per_cluster - 1) / per_cluster;
  return blocks <= most_blocks ? 0 : (p.sectors + most_blocks - 1) / most_blocks;
}

// Which role a block of many sectors shows: the one that tells most of
// what the volume holds, a file's before a folder's before the system
// area's, anything before free space.
int32_t grid_rank(sector_role r) {
  switch (r) {
    case sector_role::file: return 7;
    case sector_role::directory: return 6;
    case sector_role::root_directory: return 5;
    case sector_role::lost: return 4;
    case sector_role::fat_copy: return 3;
    case sector_role::boot_sector: return 2;
    case sector_role::outside: return 1;
    case sector_role::free: return 0;
  }
  return 0;
}

// The sectors not read of p from sector s on (marked: p.marked, const or
// not).
template <class Marked>
auto marked_from(Marked& marked, int64_t s) {
  return std::lower_bound(marked.begin(), marked.end(), s,
                          [](const picture::marked_sector& m, int64_t v) { return m.sector < v; });
}

// Gives sectors [first, end) of p role r and owner (their copies as they
// are); with keep_files, all but those of a file's own pieces (a file's
// with an owner). Held block by block, a block shows its first sector of
// the highest rank: a role painted over it from before that sector, or of
// a higher rank, shows from the painting's first sector on; one of the
// same rank over that very sector changes what it shows. A role of a
// lower rank is never painted over the sector a block shows: the walk
// paints a file's pieces (the highest rank) and then each cluster once,
// over the free or outside sectors of the data area, where nothing but a
// file's pieces outranks it, and those are kept.
void paint(picture& p, int64_t first, int64_t end, sector_role r, int32_t owner, bool keep_files) {
  first = std::max<int64_t>(first, 0);
  end = std::min(end, p.sectors);
  if (first >= end) return;
  if (p.span == 0) {
    for (int64_t s = first; s < end; ++s) {
      const size_t k = static_cast<size_t>(s);
      if (keep_files && p.role[k] == sector_role::file && p.owner[k] != 0) continue;
      p.role[k] = r;
      p.owner[k] = owner;
    }
    return;
  }
  for (auto m = marked_from(p.marked, first); m != p.marked.end() && m->sector < end; ++m) {
    if (keep_files && m->role == sector_role::file && m->owner != 0) continue;
    m->role = r;
    m->owner = owner;
  }
  const int32_t rank = grid_rank(r);
  for (int64_t b = first / p.span; b * p.span < end; ++b) {
    picture::block& k = p.blocks[static_cast<size_t>(b)];
    const int64_t from = std::max(first, b * p.span);
    const int32_t shown = grid_rank(k.role);
    const bool kept = keep_files && k.role == sector_role::file && k.owner != 0;
    if (rank > shown || (rank == shown && (from < k.first || (from == k.first && !kept)))) {
      k.first = from;
      k.role = r;
      k.copy = 0;
      k.owner = owner;
    }
  }
}

// The grid of an image of no floppy type: the system area's sectors one a
// block, then a block a cluster; where that would make more than
// most_blocks, a block for each run of an equal number of sectors, shown
// with the role of its sectors that tells most (grid_rank) and its worst
// mark. Returns the x where the panel begins.
double draw_grid(svg_text& t, const picture& p, const media::volume_layout& l, double& bottom) {
  const int64_t data_first = std::clamp<int64_t>(l.z_offset_data / sector_bytes, 0, p.sectors);
  const int64_t per_cluster = std::max<int64_t>(cluster_sectors(l), 1);
  const int64_t span = grid_span(p, l);
  int64_t index = 0;
  for (int64_t first = 0; first < p.sectors; ++index) {
    const int64_t count = span > 0 ? std::min(span, p.sectors - first)
                          : first < data_first ? 1
                                               : std::min(per_cluster, p.sectors - first);
    sector_role role;
    uint8_t copy;
    int32_t owner;
    sector_mark worst = sector_mark::read;
    // The sector whose role the block shows, and the one whose mark and
    // owner it shows: its worst.
    const auto worse = [&worst](sector_mark m) {
      if (m == sector_mark::unreadable || (m != sector_mark::read && worst == sector_mark::read)) {
        worst = m;
        return true;
      }
      return false;
    };
    if (p.span == 0) {
      size_t s = static_cast<size_t>(first);
      if (span > 0)
        for (int64_t k = first; k < first + count; ++k)
          if (grid_rank(p.role[static_cast<size_t>(k)]) > grid_rank(p.role[s])) s = static_cast<size_t>(k);
      size_t shown = s;
      for (int64_t k = first; k < first + count; ++k)
        if (worse(p.mark[static_cast<size_t>(k)])) shown = static_cast<size_t>(k);
      role = p.role[s];
      copy = p.copy[s];
      owner = p.owner[shown] != 0 ? p.owner[shown] : p.owner[s];
    } else {
      const picture::block& b = p.blocks[static_cast<size_t>(index)];
      int32_t shown_owner = 0;
      for (auto m = marked_from(p.marked, first); m != p.marked.end() && m->sector < first + count; ++m)
        if (worse(m->mark)) shown_owner = m->owner;
      role = b.role;
      copy = b.copy;
      owner = shown_owner != 0 ? shown_owner : b.owner;
    }
    const double x = disc_margin + static_cast<double>(index % blocks_a_row) * (block + block_gap);
    const double y = disc_top + static_cast<double>(index / blocks_a_row) * (block + block_gap);
    t.out += "<rect class=\"";
    t.out += role_class(role, copy);
    t.out += "\" x=\"";
    t.num(x);
    t.out += "\" y=\"";
    t.num(y);
    t.out += "\" width=\"12\" height=\"12\"><title>";
    if (span == 0 && first >= data_first)
      t.out += "Cluster " + std::to_string((first - data_first) / per_cluster + media::first_data_cluster) + ", ";
    t.out += count > 1 ? "sectors " + std::to_string(first) + "-" + std::to_string(first + count - 1)
                       : "Sector " + std::to_string(first);
    std::string tail = role_name(role, copy) + ", " + mark_name(worst);
    if (owner != 0) tail += ", " + support::xml_text(p.paths[static_cast<size_t>(owner - 1)]);
    t.out += ": " + tail + "</title></rect>\n";
    if (worst != sector_mark::read) {
      t.out += "<rect class=\"m ";
      t.out += mark_class(worst);
      t.out += "\" x=\"";
      t.num(x + 3);
      t.out += "\" y=\"";
      t.num(y + 3);
      t.out += "\" width=\"6\" height=\"6\"/>\n";
    }
    first += count;
  }
  bottom = disc_top + static_cast<double>((index + blocks_a_row - 1) / blocks_a_row) * (block + block_gap);
  return disc_margin * 2 + blocks_a_row * (block + block_gap);
}

}  // namespace

const char* role_colour(sector_role r, int32_t copy) {
  switch (r) {
    case sector_role::boot_sector: return "#7b3294";
    case sector_role::fat_copy: return copy_colours[static_cast<size_t>(std::max(copy - 1, 0)) % copy_colours.size()];
    case sector_role::root_directory: return "#e66101";
    case sector_role::directory: return "#fdb863";
    case sector_role::file: return "#2e8b3a";
    case sector_role::lost: return "#8c510a";
    case sector_role::free: return "#f0f0e0";
    case sector_role::outside: return "#b0b0b0";
  }
  return "#b0b0b0";
}

const char* mark_colour(sector_mark m) {
  switch (m) {
    case sector_mark::read: return "#ffffff";
    case sector_mark::unreadable: return "#e0001b";
    case sector_mark::data_error: return "#ff8c00";
    case sector_mark::not_tried: return "#202020";
  }
  return "#ffffff";
}

point segment_middle(int32_t cylinders, int32_t sectors_per_track, int32_t c, int32_t h, int32_t s) {
  const double ring = (disc_rim - disc_hole) / cylinders;
  const double r = disc_rim - (c + 0.5) * ring, a = (s - 0.5) * 2 * std::numbers::pi / sectors_per_track;
  return {disc_x0 + h * disc_pitch + r * std::sin(a), disc_y - r * std::cos(a)};
}

picture begin_picture(media::image& img, const media::volume_layout& l, const media::unreadable_sectors& u,
                      int64_t apart) {
  picture p;
  p.layout = l;
  const media::image_size size = media::image_bytes(img);
  p.sectors = size.failed ? 0 : size.bytes / sector_bytes;
  if (u.given) p.sectors = std::max<int64_t>(p.sectors, static_cast<int64_t>(u.map.sectors.size()));
  const size_t n = static_cast<size_t>(p.sectors);
  // The mark of sector s as the map and the container record it.
  const auto mark_recorded = [&u, &img](size_t s) {
    sector_mark m = u.given && s < u.map.sectors.size() ? mark_of(u.map.sectors[s]) : sector_mark::read;
    if (m == sector_mark::unreadable && s < img.data_errors.size() && img.data_errors[s]) m = sector_mark::data_error;
    return m;
  };
  // The system area's roles, each range over those before it, then the
  // data area as far as the table holds clusters; the table, read later,
  // says which of it is free (finish_picture).
  struct range {
    int64_t first, end;
    sector_role role;
    uint8_t copy;
  };
  std::vector<range> ranges = {{0, l.z_offset_fat / sector_bytes, sector_role::boot_sector, 0}};
  const int64_t fat_sectors = (int64_t{l.z_fat_size} + sector_bytes - 1) / sector_bytes;
  for (int32_t copy = 0; copy < l.fat_copies; ++copy) {
    const int64_t first = (int64_t{l.z_offset_fat} + int64_t{copy} * l.z_fat_size) / sector_bytes;
    ranges.push_back({first, first + fat_sectors, sector_role::fat_copy, static_cast<uint8_t>(copy + 1)});
  }
  ranges.push_back({l.z_offset_dir / sector_bytes, l.z_offset_data / sector_bytes, sector_role::root_directory, 0});
  const int32_t highest = highest_data_cluster(l);
  if (highest >= media::first_data_cluster)
    ranges.push_back({l.z_offset_data / sector_bytes, first_sector_of(l, highest) + cluster_sectors(l),
                      sector_role::free, 0});

  const int64_t span = grid_span(p, l);
  if (p.sectors <= apart || span == 0 || media::type_of_sectors(p.sectors) != nullptr) {
    p.role.assign(n, sector_role::outside);
    p.copy.assign(n, 0);
    p.owner.assign(n, 0);
    p.mark.assign(n, sector_mark::read);
    if (u.given || !img.data_errors.empty())
      for (size_t s = 0; s < n; ++s) p.mark[s] = mark_recorded(s);
    for (const range& r : ranges) set_role(p, r.first, r.end, r.role, r.copy);
  } else {
    p.span = span;
    const size_t recorded = std::max(u.given ? u.map.sectors.size() : 0, img.data_errors.size());
    for (size_t s = 0; s < n && s < recorded; ++s)
      if (const sector_mark m = mark_recorded(s); m != sector_mark::read)
        p.marked.push_back({static_cast<int64_t>(s), m, sector_role::outside, 0});
    // A sector's role is that of the last range that holds it.
    const auto role_at = [&ranges](int64_t s) {
      for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
        if (s >= r->first && s < r->end) return std::pair{r->role, r->copy};
      return std::pair{sector_role::outside, uint8_t{0}};
    };
    // A role changes only where a range begins or ends: a block's first
    // sector of the highest rank is its own first one or one of those.
    std::vector<int64_t> cuts;
    for (const range& r : ranges) cuts.insert(cuts.end(), {r.first, r.end});
    std::sort(cuts.begin(), cuts.end());
    p.blocks.resize(static_cast<size_t>((p.sectors + span - 1) / span));
    for (size_t b = 0; b < p.blocks.size(); ++b) {
      picture::block& k = p.blocks[b];
      k.first = static_cast<int64_t>(b) * span;
      std::tie(k.role, k.copy) = role_at(k.first);
      const int64_t end = std::min(p.sectors, k.first + span);
      for (auto c = std::upper_bound(cuts.begin(), cuts.end(), k.first); c != cuts.end() && *c < end; ++c)
        if (const auto [role, copy] = role_at(*c); grid_rank(role) > grid_rank(k.role)) {
          k.first = *c;
          k.role = role;
          k.copy = copy;
        }
    }
    for (picture::marked_sector& m : p.marked) m.role = role_at(m.sector).first;
  }

  // Nothing where the boot sector was not read.
  const volume_facts facts = read_volume_facts(img, l, u);
  if (facts.has_serial) p.serial = hex4(facts.serial >> 16) + "-" + hex4(facts.serial & 0xFFFF);
  p.boot_label = facts.label;
  return p;
}

void picture_event(picture& p, const event& ev) {
  switch (ev.kind) {
    case event_kind::label:
      p.label = ev.e.name;
      p.label.erase(p.label.find_last_not_of(' ') + 1);
      break;
    case event_kind::directory_begin:
      p.directories.insert(ev.e.path);
      break;
    case event_kind::directory_end:
      if (ev.e.unreadable > 0) {
        p.paths.push_back(ev.e.path);
        p.damaged.push_back({static_cast<int32_t>(p.paths.size() - 1), true, {}});
      }
      break;
    case event_kind::file: {
      p.paths.push_back(ev.e.path);
      const int32_t owner = static_cast<int32_t>(p.paths.size());
      picture::damaged_entry damaged{owner - 1, false, {}};
      for (const chain_piece& piece : ev.e.chain.pieces) {
        if (piece.count == 0) continue;
        const int64_t first = piece.offset / sector_bytes;
        const int64_t end = std::min((piece.offset + piece.count - 1) / sector_bytes + 1, p.sectors);
        paint(p, first, end, sector_role::file, owner, false);
        if (p.span == 0) {
          for (int64_t s = first; s < end; ++s)
            if (p.mark[static_cast<size_t>(s)] != sector_mark::read) damaged.sectors.push_back(static_cast<int32_t>(s));
        } else {
          for (auto m = marked_from(p.marked, first); m != p.marked.end() && m->sector < end; ++m)
            damaged.sectors.push_back(static_cast<int32_t>(m->sector));
        }
      }
      if (ev.e.unreadable > 0) p.damaged.push_back(std::move(damaged));
      break;
    }
    default:
      break;
  }
}

void finish_picture(picture& p, const fat_table& t) {
  const media::volume_layout& l = p.layout;
  const int32_t highest = highest_data_cluster(t, l);
  // A file's own pieces keep what its event gave them.
  const auto set_cluster = [&p, &l](uint32_t clus, sector_role role, int32_t owner) {
    const int64_t first = first_sector_of(l, static_cast<int32_t>(clus));
    paint(p, first, first + cluster_sectors(l), role, owner, true);
  };
  // The table's owners as indexes in paths, made as met.
  std::unordered_map<uint32_t, int32_t> index_of_owner;
  for_each_owner_run(t, [&](uint32_t first, const owner_run& run) {
    if (first > static_cast<uint32_t>(highest)) return;
    const std::string& path = t.owners[run.owner];
    // The root directory's own clusters (FAT32's) are taken under no path.
    const sector_role role = path.empty()                  ? sector_role::root_directory
                             : p.directories.count(path) ? sector_role::directory
                                                           : sector_role::file;
    const auto [at, made] = index_of_owner.try_emplace(run.owner, 0);
    if (made) {
      p.paths.push_back(path);
      at->second = static_cast<int32_t>(p.paths.size());
    }
    // The run's clusters follow each other: their sectors are one range.
    const uint32_t end = std::min<uint32_t>(first + run.count, static_cast<uint32_t>(highest) + 1);
    const int64_t from = first_sector_of(l, static_cast<int32_t>(first));
    paint(p, from, from + int64_t{end - first} * cluster_sectors(l), role, at->second, true);
  });
  for_each_unreached(t, l, [&set_cluster](int32_t clus, uint32_t) {
    set_cluster(static_cast<uint32_t>(clus), sector_role::lost, 0);
  });
  // A damaged directory's unreadable sectors: those of its own clusters.
  for (picture::damaged_entry& d : p.damaged) {
    if (!d.directory) continue;
    const std::string& path = p.paths[static_cast<size_t>(d.path)];
    const auto its_own = [&p, &path](sector_role role, int32_t owner) {
      return role == sector_role::directory && owner != 0 && p.paths[static_cast<size_t>(owner - 1)] == path;
    };
    if (p.span == 0) {
      for (size_t k = 0; k < static_cast<size_t>(p.sectors); ++k)
        if (p.mark[k] != sector_mark::read && its_own(p.role[k], p.owner[k])) d.sectors.push_back(static_cast<int32_t>(k));
    } else {
      for (const picture::marked_sector& m : p.marked)
        if (its_own(m.role, m.owner)) d.sectors.push_back(static_cast<int32_t>(m.sector));
    }
  }
}

picture picture_of_sectors(const std::vector<uint8_t>& sectors, const media::rescue_map& map) {
  const media::unreadable_sectors u{true, map};
  media::image img;
  if (!media::hold_sectors(img, "", sectors.data(), sectors.size())) return begin_picture(img, {}, u);
  const layout_reading read = read_layout(img, u);
  fat_table table;
  if (read.failed || unpack_fat(img, read.layout, u, 1, table).failed) {
    picture p = begin_picture(img, {}, u);
    (void)media::close_image(img);
    return p;
  }
  picture p = begin_picture(img, read.layout, u);
  walker w(img, read.layout, table, u, naming{}, false);
  for (const event* ev = &next(w); ev->kind != event_kind::end; ev = &next(w)) picture_event(p, *ev);
  finish_picture(p, table);
  (void)media::close_image(img);
  return p;
}

std::string picture_svg(const picture& p, const picture_names& names) {
  const media::volume_layout& l = p.layout;
  svg_text t;
  // A block or segment's text for each sector, at most a grid's blocks.
  t.out.reserve(static_cast<size_t>(p.span > 0 ? std::min(p.sectors, most_blocks) : p.sectors) * 200 + 8192);
  const media::floppy_type* type = media::type_of_sectors(p.sectors);

  // The drawing first, to know where the panel goes.
  double bottom = disc_top + 2 * disc_rim;
  const double panel_x = type ? draw_discs(t, p, *type) : draw_grid(t, p, l, bottom);
  std::string drawing;
  std::swap(t.out, drawing);

  double y = disc_top;
  t.text_line(panel_x, y, support::xml_text(names.image), "n");
  y += line_height * 1.5;
  if (type) {
    const int32_t cylinders = type->nominal / (type->heads * type->sectors_per_track);
    t.text_line(panel_x, y,
                std::string("Floppy type ") + type->name + ": " + std::to_string(cylinders) + " cylinders, " +
                    std::to_string(type->heads) + " heads, " + std::to_string(type->sectors_per_track) +
                    " sectors a track");
  } else {
    const int64_t span = grid_span(p, l);
    t.text_line(panel_x, y,
                "Not a floppy type: " + std::to_string(p.sectors) + " sectors, " +
                    (span == 0 ? std::string("a block a cluster") : "a block for " + std::to_string(span) + " sectors"));
  }
  y += line_height;
  const std::string& label = !p.label.empty() ? p.label : p.boot_label;
  t.text_line(panel_x, y, "Label " + (label.empty() ? std::string("(none)") : "\"" + support::xml_text(label) + "\"") +
                              ", serial " + (p.serial.empty() ? std::string("(none)") : p.serial));
  y += line_height;
  std::array<int64_t, 4> counts{};
  for (sector_mark m : p.mark) ++counts[static_cast<size_t>(m)];
  if (p.span > 0) {
    for (const picture::marked_sector& m : p.marked) ++counts[static_cast<size_t>(m.mark)];
    counts[static_cast<size_t>(sector_mark::read)] = p.sectors - static_cast<int64_t>(p.marked.size());
  }
  t.text_line(panel_x, y,
              "Sectors: " + std::to_string(counts[0]) + " read, " + std::to_string(counts[1]) + " unreadable, " +
                  std::to_string(counts[2]) + " with a data error, " + std::to_string(counts[3]) + " not tried yet");
  y += line_height * 1.5;

  // The legend: the roles present among the sectors, then the marks.
  t.text_line(panel_x, y, "Legend", "h");
  y += line_height * 0.5;
  std::vector<std::pair<sector_role, int32_t>> roles = {
      {sector_role::boot_sector, 0}};
  for (int32_t copy = 1; copy <= l.fat_copies; ++copy) roles.emplace_back(sector_role::fat_copy, copy);
  for (sector_role r : {sector_role::root_directory, sector_role::directory, sector_role::file, sector_role::lost,
                        sector_role::free, sector_role::outside})
    roles.emplace_back(r, 0);
  for (const auto& [r, copy] : roles) {
    t.out += "<rect class=\"";
    t.out += role_class(r, copy);
    t.out += "\" x=\"";
    t.num(panel_x);
    t.out += "\" y=\"";
    t.num(y);
    t.out += "\" width=\"14\" height=\"14\"/>\n";
    t.text_line(panel_x + 22, y + 12, role_name(r, copy));
    y += line_height;
  }
  for (sector_mark m : {sector_mark::unreadable, sector_mark::data_error, sector_mark::not_tried}) {
    t.out += "<rect class=\"fr\" x=\"";
    t.num(panel_x);
    t.out += "\" y=\"";
    t.num(y);
    t.out += "\" width=\"14\" height=\"14\"/><rect class=\"m ";
    t.out += mark_class(m);
    t.out += "\" x=\"";
    t.num(panel_x + 4);
    t.out += "\" y=\"";
    t.num(y);
    t.out += "\" width=\"6\" height=\"14\"/>\n";
    t.text_line(panel_x + 22, y + 12, std::string("mark: ") + mark_name(m));
    y += line_height;
  }
  y += line_height;

  int32_t files = 0, dirs = 0;
  for (const picture::damaged_entry& d : p.damaged) ++(d.directory ? dirs : files);
  t.text_line(panel_x, y, "Damaged by unreadable sectors: " + std::to_string(files) + " files and " +
                              std::to_string(dirs) + " subdirectories", "h");
  y += line_height;
  for (const picture::damaged_entry& d : p.damaged) {
    t.text_line(panel_x, y,
                support::xml_text(p.paths[static_cast<size_t>(d.path)]) + (d.directory ? "/" : "") + ": sectors " +
                    support::runs_text(d.sectors));
    y += line_height;
  }
  std::string panel;
  std::swap(t.out, panel);

  const double width = panel_x + panel_width, height = std::max(bottom, y) + disc_margin;
  t.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  t.num(width);
  t.out += "\" height=\"";
  t.num(height);
  t.out += "\" viewBox=\"0 0 ";
  t.num(width);
  t.out += ' ';
  t.num(height);
  t.out += "\">\n<title>" + support::xml_text(names.image) + "</title>\n<style>\n";
  for (const auto& [r, copy] : roles) {
    t.out += ".";
    t.out += role_class(r, copy);
    t.out += "{fill:";
    t.out += role_colour(r, copy);
    t.out += "}\n";
  }
  t.out += std::string(".mu{fill:") + mark_colour(sector_mark::unreadable) + "}\n.md{fill:" +
           mark_colour(sector_mark::data_error) + "}\n.mn{fill:" +
           mark_colour(sector_mark::not_tried) +
           "}\npath{stroke:#ffffff;stroke-width:0.4}\n.m{stroke:none;pointer-events:none}\n"
           "text{font-family:sans-serif;font-size:13px;fill:#000000}\n.h{font-weight:bold}\n.n{font-size:17px;"
           "font-weight:bold}\n</style>\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  t.out += drawing;
  t.out += panel;
  t.out += "</svg>\n";
  return std::move(t.out);
}

}  // namespace fat
