#include "fat/walker.h"

#include <cstring>
#include <optional>
#include <utility>

#include "fat/chain.h"

namespace fat {
namespace {

// The code page of a naming that gives none: no conversion open.
const host::code_page no_page;

const host::code_page& page_of(const walker& w) { return w.names.page != nullptr ? *w.names.page : no_page; }

// A new event at the end of those pending, made where it stays until it
// has been pulled.
event& put(walker& w, event_kind kind) {
  event& ev = w.pending.emplace_back();
  ev.kind = kind;
  return ev;
}

void put_entry(walker& w, event_kind kind, entry&& e) { put(w, kind).e = std::move(e); }

void put_damage(walker& w, const entry& of, damage&& harm) {
  event& ev = put(w, event_kind::directory_damage);
  ev.e = of;
  ev.harm = std::move(harm);
}

// Directories entered below the root.
int16_t level_of(const walker& w) { return static_cast<int16_t>(w.frames.size() - 1); }

// count bytes of the image at offset into buf; false, with the walk over
// at its read_failure, where they cannot be read.
bool read_entries(walker& w, int64_t offset, void* buf, uint16_t count) {
  std::optional<media::image_failure> failed = media::read_image(w.img, offset, buf, count);
  if (!failed) return true;
  put(w, event_kind::read_failure).failure = std::move(*failed);
  w.over = true;
  return false;
}

// The record of the entry d of the directory being walked, under name.
entry entry_of(const walker& w, entry_kind kind, const dir_entry& d, std::string name) {
  entry e;
  e.kind = kind;
  e.stored = d;
  e.name = std::move(name);
  e.path = w.path + e.name;
  e.level = static_cast<int16_t>(level_of(w) + 1);
  return e;
}

// The name a file or folder is made under: long_name, which the slots in
// front of it give, where there is one and it can be a Linux name (a
// warning where it cannot), otherwise short_name.
std::string name_of(walker& w, std::string short_name, const std::u16string& long_name) {
  if (long_name.empty()) return short_name;
  std::string name;
  const name_refusal why = linux_name(long_name, name);
  if (why == name_refusal::none) return name;
  put(w, event_kind::name_warning).warning = {why, std::move(name), w.path + short_name};
  return short_name;
}

// Enters the directory of entry e, walked as from says, with the cluster of
// entries read into block for a recovered one. The entry goes with its
// directory_begin event, the last of this step, and comes back to its
// frame once that has been pulled (next), before the frame walks on.
void enter(walker& w, walk_frame::source from, entry e, std::vector<uint8_t> block = {}) {
  walk_frame& f = w.frames.emplace_back();
  f.from = from;
  f.outer = w.path.size();
  w.path += e.name + "/";
  f.dir.stored = e.stored;  // all the frame needs before its entry is back
  w.entry_lent = w.pending.size();
  put_entry(w, event_kind::directory_begin, std::move(e));
  if (from == walk_frame::source::recovered) {
    f.block = std::move(block);
    f.offset = media::cluster_offset(w.layout, f.dir.stored.first_clus);
    f.loaded = true;
    f.last = true;
    ++w.below_deleted;
  } else {
    f.block.resize(static_cast<std::size_t>(media::cluster_bytes(w.layout)));
  }
}

// Leaves the directory walked last; FAT32's root directory ends the walk.
void leave(walker& w) {
  walk_frame& f = w.frames.back();
  if (w.frames.size() == 1) {
    w.frames.pop_back();
    w.over = true;
    return;
  }
  w.path.resize(f.outer);
  if (f.from == walk_frame::source::recovered) --w.below_deleted;
  // Its end hands on the clusters it was walked in, whole, as its pieces.
  const uint16_t bytes = static_cast<uint16_t>(media::cluster_bytes(w.layout));
  if (f.from == walk_frame::source::recovered)
    f.dir.chain.pieces.push_back({media::cluster_offset(w.layout, f.dir.stored.first_clus), f.dir.stored.first_clus, bytes});
  for (const uint32_t c : f.own) f.dir.chain.pieces.push_back({media::cluster_offset(w.layout, c), c, bytes});
  put_entry(w, event_kind::directory_end, std::move(f.dir));
  w.frames.pop_back();
}

// A deleted entry, or any entry in a recovered folder, under name: handed
// on where its clusters allow, else as unrecovered.
void walk_deleted(walker& w, const dir_entry& d, std::string name) {
  const entry_kind kind = (d.attr & host::attr_directory) ? entry_kind::directory : entry_kind::file;
  entry e = entry_of(w, kind, d, std::move(name));
  e.deleted = true;
  if (e.kind == entry_kind::file) {
    judge_deleted_file(w.layout, w.table, w.recovery, w.unreadable, e);
    put_entry(w, e.fate == recovery::recoverable ? event_kind::file : event_kind::unrecovered, std::move(e));
    return;
  }
  judge_deleted_directory(w.layout, w.table, w.recovery, e);
  if (e.fate != recovery::recoverable) {
    put_entry(w, event_kind::unrecovered, std::move(e));
    return;
  }
  const int32_t cluster_bytes = media::cluster_bytes(w.layout);
  std::vector<uint8_t> block(static_cast<std::size_t>(cluster_bytes));
  if (!read_entries(w, media::cluster_offset(w.layout, e.stored.first_clus), block.data(),
                    static_cast<uint16_t>(cluster_bytes)))
    return;
  judge_dot_entries(w.layout, w.recovery, w.unreadable, e, block.data());
  if (e.fate != recovery::recoverable) {
    put_entry(w, event_kind::unrecovered, std::move(e));
    return;
  }
  enter(w, walk_frame::source::recovered, std::move(e), std::move(block));
}

// The entry stored at raw in the directory of frame f, whose long-name
// slots in front of it it takes or ends; the end-of-directory entry marks
// f's end.
void walk_entry(walker& w, walk_frame& f, const uint8_t* raw) {
  dir_entry d = load_dir_entry(raw, w.layout.fat_bits);
  const uint8_t first = static_cast<uint8_t>(d.name[0]);
  if (first == media::name_end_of_directory) {
    f.end_met = true;
    return;
  }
  const bool dos_names = w.names.dos_names;
  slots_in_front& slots = f.slots;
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
  const host::code_page& page = page_of(w);
  if (first == media::name_e5) {
    d.name[0] = static_cast<char>(media::name_deleted);
  } else if (first == media::name_dot) {
    return;
  } else if (first == media::name_deleted) {
    if (!w.deleted || (d.attr & host::attr_volume)) return;
    // The deletion mark took the name's first character.
    dir_entry named = d;
    named.name[0] = '_';
    walk_deleted(w, d,
                 name_of(w, entry_name(named, dos_names, page),
                         dos_names ? std::u16string() : deleted_long_name_of(in_front.deleted, raw + media::de_name)));
    return;
  }
  const auto live_name = [&] {
    return name_of(w, entry_name(d, dos_names, page),
                   dos_names ? std::u16string() : long_name_of(in_front.live, raw + media::de_name));
  };
  if (w.below_deleted > 0) {
    if (!(d.attr & host::attr_volume)) walk_deleted(w, d, live_name());
    return;
  }
  if (d.attr & host::attr_volume) {
    entry e;
    e.kind = entry_kind::label;
    e.stored = d;
    e.name = label_text(d, page);
    e.level = static_cast<int16_t>(level_of(w) + 1);
    put_entry(w, event_kind::label, std::move(e));
  } else if (d.attr & host::attr_directory) {
    enter(w, walk_frame::source::chain, entry_of(w, entry_kind::directory, d, live_name()));
  } else {
    entry e = entry_of(w, entry_kind::file, d, live_name());
    follow_file_chain(w.layout, w.table, w.unreadable, e);
    put_entry(w, event_kind::file, std::move(e));
  }
}

// The next entry of the cluster in f's block, one past its last walked.
// An entry in an unreadable sector is no entry: it ends the slots in front.
void walk_next_entry(walker& w, walk_frame& f) {
  const int64_t at = int64_t{f.index++} * dir_entry_size;
  if (lost_entry(w.lost, w.unreadable, f.offset + at, f.lost_record, w.path))
    f.slots = slots_in_front{};
  else
    walk_entry(w, f, f.block.data() + at);
}

void step_root(walker& w, walk_frame& f) {
  if (f.end_met || f.index >= w.layout.z_num_dir) {
    w.frames.pop_back();
    w.over = true;
    return;
  }
  const int64_t offset = w.layout.z_offset_dir + int64_t{f.index++} * dir_entry_size;
  if (lost_entry(w.lost, w.unreadable, offset, f.lost_record, w.path)) {
    f.slots = slots_in_front{};
    return;
  }
  uint8_t raw[dir_entry_size] = {};
  if (read_entries(w, offset, raw, dir_entry_size)) walk_entry(w, f, raw);
}

// A subdirectory's chain: cluster by cluster, each taken for it, read and
// its entries walked up to the end entry. A directory whose first cluster
// was taken already (it contains itself or an ancestor, or shares its
// clusters with another directory) is not walked again. Its chain ends at a
// cluster that is no data cluster, or after one taken before; the end entry
// with clusters after it is damage, and the walk goes on into them.
void step_chain(walker& w, walk_frame& f) {
  const int32_t entries = media::entries_per_cluster(w.layout);
  if (f.loaded) {
    if (!f.end_met && f.index < entries) {
      walk_next_entry(w, f);
      return;
    }
    f.loaded = false;
    if (f.from == walk_frame::source::recovered) {
      leave(w);
      return;
    }
    if (f.end_met && !f.last) {
      damage d;
      d.kind = damage_kind::entries_after_end;
      put_damage(w, f.dir, std::move(d));
    }
    if (f.last) leave(w);
    return;
  }
  if (!f.started) {
    f.started = true;
    f.clus = f.dir.stored.first_clus;
    if (kind_of_cluster(w.table, f.clus) == cluster_kind::data && taken(w.table, link_of(w.table, f.clus))) {
      f.clus = link_of(w.table, f.clus);
      put_damage(w, f.dir, cross_link(w.table, f.clus, chain_owner{}));
      leave(w);
      return;
    }
  }
  const cluster_kind kind = kind_of_cluster(w.table, f.clus);
  if (f.taken_before || kind != cluster_kind::data) {
    put_damage(w, f.dir, f.taken_before ? cross_link(w.table, f.own.back(), f.owner) : damage_of_kind(kind, f.clus));
    leave(w);
    return;
  }
  const uint32_t clus = link_of(w.table, f.clus);
  f.own.push_back(clus);
  f.taken_before = !take(w.table, clus, f.owner, f.dir.path);
  f.clus = f.taken_before ? 0 : fat::entry_of(w.table, clus);
  f.last = !f.taken_before && last_in_chain(w.table, f.clus);
  const int32_t cluster_bytes = media::cluster_bytes(w.layout);
  f.offset = media::cluster_offset(w.layout, clus);
  if (!read_entries(w, f.offset, f.block.data(), static_cast<uint16_t>(cluster_bytes))) return;
  f.dir.unreadable += media::unreadable_in(w.unreadable, f.offset, cluster_bytes);
  f.loaded = true;
  f.index = 0;
  f.end_met = false;
}

// Whether a piece of the FAT failed to read since the last pull: the
// events made since are untrue, and the walk ends at the failure instead.
bool fat_read_failed(walker& w) {
  std::optional<failure> failed = take_table_failure(w.table);
  if (!failed) return false;
  w.pending.clear();
  w.entry_lent = no_entry_lent;
  put(w, event_kind::read_failure).failure = failed->read ? std::move(*failed->read) : media::image_failure{};
  w.over = true;
  return true;
}

void step(walker& w) {
  walk_frame& f = w.frames.back();
  if (f.from == walk_frame::source::root)
    step_root(w, f);
  else
    step_chain(w, f);
}

// The clusters the live tree takes, every damage taken as if the answer
// were Y: the walk without deleted entries over the table, its events
// ignored, then every cluster it took forgotten again. Short names keep
// its events few: a long name's warning is the real walk's. A read that
// fails is the real walk's first event.
bool find_live_clusters(walker& w) {
  {
    walker live(w.img, w.layout, w.table, w.unreadable, {true, w.names.page}, false);
    live.seals = false;
    for (;;) {
      const event& ev = next(live);
      if (ev.kind == event_kind::end) break;
      if (ev.kind == event_kind::read_failure) {
        put(w, event_kind::read_failure).failure = ev.failure;
        return false;
      }
    }
  }
  w.recovery.live = forget_owners(w.table);
  w.recovery.recovered.assign(w.recovery.live.size(), false);
  return true;
}

void start(walker& w) {
  w.started = true;
  if (w.deleted && !find_live_clusters(w)) {
    w.over = true;
    return;
  }
  walk_frame& root = w.frames.emplace_back();
  if (w.layout.root_cluster != 0) {
    root.from = walk_frame::source::chain;
    root.dir.kind = entry_kind::directory;
    root.dir.stored.first_clus = w.layout.root_cluster;
    root.block.resize(static_cast<std::size_t>(media::cluster_bytes(w.layout)));
  }
}

}  // namespace

walker::walker(media::image& i, const media::volume_layout& l, fat_table& t, const media::unreadable_sectors& u,
               const naming& n, bool d)
    : img(i), layout(l), table(t), unreadable(u), names(n), deleted(d) {}

const event& next(walker& w) {
  if (!w.started) start(w);
  if (w.entry_lent < w.next_pending) {
    w.frames.back().dir = std::move(w.pending[w.entry_lent].e);
    w.entry_lent = no_entry_lent;
  }
  while (w.next_pending == w.pending.size()) {
    w.pending.clear();
    w.next_pending = 0;
    if (w.over) {
      if (w.seals) seal_table(w.table, w.layout);
      if (!fat_read_failed(w)) put(w, event_kind::end);
    } else {
      step(w);
      fat_read_failed(w);
    }
  }
  return w.pending[w.next_pending++];
}

const std::vector<lost_directory>& lost_directories(const walker& w) { return w.lost.lost; }

}  // namespace fat
