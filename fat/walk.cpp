#include "fat/walk.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string_view>
#include <utility>

#include "fat/layout.h"
#include "fat/long_name.h"
#include "host/console.h"
#include "host/files.h"
#include "host/runtime.h"
#include "support/printable.h"
#include "support/support.h"

namespace fat {
namespace {

constexpr std::string_view free_in_chain = "**** {Owner} {name} unexpected free cluster!! FAT corruption";
constexpr std::string_view bad_in_chain = "**** Skipped bad cluster number {clus} in {owner} {name}";
constexpr std::string_view unrecognised_in_chain = "**** Unrecognised cluster value of {clus} in {owner} {name}";
constexpr std::string_view taken_in_chain =
    "**** Cross linked file?? Cluster {clus} already referenced in {owner} {name}";
constexpr std::string_view cluster_owner = "     cluster {clus} belongs to {path}";
constexpr std::string_view bad_start = "**** Empty file {name} has an invalid first cluster {clus}";
constexpr std::string_view size_mismatch = "**** EOF and file size don't match in file {name}";
constexpr std::string_view entries_after_end = "**** Last dir entry found, but more clusters for dir {name}";
constexpr std::string_view root_directory = "the root directory";
constexpr std::string_view not_recovered = "!!!! WARNING - Deleted {owner} {path} not recovered: {why}";
constexpr std::string_view cluster_in_use = "cluster {clus} is in use";
constexpr std::string_view past_data_area = "its clusters run past the data area";
constexpr std::string_view no_data_cluster = "its entry names no data cluster";
constexpr std::string_view no_dot_entries = "its cluster does not begin with its \".\" and \"..\" entries";

// The 11 name bytes of a folder's first two entries.
constexpr char dot_name[] = ".          ";
constexpr char dot_dot_name[] = "..         ";
constexpr std::string_view long_name_dots =
    "!!!! WARNING - Long name \"{long}\" cannot be a Linux name, made as {path}";
constexpr std::string_view long_name_too_long =
    "!!!! WARNING - Long name \"{long}\" is longer than {limit} bytes, made as {path}";

// The longest name a Linux folder holds, in bytes.
constexpr std::string::size_type longest_linux_name = 255;

// The most a file keeps of the last cluster of a chain that ends before its
// size: the whole cluster, and at least 1024 bytes (running on into the
// image bytes behind a smaller one).
constexpr int32_t least_short_piece = 2 * host::fat_sector_bytes;

// The code page of a naming that gives none: no conversion open.
const host::code_page no_page;

struct walk_state {
  walk_state(media::image& i, const host::volume_layout& l, fat_table& t, const media::unreadable_sectors& u,
             const sink& sk, const naming& n)
      : img(i), layout(l), table(t), unreadable(u), s(sk), names(n), page(n.page != nullptr ? *n.page : no_page) {}
  media::image& img;
  const host::volume_layout& layout;
  fat_table& table;
  const media::unreadable_sectors& unreadable;
  const sink& s;
  const naming& names;
  const host::code_page& page;  // that of names
  std::string path;       // the directories entered, each followed by "/"; "" in the root
  int16_t level = 0;      // directories entered
  std::vector<lost_directory> lost;
  std::vector<int> lost_record = {-1};  // per level walked, the root first: its place in lost, -1 for none
  int32_t last_lost_sector = -1;        // the sector whose entries were passed over last
  bool deleted = false;                 // deleted entries handed on too
  std::bitset<max_fat + 1> live;        // with deleted: every cluster the live tree takes, known before the walk
  std::bitset<max_fat + 1> recovered;   // the clusters of the deleted entries recovered so far
  int below_deleted = 0;                // recovered folders being walked: every entry in them is deleted
  std::optional<media::image_failure> failed;  // a read of the image failed: the walk hands on nothing more
};

// The long-name slots met in a row in front of the entry being walked, in
// its directory: a live run and a deleted one; a slot of the one kind ends
// a run of the other, and every other entry ends both.
struct slots_in_front {
  long_name_run live;
  deleted_slots deleted;
};

void ask(walk_state& w, const damage& d) {
  if (!w.s.decide(w.s.context, d)) host::host_exit(1);
}

void settle(const walk_state& w) {
  if (w.s.settle != nullptr) w.s.settle(w.s.context);
}

// read_image of directory entries; a read that goes to the image file can
// fail and end the walk, so the sink settles first. False when it failed
// (w.failed).
bool read_entries(walk_state& w, int32_t offset, void* buf, uint16_t count) {
  if (!host::file_holds(w.img.file, offset, count)) settle(w);
  w.failed = media::read_image(w.img, offset, buf, count);
  return !w.failed;
}

damage_kind damage_of(cluster_kind kind) {
  switch (kind) {
    case cluster_kind::free:
      return damage_kind::free_cluster;
    case cluster_kind::bad:
      return damage_kind::bad_cluster;
    case cluster_kind::taken:
      return damage_kind::cross_linked;
    case cluster_kind::unrecognised:
    case cluster_kind::data:
      break;
  }
  return damage_kind::unrecognised_cluster;
}

// Whether the directory entry at byte offset of the image lies in an
// unreadable sector: its bytes are no entry, and the walk passes over it.
// Each such sector met counts as lost for the directory being walked.
bool lost_entry(walk_state& w, int32_t offset) {
  if (media::unreadable_in(w.unreadable, offset, host::dir_entry_bytes) == 0) return false;
  const int32_t sector = offset / host::fat_sector_bytes;
  if (sector != w.last_lost_sector) {
    w.last_lost_sector = sector;
    int& record = w.lost_record.back();
    if (record < 0) {
      std::string where = w.path;
      if (where.empty())
        where = root_directory;
      else
        where.pop_back();
      record = static_cast<int>(w.lost.size());
      w.lost.push_back({where, 0});
    }
    ++w.lost[static_cast<size_t>(record)].sectors;
  }
  return true;
}

// The count of the last cluster's piece of a chain whose size does not
// match: what is left of the recorded size, never below 0 (the chain was
// longer than the size needs: nothing more) and never above the larger of
// the cluster and least_short_piece (the chain ended too early).
uint16_t last_piece_count(int32_t remaining_bytes, int32_t cluster_bytes) {
  const int32_t most = cluster_bytes > least_short_piece ? cluster_bytes : least_short_piece;
  if (remaining_bytes <= 0) return 0;
  if (remaining_bytes > most) return static_cast<uint16_t>(most);
  return static_cast<uint16_t>(remaining_bytes);
}

// FF0h to FF6h: reserved values of a 12-bit FAT, no cluster of a volume.
constexpr uint16_t first_reserved_value = 0x0FF0;

// Whether clus may be the first cluster of an empty file: 0, or a data
// cluster of the volume (as the file systems' checkers judge it).
bool valid_empty_start(const host::volume_layout& l, uint16_t clus) {
  if (clus == 0) return true;
  return clus >= host::first_data_cluster && clus < first_reserved_value && clus <= highest_data_cluster(l);
}

// Follows a file's chain from its first cluster for its recorded size,
// taking every data cluster met. An empty file takes no cluster. The
// pieces hold at most the recorded size: clusters the chain runs on into
// past it are taken, and their bytes are no piece.
void follow_file_chain(walk_state& w, entry& e) {
  const int32_t cluster_bytes = host::cluster_bytes(w.layout);
  file_chain& c = e.chain;
  uint16_t clus = e.stored.first_clus;
  int32_t remaining_bytes = e.stored.file_size;
  bool finished = remaining_bytes == 0;
  if (finished && !valid_empty_start(w.layout, clus)) {
    c.damage = damage_kind::bad_start_cluster;
    c.cluster = clus;
  }
  chain_owner owner{e.path};
  std::vector<uint16_t> met;  // the data clusters of the chain, in order, a cluster met twice twice
  while (!finished) {
    cluster_kind kind = kind_of_cluster(clus);
    if (kind != cluster_kind::data) {
      c.damage = damage_of(kind);
      c.cluster = clus;
      c.at = c.pieces.size();
      // The cluster taken before is the last one met.
      if (kind == cluster_kind::taken && !met.empty()) {
        c.met = met.back();
        for (std::size_t i = 0; i + 1 < met.size(); ++i)
          if (met[i] == c.met) c.loop = true;
      }
      break;
    }
    met.push_back(clus);
    uint16_t next_clus = take(w.table, clus, owner);
    int32_t offset = host::cluster_offset(w.layout, clus);
    if (last_in_chain(next_clus)) {
      finished = true;
      uint16_t count = static_cast<uint16_t>(remaining_bytes > 0 ? remaining_bytes : 0);
      if (remaining_bytes < 1 || remaining_bytes > cluster_bytes) {
        c.damage = damage_kind::size_mismatch;
        c.short_chain = remaining_bytes > cluster_bytes;
        c.at = c.pieces.size();
        count = last_piece_count(remaining_bytes, cluster_bytes);
      }
      if (count > 0) c.pieces.push_back({clus, offset, count});
    } else {
      if (remaining_bytes > 0)
        c.pieces.push_back({clus, offset, static_cast<uint16_t>(std::min(remaining_bytes, cluster_bytes))});
      remaining_bytes = host::wrapping_add(remaining_bytes, -cluster_bytes);
    }
    clus = next_clus;
  }
  for (const chain_piece& p : c.pieces) e.unreadable += media::unreadable_in(w.unreadable, p.offset, p.count);
}

// The damage of a file's chain, with the entry that took first the cluster
// a cross-link met.
damage damage_of_chain(const walk_state& w, const entry& e) {
  const file_chain& c = e.chain;
  damage d{c.damage, c.cluster, e, c.loop, c.short_chain};
  if (c.damage == damage_kind::cross_linked && c.met != 0) {
    d.met = c.met;
    d.owner = owner_of(w.table, c.met);
  }
  return d;
}

// Hands a file whose chain is known on to the sink.
void hand_on_file(walk_state& w, const entry& e) {
  const sink& s = w.s;
  const file_chain& c = e.chain;
  s.begin(s.context, e);
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    if (c.damage != damage_kind::none && c.at == i) ask(w, damage_of_chain(w, e));
    s.piece(s.context, e, c.pieces[i]);
  }
  if (c.damage != damage_kind::none && c.at == c.pieces.size()) ask(w, damage_of_chain(w, e));
  s.end(s.context, e);
}

// The record of the entry d of the directory being walked, under name.
entry entry_of(const walk_state& w, entry_kind kind, const dir_entry& d, std::string name) {
  entry e;
  e.kind = kind;
  e.stored = d;
  e.name = std::move(name);
  e.path = w.path + e.name;
  e.level = static_cast<int16_t>(w.level + 1);
  return e;
}

void walk_file(walk_state& w, const dir_entry& d, std::string name) {
  entry e = entry_of(w, entry_kind::file, d, std::move(name));
  follow_file_chain(w, e);
  hand_on_file(w, e);
}

void walk_subdirectory(walk_state& w, const dir_entry& d, std::string name);
void walk_deleted(walk_state& w, const dir_entry& d, std::string name);

// The name a file or folder is made under: long_name, which the slots in
// front of it give, where there is one and it can be a Linux name (with one
// line where it cannot), otherwise short_name.
std::string name_of(walk_state& w, std::string short_name, const std::u16string& long_name) {
  if (long_name.empty()) return short_name;
  std::string name = utf8_of(long_name);
  for (char& c : name)
    if (c == '/') c = '_';
  if (name == "." || name == "..") {
    settle(w);
    host::console_line(support::printable(support::fill(long_name_dots, {name, w.path + short_name})));
    return short_name;
  }
  if (name.size() > longest_linux_name) {
    settle(w);
    host::console_line(support::printable(
        support::fill(long_name_too_long, {name, std::to_string(longest_linux_name), w.path + short_name})));
    return short_name;
  }
  return name;
}

// Classifies the entry stored at raw and hands it on. slots are the
// long-name slots in front of it in its directory; every entry but a slot
// ends them. finished becomes true only for the end-of-directory entry.
void walk_entry(walk_state& w, const uint8_t* raw, slots_in_front& slots, bool& finished) {
  finished = false;
  dir_entry d = load_dir_entry(raw);
  uint8_t first = static_cast<uint8_t>(d.name[0]);
  if (first == host::name_end_of_directory) {
    finished = true;
    return;
  }
  const bool dos_names = w.names.dos_names;
  if (is_long_name_slot(raw)) {
    if (!dos_names) take_slot(slots.live, raw);
    slots.deleted = deleted_slots{};
    return;
  }
  if (is_deleted_long_name_slot(raw)) {
    if (w.deleted && !dos_names) {
      slots.deleted.stored.emplace_back();
      std::memcpy(slots.deleted.stored.back().data(), raw, dir_entry_size);
    }
    slots.live = long_name_run{};
    return;
  }
  const slots_in_front in_front = std::move(slots);
  slots = slots_in_front{};
  if (first == host::name_e5) {
    d.name[0] = static_cast<char>(host::name_deleted);
  } else if (first == host::name_dot) {
    return;
  } else if (first == host::name_deleted) {
    if (!w.deleted || (d.attr & host::attr_volume)) return;
    // The deletion mark took the name's first character.
    dir_entry named = d;
    named.name[0] = '_';
    walk_deleted(w, d,
                 name_of(w, entry_name(named, dos_names, w.page),
                         dos_names ? std::u16string() : deleted_long_name_of(in_front.deleted, raw + host::de_name)));
    return;
  }
  const auto live_name = [&] {
    return name_of(w, entry_name(d, dos_names, w.page),
                   dos_names ? std::u16string() : long_name_of(in_front.live, raw + host::de_name));
  };
  if (w.below_deleted > 0) {
    if (!(d.attr & host::attr_volume)) walk_deleted(w, d, live_name());
    return;
  }
  if (d.attr & host::attr_volume) {
    entry e;
    e.kind = entry_kind::label;
    e.stored = d;
    e.name = label_text(d, w.page);
    e.level = static_cast<int16_t>(w.level + 1);
    w.s.label(w.s.context, e);
  } else if (d.attr & host::attr_directory) {
    walk_subdirectory(w, d, live_name());
  } else {
    walk_file(w, d, live_name());
  }
}

// Walks the entries of the directory cluster at byte offset of the image,
// read into block, up to its end entry; slots run on from the cluster
// before. True when the end entry was met.
bool walk_cluster_entries(walk_state& w, int32_t offset, const uint8_t* block, slots_in_front& slots) {
  int32_t i = 0;
  bool last_entry = false;
  do {
    if (lost_entry(w, offset + i * dir_entry_size))
      slots = slots_in_front{};
    else
      walk_entry(w, block + i * dir_entry_size, slots, last_entry);
    ++i;
  } while (i < w.layout.z_clus * 16 && !last_entry && !w.failed);
  return last_entry;
}

// Follows the directory's chain and walks the entries of each cluster. A
// directory whose first cluster was taken already (it contains itself or
// an ancestor, or shares its clusters with another directory) is not
// walked again. After a decision to go on, the chain ends at its damage.
void walk_directory_clusters(walk_state& w, entry& e) {
  slots_in_front slots;  // a long name's slots may run on into the next cluster
  const int32_t cluster_bytes = host::cluster_bytes(w.layout);
  uint16_t clus = e.stored.first_clus;
  if (kind_of_cluster(clus) == cluster_kind::data && w.table.taken[clus]) {
    damage d{damage_kind::cross_linked, taken_link, e};
    d.met = clus;
    d.owner = owner_of(w.table, clus);
    ask(w, d);
    return;
  }
  chain_owner owner{e.path};
  std::vector<uint8_t> block(static_cast<std::size_t>(cluster_bytes));  // one cluster of entries, on each level
  std::vector<uint16_t> own;         // the clusters of the chain so far
  bool finished = false;
  while (!finished) {
    cluster_kind kind = kind_of_cluster(clus);
    if (kind != cluster_kind::data) {
      // The cluster taken before is the last one walked.
      damage d{damage_of(kind), clus, e};
      if (kind == cluster_kind::taken && !own.empty()) {
        for (std::size_t i = 0; i + 1 < own.size(); ++i)
          if (own[i] == own.back()) d.loop = true;
        d.met = own.back();
        d.owner = owner_of(w.table, d.met);
      }
      ask(w, d);
      return;
    }
    own.push_back(clus);
    uint16_t next_clus = take(w.table, clus, owner);
    if (last_in_chain(next_clus)) finished = true;
    const int32_t offset = host::cluster_offset(w.layout, clus);
    if (!read_entries(w, offset, block.data(), static_cast<uint16_t>(cluster_bytes))) return;
    e.unreadable += media::unreadable_in(w.unreadable, offset, cluster_bytes);
    const bool last_entry = walk_cluster_entries(w, offset, block.data(), slots);
    if (w.failed) return;
    if (last_entry && !finished) ask(w, {damage_kind::entries_after_end, 0, e});
    clus = next_clus;
  }
}

void walk_subdirectory(walk_state& w, const dir_entry& d, std::string name) {
  entry e = entry_of(w, entry_kind::directory, d, std::move(name));
  w.s.begin(w.s.context, e);

  const std::string::size_type outer = w.path.size();
  w.path += e.name + "/";
  ++w.level;
  w.lost_record.push_back(-1);
  walk_directory_clusters(w, e);
  if (w.failed) return;
  w.s.end(w.s.context, e);
  w.lost_record.pop_back();
  --w.level;
  w.path.resize(outer);
}

// The highest cluster a deleted entry may have: the last of the data area
// that is a data cluster.
int32_t last_recoverable(const host::volume_layout& l) {
  const int32_t highest = highest_data_cluster(l);
  return highest < host::last_data_cluster ? highest : host::last_data_cluster;
}

bool free_for_recovery(const walk_state& w, int32_t clus) {
  return w.table.entry[clus] == host::cluster_free && !w.live[clus] && !w.recovered[clus];
}

// The fate of a deleted file; its pieces when it is recoverable.
void judge_deleted_file(walk_state& w, entry& e) {
  const int32_t cluster_bytes = host::cluster_bytes(w.layout);
  const int32_t size = e.stored.file_size;
  const int32_t first = e.stored.first_clus;
  if (size == 0) {
    e.fate = recovery::recoverable;
    return;
  }
  if (size > 0 && first < host::first_data_cluster) {
    e.fate = recovery::no_cluster;
    return;
  }
  // A size above 2 GB reads as negative: no floppy's data area holds it.
  const int64_t needed = size < 0 ? int64_t{max_fat} + 1 : (int64_t{size} + cluster_bytes - 1) / cluster_bytes;
  const int32_t last = last_recoverable(w.layout);
  for (int64_t k = 0; k < needed; ++k) {
    const int64_t clus = first + k;
    if (clus > last) {
      e.fate = recovery::past_data_area;
      return;
    }
    if (!free_for_recovery(w, static_cast<int32_t>(clus))) {
      e.fate = recovery::in_use;
      e.cluster = static_cast<uint16_t>(clus);
      return;
    }
  }
  int32_t remaining = size;
  for (int64_t k = 0; k < needed; ++k) {
    const uint16_t clus = static_cast<uint16_t>(first + k);
    const uint16_t count = static_cast<uint16_t>(remaining < cluster_bytes ? remaining : cluster_bytes);
    e.chain.pieces.push_back({clus, host::cluster_offset(w.layout, clus), count});
    remaining -= count;
  }
  for (const chain_piece& p : e.chain.pieces) {
    w.recovered[p.cluster] = true;
    e.unreadable += media::unreadable_in(w.unreadable, p.offset, p.count);
  }
  e.fate = recovery::recoverable;
}

// The fate of a deleted folder, its first cluster read into block: free,
// and beginning with its "." (which names that cluster) and ".." entries.
void judge_deleted_directory(walk_state& w, entry& e, uint8_t* block) {
  const int32_t clus = e.stored.first_clus;
  if (clus < host::first_data_cluster) {
    e.fate = recovery::no_cluster;
    return;
  }
  if (clus > last_recoverable(w.layout)) {
    e.fate = recovery::past_data_area;
    return;
  }
  if (!free_for_recovery(w, clus)) {
    e.fate = recovery::in_use;
    e.cluster = static_cast<uint16_t>(clus);
    return;
  }
  const int32_t cluster_bytes = host::cluster_bytes(w.layout);
  const int32_t offset = host::cluster_offset(w.layout, static_cast<uint16_t>(clus));
  if (!read_entries(w, offset, block, static_cast<uint16_t>(cluster_bytes))) return;
  const dir_entry dot = load_dir_entry(block);
  const dir_entry dot_dot = load_dir_entry(block + dir_entry_size);
  const bool dots = std::memcmp(block, dot_name, 11) == 0 && (dot.attr & host::attr_directory) &&
                    dot.first_clus == clus && std::memcmp(block + dir_entry_size, dot_dot_name, 11) == 0 &&
                    (dot_dot.attr & host::attr_directory);
  if (!dots) {
    e.fate = recovery::no_dot_entries;
    return;
  }
  w.recovered[static_cast<size_t>(clus)] = true;
  e.unreadable += media::unreadable_in(w.unreadable, offset, cluster_bytes);
  e.fate = recovery::recoverable;
}

// A deleted entry, or any entry in a recovered folder, under name: recovered
// and handed on where its clusters allow, else handed on as unrecovered.
void walk_deleted(walk_state& w, const dir_entry& d, std::string name) {
  const entry_kind kind = (d.attr & host::attr_directory) ? entry_kind::directory : entry_kind::file;
  entry e = entry_of(w, kind, d, std::move(name));
  e.deleted = true;
  const sink& s = w.s;
  if (e.kind == entry_kind::file) {
    judge_deleted_file(w, e);
    if (e.fate == recovery::recoverable)
      hand_on_file(w, e);
    else
      s.unrecovered(s.context, e);
    return;
  }
  std::vector<uint8_t> block(static_cast<size_t>(host::cluster_bytes(w.layout)));
  judge_deleted_directory(w, e, block.data());
  if (w.failed) return;
  if (e.fate != recovery::recoverable) {
    s.unrecovered(s.context, e);
    return;
  }
  s.begin(s.context, e);
  const std::string::size_type outer = w.path.size();
  w.path += e.name + "/";
  ++w.level;
  ++w.below_deleted;
  w.lost_record.push_back(-1);
  slots_in_front slots;
  (void)walk_cluster_entries(w, host::cluster_offset(w.layout, e.stored.first_clus), block.data(), slots);
  if (w.failed) return;
  s.end(s.context, e);
  w.lost_record.pop_back();
  --w.below_deleted;
  --w.level;
  w.path.resize(outer);
}

void walk_root(walk_state& w) {
  int32_t seek_pos = w.layout.z_offset_dir;
  bool final = false;
  int32_t i = 0;
  slots_in_front slots;
  do {
    if (lost_entry(w, seek_pos)) {
      slots = slots_in_front{};
    } else {
      uint8_t raw[dir_entry_size] = {};
      if (!read_entries(w, seek_pos, raw, dir_entry_size)) return;
      walk_entry(w, raw, slots, final);
    }
    ++i;
    seek_pos += dir_entry_size;
  } while (!final && i < w.layout.z_num_dir && !w.failed);
}

void pass_label(void*, const entry&) {}
void pass_piece(void*, const entry&, const chain_piece&) {}
bool go_on(void*, const damage&) { return true; }

// The clusters the live tree takes, every damage taken as if the answer
// were Y: the walk without deleted entries, over a copy of the table,
// handing its entries to no one. Short names make it silent: a long name's
// warning is the real walk's. A read that fails is returned.
std::optional<media::image_failure> live_clusters(media::image& img, const host::volume_layout& l,
                                                  const fat_table& t, const media::unreadable_sectors& u,
                                                  const host::code_page* page, std::bitset<max_fat + 1>& live) {
  fat_table copy = t;
  const sink nobody = {nullptr, pass_label, pass_label, pass_piece, go_on, pass_label};
  const naming short_names = {true, page};
  walk_state w{img, l, copy, u, nobody, short_names};
  walk_root(w);
  live = copy.taken;
  return std::move(w.failed);
}

}  // namespace

std::string recovery_line(const entry& e) {
  const std::string_view owner = e.kind == entry_kind::file ? "file" : "directory";
  std::string why;
  switch (e.fate) {
    case recovery::in_use:
      why = support::fill(cluster_in_use, {std::to_string(e.cluster)});
      break;
    case recovery::past_data_area:
      why = past_data_area;
      break;
    case recovery::no_cluster:
      why = no_data_cluster;
      break;
    case recovery::no_dot_entries:
      why = no_dot_entries;
      break;
    case recovery::live:
    case recovery::recoverable:
      return {};
  }
  return support::fill(not_recovered, {owner, e.path, why});
}

std::string_view recovery_mark(const entry& e) {
  return e.fate == recovery::recoverable ? "recoverable" : "unrecoverable";
}

std::string damage_line(const damage& d) {
  const bool file = d.of.kind == entry_kind::file;
  const std::string_view owner = file ? "file" : "directory";
  const std::string clus = std::to_string(d.cluster);
  switch (d.kind) {
    case damage_kind::free_cluster:
      return support::fill(free_in_chain, {file ? "File" : "Directory", d.of.name});
    case damage_kind::bad_cluster:
      return support::fill(bad_in_chain, {clus, owner, d.of.name});
    case damage_kind::unrecognised_cluster:
      return support::fill(unrecognised_in_chain, {clus, owner, d.of.name});
    case damage_kind::cross_linked:
      return support::fill(taken_in_chain, {clus, owner, d.of.name});
    case damage_kind::size_mismatch:
      return support::fill(size_mismatch, {d.of.name});
    case damage_kind::entries_after_end:
      return support::fill(entries_after_end, {d.of.name});
    case damage_kind::bad_start_cluster:
      return support::fill(bad_start, {d.of.name, clus});
    case damage_kind::none:
      break;
  }
  return {};
}

std::string owner_line(const damage& d) {
  if (d.owner == nullptr) return {};
  return support::fill(cluster_owner, {std::to_string(d.met), *d.owner});
}

std::string_view damage_mark(const damage& d) {
  switch (d.kind) {
    case damage_kind::free_cluster:
      return "free";
    case damage_kind::bad_cluster:
      return "bad";
    case damage_kind::unrecognised_cluster:
      return "unrecognised";
    case damage_kind::cross_linked:
      return d.loop ? "loop" : "cross-linked";
    case damage_kind::size_mismatch:
      return d.short_chain ? "short" : "long";
    case damage_kind::entries_after_end:
      return "long";
    case damage_kind::bad_start_cluster:
      return "bad-start";
    case damage_kind::none:
      break;
  }
  return {};
}

bool damage_asks(damage_kind kind) {
  return kind != damage_kind::none && kind != damage_kind::bad_cluster && kind != damage_kind::bad_start_cluster;
}

walk_result walk(media::image& img, const host::volume_layout& l, fat_table& t, const media::unreadable_sectors& u,
                 const sink& s, const naming& names, bool deleted) {
  walk_state w{img, l, t, u, s, names};
  if (deleted) {
    w.deleted = true;
    if (std::optional<media::image_failure> failed = live_clusters(img, l, t, u, names.page, w.live))
      return {{}, std::move(failed)};
  }
  walk_root(w);
  settle(w);
  return {std::move(w.lost), std::move(w.failed)};
}

}  // namespace fat
