// One absolute transfer of up to 127 sectors between a pool buffer and the
// floppy, and the report of a failed one. DSKSNAP reads (INT 25h), DSKPOUR
// writes (INT 26h); the texts of a failure name the direction's interrupt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/disks.h"
#include "imaging/transfer.h"

namespace imaging {

enum class transfer_direction {
  read,   // floppy to memory, INT 25h
  write,  // memory to floppy, INT 26h
};

// Transfers number_sectors (1 to 127) sectors at logical sector
// first_sector of drive drive_number (0 = A, 1 = B) into (read) or out of
// (write) buffer. Returns only on success; a failure is reported
// (transfer_failure) and stops the program.
void absolute_transfer(transfer_direction direction, uint8_t drive_number, uint16_t number_sectors,
                       uint16_t first_sector, uint8_t* buffer);

// The count transfers of parts (each 1 to 127 sectors; parts[0] at
// t.next_sector, each later one right after the one before) joined in one
// request to t's drive, where the user sees no difference: two or more of
// them, and the progress row not drawn at each step (progress_per_step).
// True when every sector moved: the progress steps the transfers one by
// one would have set are set, and t.next_sector is advanced past them.
// False reports nothing and leaves t.next_sector: the caller then moves the
// run transfer by transfer from its first, through absolute_transfer, so
// that a failure is reported, and stops, as the transfer that meets it
// alone reports it.
bool joined_transfer(transfer_direction direction, transfer& t, const host::disk_part* parts, size_t count);

// The transfer loop's drive drive_number is opened once, by the loop's
// first transfer, and kept open until end_transfers; a floppy swapped in
// before begin_transfers (at the pause) is the one read.
void begin_transfers(uint8_t drive_number);

// Ends the transfer loop, whose transfers went in direction: writes are
// flushed to the medium, and a failed flush is reported as a failed
// transfer (transfer_failure, which stops the program), before_report
// called first when given.
void end_transfers(transfer_direction direction, const std::function<void()>& before_report = {});

// The report of a failed transfer with AX = error_code: ends the current
// line, writes "**** " with the text of AH (BIOS status) and "**** " with
// the text of AL (driver error), then stops with "Failure doing absolute
// read from floppy" (write: "... write to floppy").
[[noreturn]] void transfer_failure(transfer_direction direction, uint16_t error_code);

// The same with one more line under the stop: five blanks and detail
// (which sector failed, what to do).
[[noreturn]] void transfer_failure(transfer_direction direction, uint16_t error_code, const std::string& detail);

// The stop that ends every report of a failed transfer: "Failure doing
// absolute read from floppy" (write: "... write to floppy") through fatal_stop.
[[noreturn]] void transfer_stop(transfer_direction direction);

// The texts of one BIOS status and one driver error code, with the
// direction's fallback ("Undefined INT 25H ..." for a read) for a code the
// tables do not list.
std::string bios_status_text(transfer_direction direction, uint8_t ah);
std::string driver_error_text(transfer_direction direction, uint8_t al);

}  // namespace imaging
