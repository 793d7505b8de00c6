/*
 * Reads a floppy into memory class by class and keeps the image, map and picture in step with it.
 * rescue_begin or rescue_go_on makes the state, rescue_take adds what rescue_check_floppy has
 * already read, and rescue_floppy alternates first passes and retry passes until nothing is left
 * to try or a stop signal comes. Outcomes go through mark, which keeps the counters in line with
 * the map; rescue_checkpoint decides between requests whether rescue_save must write. The row and
 * line functions only turn the state into text.
 */
#include "imaging/rescue_pass.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include "fat/picture.h"
#include "host/console.h"
#include "host/disks.h"
#include "host/keyboard.h"
#include "imaging/absolute_transfer.h"
#include "imaging/checkio.h"
#include "imaging/fatal_stop.h"
#include "imaging/image_output.h"
#include "imaging/map_file.h"
#include "imaging/progress.h"
#include "media/disk_allocation.h"
#include "support/printable.h"
#include "support/support.h"

namespace imaging {

namespace {

constexpr size_t sector_bytes = 512;

// Sets the status of a range and keeps rescued equal to the number of finished sectors: one that
// was finished is taken off before it is added again, so marking it twice counts it once. A good
// mark restarts the time since the last good read, a bad one makes the next checkpoint save.
// Sectors past the map are ignored.
void mark(rescue_state& rescue, uint16_t first, uint16_t count, media::sector_status status) {
  media::rescue_map& map = rescue.map;
  for (uint32_t s = first; s < uint32_t{first} + count && s < map.sectors.size(); ++s) {
    if (map.sectors[s] == media::sector_status::finished) --rescue.rescued;
    if (status == media::sector_status::finished) ++rescue.rescued;
    map.sectors[s] = status;
  }
  if (status == media::sector_status::finished) rescue.last_good = support::timer();
  if (status == media::sector_status::bad_sector) rescue.bad_since_save = true;
}

// One sector into buffer, up to rescue_tries times with a disk reset
// between tries, each try with show(); the outcome of the last try and,
// through tries, how many were made.
template <typename Show>
host::outcome read_with_tries(uint8_t drive_number, uint16_t sector, void* buffer, int& tries, Show show) {
  host::outcome r{};
  for (tries = 1; tries <= rescue_tries; ++tries) {
    if (tries > 1) host::disk_reset();
    show();
    r = host::absolute_read(drive_number, 1, sector, buffer);
    if (r.code == 0) break;
  }
  return r;
}

// The count sectors at first, read into the rescue's sectors, written to a
// raw image.
void store(rescue_state& rescue, uint16_t first, uint16_t count) {
  const rescue_files& f = rescue.files;
  // With no raw file open nothing is written here; an ImageDisk image is instead replaced whole by
  // rescue_save.
  if (f.raw == nullptr) return;
  // Each sector goes to its own place whatever the reading order: sector 19 to byte 9728.
  checkio(host::file_seek(*f.raw, int32_t{first} * 512), "writing " + quoted(f.image));
  // The byte count has to fit 16 bits: 127 sectors are 65024 bytes, while 128 would wrap to 0.
  // first_pass_step keeps its runs to 127.
  check_block_write(f.image, static_cast<uint16_t>(count * sector_bytes),
                    host::file_write(*f.raw, rescue.sectors.data() + size_t{first} * sector_bytes,
                                     static_cast<uint16_t>(count * sector_bytes)));
}

// Points into the rescue's own memory without a bounds check, so s must be below the floppy's
// sector count.
uint8_t* sector_at(rescue_state& rescue, uint16_t s) { return rescue.sectors.data() + size_t{s} * sector_bytes; }

void draw(const rescue_state& rescue) { progress_row(rescue_class_row(rescue)); }

// The unreadable sector s of this run, its failure now error_code.
void keep_unreadable(rescue_state& rescue, uint16_t s, uint16_t error_code) {
  // A sector that fails again in a retry keeps its one entry, so the size of the list counts
  // sectors and not tries.
  for (unreadable_sector& u : rescue.unreadable)
    if (u.sector == s) {
      u.error_code = error_code;
      return;
    }
  rescue.unreadable.push_back({s, error_code});
}

// Sector s alone, once: kept, or zeros and marked unreadable.
bool read_alone(rescue_state& rescue, uint8_t drive, uint16_t s) {
  // Taken before mark overwrites the status; it tells a late success from a first read.
  const bool was_bad = rescue.map.sectors[s] == media::sector_status::bad_sector;
  rescue.position = s;
  draw(rescue);
  const host::outcome r = host::absolute_read(drive, 1, s, sector_at(rescue, s));
  // Counted over all passes of this run, successes included; sectors_to_read drops a bad sector
  // once this reaches rescue_tries.
  const int tries = ++rescue.tries[s];
  if (r.code == 0) {
    mark(rescue, s, 1, media::sector_status::finished);
    store(rescue, s, 1);
    std::erase_if(rescue.unreadable, [s](const unreadable_sector& u) { return u.sector == s; });
    // A bad sector that reads at its first try in this run was marked bad by an earlier pass,
    // which 0 stands for. One that failed here once and then read is kept with 2.
    if (was_bad) rescue.retried.push_back({s, static_cast<uint8_t>(tries > 1 ? tries : 0)});
    return true;
  }
  // A failed transfer may leave part of its data in memory; the sector has to be zeros, as the
  // report and the map say.
  std::memset(sector_at(rescue, s), 0, sector_bytes);
  mark(rescue, s, 1, media::sector_status::bad_sector);
  keep_unreadable(rescue, s, r.code);
  return false;
}

// The sectors [first, first + count) of one cylinder in one request; where
// it fails, each of them alone (a request of one sector is its read alone).
void read_run(rescue_state& rescue, uint8_t drive, uint16_t first, uint16_t count) {
  if (count == 1) {
    read_alone(rescue, drive, first);
    return;
  }
  rescue.position = first;
  draw(rescue);
  if (host::absolute_read(drive, count, first, sector_at(rescue, first)).code == 0) {
    mark(rescue, first, count, media::sector_status::finished);
    store(rescue, first, count);
    // sectors_to_read chooses its direction from this position, so it has to be the last sector of
    // the run and not the first.
    rescue.position = static_cast<uint16_t>(first + count - 1);  // where the head ends
    return;
  }
  // The failed request may have touched its whole range. Zeros now also cover the sectors that a
  // stop signal keeps the loop below from reaching; those stay non-tried in the map.
  std::memset(sector_at(rescue, first), 0, size_t{count} * sector_bytes);
  for (uint16_t k = 0; k < count && host::stop_signal() == 0; ++k) {
    // The tries of a bad track may take long: the map is kept at least as
    // often as rescue_save_seconds says.
    if (support::timer() - rescue.last_save >= rescue_save_seconds) rescue_save(rescue, false);
    read_alone(rescue, drive, static_cast<uint16_t>(first + k));
  }
}

// The cylinder of sector s: where a seek is needed between two of them.
uint32_t cylinder_of(const rescue_state& rescue, uint16_t s) {
  const floppy_type* t = rescue.files.type;
  // Without a known type all sectors count as cylinder 0, so runs are not split and lists stay
  // ascending. With 2 heads and 18 sectors per track, sector 100 lies in cylinder 2.
  const uint32_t per_cylinder = t == nullptr ? 0 : uint32_t{t->heads} * t->sectors_per_track;
  return per_cylinder == 0 ? 0 : s / per_cylinder;
}

// The sectors of the class whose status is status (and, for the retries,
// that may be tried again), in the order they are read: ascending, or
// descending by cylinder where the head stands nearer the last of them.
std::vector<uint16_t> sectors_to_read(const rescue_state& rescue, sector_class c, media::sector_status status) {
  std::vector<uint16_t> list;
  for (size_t s = 0; s < rescue.map.sectors.size(); ++s) {
    if (rescue.order.of[s] != c || rescue.map.sectors[s] != status) continue;
    // Tries start at 0 in each run, so a sector that an earlier map marks bad is given up to three
    // new ones. A FAT sector held by another copy is not retried, as its content is already known.
    if (status == media::sector_status::bad_sector &&
        (rescue.tries[s] >= rescue_tries ||
         held_by_another_copy(rescue.order, rescue.map, static_cast<uint16_t>(s))))
      continue;
    list.push_back(static_cast<uint16_t>(s));
  }
  if (list.empty()) return list;
  const uint32_t here = cylinder_of(rescue, rescue.position);
  const uint32_t low = cylinder_of(rescue, list.front()), high = cylinder_of(rescue, list.back());
  // The nearer end of the list goes first: from cylinder 70, with sectors left in cylinders 10 to
  // 79, the way up is 9 and the way down 60, so it starts at 79. A tie keeps the ascending order.
  if ((here > high ? here - high : high - here) < (here > low ? here - low : low - here)) {
    // By cylinder downwards, each cylinder's sectors upwards.
    std::vector<uint16_t> down;
    // Takes one cylinder at a time off the end of the list. With 36 sectors to a cylinder, 72, 73,
    // 108 becomes 108, 72, 73.
    for (size_t end = list.size(); end > 0;) {
      size_t begin = end - 1;
      while (begin > 0 && cylinder_of(rescue, list[begin - 1]) == cylinder_of(rescue, list[end - 1])) --begin;
      down.insert(down.end(), list.begin() + static_cast<long>(begin), list.begin() + static_cast<long>(end));
      end = begin;
    }
    list = std::move(down);
  }
  return list;
}

// Only the free clusters can be left out; unreached clusters and the rest are read even with
// files_only, as they may still hold data.
bool wanted(const rescue_state& rescue, sector_class c) { return !(rescue.files_only && c == sector_class::free); }

// The first pass over the first class, in order, that has sectors not
// tried: its runs read. False when no class has any.
bool first_pass_step(rescue_state& rescue, uint8_t drive) {
  for (int k = 0; k < sector_class_count; ++k) {
    const sector_class c = static_cast<sector_class>(k);
    if (!wanted(rescue, c)) continue;
    const std::vector<uint16_t> list = sectors_to_read(rescue, c, media::sector_status::non_tried);
    if (list.empty()) continue;
    rescue.reading = c;
    for (size_t i = 0; i < list.size() && host::stop_signal() == 0;) {
      size_t n = 1;
      // A run ends at a gap, at a cylinder's end or at 127 sectors. With 36 sectors to a cylinder,
      // 34, 35, 36, 37 becomes two requests, 34 to 35 and 36 to 37.
      while (i + n < list.size() && n < 127 && list[i + n] == list[i] + n &&
             cylinder_of(rescue, list[i + n]) == cylinder_of(rescue, list[i]))
        ++n;
      // Before the request, so that bad sectors met in the previous run are in the saved map
      // before the drive is used again.
      rescue_checkpoint(rescue);
      read_run(rescue, drive, list[i], static_cast<uint16_t>(n));
      i += n;
    }
    // One class per call, because what was just read can change the classes of the sectors still
    // to come; rescue_floppy makes the order anew before the next call. True also when a stop
    // signal cut the class short.
    return true;
  }
  return false;
}

// One retry pass: every unreadable sector that may be tried again, class
// by class, alone, a disk reset before. False when there was none.
bool retry_pass(rescue_state& rescue, uint8_t drive) {
  bool any = false;
  // From here on rescue_save writes the map with the phase of retrying bad sectors.
  rescue.retrying = true;
  for (int k = 0; k < sector_class_count && host::stop_signal() == 0; ++k) {
    const sector_class c = static_cast<sector_class>(k);
    if (!wanted(rescue, c)) continue;
    rescue.reading = c;
    // The list is made once when its class begins, so a sector that fails again is not tried twice
    // in the same pass.
    for (uint16_t s : sectors_to_read(rescue, c, media::sector_status::bad_sector)) {
      if (host::stop_signal() != 0) break;
      any = true;
      rescue_checkpoint(rescue);
      host::disk_reset();
      read_alone(rescue, drive, s);
    }
  }
  return any;
}

}  // namespace

rescue_state rescue_begin(uint16_t sectors) {
  rescue_state rescue;
  rescue.map.sectors.assign(sectors, media::sector_status::non_tried);
  // Zeros from the start, so that a sector that is not reached looks the same in memory as one
  // that failed.
  rescue.sectors.assign(size_t{sectors} * sector_bytes, 0);
  rescue.tries.assign(sectors, 0);
  return rescue;
}

rescue_state rescue_go_on(media::rescue_map map) {
  rescue_state rescue;
  rescue.map = std::move(map);
  // Makes rescue_save write the bad-sector phase from the first save on, even before a retry pass
  // has begun.
  rescue.later = true;
  // Zeros also where the map says finished. The caller has to fill in those sectors from the image
  // before rescue_floppy runs, since order_of reads the boot sector, FAT and folders from this
  // memory.
  rescue.sectors.assign(rescue.map.sectors.size() * sector_bytes, 0);
  rescue.tries.assign(rescue.map.sectors.size(), 0);
  for (media::sector_status c : rescue.map.sectors) rescue.rescued += c == media::sector_status::finished;
  return rescue;
}

floppy_identity rescue_check_floppy(char drive, first_track& first) {
  const uint8_t number = drive_number(drive);
  // The whole first track in one request; when it succeeds, rescue_take can use all of it and the
  // sectors need no second read.
  if (host::absolute_read(number, first_track_sectors, 0, first.bytes.data()).code == 0) {
    first.read.assign(first_track_sectors, true);
    return check_floppy(drive, media::drive_allocation(allocation_drive(drive), first.bytes.data()));
  }
  // The boot sector alone with its tries, and the sector after it where the
  // boot sector holds no parameter block; each at most once.
  std::fill(first.bytes.begin(), first.bytes.end(), uint8_t{0});
  int tries = 0;
  const host::outcome boot = read_with_tries(number, 0, first.bytes.data(), tries, [] {});
  first.read[0] = boot.code == 0;
  if (first.read[0] && !media::dos_disk_sectors(first.bytes.data())) {
    const host::outcome second = read_with_tries(number, 1, first.bytes.data() + sector_bytes, tries, [] {});
    first.read[1] = second.code == 0;
  }
  // The second sector matters only when the boot sector has no parameter block, so a failure there
  // is passed over otherwise.
  if (first.read[0] && (first.read[1] || media::dos_disk_sectors(first.bytes.data())))
    return check_floppy(drive, media::drive_allocation(allocation_drive(drive), first.bytes.data()));
  if (first.read[0]) {
    // Its refusal: no parameter block, and the second sector does not read.
    const auto read_sector = [&](uint8_t, uint16_t sector, void* buffer) {
      if (!first.read[sector]) return false;
      std::memcpy(buffer, first.bytes.data() + sector * sector_bytes, sector_bytes);
      return true;
    };
    return check_floppy(drive, media::drive_allocation(allocation_drive(drive), read_sector));
  }
  const std::string boot_line = std::string("Boot sector of the floppy in drive ") + drive + " does not read: " +
                                bios_status_text(transfer_direction::read, static_cast<uint8_t>(boot.code >> 8));
  const drive_type taken = type_from_drive(drive);
  // fatal_stop ends the run, so the lines below can rely on a type being set.
  if (taken.type == nullptr) fatal_stop(boot_line, taken.told);
  host::console_line(">> " + boot_line);
  host::console_line(">> Type taken from the drive: " + taken.told);
  // Nothing on the floppy confirms this identity: the sector count is the nominal one of the type
  // the drive reported.
  return {taken.type->nominal, taken.type};
}

void rescue_take(rescue_state& rescue, const first_track& first) {
  for (uint16_t s = 0; s < first_track_sectors && s < rescue.map.sectors.size(); ++s) {
    // A sector that an earlier pass finished keeps its content in memory and in the image; only
    // the missing ones are taken from the track.
    if (!first.read[s] || rescue.map.sectors[s] == media::sector_status::finished) continue;
    std::memcpy(sector_at(rescue, s), first.bytes.data() + size_t{s} * sector_bytes, sector_bytes);
    const bool was_bad = rescue.map.sectors[s] == media::sector_status::bad_sector;
    mark(rescue, s, 1, media::sector_status::finished);
    store(rescue, s, 1);
    // Kept with try number 0, since this read came before the counted tries and rescue.tries does
    // not include it.
    if (was_bad) rescue.retried.push_back({s, 0});
  }
}

void rescue_floppy(rescue_state& rescue, uint8_t drive) {
  for (int pass = 0; host::stop_signal() == 0; ++pass) {
    while (host::stop_signal() == 0) {
      // Made again after each class: once the boot sector is read the FAT can be placed, and once
      // the FAT and folders are read the files can be told from free clusters.
      rescue.order = order_of(rescue.sectors, rescue.map);
      if (!first_pass_step(rescue, drive)) break;
    }
    // Passes 0 to 2 each end in a retry pass; pass 3 only reads what those retries opened up and
    // then ends. A sector first met in this run gets one read and at most two retries, one marked
    // bad by an earlier map at most three retries.
    if (pass == rescue_tries || host::stop_signal() != 0 || !retry_pass(rescue, drive)) break;
  }
  // Made once more, also after a stop, so that files_line judges the files by all that was read.
  rescue.order = order_of(rescue.sectors, rescue.map);
}

void rescue_progress(const rescue_state& rescue, uint16_t position) {
  progress_row(rescue_progress_row(rescue, position, support::timer()));
}

namespace {

// "rescued {r:5}%, {n:4} unreadable"
std::string rescued_part(const rescue_state& rescue) {
  const uint32_t sectors = static_cast<uint32_t>(rescue.map.sectors.size());
  // Rounded down, so 100.0 appears only when the floppy is whole: 2879 of 2880 sectors give 999
  // tenths, shown as 99.9.
  const uint32_t tenths = sectors == 0 ? 0 : static_cast<uint32_t>(int64_t{rescue.rescued} * 1000 / sectors);
  return "rescued " + support::numl_str(static_cast<int32_t>(tenths / 10), 3) + "." + std::to_string(tenths % 10) +
         "%, " + support::numl_str(static_cast<int32_t>(rescue.unreadable.size()), 4) + " unreadable";
}

bool whole(const rescue_state& rescue, const found_file& f) {
  // A file without sectors, such as an empty one, counts as whole; one with a sector past the
  // floppy's end does not.
  for (uint16_t s : f.sectors)
    if (s >= rescue.map.sectors.size() || rescue.map.sectors[s] != media::sector_status::finished) return false;
  return true;
}

}  // namespace

std::string rescue_progress_row(const rescue_state& rescue, uint16_t position, long double now) {
  const uint32_t sectors = static_cast<uint32_t>(rescue.map.sectors.size());
  return support::numl_str(static_cast<int32_t>(sectors == 0 ? 0 : uint32_t{position} * 100 / sectors), 3) +
         "% complete; " + rescued_part(rescue) + ", last good read " +
         support::numl_str(static_cast<int32_t>(now > rescue.last_good ? now - rescue.last_good : 0), 5) + " s ago";
}

std::string rescue_class_row(const rescue_state& rescue) {
  int32_t done = 0, of = 0;
  // For the files the row counts whole files, not sectors, so its number moves only when the last
  // missing sector of a file is read.
  if (rescue.reading == sector_class::files) {
    for (const found_file& f : rescue.order.files) done += whole(rescue, f);
    of = static_cast<int32_t>(rescue.order.files.size());
  } else {
    for (size_t s = 0; s < rescue.map.sectors.size(); ++s) {
      if (rescue.order.of[s] != rescue.reading) continue;
      ++of;
      done += rescue.map.sectors[s] == media::sector_status::finished;
    }
  }
  std::string name = class_name(rescue.reading);
  // 18 is the length of "unreached clusters", the longest class name. The fixed width lets each
  // row cover the one before it, as progress_row needs.
  name.resize(18, ' ');
  return name + " " + support::numl_str(done, 4) + " of " + support::numl_str(of, 4) + "; " + rescued_part(rescue);
}

std::string files_line(const rescue_state& rescue) {
  // Without a volume the list of files says nothing, so the line is empty rather than "0 files
  // whole".
  if (!rescue.order.volume) return {};
  int32_t whole_files = 0;
  std::string damaged;
  int32_t damaged_files = 0;
  for (const found_file& f : rescue.order.files) {
    if (whole(rescue, f)) {
      ++whole_files;
      continue;
    }
    ++damaged_files;
    // The first name follows a colon and later ones a comma; with no damaged file the line ends at
    // "0 damaged".
    damaged += (damaged.empty() ? ": " : ", ") + quoted(support::printable(f.path));
  }
  return ">> " + std::to_string(whole_files) + " files whole, " + std::to_string(damaged_files) + " damaged" + damaged;
}

void rescue_checkpoint(rescue_state& rescue) {
  // After a stop signal no save is made here, so the caller has to make the closing one with
  // rescue_save.
  if (host::stop_signal() != 0 || rescue.files.map.empty()) return;
  if (rescue.bad_since_save || support::timer() - rescue.last_save >= rescue_save_seconds) rescue_save(rescue, false);
}

void rescue_save(rescue_state& rescue, bool finished) {
  const rescue_files& f = rescue.files;
  // Without a map name nothing is saved, not even an ImageDisk image. With one, files.type must be
  // set, as it is dereferenced below.
  if (f.map.empty()) return;
  // A copy, so that the position, the phase and the reset of the statuses below leave the live map
  // as it is.
  media::rescue_map saved = rescue.map;
  // Until stored is set the map written calls all sectors non-tried, so that a later pass reads
  // them again instead of relying on the image.
  if (!rescue.stored) saved.sectors.assign(saved.sectors.size(), media::sector_status::non_tried);
  // The image goes out before the map: a run cut off between the two leaves a map that claims less
  // than the image holds, not more.
  if (f.raw != nullptr) checkio(host::file_flush(*f.raw), "writing " + quoted(f.image));
  if (f.format == image_format::imd) replace_imagedisk(f.image, rescue.sectors, *f.type, saved.sectors);
  if (finished) {
    saved.current_pos = 0;
    saved.current_status = media::rescue_phase::finished;
  } else {
    saved.current_pos = int64_t{rescue.position} * media::map_sector_bytes;
    // A run that goes on from an earlier map counts as retrying from its start; a new one only
    // after its first retry pass has begun.
    saved.current_status = rescue.retrying || rescue.later ? media::rescue_phase::bad_sector : media::rescue_phase::non_tried;
  }
  saved.current_pass = 1;
  save_rescue_map(f.map, f.image, f.format, *f.type, saved);
  if (!f.picture.empty()) {
    const std::string svg = fat::picture_svg(fat::picture_of_sectors(rescue.sectors, saved), {f.image});
    const media::map_writing written = media::write_map_file(f.picture, svg);
    if (written.code != 0) checkio_failure(written.code, "writing " + quoted(f.picture));
    if (written.full) fatal_stop("Disk full writing " + quoted(f.picture));
  }
  // Taken after the writing, so that a slow save does not use up the interval before the next one.
  rescue.last_save = support::timer();
  rescue.bad_since_save = false;
}

std::string unreadable_line(const unreadable_sector& u, const floppy_type& t) {
  // The high byte of the code is the BIOS status and the low byte the driver's error: 0x0402 is
  // told as status 0x04.
  return "**** Unreadable sector " + sector_named(u.sector, t) +
         ": " + bios_status_text(transfer_direction::read, static_cast<uint8_t>(u.error_code >> 8));
}

std::string retried_line(const retried_sector& r, const floppy_type& t) {
  return ">> Sector " + sector_named(r.sector, t) +
         (r.try_number == 0 ? " read only in this pass: an earlier one found it unreadable"
                            : " read only at try " + std::to_string(r.try_number));
}

void report_unreadable(const rescue_state& rescue, const floppy_type& t) {
  // Sorted in copies: the state keeps the order in which the sectors were met, while the report
  // goes by sector number.
  std::vector<unreadable_sector> unreadable = rescue.unreadable;
  std::sort(unreadable.begin(), unreadable.end(),
            [](const unreadable_sector& a, const unreadable_sector& b) { return a.sector < b.sector; });
  std::vector<retried_sector> retried = rescue.retried;
  std::stable_sort(retried.begin(), retried.end(),
                   [](const retried_sector& a, const retried_sector& b) { return a.sector < b.sector; });
  for (const unreadable_sector& u : unreadable) host::console_line(unreadable_line(u, t));
  for (const retried_sector& r : retried) host::console_line(retried_line(r, t));
}

std::string unreadable_count_line(int32_t n, const std::string& map_name, image_format format) {
  const char* kept = format == image_format::imd   ? ", unavailable in the image"
                     : format == image_format::e01 ? ", zeros and read errors in the image"
                                                   : ", zeros in the image";
  // Three sectors give 1536 bytes. The product is taken in 64 bits, so a large n cannot overflow
  // it.
  return ">> " + std::to_string(n) + " unreadable sectors = " + std::to_string(int64_t{n} * 512) + " bytes" +
         (n > 0 ? kept : "") + "; map in \"" + map_name + "\".";
}

std::vector<std::string> rescue_stop_lines(int sig, const rescue_state& rescue, const std::string& go_on) {
  const char* what = sig == SIGINT ? "Ctrl-C (SIGINT)" : sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "a signal";
  const int32_t sectors = static_cast<int32_t>(rescue.map.sectors.size());
  const int32_t unread = media::unread_sectors(rescue.map);
  std::vector<std::string> lines = {">> Stopped by " + std::string(what) + ": " + std::to_string(sectors - unread) +
                                    " of " + std::to_string(sectors) + " sectors read, " + std::to_string(unread) +
                                    " to read; map in " + quoted(rescue.files.map) + "."};
  // Only raw and ImageDisk images can be gone on with, so the command go_on is shown for those
  // alone.
  if (rescue.files.format == image_format::e01)
    lines.push_back(">> The EnCase image holds what was read; a later pass goes on only in a raw or ImageDisk image.");
  else
    lines.push_back(">> To go on where it stopped: " + go_on);
  return lines;
}

}  // namespace imaging
