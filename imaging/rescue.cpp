/*
 * Reads a floppy that may have bad sectors and records how each read ended. rescue_read tries a
 * whole transfer first and falls back to rescue_sector for each of its sectors. Both mark the map
 * in the rescue_state made by rescue_begin, and rescue_sector also lists the failures that
 * report_unreadable prints. rescue_check_floppy identifies the floppy with the same retries but
 * touches no rescue_state.
 */
#include "imaging/rescue.h"

#include <cstring>

#include "host/console.h"
#include "host/disks.h"
#include "imaging/absolute_transfer.h"
#include "imaging/fatal_stop.h"

namespace imaging {

namespace {

constexpr size_t sector_bytes = 512;

void mark(media::rescue_map& map, uint16_t first, uint16_t count, char status) {
  // The end is computed in 32 bits so that a range reaching past 65535 does not wrap; sectors
  // beyond the map are ignored.
  for (uint32_t s = first; s < uint32_t{first} + count && s < map.sectors.size(); ++s) map.sectors[s] = status;
}

// One sector into buffer, up to rescue_tries times with a disk reset
// between tries: the outcome of the last try.
host::disk_result read_with_tries(uint8_t drive_number, uint16_t sector, void* buffer) {
  host::disk_result r{};
  for (int attempt = 1; attempt <= rescue_tries; ++attempt) {
    // No reset before the first try, so a sector that reads at once costs none.
    if (attempt > 1) host::disk_reset();
    r = host::absolute_read(drive_number, 1, sector, buffer);
    if (r.success) break;
  }
  return r;
}

}  // namespace

rescue_state rescue_begin(uint16_t sectors) {
  rescue_state rescue;
  rescue.map.sectors.assign(sectors, media::map_non_tried);
  return rescue;
}

floppy_identity rescue_check_floppy(char drive) {
  // Starts as a success, so the run stops only if sector 0 was asked for and failed.
  host::disk_result boot{true, 0};
  host::allocation_info a = host::drive_allocation(
      allocation_drive(drive), [&boot](uint8_t drive_number, uint16_t sector, void* buffer) {
        host::disk_result r = read_with_tries(drive_number, sector, buffer);
        // Later sectors must not overwrite the boot sector's outcome; their failure goes back to
        // the query alone.
        if (sector == 0) boot = r;
        return r.success;
      });
  if (!boot.success)
    fatal_stop(std::string("Boot sector of the floppy in drive ") + drive + " does not read: " +
          bios_status_text(transfer_direction::read, static_cast<uint8_t>(boot.error_code >> 8)));
  return check_floppy(drive, a);
}

bool rescue_sector(rescue_state& rescue, uint8_t drive_number, uint16_t sector, uint8_t* buffer) {
  host::disk_result r = read_with_tries(drive_number, sector, buffer);
  if (r.success) {
    mark(rescue.map, sector, 1, media::map_finished);
    return true;
  }
  // A failed read may leave partial data in buffer, and the image must hold zeros here.
  std::memset(buffer, 0, sector_bytes);
  mark(rescue.map, sector, 1, media::map_bad_sector);
  rescue.unreadable.push_back({sector, r.error_code});
  return false;
}

void rescue_read(rescue_state& rescue, uint8_t drive_number, uint16_t number_sectors, uint16_t first_sector,
                 uint8_t* buffer) {
  if (host::absolute_read(drive_number, number_sectors, first_sector, buffer).success) {
    mark(rescue.map, first_sector, number_sectors, media::map_finished);
    return;
  }
  // Nothing from the failed transfer is kept: each sector is read again into its own 512-byte
  // slot, so a bad one does not shift its neighbours.
  for (uint16_t k = 0; k < number_sectors; ++k)
    rescue_sector(rescue, drive_number, static_cast<uint16_t>(first_sector + k), buffer + k * sector_bytes);
}

chs_address chs_of(uint16_t sector, const floppy_type& t) {
  uint16_t per_cylinder = static_cast<uint16_t>(t.heads * t.sectors_per_track);
  // With 2 heads and 9 sectors per track, sector 20 is cylinder 20 / 18 = 1, head 20 / 9 % 2 = 0,
  // sector 20 % 9 + 1 = 3.
  return {static_cast<uint16_t>(sector / per_cylinder),
          static_cast<uint16_t>(sector / t.sectors_per_track % t.heads),
          static_cast<uint16_t>(sector % t.sectors_per_track + 1)};
}

std::string unreadable_line(const unreadable_sector& u, const floppy_type& t) {
  chs_address a = chs_of(u.sector, t);
  return "**** Unreadable sector " + std::to_string(u.sector) + " (C/H/S " + std::to_string(a.cylinder) + "/" +
         std::to_string(a.head) + "/" + std::to_string(a.sector) +
         "): " + bios_status_text(transfer_direction::read, static_cast<uint8_t>(u.error_code >> 8));
}

void report_unreadable(const rescue_state& rescue, const floppy_type& t) {
  for (const unreadable_sector& u : rescue.unreadable) host::console_line(unreadable_line(u, t));
}

std::string unreadable_count_line(int32_t n, const std::string& map_name, image_format format) {
  const char* kept = format == image_format::imd   ? ", unavailable in the image"
                     : format == image_format::e01 ? ", zeros and read errors in the image"
                                                   : ", zeros in the image";
  // 3 sectors give 1536 bytes; with none, the clause about the image is left out.
  return ">> " + std::to_string(n) + " unreadable sectors = " + std::to_string(int64_t{n} * 512) + " bytes" +
         (n > 0 ? kept : "") + "; map in \"" + map_name + "\".";
}

}  // namespace imaging
