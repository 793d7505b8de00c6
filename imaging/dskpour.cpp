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
#include "imaging/verify.h"
#include "support/support.h"

namespace imaging {
namespace {

host::dos_file f;  // the image file, read once front to back

// The disk reset: what is pending goes to the medium and nothing cached of
// a floppy is used again.
void reset_DOS() { host::disk_reset(); }

// Writes the first number_sectors (1 to 127) sectors of buf[bufptr] to the
// floppy at secptr, read back and compared when verified is given; returns
// only on success. Does not change secptr.
void write_floppy(uint16_t bufptr, uint16_t number_sectors, verify_record* verified) {
  progress_step();
  // Only drive A or B is ever written, whatever the program holds in drive.
  if (drivenum > 1) abort("PROGRAM ERROR! Attempt to do absolute write to disk no. " + support::numw_str(drivenum, 3));
  if (verified != nullptr)
    write_verified(*verified, drivenum, number_sectors, secptr, buf[bufptr], *type_of_sector_count(nsect));
  else
    absolute_transfer(transfer_direction::write, drivenum, number_sectors, secptr, buf[bufptr]);
}

// Writes buffers 1 to last_buf - 1 whole and the last_bytes (a multiple of
// 512, 0 to 65024) of buffer last_buf to the floppy, advancing secptr; each
// transfer read back and compared when verified is given.
void flush_buffers(uint16_t last_buf, uint16_t last_bytes, verify_record* verified) {
  if (last_buf > 1)
    for (uint16_t i = 1; i <= last_buf - 1; ++i) {
      write_floppy(i, sectors_per_buffer, verified);
      secptr = static_cast<uint16_t>(secptr + sectors_per_buffer);
    }
  if (last_bytes > 0) {
    write_floppy(last_buf, static_cast<uint16_t>(last_bytes / 512), verified);
    secptr = static_cast<uint16_t>(secptr + last_bytes / 512);
  }
}

void run(const std::vector<std::string>& params) {
  host::break_check_off();
  const support::read_command_line given = read_command_line(params);
  stop_for_version(given);
  host::console_line("DSKPOUR version 2.0 - writes an image file back onto a whole floppy disk");
  setup_buffer_pool();
  process_parameters(given);
  reset_DOS();

  checkio(host::file_open(f, file_name, host::open_mode::read_only), "opening (read mode) " + quoted_file_name());
  host::counted<int32_t> sized = host::file_size(f);
  checkio(sized.result, "obtaining size of " + quoted_file_name());
  int32_t size = sized.count;

  host::console_line(std::string(">> Checking floppy in drive ") + drive + " ...");
  check_floppy(size);

  verify_record verified;
  if (verify) verified = verify_begin();
  verify_record* check = verify ? &verified : nullptr;
  bufptr = 1;
  secptr = 0;
  bool finished = false;
  bool flush = false;
  host::console_line(">> Writing file " + quoted_file_name() + " to " + disk_type + " floppy in drive " + drive +
                     " ...");
  progress_header();
  support::reset_timer();

  begin_transfers(drivenum);
  while (!finished) {
    host::counted<uint16_t> got = host::file_read(f, buf[bufptr], buffer_size);
    checkio(got.result, "Reading " + quoted_file_name());
    uint16_t bytes_read = got.count;
    bufptr = static_cast<uint16_t>(bufptr + 1);
    if (bufptr > nbuf) flush = true;
    if (bytes_read < buffer_size) finished = true;
    if (flush || finished) {
      flush_buffers(static_cast<uint16_t>(bufptr - 1), bytes_read, check);
      bufptr = 1;
      flush = false;
    }
  }
  end_transfers(transfer_direction::write);

  close_image(f);
  if (verify) {
    // The named sectors before the rate line, the count after it, as a
    // rescue ends.
    progress_row_end();
    const floppy_type& type = *type_of_sector_count(nsect);
    report_rewritten(verified, type);
    host::console_line(rate_line(nsect, support::timer()));
    host::console_line(verified_count_line(verified.verified));
  } else {
    progress_end();
  }
  reset_DOS();
  host::host_exit(0);
}

}  // namespace
}  // namespace imaging

int main(int argc, char** argv) {
  host::open_standard_descriptors();
  imaging::set_program(imaging::program_kind::dskpour);
  imaging::run(std::vector<std::string>(argv + 1, argv + argc));
}
