// Writing with read-back (dskpour --verify): every transfer written is read
// back from the medium (host::absolute_read_back) and compared with what
// was meant; a transfer that reads back different, or whose read-back
// fails, is written and read back again, up to verify_writes writes in all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/floppy.h"

namespace imaging {

constexpr int verify_writes = 3;  // of one transfer, the first included

// A sector that read back as written only after a rewrite.
struct rewritten_sector {
  uint16_t sector;
  uint8_t writes;  // the write after which it read back as written: 2 to verify_writes
};

// Deletes a read-back buffer.
struct aligned_delete {
  void operator()(uint8_t* p) const;
};

// The read-backs of one run of writes, kept by its caller.
struct verify_record {
  // 127 sectors, aligned for direct I/O: where each transfer is read back.
  std::unique_ptr<uint8_t[], aligned_delete> readback;
  std::vector<rewritten_sector> rewritten;  // in the order met
  uint32_t verified = 0;                    // sectors read back as written
};

// A record with its buffer, nothing verified yet.
verify_record verify_begin();

// Writes number_sectors (1 to 127) sectors of buffer to drive drive_number
// (0 = A, 1 = B) at first_sector and reads them back, writing again while
// any sector reads back different or does not read, up to verify_writes
// writes. Before each read-back the progress row shows the share done of
// writing and reading back all type.nominal sectors once each. Returns when
// the transfer read back as written, its sectors counted in v (and those
// that held only after a rewrite kept there). A write that fails is
// reported as without --verify (transfer_failure). A transfer still wrong
// after its last write stops the program (fatal_stop) with "Failure doing
// absolute write to floppy", after the line of its first sector that did
// not hold (verify_failure_line). Either stop first names the sectors that
// held only after a rewrite (report_rewritten_at_stop), those of this
// transfer that held at its last read-back among them.
void write_verified(verify_record& v, uint8_t drive_number, uint16_t number_sectors, uint16_t first_sector,
                    uint8_t* buffer, const floppy_type& type);

// "Sector {sector} (cylinder {c}, head {h}, sector {s})" on type t;
// "Sector {sector}" where t's geometry is not known (heads 0).
std::string sector_name(uint16_t sector, const floppy_type& t);

// "**** {sector_name} differs from the image after {writes} writes", or
// when its last read-back failed with error_code (AH BIOS status, AL driver
// error): "**** {sector_name} does not read back after {writes} writes:
// {text}", the text being the BIOS status.
std::string verify_failure_line(uint16_t sector, bool did_not_read, uint16_t error_code, int writes,
                                const floppy_type& t);

// Writes ">> {sector_name} verified after {writes} writes" for every sector
// of v that held only after a rewrite, in order.
void report_rewritten(const verify_record& v, const floppy_type& t);

// Before a stop in the middle of a verified run: the progress row ended and
// report_rewritten, when any sector of v held only after a rewrite (true);
// nothing otherwise (false).
bool report_rewritten_at_stop(const verify_record& v, const floppy_type& t);

// The last line of a verified run: ">> {n} sectors verified = {n × 512} bytes."
std::string verified_count_line(uint32_t n);

}  // namespace imaging
