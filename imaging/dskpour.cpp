// DSKPOUR: writes an image file made by DSKSNAP back onto a whole, formatted
// floppy of the same type in drive A or B, sector k of the file to logical
// sector k of the floppy.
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
#include "imaging/media.h"
#include "imaging/parameters.h"
#include "imaging/program.h"
#include "imaging/progress.h"
#include "imaging/transfer.h"
#include "support/support.h"

namespace imaging {
namespace {

// Writes number_sectors (1 to 127) sectors of buffer index of the pool to
// the floppy at t.next_sector; returns only on success. Does not advance
// t.next_sector.
void write_floppy(const transfer& t, size_t index, uint16_t number_sectors) {
  progress_step(t.next_sector, t.sectors);
  absolute_transfer(transfer_direction::write, drive_number(t.drive), number_sectors, t.next_sector,
                    t.pool.buffers[index]);
}

// Writes the first count - 1 buffers of the pool whole and the last_bytes (a
// multiple of 512, 0 to 65024) of buffer count - 1 to the floppy, advancing
// t.next_sector.
void write_buffers_to_floppy(transfer& t, size_t count, uint16_t last_bytes) {
  for (size_t i = 0; i + 1 < count; ++i) {
    write_floppy(t, i, sectors_per_buffer);
    t.next_sector = static_cast<uint16_t>(t.next_sector + sectors_per_buffer);
  }
  if (last_bytes > 0) {
    write_floppy(t, count - 1, static_cast<uint16_t>(last_bytes / 512));
    t.next_sector = static_cast<uint16_t>(t.next_sector + last_bytes / 512);
  }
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

  host::dos_file image;  // read once front to back
  host::file_open(image, settings.file_name, host::open_mode::read_only);
  checkio("opening (read mode) " + image_name);
  int32_t size = host::file_size(image);
  checkio("obtaining size of " + image_name);

  host::console_line(std::string(">> Checking floppy in drive ") + settings.drive + " ...");
  const floppy_identity floppy = check_floppy_for_image(settings.drive, settings.file_name, size);
  transfer t{settings.drive, floppy.type, floppy.type->nominal, pool};

  host::console_line(">> Writing file " + image_name + " to " + t.type->name + " floppy in drive " + t.drive +
                     " ...");
  progress_header();
  support::reset_timer();

  begin_transfers(drive_number(t.drive));
  size_t filled = 0;  // buffers read from the file and not yet written
  for (;;) {
    uint16_t bytes_read = host::file_read(image, t.pool.buffers[filled], buffer_size);
    checkio("Reading " + image_name);
    ++filled;
    const bool finished = bytes_read < buffer_size;
    if (finished || filled == t.pool.count) {
      write_buffers_to_floppy(t, filled, bytes_read);
      filled = 0;
    }
    if (finished) break;
  }
  end_transfers(transfer_direction::write);

  close_image(image, settings.file_name);
  progress_end(t.sectors);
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
