// Drives the shared modules of the floppy programs from the command line,
// so that tests can see their exact screen lines and exit codes:
//   imaging_probe snap|pour params ARG...     the command line read and acted on, then the settings
//   imaging_probe snap|pour stop MSG          the fatal stop
//   imaging_probe snap|pour transfer AX       the report of a failed transfer (AX in hex)
//   imaging_probe snap|pour checkio CODE MSG  the report of a failed file operation
//   imaging_probe snap|pour floppy DRIVE [SIZE [FILE]]
//                                             check_floppy (with SIZE: check_floppy_for_image),
//                                             then the identification
//   imaging_probe snap|pour pool TAKEN        the buffer pool, after TAKEN bytes of the
//                                             obtainable memory have gone elsewhere
#include <cstdlib>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/memory.h"
#include "host/runtime.h"
#include "imaging/absolute_transfer.h"
#include "imaging/buffer_pool.h"
#include "imaging/checkio.h"
#include "imaging/fatal_stop.h"
#include "imaging/floppy.h"
#include "imaging/parameters.h"
#include "imaging/program.h"

// Memory taken before the pool is made, and the pool; both kept to the end.
void* taken_elsewhere = nullptr;
imaging::buffer_pool pool;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<std::string> args(argv + 3, argv + argc);
  imaging::set_program(std::string(argv[1]) == "pour" ? imaging::program_kind::dskpour
                                                      : imaging::program_kind::dsksnap);
  std::string action = argv[2];
  if (action == "params") {
    const imaging::command_settings s = imaging::process_parameters(imaging::read_command_line(args));
    // The image's form and --any only where they are not the defaults.
    const char* const formats[] = {"raw", "imd", "td0", "e01"};
    const std::string format =
        s.format != imaging::image_format::raw ? std::string(" format=") + formats[static_cast<int>(s.format)] : "";
    host::console_line(std::string("drive=") + s.drive + " file=" + s.file_name + " pause=" + (s.pause ? "1" : "0") +
                       format + (s.any ? " any" : ""));
  } else if (action == "stop" && args.size() == 1) {
    imaging::fatal_stop(args[0]);
  } else if (action == "transfer" && args.size() == 1) {
    host::console_write(" 45% complete");
    imaging::transfer_failure(std::string(argv[1]) == "pour" ? imaging::transfer_direction::write
                                                             : imaging::transfer_direction::read,
                              static_cast<uint16_t>(std::strtoul(args[0].c_str(), nullptr, 16)));
  } else if (action == "checkio" && args.size() == 2) {
    imaging::checkio_failure(static_cast<uint16_t>(std::stoul(args[0])), args[1]);
  } else if (action == "floppy" && !args.empty()) {
    const char drive = args[0][0];
    const std::string file_name = args.size() >= 3 ? args[2] : imaging::command_settings{}.file_name;
    const imaging::floppy_identity floppy =
        args.size() >= 2
            ? imaging::check_floppy_for_image(drive, file_name, static_cast<int32_t>(std::stol(args[1])))
            : imaging::check_floppy(drive);
    host::console_line("drivenum=" + std::to_string(imaging::drive_number(drive)) +
                       " disk_size=" + std::to_string(floppy.disk_size) +
                       " nsect=" + std::to_string(floppy.type->nominal) + " type=" + floppy.type->name);
  } else if (action == "pool" && args.size() == 1) {
    int32_t taken = static_cast<int32_t>(std::stol(args[0]));
    if (taken > 0 && (taken_elsewhere = host::memory_allocate(taken).start) == nullptr) return 2;
    pool = imaging::setup_buffer_pool();
  } else {
    return 2;
  }
  host::host_exit(0);
}
