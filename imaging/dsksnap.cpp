// DSKSNAP: reads every logical sector of the floppy in drive A or B into one
// image file, sector 0 first.
#include <cstring>
#include <string>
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
#include "imaging/media.h"
#include "imaging/parameters.h"
#include "imaging/program.h"
#include "imaging/progress.h"
#include "imaging/rescue.h"
#include "imaging/rescue_map.h"
#include "support/mapfile.h"
#include "support/question.h"
#include "support/support.h"

namespace imaging {
namespace {

host::dos_file f;  // the image file, written in floppy order

// Reads number_sectors (1 to 127) sectors from secptr into buf[bufptr];
// returns only on success, or in a rescue with every sector that did not
// read as zeros. Changes neither secptr nor bufptr.
void read_floppy(uint16_t number_sectors) {
  progress_step();
  if (rescue)
    rescue_read(drivenum, number_sectors, secptr, buf[bufptr]);
  else
    absolute_transfer(transfer_direction::read, drivenum, number_sectors, secptr, buf[bufptr]);
}

// One block write: written as asked, or the target disk is full.
void check_block_io(uint16_t requested, uint16_t read) {
  checkio("writing " + quoted_file_name());
  if (read != requested) abort("Disk full writing " + quoted_file_name());
}

// Appends buffers 1 to last_buffer - 1 whole and last_number sectors
// (0 to 127) of buffer last_buffer to the image file.
void flush_buffers(uint16_t last_buffer, uint16_t last_number) {
  uint16_t bytes_read;
  if (last_buffer > 1)
    for (uint16_t i = 1; i <= last_buffer - 1; ++i) {
      bytes_read = host::file_write(f, buf[i], buffer_size);
      check_block_io(buffer_size, bytes_read);
    }
  if (last_number > 0) {
    uint16_t bytes_to_write = static_cast<uint16_t>(last_number * 512);
    bytes_read = host::file_write(f, buf[last_buffer], bytes_to_write);
    check_block_io(bytes_to_write, bytes_read);
  }
}

// The end of a rescue pass, after the image has been closed: the progress
// row, the unreadable sectors, the rate for the sectors read, the map, the
// count line; exit code 0 for a whole image, exit_image_incomplete else.
[[noreturn]] void end_rescue(const std::string& map, uint16_t sectors_tried) {
  progress_row_end();
  report_unreadable(*type_of_sector_count(nsect));
  host::console_line(rate_line(sectors_tried, support::timer()));
  save_rescue_map(map, file_name);
  int32_t unread = support::unread_sectors(rescue_state);
  host::console_line(unreadable_count_line(unread, map));
  host::host_exit(unread == 0 ? 0 : exit_image_incomplete);
}

// Whether the map marks as read a sector that holds any byte from offset on.
bool finished_from(int32_t offset) {
  for (size_t k = static_cast<size_t>(offset / 512); k < rescue_state.sectors.size(); ++k)
    if (rescue_state.sectors[k] == support::map_finished) return true;
  return false;
}

// Fills the image from byte from up to byte to with zeros, as the sectors
// not read are in an image of the floppy's size.
void extend_with_zeros(int32_t from, int32_t to) {
  std::memset(buf[1], 0, buffer_size);
  host::file_seek(f, from);
  checkio("writing " + quoted_file_name());
  for (int32_t at = from; at < to;) {
    uint16_t count = static_cast<uint16_t>(to - at < buffer_size ? to - at : buffer_size);
    check_block_io(count, host::file_write(f, buf[1], count));
    at += count;
  }
}

// A later pass of a rescue: the map exists, so the image is a rescue in
// progress. Reads only the sectors the map does not mark as read, writes
// into the image those that read now and touches nothing else.
[[noreturn]] void later_pass(const std::string& map) {
  host::file_open(f, file_name, host::open_mode::read_write);
  uint16_t code = host::io_result();
  if (code == host::dos_file_not_found) refuse_map(map, "its image " + quoted_file_name() + " does not exist");
  if (code != 0) checkio_failure(code, "opening " + quoted_file_name());
  int32_t size = host::file_size(f);
  checkio("opening " + quoted_file_name());
  const int32_t floppy_bytes = int32_t{nsect} * 512;
  // GNU ddrescue writes nothing past the last sector it read: a shorter
  // image goes on when the map has none of its missing part as read.
  if (size > floppy_bytes || (size < floppy_bytes && finished_from(size)))
    refuse_map(map, "its image " + quoted_file_name() + " has " + std::to_string(size) + " bytes, not " +
                        std::to_string(floppy_bytes));
  if (size < floppy_bytes) extend_with_zeros(size, floppy_bytes);

  const int32_t to_read = support::unread_sectors(rescue_state);
  host::console_line(">> Map " + quoted(map) + " leaves " + std::to_string(to_read) + " sectors to read from drive " +
                     drive + " into file " + quoted_file_name() + " ...");
  progress_header();
  support::reset_timer();
  begin_transfers(drivenum);
  for (uint16_t sector = 0; sector < nsect; ++sector) {
    if (rescue_state.sectors[sector] == support::map_finished) continue;
    secptr = sector;
    progress_step();
    if (!rescue_sector(drivenum, sector, buf[1])) continue;
    host::file_seek(f, int32_t{sector} * 512);
    checkio("writing " + quoted_file_name());
    check_block_io(512, host::file_write(f, buf[1], 512));
  }
  end_transfers(transfer_direction::read);
  close_image(f);
  end_rescue(map, static_cast<uint16_t>(to_read));
}

void run(const std::vector<std::string>& params) {
  host::break_check_off();
  const support::read_command_line given = read_command_line(params);
  stop_for_version(given);
  host::console_line("DSKSNAP version 2.0 - copies a whole floppy disk into an image file");
  setup_buffer_pool();
  process_parameters(given);

  host::console_line(std::string(">> Checking floppy in drive ") + drive + " ...");
  if (rescue)
    rescue_check_floppy();
  else
    check_floppy();
  host::console_line(std::string(">> Floppy in drive ") + drive + " is " + disk_type);

  if (pause) {
    // The floppy put in now is read with the geometry identified above.
    support::beep();
    host::question_begin();
    host::console_line(">>>> Replace floppy with NON-DOS floppy, and press any key to continue ...");
    host::read_key();
  }

  // The floppy itself is never emptied to receive its own copy.
  if (host::drive_medium_is(drivenum, file_name))
    abort("Output file " + quoted_file_name() + " is the floppy in drive " + drive + " itself");

  std::string map;
  if (rescue) {
    map = map_name.empty() ? default_map_name(file_name) : map_name;
    if (map == file_name) refuse_map(map, "it is the image file itself");
    // Nor is the map written onto it.
    if (host::drive_medium_is(drivenum, map))
      refuse_map(map, std::string("it is the floppy in drive ") + drive + " itself");
    // A map beside the image: a later pass, without the overwrite question.
    if (find_rescue_map(map)) later_pass(map);
    rescue_begin(nsect);
  }

  // The overwrite question.
  if (support::exist(file_name) &&
      !support::ask_yes_no({"**** Output file " + quoted_file_name() + " exists, and is about to be destroyed!"},
                           "     Continue and overwrite " + quoted_file_name() + " ? (Y/N) ",
                           support::answer_echo::upper_case, true))
    abort("DSKSNAP terminated by operator!");

  host::file_create(f, file_name);
  checkio("opening (overwrite) " + quoted_file_name());

  bufptr = 1;
  secptr = 0;
  bool finished = false;
  host::console_line(std::string(">> Reading all data from drive ") + drive + " to file " + quoted_file_name() +
                     " ...");
  progress_header();
  support::reset_timer();

  begin_transfers(drivenum);
  while (!finished) {
    uint16_t number_to_go = static_cast<uint16_t>(nsect - secptr);
    if (number_to_go > sectors_per_buffer) {
      read_floppy(sectors_per_buffer);
      secptr = static_cast<uint16_t>(secptr + sectors_per_buffer);
      bufptr = static_cast<uint16_t>(bufptr + 1);
      if (bufptr > nbuf) {
        flush_buffers(nbuf, sectors_per_buffer);
        bufptr = 1;
      }
    } else {
      if (number_to_go > 0) read_floppy(number_to_go);
      flush_buffers(bufptr, number_to_go);
      finished = true;
    }
  }
  end_transfers(transfer_direction::read);

  close_image(f);
  if (rescue) end_rescue(map, nsect);
  progress_end();
  host::host_exit(0);
}

}  // namespace
}  // namespace imaging

int main(int argc, char** argv) {
  host::open_standard_descriptors();
  imaging::set_program(imaging::program_kind::dsksnap);
  imaging::run(std::vector<std::string>(argv + 1, argv + argc));
}
