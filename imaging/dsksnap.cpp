// DSKSNAP: reads every logical sector of the floppy in drive A or B into one
// image file, sector 0 first.
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
#include "imaging/rescue.h"
#include "imaging/rescue_map.h"
#include "imaging/transfer.h"
#include "media/container.h"
#include "media/ewf.h"
#include "media/image.h"
#include "media/imagedisk.h"
#include "media/rescue_map.h"
#include "support/question.h"
#include "support/support.h"

namespace imaging {
namespace {

// Reads number_sectors (1 to 127) sectors from t.next_sector into buffer
// index of the pool; returns only on success, or in a rescue (rescue not
// null) with every sector that did not read as zeros. Does not advance
// t.next_sector.
void read_floppy(const transfer& t, rescue_state* rescue, size_t index, uint16_t number_sectors) {
  progress_step(t.next_sector, t.sectors);
  if (rescue != nullptr)
    rescue_read(*rescue, drive_number(t.drive), number_sectors, t.next_sector, t.pool.buffers[index]);
  else
    absolute_transfer(transfer_direction::read, drive_number(t.drive), number_sectors, t.next_sector,
                      t.pool.buffers[index]);
}

// Reads count buffers of the pool (0 to its count) from t.next_sector on,
// the first count - 1 whole and last_sectors (1 to 127) into the last,
// advancing t.next_sector past them: as one joined read where no rescue
// reads (joined_transfer), otherwise, and when the joined read fails or is
// not made, buffer by buffer (read_floppy).
void read_buffers(transfer& t, rescue_state* rescue, size_t count, uint16_t last_sectors) {
  static_assert(max_buffers <= host::disk_max_parts);
  host::disk_part parts[max_buffers]{};
  for (size_t i = 0; i < count; ++i) parts[i] = {t.pool.buffers[i], i + 1 < count ? sectors_per_buffer : last_sectors};
  if (rescue == nullptr && joined_transfer(transfer_direction::read, t, parts, count)) return;
  for (size_t i = 0; i < count; ++i) {
    read_floppy(t, rescue, i, parts[i].sectors);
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

// The end of a rescue pass of the floppy of type t into the image file
// file_name of that format, after the image has been closed: the progress
// row, the unreadable sectors, the rate for the sectors read, the map, the
// count line; exit code 0 for a whole image, exit_image_incomplete else.
[[noreturn]] void end_rescue(rescue_state& rescue, const floppy_type& t, const std::string& file_name,
                             image_format format, const std::string& map, uint16_t sectors_tried) {
  progress_row_end();
  report_unreadable(rescue, t);
  host::console_line(rate_line(sectors_tried, support::timer()));
  save_rescue_map(map, file_name, format, t, rescue.map);
  int32_t unread = media::unread_sectors(rescue.map);
  host::console_line(unreadable_count_line(unread, map, format));
  host::host_exit(unread == 0 ? 0 : exit_image_incomplete);
}

// Whether map marks as read a sector that holds any byte from offset on.
bool finished_from(const media::rescue_map& map, int32_t offset) {
  for (size_t k = static_cast<size_t>(offset / 512); k < map.sectors.size(); ++k)
    if (map.sectors[k] == media::map_finished) return true;
  return false;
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

// The reads of a later pass into the image file_name: each sector the map
// does not mark as read tried again (rescue_sector) into buffer, and
// handed to keep(sector) when it read. Returns the sectors tried.
template <typename Keep>
int32_t read_unread_sectors(transfer& t, rescue_state& rescue, const std::string& file_name, const std::string& map,
                            uint8_t* buffer, Keep keep) {
  const int32_t to_read = media::unread_sectors(rescue.map);
  host::console_line(">> Map " + quoted(map) + " leaves " + std::to_string(to_read) + " sectors to read from drive " +
                     t.drive + " into file " + quoted(file_name) + " ...");
  progress_header();
  support::reset_timer();
  begin_transfers(drive_number(t.drive));
  for (uint16_t sector = 0; sector < t.sectors; ++sector) {
    if (rescue.map.sectors[sector] == media::map_finished) continue;
    t.next_sector = sector;
    progress_step(t.next_sector, t.sectors);
    if (rescue_sector(rescue, drive_number(t.drive), sector, buffer)) keep(sector);
  }
  end_transfers(transfer_direction::read);
  return to_read;
}

// A later pass of a rescue: the map exists, so the image file_name is a
// rescue in progress. Reads only the sectors the map does not mark as
// read, writes into the image those that read now and touches nothing
// else.
[[noreturn]] void later_pass(transfer& t, rescue_state& rescue, const std::string& file_name,
                             const std::string& map) {
  host::dos_file image;
  uint16_t code = host::file_open(image, file_name, host::open_mode::read_write).code;
  if (code == host::dos_file_not_found)
    refuse_map(map, *t.type, "its image " + quoted(file_name) + " does not exist");
  if (code != 0) checkio_failure(code, "opening " + quoted(file_name));
  host::counted<int32_t> sized = host::file_size(image);
  checkio(sized.result, "opening " + quoted(file_name));
  // Raw sectors written into a container would damage it.
  unsigned char head[32];
  const uint16_t got = host::file_read(image, head, sizeof head).count;
  const std::string kind = media::is_ewf(head, got) ? std::string(media::ewf_kind) : media::container_kind(head, got);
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

  const int32_t to_read = read_unread_sectors(t, rescue, file_name, map, buffer, [&](uint16_t sector) {
    checkio(host::file_seek(image, int32_t{sector} * 512), "writing " + quoted(file_name));
    check_block_write(file_name, 512, host::file_write(image, buffer, 512));
  });
  close_image(image, file_name);
  end_rescue(rescue, *t.type, file_name, image_format::raw, map, static_cast<uint16_t>(to_read));
}

// A later pass whose image, file_name, is an ImageDisk image: its sectors
// decoded, those the map leaves unread tried again, and the image written
// anew, whole, with what the map then says of each sector.
[[noreturn]] void later_pass_imagedisk(transfer& t, rescue_state& rescue, const std::string& file_name,
                                       const std::string& map) {
  const std::string image_named = "its image " + quoted(file_name);
  media::image img;
  const media::image_opening opened = media::open_image(img, file_name, media::largest_floppy_bytes);
  switch (opened.refusal) {
    case media::image_refusal::none: break;
    case media::image_refusal::missing: refuse_map(map, *t.type, image_named + " does not exist");
    case media::image_refusal::container:  // why begins with "it "
      refuse_map(map, *t.type, image_named + opened.why.substr(opened.why.rfind("it ", 0) == 0 ? 2 : 0));
    case media::image_refusal::decoder_failed:
      refuse_map(map, *t.type, image_named + " is damaged or hostile: its decoder failed (" + opened.why + ")");
    case media::image_refusal::not_opened: checkio_failure(opened.code, "opening " + quoted(file_name));
    case media::image_refusal::folder:
    case media::image_refusal::empty: refuse_map(map, *t.type, image_named + " is not an ImageDisk image");
  }
  if (img.container != media::imagedisk_kind) refuse_map(map, *t.type, image_named + " is not an ImageDisk image");
  const int32_t floppy_bytes = int32_t{t.sectors} * 512;
  const int32_t bytes = media::image_bytes(img);
  if (bytes != floppy_bytes)
    refuse_map(map, *t.type,
               image_named + " holds " + std::to_string(bytes / 512) + " sectors, not " + std::to_string(t.sectors));
  // A sector the image holds no data of is never taken for read.
  for (uint16_t k = 0; k < t.sectors; ++k)
    if (rescue.map.sectors[k] == media::map_finished && img.recorded[k] != media::map_finished)
      refuse_map(map, *t.type,
                 image_named + " records sector " + std::to_string(k) + " as unreadable, which the map marks as read");
  std::vector<uint8_t> sectors(static_cast<size_t>(floppy_bytes));
  for (int32_t at = 0; at < floppy_bytes; at += buffer_size)
    media::read_image(img, at, sectors.data() + at,
                      static_cast<uint16_t>(floppy_bytes - at < buffer_size ? floppy_bytes - at : buffer_size));
  media::close_image(img);

  uint8_t* buffer = t.pool.buffers[0];
  const int32_t to_read = read_unread_sectors(t, rescue, file_name, map, buffer, [&](uint16_t sector) {
    std::memcpy(sectors.data() + int32_t{sector} * 512, buffer, 512);
  });
  replace_imagedisk(file_name, sectors, *t.type, rescue.map.sectors);
  end_rescue(rescue, *t.type, file_name, image_format::imd, map, static_cast<uint16_t>(to_read));
}

void run(const std::vector<std::string>& params) {
  host::break_check_off();
  const support::read_command_line given = read_command_line(params);
  stop_for_version(given);
  host::console_line("DSKSNAP version 2.0 - copies a whole floppy disk into an image file");
  buffer_pool pool = setup_buffer_pool();
  const command_settings settings = process_parameters(given);
  const std::string& file_name = settings.file_name;
  // Nothing is read from the floppy for files that cannot be written.
  check_output_path(file_name, "image file");
  if (settings.rescue)
    check_output_path(settings.map_name.empty() ? default_map_name(file_name) : settings.map_name, "map");

  host::console_line(std::string(">> Checking floppy in drive ") + settings.drive + " ...");
  drive_floppy by_drive;  // --any: the floppy as the drive tells it, whatever its boot sector holds
  const floppy_type* type = nullptr;
  if (settings.any) {
    by_drive = floppy_from_drive_geometry(settings.drive);
    type = &by_drive.type;
  } else {
    type = (settings.rescue ? rescue_check_floppy(settings.drive) : check_floppy(settings.drive)).type;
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

  std::string map;
  std::optional<rescue_state> rescue;
  if (settings.rescue) {
    map = settings.map_name.empty() ? default_map_name(file_name) : settings.map_name;
    if (map == file_name) refuse_map(map, *t.type, "it is the image file itself");
    // Nor is the map written onto it.
    if (host::drive_medium_is(drive_number(t.drive), map))
      refuse_map(map, *t.type, std::string("it is the floppy in drive ") + t.drive + " itself");
    // A map beside the image: a later pass, without the overwrite question.
    if (std::optional<media::rescue_map> found = find_rescue_map(map, *t.type)) {
      rescue_state later{std::move(*found), {}};
      if (settings.format == image_format::imd) later_pass_imagedisk(t, later, file_name, map);
      if (settings.format == image_format::e01)
        refuse_map(map, *t.type, "a later pass goes on in a raw or ImageDisk image, not an EnCase image");
      later_pass(t, later, file_name, map);
    }
    rescue = rescue_begin(t.sectors);
  }

  // The overwrite question.
  if (support::exist(file_name) &&
      !support::ask_yes_no({"**** Output file " + quoted(file_name) + " exists, and is about to be destroyed!"},
                           "     Continue and overwrite " + quoted(file_name) + " ? (Y/N) ",
                           support::answer_echo::upper_case, true))
    fatal_stop("DSKSNAP terminated by operator!");

  image_output image{settings.format, file_name, {}, {}};  // written, or held, in floppy order
  checkio(host::file_create(image.file, file_name), "opening (overwrite) " + quoted(file_name));

  host::console_line(std::string(">> Reading all data from drive ") + t.drive + " to file " + quoted(file_name) +
                     " ...");
  progress_header();
  support::reset_timer();

  rescue_state* rescuing = rescue ? &*rescue : nullptr;
  begin_transfers(drive_number(t.drive));
  // The pool filled, and appended to the image, again and again: whole
  // buffers while more than one buffer's sectors are left, then the rest.
  for (;;) {
    const uint16_t number_to_go = static_cast<uint16_t>(t.sectors - t.next_sector);
    const size_t whole = number_to_go == 0 ? 0 : (number_to_go - 1u) / sectors_per_buffer;
    if (whole >= t.pool.count) {
      read_buffers(t, rescuing, t.pool.count, sectors_per_buffer);
      write_buffers_to_image(image, t.pool, t.pool.count, sectors_per_buffer);
    } else {
      const uint16_t last = static_cast<uint16_t>(number_to_go - whole * sectors_per_buffer);
      read_buffers(t, rescuing, last > 0 ? whole + 1 : 0, last);
      write_buffers_to_image(image, t.pool, whole + 1, last);
      break;
    }
  }
  end_transfers(transfer_direction::read);

  finish_image(image, *t.type, rescuing != nullptr ? rescuing->map.sectors : std::string());
  if (rescuing != nullptr) end_rescue(*rescuing, *t.type, file_name, settings.format, map, t.sectors);
  progress_end(t.sectors);
  host::host_exit(0);
}

}  // namespace
}  // namespace imaging

int main(int argc, char** argv) {
  host::open_standard_descriptors();
  imaging::set_program(imaging::program_kind::dsksnap);
  imaging::run(std::vector<std::string>(argv + 1, argv + argc));
}
