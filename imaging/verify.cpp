#include "imaging/verify.h"

#include <cstring>
#include <new>

#include "host/console.h"
#include "host/disks.h"
#include "imaging/absolute_transfer.h"
#include "imaging/floppy.h"
#include "imaging/progress.h"

namespace imaging {
namespace {

constexpr size_t sector_bytes = host::disk_sector_bytes;
constexpr size_t readback_bytes = size_t{host::disk_max_sectors} * sector_bytes;

// What one read-back of a transfer found.
struct read_back_outcome {
  bool held = true;          // every sector read back as written
  uint16_t first_wrong = 0;  // index in the transfer of the first sector that did not, when not held
  bool did_not_read = false; // ... and whether it did not read (else it differs)
  uint16_t error_code = 0;   // ... of its failed read
};

// Reads the transfer back into readback and compares it with buffer,
// setting last_wrong[k] to write for every sector k that did not hold.
// When the transfer does not read in one, its sectors are read one by one,
// so that those which read are still compared.
read_back_outcome read_back(uint8_t* readback, uint8_t drive_number, uint16_t number_sectors,
                            uint16_t first_sector, const uint8_t* buffer, uint8_t* last_wrong, uint8_t write) {
  read_back_outcome o;
  host::outcome whole = host::absolute_read_back(drive_number, number_sectors, first_sector, readback);
  for (uint16_t k = 0; k < number_sectors; ++k) {
    host::outcome r = whole;
    if (whole.code != 0)
      r = host::absolute_read_back(drive_number, 1, static_cast<uint16_t>(first_sector + k),
                                   readback + k * sector_bytes);
    bool same = r.code == 0 && std::memcmp(readback + k * sector_bytes, buffer + k * sector_bytes, sector_bytes) == 0;
    if (same) continue;
    last_wrong[k] = write;
    if (o.held) o = {false, k, r.code != 0, r.code};
  }
  return o;
}

}  // namespace

void aligned_delete::operator()(uint8_t* p) const {
  ::operator delete[](p, std::align_val_t{host::disk_buffer_alignment});
}

verify_record verify_begin() {
  verify_record v;
  v.readback.reset(static_cast<uint8_t*>(::operator new[](readback_bytes, std::align_val_t{host::disk_buffer_alignment})));
  return v;
}

void write_verified(verify_record& v, uint8_t drive_number, uint16_t number_sectors, uint16_t first_sector,
                    uint8_t* buffer, const floppy_type& type) {
  uint8_t last_wrong[host::disk_max_sectors] = {};  // the write whose read-back last found the sector wrong
  read_back_outcome o;
  // The sectors of this transfer that held at its last read-back after one
  // that found them wrong, kept with those before it.
  const auto keep_rewritten = [&](uint8_t writes) {
    for (uint16_t k = 0; k < number_sectors; ++k)
      if (last_wrong[k] != 0 && last_wrong[k] < writes)
        v.rewritten.push_back({static_cast<uint16_t>(first_sector + k), static_cast<uint8_t>(last_wrong[k] + 1)});
  };
  for (uint8_t write = 1; write <= verify_writes; ++write) {
    const host::outcome w = host::absolute_write(drive_number, number_sectors, first_sector, buffer);
    if (w.code != 0) {
      keep_rewritten(static_cast<uint8_t>(write - 1));
      report_rewritten_at_stop(v, type);
      transfer_failure(transfer_direction::write, w.code);
    }
    progress_show(2 * uint32_t{first_sector} + number_sectors, 2 * uint32_t{type.nominal});
    o = read_back(v.readback.get(), drive_number, number_sectors, first_sector, buffer, last_wrong, write);
    if (!o.held) continue;
    keep_rewritten(static_cast<uint8_t>(write + 1));
    v.verified += number_sectors;
    return;
  }
  keep_rewritten(verify_writes);
  if (!report_rewritten_at_stop(v, type)) host::console_line();
  host::console_line(verify_failure_line(static_cast<uint16_t>(first_sector + o.first_wrong), o.did_not_read,
                                         o.error_code, verify_writes, type));
  transfer_stop(transfer_direction::write);
}

std::string sector_name(uint16_t sector, const floppy_type& t) {
  if (t.heads == 0) return "Sector " + std::to_string(sector);  // a geometry not known (--any)
  chs_address a = chs_of(sector, t);
  return "Sector " + std::to_string(sector) + " (cylinder " + std::to_string(a.cylinder) + ", head " +
         std::to_string(a.head) + ", sector " + std::to_string(a.sector) + ")";
}

std::string verify_failure_line(uint16_t sector, bool did_not_read, uint16_t error_code, int writes,
                                const floppy_type& t) {
  std::string after = " after " + std::to_string(writes) + " writes";
  if (!did_not_read) return "**** " + sector_name(sector, t) + " differs from the image" + after;
  return "**** " + sector_name(sector, t) + " does not read back" + after + ": " +
         bios_status_text(transfer_direction::read, static_cast<uint8_t>(error_code >> 8));
}

void report_rewritten(const verify_record& v, const floppy_type& t) {
  for (const rewritten_sector& r : v.rewritten)
    host::console_line(">> " + sector_name(r.sector, t) + " verified after " + std::to_string(r.writes) + " writes");
}

bool report_rewritten_at_stop(const verify_record& v, const floppy_type& t) {
  if (v.rewritten.empty()) return false;
  progress_row_close();
  report_rewritten(v, t);
  return true;
}

std::string verified_count_line(uint32_t n) {
  return ">> " + std::to_string(n) + " sectors verified = " + std::to_string(uint64_t{n} * sector_bytes) + " bytes.";
}

}  // namespace imaging
