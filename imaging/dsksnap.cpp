// DSKSNAP: reads every logical sector of the floppy in drive A or B into one
// image file, sector 0 first.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/clock.h"
#include "host/console.h"
#include "host/disks.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "host/keyboard.h"
#include "host/runtime.h"
#include "imaging/absolute_transfer.h"
#include "imaging/buffer_pool.h"
#include "imaging/checkio.h"
#include "imaging/fatal_stop.h"
#include "imaging/image_output.h"
#include "imaging/floppy.h"
#include "imaging/parameters.h"
#include "imaging/program.h"
#include "imaging/progress.h"
#include "imaging/rescue_pass.h"
#include "imaging/series.h"
#include "imaging/map_file.h"
#include "imaging/transfer.h"
#include "media/image.h"
#include "media/imagedisk.h"
#include "media/ddrescue_map.h"
#include "support/question.h"
#include "support/support.h"

namespace imaging {
namespace {

// The stop of a read of count sectors from first into buffer that failed
// with r: its report and, where the medium failed (a data error, a sector
// or address mark not found) rather than the drive, under it the sector
// that does not read (the first of them that fails when read alone; none
// when each reads alone) with the rescue that reads on past it. The image
// file_name is removed while nothing has been written to it. any: the
// floppy was taken by the drive's geometry (--any), which a rescue does
// not read.
[[noreturn]] void read_stop(const transfer& t, const std::string& file_name, bool any, uint16_t first,
                            uint16_t count, uint8_t* buffer, host::outcome r) {
  (void)host::file_remove_empty(file_name);
  const auto medium_fault = [](host::outcome d) {
    const uint8_t ah = static_cast<uint8_t>(d.code >> 8);
    return ah == 0x10 || ah == 0x04 || ah == 0x02;
  };
  if (!medium_fault(r)) transfer_failure(transfer_direction::read, r.code);
  for (uint16_t k = 0; k < count; ++k) {
    const uint16_t sector = static_cast<uint16_t>(first + k);
    const host::outcome alone = host::absolute_read(drive_number(t.drive), 1, sector, buffer + size_t{k} * 512);
    if (alone.code == 0) continue;
    transfer_failure(transfer_direction::read, medium_fault(alone) ? alone.code : r.code,
                     "Sector " + sector_named(sector, *t.type) + " does not read" +
                         (any ? std::string() : "; " + std::string(program.command) + " --rescue reads on past it"));
  }
  transfer_failure(transfer_direction::read, r.code);
}

// Reads number_sectors (1 to 127) sectors from t.next_sector into buffer
// index of the pool; returns only on success (read_stop else). Does not
// advance t.next_sector.
void read_floppy(const transfer& t, const std::string& file_name, bool any, size_t index, uint16_t number_sectors) {
  progress_step(t.next_sector, t.sectors);
  const host::outcome r =
      host::absolute_read(drive_number(t.drive), number_sectors, t.next_sector, t.pool.buffers[index]);
  if (r.code != 0) read_stop(t, file_name, any, t.next_sector, number_sectors, t.pool.buffers[index], r);
}

// Reads count buffers of the pool (0 to its count) from t.next_sector on,
// the first count - 1 whole and last_sectors (1 to 127) into the last,
// advancing t.next_sector past them: as one joined read
// (joined_transfer), and when that fails or is not made, buffer by buffer
// (read_floppy) into the image file_name (any: as read_stop takes it).
void read_buffers(transfer& t, const std::string& file_name, bool any, size_t count, uint16_t last_sectors) {
  static_assert(max_buffers <= host::disk_max_parts);
  host::disk_part parts[max_buffers]{};
  for (size_t i = 0; i < count; ++i) parts[i] = {t.pool.buffers[i], i + 1 < count ? sectors_per_buffer : last_sectors};
  if (joined_transfer(transfer_direction::read, t, parts, count)) return;
  for (size_t i = 0; i < count; ++i) {
    read_floppy(t, file_name, any, i, parts[i].sectors);
    t.next_sector = static_cast<uint16_t>(t.next_sector + parts[i].sectors);
  }
}

// Appends the first count - 1 buffers of pool whole and last_sectors
// sectors (0 to 127) of buffer count - 1 to the image, in one write.
void write_buffers_to_image(image_output& image, const buffer_pool& pool, size_t count, uint16_t last_sectors) {
  host::file_part parts[max_buffers];
  for (size_t i = 0; i < count; ++i)
    parts[i] = {pool.buffers[i], i + 1 < count ? size_t{buffer_size} : size_t{last_sectors} * 512};
  store_blocks(image, parts, count);
}

// What the imaging of one floppy gave: the run's exit code (0, or
// exit_image_incomplete for sectors left unreadable) and what a series'
// catalogue records of it.
struct snapped {
  int exit_code = 0;
  const floppy_type* type = nullptr;
  support::digests digests;
  std::vector<int32_t> unreadable;   // in order
  std::vector<uint8_t> boot_sector;  // sector 0 as read; empty when it did not read
};

// The sectors the rescue has tried: those its map no longer leaves not
// tried.
uint16_t sectors_tried(const rescue_state& rescue) {
  return static_cast<uint16_t>(std::count_if(rescue.map.sectors.begin(), rescue.map.sectors.end(),
                                             [](media::sector_status c) { return c != media::sector_status::non_tried; }));
}

// Fills image, the file file_name, from byte from up to byte to with zeros,
// as the sectors not read are in an image of the floppy's size; buffer is
// one block of the pool.
void extend_with_zeros(host::dos_file& image, const std::string& file_name, uint8_t* buffer, int32_t from,
                       int32_t to) {
  std::memset(buffer, 0, buffer_size);
  checkio(host::file_seek(image, from), "writing " + quoted(file_name));
  for (int32_t at = from; at < to;) {
    uint16_t count = static_cast<uint16_t>(to - at < buffer_size ? to - at : buffer_size);
    check_block_write(file_name, count, host::file_write(image, buffer, count));
    at += count;
  }
}

// The end of a rescue pass over the floppy of type t, once the image
// holds all it will (a raw image the floppy's size, zeros where nothing
// read): the map saved, the progress row, the unreadable sectors, the rate
// for the sectors tried, the files whole and damaged, the free sectors
// --files-only left, the count line, the image's hashes (d; appended to
// hashes_name where it is given); what it gave, with the image's sector 0
// where the map has it read; exit code 0 when no sector is unreadable,
// exit_image_incomplete else.
snapped end_rescue(transfer& t, rescue_state& rescue, uint16_t sectors_tried, const support::digests& d,
                   const std::string& hashes_name) {
  const floppy_type& type = *t.type;
  if (rescue.files.raw != nullptr) {
    host::counted<int32_t> size = host::file_size(*rescue.files.raw);
    checkio(size.result, "writing " + quoted(rescue.files.image));
    const int32_t floppy_bytes = int32_t{type.nominal} * 512;
    if (size.count < floppy_bytes)
      extend_with_zeros(*rescue.files.raw, rescue.files.image, t.pool.buffers[0], size.count, floppy_bytes);
  }
  rescue.stored = true;
  rescue_save(rescue, true);
  if (rescue.files.raw != nullptr) close_image(*rescue.files.raw, rescue.files.image);
  rescue_progress(rescue, type.nominal);
  progress_row_close();
  report_unreadable(rescue, type);
  host::console_line(rate_line(sectors_tried, support::timer()));
  const std::string files = files_line(rescue);
  if (!files.empty()) host::console_line(files);
  const int32_t not_tried = static_cast<int32_t>(
      std::count(rescue.map.sectors.begin(), rescue.map.sectors.end(), media::sector_status::non_tried));
  if (not_tried > 0)
    host::console_line(">> " + std::to_string(not_tried) + " free sectors not read (--files-only), zeros in the image.");
  const int32_t unread = media::unread_sectors(rescue.map) - not_tried;
  host::console_line(unreadable_count_line(unread, rescue.files.map, rescue.files.format));
  report_hashes(d, rescue.files.image, hashes_name);
  snapped done{unread == 0 ? 0 : exit_image_incomplete, &type, d, {}, {}};
  for (size_t k = 0; k < rescue.map.sectors.size(); ++k)
    if (rescue.map.sectors[k] == media::sector_status::bad_sector) done.unreadable.push_back(static_cast<int32_t>(k));
  if (!rescue.map.sectors.empty() && rescue.map.sectors[0] == media::sector_status::finished)
    done.boot_sector.assign(rescue.sectors.begin(), rescue.sectors.begin() + 512);
  return done;
}

// A rescue stopped by a signal (host::stop_signal) once its image holds
// what was read: the map saved, the row ended, the unreadable sectors, the
// stop's lines with go_on, the command that goes on; exit code 128 + the
// signal's number.
[[noreturn]] void stop_rescue(rescue_state& rescue, const floppy_type& t, const std::string& go_on) {
  rescue_save(rescue, false);
  if (rescue.files.raw != nullptr) close_image(*rescue.files.raw, rescue.files.image);
  progress_row_close();
  report_unreadable(rescue, t);
  const int sig = host::stop_signal();
  for (const std::string& line : rescue_stop_lines(sig, rescue, go_on)) host::console_line(line);
  host::host_exit(128 + sig);
}

// Whether map marks as read a sector that holds any byte from offset on.
bool finished_from(const media::rescue_map& map, int32_t offset) {
  for (size_t k = static_cast<size_t>(offset / 512); k < map.sectors.size(); ++k)
    if (map.sectors[k] == media::sector_status::finished) return true;
  return false;
}

// The reads of a later pass, the stop signals kept: its line, then the
// floppy read as rescue_pass.h says into rescue, whose sectors hold the
// image's, after the sectors of the identification are taken. Returns the
// sectors the map left unread.
int32_t read_unread_sectors(transfer& t, rescue_state& rescue, const first_track& first) {
  const int32_t to_read = media::unread_sectors(rescue.map);
  host::console_line(">> Map " + quoted(rescue.files.map) + " leaves " + std::to_string(to_read) +
                     " sectors to read from drive " + t.drive + " into file " + quoted(rescue.files.image) + " ...");
  progress_header();
  support::reset_timer();
  rescue.last_save = rescue.last_good = 0;
  host::keep_stop_signals();
  rescue_take(rescue, first);
  const uint8_t drive = drive_number(t.drive);
  begin_transfers(drive);
  rescue_floppy(rescue, drive);
  end_transfers(transfer_direction::read);
  return to_read;
}

// A later pass of a rescue: the map exists, so the image file_name is a
// rescue in progress. Reads only the sectors the map does not mark as
// read, writes into the image those that read now and touches nothing
// else.
snapped later_pass(transfer& t, rescue_state& rescue, const first_track& first, const std::string& file_name,
                   const std::string& go_on, const std::string& hashes_name) {
  const std::string& map = rescue.files.map;
  host::dos_file image;
  uint16_t code = host::file_open(image, file_name, host::open_mode::read_write).code;
  if (code == host::dos_file_not_found)
    refuse_map(map, *t.type, "its image " + quoted(file_name) + " does not exist");
  if (code != 0) checkio_failure(code, "opening " + quoted(file_name));
  host::counted<int32_t> sized = host::file_size(image);
  checkio(sized.result, "opening " + quoted(file_name));
  // Raw sectors written into a container would damage it.
  unsigned char head[media::image_head_bytes];
  const uint16_t got = host::file_read(image, head, sizeof head).count;
  const std::string kind = media::image_kind(head, got);
  if (!kind.empty())
    refuse_map(map, *t.type,
               "its image " + quoted(file_name) + " is an " + kind + ", not raw sectors" +
                   (kind == media::imagedisk_kind ? ": give --format imd" : ""));
  int32_t size = sized.count;
  const int32_t floppy_bytes = int32_t{t.sectors} * 512;
  // GNU ddrescue writes nothing past the last sector it read: a shorter
  // image goes on when the map has none of its missing part as read.
  if (size > floppy_bytes || (size < floppy_bytes && finished_from(rescue.map, size)))
    refuse_map(map, *t.type,
               "its image " + quoted(file_name) + " has " + std::to_string(size) + " bytes, not " +
                   std::to_string(floppy_bytes));
  uint8_t* buffer = t.pool.buffers[0];
  if (size < floppy_bytes) extend_with_zeros(image, file_name, buffer, size, floppy_bytes);
  // The image's sectors, for the order of what is left to read.
  checkio(host::file_seek(image, 0), "reading " + quoted(file_name));
  for (int32_t at = 0; at < size;) {
    const uint16_t count = static_cast<uint16_t>(size - at < buffer_size ? size - at : buffer_size);
    const host::counted<uint16_t> loaded = host::file_read(image, rescue.sectors.data() + at, count);
    checkio(loaded.result, "reading " + quoted(file_name));
    if (loaded.count == 0) break;
    at += loaded.count;
  }

  rescue.files.raw = &image;
  const int32_t to_read = read_unread_sectors(t, rescue, first);
  if (host::stop_signal() != 0) stop_rescue(rescue, *t.type, go_on);
  return end_rescue(t, rescue, static_cast<uint16_t>(to_read),
                    support::hashes_of(support::all_hashes, rescue.sectors.data(), rescue.sectors.size()), hashes_name);
}

// A later pass whose image, file_name, is an ImageDisk image: its sectors
// decoded, those the map leaves unread tried again, and the image written
// anew, whole, with what the map then says of each sector.
snapped later_pass_imagedisk(transfer& t, rescue_state& rescue, const first_track& first,
                             const std::string& file_name, const std::string& go_on, const std::string& hashes_name) {
  const std::string& map = rescue.files.map;
  const std::string image_named = "its image " + quoted(file_name);
  media::image img;
  const media::image_opening opened = media::open_image(img, file_name, media::largest_floppy_bytes);
  switch (opened.refusal) {
    case media::image_refusal::none: break;
    case media::image_refusal::failed: stop_at(*opened.failed);
    case media::image_refusal::missing: refuse_map(map, *t.type, image_named + " does not exist");
    case media::image_refusal::container:  // why begins with "it "
      refuse_map(map, *t.type, image_named + opened.why.substr(opened.why.rfind("it ", 0) == 0 ? 2 : 0));
    case media::image_refusal::decoder_failed:
      refuse_map(map, *t.type, image_named + " is damaged or hostile: its decoder failed (" + opened.why + ")");
    case media::image_refusal::not_opened: checkio_failure(opened.code, "opening " + quoted(file_name));
    case media::image_refusal::folder:
    case media::image_refusal::compressed:
    case media::image_refusal::empty: refuse_map(map, *t.type, image_named + " is not an ImageDisk image");
  }
  if (img.container != media::imagedisk_kind) refuse_map(map, *t.type, image_named + " is not an ImageDisk image");
  const int32_t floppy_bytes = int32_t{t.sectors} * 512;
  const media::image_size size = media::image_bytes(img);
  if (size.failed) stop_at(*size.failed);
  const int32_t bytes = size.bytes;
  if (bytes != floppy_bytes)
    refuse_map(map, *t.type,
               image_named + " holds " + std::to_string(bytes / 512) + " sectors, not " + std::to_string(t.sectors));
  // A sector the image holds no data of is never taken for read.
  for (uint16_t k = 0; k < t.sectors; ++k)
    if (rescue.map.sectors[k] == media::sector_status::finished && img.recorded[k] != media::sector_status::finished)
      refuse_map(map, *t.type,
                 image_named + " records sector " + std::to_string(k) + " as unreadable, which the map marks as read");
  std::vector<uint8_t>& sectors = rescue.sectors;
  if (const std::optional<media::image_failure> failed = media::read_image(img, 0, sectors.data(), sectors.size()))
    stop_at(*failed);
  if (const std::optional<media::image_failure> failed = media::close_image(img)) stop_at(*failed);

  const int32_t to_read = read_unread_sectors(t, rescue, first);
  if (host::stop_signal() != 0) stop_rescue(rescue, *t.type, go_on);
  return end_rescue(t, rescue, static_cast<uint16_t>(to_read),
                    support::hashes_of(support::all_hashes, sectors.data(), sectors.size()), hashes_name);
}

// The first pass of a rescue into image, created empty, the stop signals
// kept: the floppy read as rescue_pass.h says, after the sectors of the
// identification are taken; a raw image written as the sectors read, the
// map saved as rescue_pass.h says; a stop signal stops it after the read
// under way.
snapped first_pass(transfer& t, rescue_state& rescue, const first_track& first, image_output& image,
                   const std::string& go_on, const std::string& hashes_name) {
  if (image.format == image_format::raw) rescue.files.raw = &image.file;
  // An ImageDisk image is written anew at each save: the file made empty
  // stays until the first. An EnCase image is written only at its end.
  if (image.format == image_format::imd) close_image(image.file, image.file_name);
  rescue.stored = image.format != image_format::e01;
  rescue_take(rescue, first);
  rescue_save(rescue, false);
  const uint8_t drive = drive_number(t.drive);
  begin_transfers(drive);
  rescue_floppy(rescue, drive);
  end_transfers(transfer_direction::read);
  if (image.format == image_format::e01) {
    // What is not read yet is recorded as read errors.
    image.held = rescue.sectors;
    finish_image(image, *t.type, rescue.map.sectors);
    rescue.stored = true;
  }
  if (host::stop_signal() != 0) stop_rescue(rescue, *t.type, go_on);
  const support::digests d = image.format == image_format::e01
                                 ? image.digests
                                 : support::hashes_of(support::all_hashes, rescue.sectors.data(), rescue.sectors.size());
  return end_rescue(t, rescue, sectors_tried(rescue), d, hashes_name);
}

// Images the floppy in the drive into file_name as settings say, from the
// identification to the hash lines; returns what it gave, or stops.
snapped snap_floppy(const command_settings& settings, const std::string& file_name, buffer_pool& pool) {
  // Nothing is read from the floppy for files that cannot be written.
  check_output_path(file_name, "image file");
  if (!settings.hashes_name.empty()) check_output_path(settings.hashes_name, "hashes file");
  if (settings.rescue)
    check_output_path(settings.map_name.empty() ? default_map_name(file_name) : settings.map_name, "map");
  if (!settings.picture_name.empty()) check_output_path(settings.picture_name, "picture");

  host::console_line(std::string(">> Checking floppy in drive ") + settings.drive + " ...");
  drive_floppy by_drive;  // --any: the floppy as the drive tells it, whatever its boot sector holds
  first_track first;      // --rescue: the sectors the identification read
  const floppy_type* type = nullptr;
  if (settings.any) {
    by_drive = floppy_from_drive_geometry(settings.drive);
    type = &by_drive.type;
  } else {
    type = (settings.rescue ? rescue_check_floppy(settings.drive, first) : check_floppy(settings.drive)).type;
  }
  transfer t{settings.drive, type, type->nominal, pool};
  host::console_line(std::string(">> Floppy in drive ") + t.drive +
                     (settings.any ? ", " + by_drive.geometry : std::string(" is ") + t.type->name));

  if (settings.pause) {
    // The floppy put in now is read with the geometry identified above.
    support::beep();
    host::question_begin();
    host::console_line(">>>> Replace floppy with NON-DOS floppy, and press any key to continue ...");
    host::read_key();
  }

  // The floppy itself is never emptied to receive its own copy.
  if (host::drive_medium_is(drive_number(t.drive), file_name))
    fatal_stop("Output file " + quoted(file_name) + " is the floppy in drive " + t.drive + " itself");
  // Nor is a file beside the image written onto it.
  const auto not_the_floppy = [&t](const char* option, const std::string& name) {
    if (!name.empty() && host::drive_medium_is(drive_number(t.drive), name))
      fatal_stop(std::string(option) + " names the floppy in drive " + std::string(1, t.drive) +
                 " itself: give another file");
  };
  not_the_floppy("--hashes", settings.hashes_name);

  std::optional<rescue_state> rescue;
  std::string go_on;  // the command of a later pass
  if (settings.rescue) {
    const std::string map = settings.map_name.empty() ? default_map_name(file_name) : settings.map_name;
    if (map == file_name) refuse_map(map, *t.type, "it is the image file itself");
    if (map == settings.hashes_name) fatal_stop("--hashes names the rescue's map file: give another file");
    if (map == settings.picture_name) fatal_stop("--picture names the rescue's map file: give another file");
    not_the_floppy("--picture", settings.picture_name);
    // Nor is the map written onto it.
    if (host::drive_medium_is(drive_number(t.drive), map))
      refuse_map(map, *t.type, std::string("it is the floppy in drive ") + t.drive + " itself");
    go_on = std::string(program.command) + " --rescue " + t.drive + " " + quoted(file_name) +
            (settings.map_name.empty() ? "" : " --map " + quoted(map)) +
            (settings.format == image_format::imd ? " --format imd" : "");
    const rescue_files files{file_name, map, settings.format, t.type, nullptr, settings.picture_name};
    // A map beside the image: a later pass, without the overwrite question.
    if (std::optional<media::rescue_map> found = find_rescue_map(map, *t.type)) {
      rescue_state later = rescue_go_on(std::move(*found));
      later.files = files;
      later.files_only = settings.files_only;
      if (settings.format == image_format::imd)
        return later_pass_imagedisk(t, later, first, file_name, go_on, settings.hashes_name);
      if (settings.format == image_format::e01)
        refuse_map(map, *t.type, "a later pass goes on in a raw or ImageDisk image, not an EnCase image");
      return later_pass(t, later, first, file_name, go_on, settings.hashes_name);
    }
    rescue = rescue_begin(t.sectors);
    rescue->files = files;
    rescue->files_only = settings.files_only;
  }

  // The overwrite question.
  if (support::exist(file_name) &&
      !support::ask_yes_no({"**** Output file " + quoted(file_name) + " exists, and is about to be destroyed!"},
                           "     Continue and overwrite " + quoted(file_name) + " ? (Y/N) ",
                           support::answer_echo::upper_case, true))
    fatal_stop("DSKSNAP terminated by operator!");
  // From here a rescue's stop by a signal keeps its work.
  if (rescue) host::keep_stop_signals();

  image_output image;  // written, or held, in floppy order
  image.format = settings.format;
  image.file_name = file_name;
  image.case_info = settings.case_info;
  checkio(host::file_create(image.file, file_name), "opening (overwrite) " + quoted(file_name));

  host::console_line(std::string(">> Reading all data from drive ") + t.drive + " to file " + quoted(file_name) +
                     " ...");
  progress_header();
  support::reset_timer();
  if (rescue) return first_pass(t, *rescue, first, image, go_on, settings.hashes_name);

  begin_transfers(drive_number(t.drive));
  // The pool filled, and appended to the image, again and again: whole
  // buffers while more than one buffer's sectors are left, then the rest.
  for (;;) {
    const uint16_t number_to_go = static_cast<uint16_t>(t.sectors - t.next_sector);
    const size_t whole = number_to_go == 0 ? 0 : (number_to_go - 1u) / sectors_per_buffer;
    if (whole >= t.pool.count) {
      read_buffers(t, file_name, settings.any, t.pool.count, sectors_per_buffer);
      write_buffers_to_image(image, t.pool, t.pool.count, sectors_per_buffer);
    } else {
      const uint16_t last = static_cast<uint16_t>(number_to_go - whole * sectors_per_buffer);
      read_buffers(t, file_name, settings.any, last > 0 ? whole + 1 : 0, last);
      write_buffers_to_image(image, t.pool, whole + 1, last);
      break;
    }
  }
  end_transfers(transfer_direction::read);

  finish_image(image, *t.type, {});
  progress_end(t.sectors);
  report_hashes(image.digests, file_name, settings.hashes_name);
  return {0, t.type, image.digests, {}, std::move(image.first_sector)};
}

// --series: floppy after floppy from the first image's name on, a line of
// the catalogue beside them after each, until the answer N (or the end of
// the input) to the question for the next; exit code the worst of the
// runs'.
[[noreturn]] void snap_series(const command_settings& settings, buffer_pool& pool) {
  const std::string catalogue = catalogue_name(settings.file_name);
  check_output_path(catalogue, "catalogue");
  if (settings.hashes_name == catalogue) fatal_stop("--hashes names the series' catalogue: give another file");
  static constexpr const char* format_values[] = {"raw", "imd", "td0", "e01"};
  int worst = 0;
  int count = 0;
  std::string name = settings.file_name, last;
  for (;;) {
    catalogue_entry entry;
    entry.started = host::utc_timestamp();
    snapped done = snap_floppy(settings, name, pool);
    entry.ended = host::utc_timestamp();
    entry.image = host::last_part_of_name(name);
    entry.format = format_values[static_cast<int>(settings.format)];
    if (settings.rescue) entry.map = host::last_part_of_name(default_map_name(name));
    entry.type = done.type->name;
    entry.sectors = done.type->nominal;
    entry.digests = done.digests;
    entry.unreadable = std::move(done.unreadable);
    entry.boot_sector = std::move(done.boot_sector);
    append_lines(catalogue, catalogue_line(entry));
    if (done.exit_code > worst) worst = done.exit_code;
    ++count;
    last = name;
    name = next_series_name(name);
    support::beep();
    host::question_begin();
    host::console_line(std::string(">>>> Put the next floppy in drive ") + settings.drive + " for " + quoted(name) +
                       ", and press any key (N ends the series) ...");
    const int key = host::read_key();
    if (key < 0 || key == 'N' || key == 'n') break;
  }
  host::console_line(">> Series of " + std::to_string(count) + " floppies: " + quoted(settings.file_name) +
                     (count > 1 ? " to " + quoted(last) : std::string()) + ", catalogue " + quoted(catalogue));
  host::host_exit(worst);
}

void run(const std::vector<std::string>& params) {
  host::break_check_off();
  const support::read_command_line given = read_command_line(params);
  stop_for_version(given);
  host::console_line("DSKSNAP version 2.0 - copies a whole floppy disk into an image file");
  buffer_pool pool = setup_buffer_pool();
  const command_settings settings = process_parameters(given);
  if (settings.series) snap_series(settings, pool);
  host::host_exit(snap_floppy(settings, settings.file_name, pool).exit_code);
}

}  // namespace
}  // namespace imaging

int main(int argc, char** argv) {
  host::open_standard_descriptors();
  imaging::set_program(imaging::program_kind::dsksnap);
  imaging::run(std::vector<std::string>(argv + 1, argv + argc));
}
