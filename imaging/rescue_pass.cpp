#include "imaging/rescue_pass.h"

#include <csignal>
#include <cstring>

#include "host/console.h"
#include "host/disks.h"
#include "host/keyboard.h"
#include "imaging/absolute_transfer.h"
#include "imaging/checkio.h"
#include "imaging/fatal_stop.h"
#include "imaging/image_output.h"
#include "imaging/progress.h"
#include "imaging/map_file.h"
#include "support/support.h"

namespace imaging {

namespace {

constexpr size_t sector_bytes = 512;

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

}  // namespace

rescue_state rescue_begin(uint16_t sectors) {
  rescue_state rescue;
  rescue.map.sectors.assign(sectors, media::sector_status::non_tried);
  return rescue;
}

rescue_state rescue_go_on(media::rescue_map map) {
  rescue_state rescue;
  rescue.map = std::move(map);
  rescue.later = true;
  rescue.stored_end = static_cast<uint16_t>(rescue.map.sectors.size());
  for (media::sector_status s : rescue.map.sectors) rescue.rescued += s == media::sector_status::finished;
  return rescue;
}

floppy_identity rescue_check_floppy(char drive) {
  host::outcome boot{};
  media::allocation_info a = media::drive_allocation(
      allocation_drive(drive), [&boot](uint8_t drive_number, uint16_t sector, void* buffer) {
        int tries = 0;
        host::outcome r = read_with_tries(drive_number, sector, buffer, tries, [] {});
        if (sector == 0) boot = r;
        return r.code == 0;
      });
  if (boot.code == 0) return check_floppy(drive, a);
  const std::string boot_line = std::string("Boot sector of the floppy in drive ") + drive + " does not read: " +
                                bios_status_text(transfer_direction::read, static_cast<uint8_t>(boot.code >> 8));
  const drive_type taken = type_from_drive(drive);
  if (taken.type == nullptr) fatal_stop(boot_line, taken.told);
  host::console_line(">> " + boot_line);
  host::console_line(">> Type taken from the drive: " + taken.told);
  return {taken.type->nominal, taken.type};
}

void rescue_progress(const rescue_state& rescue, uint16_t position) {
  progress_row(rescue_progress_row(rescue, position, support::timer()));
}

std::string rescue_progress_row(const rescue_state& rescue, uint16_t position, long double now) {
  const uint32_t sectors = static_cast<uint32_t>(rescue.map.sectors.size());
  const uint32_t tenths = sectors == 0 ? 0 : static_cast<uint32_t>(int64_t{rescue.rescued} * 1000 / sectors);
  const long double since = now > rescue.last_good ? now - rescue.last_good : 0;
  return support::numl_str(static_cast<int32_t>(sectors == 0 ? 0 : uint32_t{position} * 100 / sectors), 3) +
         "% complete; rescued " + support::numl_str(static_cast<int32_t>(tenths / 10), 3) + "." +
         std::to_string(tenths % 10) + "%, " + support::numl_str(static_cast<int32_t>(rescue.unreadable.size()), 4) +
         " unreadable, last good read " + support::numl_str(static_cast<int32_t>(since), 5) + " s ago";
}

bool rescue_sector(rescue_state& rescue, uint8_t drive_number, uint16_t sector, uint8_t* buffer) {
  const bool was_bad = rescue.map.sectors[sector] == media::sector_status::bad_sector;
  int tries = 0;
  host::outcome r =
      read_with_tries(drive_number, sector, buffer, tries, [&] { rescue_progress(rescue, sector); });
  if (r.code == 0) {
    mark(rescue, sector, 1, media::sector_status::finished);
    if (tries > 1 || was_bad) rescue.retried.push_back({sector, static_cast<uint8_t>(was_bad && tries == 1 ? 0 : tries)});
    return true;
  }
  std::memset(buffer, 0, sector_bytes);
  mark(rescue, sector, 1, media::sector_status::bad_sector);
  rescue.unreadable.push_back({sector, r.code});
  return false;
}

void rescue_read(rescue_state& rescue, uint8_t drive_number, uint16_t number_sectors, uint16_t first_sector,
                 uint8_t* buffer) {
  rescue.pending_first = first_sector;
  rescue.pending_end = static_cast<uint16_t>(first_sector + number_sectors);
  rescue_progress(rescue, first_sector);
  if (host::absolute_read(drive_number, number_sectors, first_sector, buffer).code == 0) {
    mark(rescue, first_sector, number_sectors, media::sector_status::finished);
    return;
  }
  for (uint16_t k = 0; k < number_sectors; ++k) {
    if (host::stop_signal() != 0) {
      std::memset(buffer + k * sector_bytes, 0, (number_sectors - k) * sector_bytes);
      return;
    }
    // The tries of a bad track may take long: the map is kept at least as
    // often as rescue_save_seconds says.
    if (support::timer() - rescue.last_save >= rescue_save_seconds) rescue_save(rescue, false);
    rescue_sector(rescue, drive_number, static_cast<uint16_t>(first_sector + k), buffer + k * sector_bytes);
  }
}

void rescue_stored(rescue_state& rescue, uint16_t stored_end) {
  rescue.stored_end = stored_end;
  rescue.pending_first = rescue.pending_end = 0;
}

void rescue_checkpoint(rescue_state& rescue) {
  if (host::stop_signal() != 0 || rescue.files.map.empty()) return;
  if (rescue.bad_since_save || support::timer() - rescue.last_save >= rescue_save_seconds) rescue_save(rescue, false);
}

void rescue_save(rescue_state& rescue, bool finished) {
  const rescue_files& f = rescue.files;
  if (f.map.empty()) return;
  media::rescue_map saved = rescue.map;
  for (size_t k = 0; k < saved.sectors.size(); ++k)
    if (k >= rescue.stored_end || (k >= rescue.pending_first && k < rescue.pending_end))
      saved.sectors[k] = media::sector_status::non_tried;
  if (f.raw != nullptr) checkio(host::file_flush(*f.raw), "writing " + quoted(f.image));
  if (f.imagedisk != nullptr) replace_imagedisk(f.image, *f.imagedisk, *f.type, saved.sectors);
  if (finished) {
    saved.current_pos = 0;
    saved.current_status = media::rescue_phase::finished;
  } else {
    const uint16_t at = rescue.pending_end > rescue.pending_first ? rescue.pending_first
                        : rescue.later                           ? 0
                                                                 : rescue.stored_end;
    saved.current_pos = int64_t{at} * media::map_sector_bytes;
    saved.current_status = rescue.later ? media::rescue_phase::bad_sector : media::rescue_phase::non_tried;
  }
  saved.current_pass = 1;
  save_rescue_map(f.map, f.image, f.format, *f.type, saved);
  rescue.last_save = support::timer();
  rescue.bad_since_save = false;
}

std::string unreadable_line(const unreadable_sector& u, const floppy_type& t) {
  return "**** Unreadable sector " + sector_named(u.sector, t) +
         ": " + bios_status_text(transfer_direction::read, static_cast<uint8_t>(u.error_code >> 8));
}

std::string retried_line(const retried_sector& r, const floppy_type& t) {
  return ">> Sector " + sector_named(r.sector, t) +
         (r.try_number == 0 ? " read only in this pass: an earlier one found it unreadable"
                            : " read only at try " + std::to_string(r.try_number));
}

void report_unreadable(const rescue_state& rescue, const floppy_type& t) {
  for (const unreadable_sector& u : rescue.unreadable) host::console_line(unreadable_line(u, t));
  for (const retried_sector& r : rescue.retried) host::console_line(retried_line(r, t));
}

std::string unreadable_count_line(int32_t n, const std::string& map_name, image_format format) {
  const char* kept = format == image_format::imd   ? ", unavailable in the image"
                     : format == image_format::e01 ? ", zeros and read errors in the image"
                                                   : ", zeros in the image";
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
  if (rescue.files.format == image_format::e01)
    lines.push_back(">> The EnCase image holds what was read; a later pass goes on only in a raw or ImageDisk image.");
  else
    lines.push_back(">> To go on where it stopped: " + go_on);
  return lines;
}

}  // namespace imaging
