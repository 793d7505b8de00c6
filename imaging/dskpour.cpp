// DSKPOUR: writes an image file made by DSKSNAP back onto a whole, formatted
// floppy of the same type in drive A or B, sector k of the file to logical
// sector k of the floppy.
#include <cstring>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/disks.h"
#include "host/files.h"
#include "host/keyboard.h"
#include "host/runtime.h"
#include "imaging/absolute_transfer.h"
#include "imaging/buffer_pool.h"
#include "imaging/checkio.h"
#include "imaging/fatal_stop.h"
#include "imaging/floppy.h"
#include "imaging/parameters.h"
#include "imaging/program.h"
#include "imaging/progress.h"
#include "imaging/transfer.h"
#include "imaging/verify.h"
#include "media/disk_allocation.h"
#include "media/image.h"
#include "media/ddrescue_map.h"
#include "support/support.h"

namespace imaging {
namespace {

// Writes number_sectors (1 to 127) sectors of buffer index of the pool to
// the floppy at t.next_sector, read back and compared when verified is
// given; returns only on success. Does not advance t.next_sector.
void write_floppy(const transfer& t, size_t index, uint16_t number_sectors, verify_record* verified) {
  progress_step(t.next_sector, t.sectors);
  if (verified != nullptr)
    write_verified(*verified, drive_number(t.drive), number_sectors, t.next_sector, t.pool.buffers[index], *t.type);
  else
    absolute_transfer(transfer_direction::write, drive_number(t.drive), number_sectors, t.next_sector,
                      t.pool.buffers[index]);
}

// Writes the first count - 1 buffers of the pool whole and the last_bytes (a
// multiple of 512, 0 to 65024) of buffer count - 1 to the floppy, advancing
// t.next_sector; each transfer read back and compared when verified is
// given. Unverified, the transfers are joined into one (joined_transfer);
// when that fails or is not made, they are made one by one from the first.
void write_buffers_to_floppy(transfer& t, size_t count, uint16_t last_bytes, verify_record* verified) {
  static_assert(max_buffers <= host::disk_max_parts);
  host::disk_part parts[max_buffers];
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t sectors = i + 1 < count ? sectors_per_buffer : static_cast<uint16_t>(last_bytes / 512);
    if (sectors > 0) parts[n++] = {t.pool.buffers[i], sectors};
  }
  if (verified == nullptr && joined_transfer(transfer_direction::write, t, parts, n)) return;
  for (size_t i = 0; i < n; ++i) {
    write_floppy(t, i, parts[i].sectors, verified);
    t.next_sector = static_cast<uint16_t>(t.next_sector + parts[i].sectors);
  }
}

// The sectors the container of img records as unreadable, in order; none
// for a raw image.
std::vector<int32_t> recorded_unreadable(const media::image& img) {
  std::vector<int32_t> sectors;
  for (size_t k = 0; k < img.recorded.size(); ++k)
    if (img.recorded[k] != media::sector_status::finished) sectors.push_back(static_cast<int32_t>(k));
  return sectors;
}

// "Written as zeros (unreadable in the image): sectors 8, 9-12, 100", runs
// of neighbours joined.
std::string zeros_line(const std::vector<int32_t>& sectors) {
  std::string line = "Written as zeros (unreadable in the image): sectors ";
  line += support::runs_text(sectors);
  return line;
}

void run(const std::vector<std::string>& params) {
  host::break_check_off();
  const support::read_command_line given = read_command_line(params);
  stop_for_version(given);
  host::console_line("DSKPOUR version 2.0 - writes an image file back onto a whole floppy disk");
  buffer_pool pool = setup_buffer_pool();
  const command_settings settings = process_parameters(given);
  const std::string image_name = quoted(settings.file_name);
  // The disk reset: what is pending goes to the medium and nothing cached
  // of a floppy is used again.
  host::disk_reset();

  media::image img;  // read once front to back: a raw image is not held in memory
  const media::image_opening opening =
      media::open_image(img, settings.file_name, media::largest_floppy_bytes, /*hold_raw=*/false);
  if (opening.failed) stop_at(*opening.failed);
  if (opening.refusal == media::image_refusal::container)
    fatal_stop("Cannot read " + img.container + " " + image_name + ": " + opening.why);
  if (opening.refusal == media::image_refusal::decoder_failed)
    fatal_stop("The " + media::decoder_name(img.container) + " decoder failed on " + image_name + " (" + opening.why +
               "): the file is damaged or hostile; nothing was written");
  if (opening.refusal != media::image_refusal::none && opening.refusal != media::image_refusal::empty)
    checkio({opening.code, 0}, "opening (read mode) " + image_name);
  const std::string mismatch = media::md5_mismatch_line(img);
  if (!mismatch.empty()) host::console_line(mismatch);
  host::dos_file& image = img.file;
  checkio(host::file_seek(image, 0), "Reading " + image_name);
  const std::vector<int32_t> unreadable = recorded_unreadable(img);
  if (!unreadable.empty() && !settings.force)
    fatal_stop("File " + image_name + " (" + img.container + ") records " +
               std::to_string(unreadable.size()) + " unreadable sectors; --force writes them as zeros");
  host::counted<int32_t> sized = host::file_size(image);
  checkio(sized.result, "obtaining size of " + image_name);
  int32_t size = sized.count;

  host::console_line(std::string(">> Checking floppy in drive ") + settings.drive + " ...");
  drive_floppy by_drive;  // --any: the floppy as the drive tells it, whatever its boot sector holds
  const floppy_type* type = nullptr;
  if (settings.any) {
    by_drive = floppy_from_drive_geometry(settings.drive);
    host::console_line(std::string(">> Floppy in drive ") + settings.drive + ", " + by_drive.geometry);
    if (size != int32_t{by_drive.type.nominal} * 512)
      fatal_stop("File " + image_name + " has " + std::to_string(size) + " bytes, not the " +
                 std::to_string(int32_t{by_drive.type.nominal} * 512) + " of the floppy in drive " + settings.drive);
    type = &by_drive.type;
  } else {
    type = check_floppy_for_image(settings.drive, settings.file_name, size).type;
  }
  transfer t{settings.drive, type, type->nominal, pool};

  verify_record verified;
  if (settings.verify) verified = verify_begin();
  verify_record* check = settings.verify ? &verified : nullptr;
  // Every stop once writing has begun first names the sectors that held
  // only after a rewrite.
  const auto before_stop = [&] {
    if (check != nullptr) report_rewritten_at_stop(verified, *t.type);
  };

  int32_t first_sector = 0;                   // of the pool being read
  auto next_unreadable = unreadable.begin();  // the first one at or after it
  host::file_area areas[max_buffers];
  for (size_t i = 0; i < t.pool.count; ++i) areas[i] = {t.pool.buffers[i], buffer_size};
  // The pool filled from the file in one read; a buffer not filled whole
  // is the last. What the container holds of a sector it records as
  // unreadable (the bytes of a data error) is not written: the floppy gets
  // zeros there.
  auto fill_pool = [&]() {
    host::counted<size_t> got = host::file_read_parts(image, areas, t.pool.count);
    if (got.result.code != 0) before_stop();
    checkio(got.result, "Reading " + image_name);
    const int32_t end_sector = first_sector + static_cast<int32_t>(got.count / media::map_sector_bytes);
    for (; next_unreadable != unreadable.end() && *next_unreadable < end_sector; ++next_unreadable) {
      const int32_t k = *next_unreadable - first_sector;
      std::memset(t.pool.buffers[k / sectors_per_buffer] + (k % sectors_per_buffer) * media::map_sector_bytes, 0,
                  media::map_sector_bytes);
    }
    return got.count;
  };
  // The first fill comes before anything is written or shown of the
  // transfer: a floppy of sectors DOS cannot take is refused by every later
  // run without --any, and that is said first.
  size_t got = fill_pool();
  std::string not_dos;
  if (got >= 2 * media::map_sector_bytes && !media::dos_disk_sectors(t.pool.buffers[0], &not_dos))
    host::console_line(">> File " + image_name + " has " + not_dos +
                       ": DSKSNAP and DSKPOUR take the floppy it makes only with --any");

  const std::string floppy_named =
      settings.any ? "the " + std::to_string(t.sectors) + " sectors of the" : std::string(t.type->name);
  host::console_line(">> Writing file " + image_name + " to " + floppy_named + " floppy in drive " + t.drive + " ...");
  progress_header();
  support::reset_timer();

  begin_transfers(drive_number(t.drive));
  for (;;) {
    const size_t whole = got / buffer_size;
    const bool finished = whole < t.pool.count;
    const size_t filled = finished ? whole + 1 : whole;
    const uint16_t last_bytes = finished ? static_cast<uint16_t>(got % buffer_size) : buffer_size;
    first_sector += static_cast<int32_t>(got / media::map_sector_bytes);
    write_buffers_to_floppy(t, filled, last_bytes, check);
    if (finished) break;
    got = fill_pool();
  }
  end_transfers(transfer_direction::write, before_stop);

  const host::outcome closed = host::file_close(image);
  if (closed.code != 0) before_stop();
  checkio(closed, "closing " + quoted(settings.file_name));
  // The sectors named (zeros, rewrites) before the rate line and the
  // verified count after it, as a rescue ends.
  progress_row_end();
  if (!unreadable.empty()) host::console_line(zeros_line(unreadable));
  if (check != nullptr) report_rewritten(verified, *t.type);
  host::console_line(rate_line(t.sectors, support::timer()));
  if (check != nullptr) host::console_line(verified_count_line(verified.verified));
  host::disk_reset();
  host::host_exit(0);
}

}  // namespace
}  // namespace imaging

int main(int argc, char** argv) {
  host::open_standard_descriptors();
  imaging::set_program(imaging::program_kind::dskpour);
  imaging::run(std::vector<std::string>(argv + 1, argv + argc));
}
