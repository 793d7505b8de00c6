// DSKSNAP: reads every logical sector of the floppy in drive A or B into one
// image file, sector 0 first.
#include <string>
#include <vector>

#include "host/console.h"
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
#include "support/support.h"

namespace imaging {
namespace {

host::dos_file f;  // the image file, written in floppy order

std::string quoted_file_name() { return "\"" + file_name + "\""; }

// Reads number_sectors (1 to 127) sectors from secptr into buf[bufptr];
// returns only on success. Changes neither secptr nor bufptr.
void read_floppy(uint16_t number_sectors) {
  progress_step();
  uint8_t drivenum = static_cast<uint8_t>(drive - 'A');
  absolute_transfer(drivenum, number_sectors, secptr, buf[bufptr]);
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

void run(const std::vector<std::string>& params) {
  host::break_check_off();
  host::console_line("DSKSNAP version 2.0 - copies a whole floppy disk into an image file");
  if (version_requested(params)) host::host_exit(0);  // the banner line alone
  setup_buffer_pool();
  process_parameters(params);

  host::console_line(std::string(">> Checking floppy in drive ") + drive + " ...");
  check_floppy();
  host::console_line(std::string(">> Floppy in drive ") + drive + " is " + disk_type);

  if (pause) {
    // The floppy put in now is read with the geometry identified above.
    support::beep();
    host::console_line(">>>> Replace floppy with NON-DOS floppy, and press any key to continue ...");
    host::read_key();
  }

  if (support::exist(file_name)) {
    support::beep();
    host::console_line("**** Output file " + quoted_file_name() + " exists, and is about to be destroyed!");
    host::console_write("     Continue and overwrite " + quoted_file_name() + " ? (Y/N) ");
    char ch = host::read_yes_no();
    if (ch == 'y') ch = 'Y';
    if (ch == 'n') ch = 'N';
    host::console_line(std::string(1, ch));
    if (ch == 'N') abort("DSKSNAP terminated by operator!");
  }

  host::file_create(f, file_name);
  checkio("opening (overwrite) " + quoted_file_name());

  bufptr = 1;
  secptr = 0;
  bool finished = false;
  host::console_line(std::string(">> Reading all data from drive ") + drive + " to file " + quoted_file_name() +
                     " ...");
  progress_header();
  support::reset_timer();

  begin_transfers(static_cast<uint8_t>(drive - 'A'));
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
  end_transfers();

  host::file_close(f);
  checkio("closing " + quoted_file_name());
  progress_end();
  host::host_exit(0);
}

}  // namespace
}  // namespace imaging

int main(int argc, char** argv) {
  imaging::set_program(imaging::program_kind::dsksnap);
  imaging::run(std::vector<std::string>(argv + 1, argv + argc));
}
