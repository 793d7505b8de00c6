#include "imaging/absolute_transfer.h"

#include "host/console.h"
#include "host/disks.h"
#include "imaging/fatal_stop.h"
#include "imaging/progress.h"
#include "support/support.h"

namespace imaging {
namespace {

struct code_text {
  uint8_t code;
  const char* text;
};

// BIOS status (AH), tested in this order; only an exact match counts.
constexpr code_text bios_status_table[] = {
    {0x80, "Attachment failed to respond"},
    {0x40, "Seek operation failed"},
    {0x20, "Controller failed"},
    {0x10, "Data error (bad CRC)"},
    {0x08, "DMA failure"},
    {0x04, "Requested sector not found"},
    {0x03, "Write-protect fault"},
    {0x02, "Bad address mark"},
    {0x01, "Bad command"},
};

// Driver error (AL).
constexpr code_text driver_error_table[] = {
    {0, "Write-protect error"},
    {1, "Unknown unit"},
    {2, "Drive not ready"},
    {3, "Unknown command"},
    {4, "Data error (bad CRC)"},
    {5, "Bad request structure length"},
    {6, "Seek error"},
    {7, "Unknown media type"},
    {8, "Sector not found"},
    {9, "Printer out of paper"},
    {10, "Write fault"},
    {11, "Read fault"},
    {12, "General failure"},
};

const char* interrupt_name(transfer_direction direction) {
  return direction == transfer_direction::read ? "INT 25H" : "INT 26H";
}

const char* failure_message(transfer_direction direction) {
  return direction == transfer_direction::read ? "Failure doing absolute read from floppy"
                                               : "Failure doing absolute write to floppy";
}

// A picked text is at most 50 characters.
std::string message_of(std::string m) {
  // No text built here reaches the limit: the longest, a fallback with a three-character number,
  // has 10 + 7 + 18 + 3 = 38 characters.
  if (m.size() > 50) m.resize(50);
  return m;
}

}  // namespace

std::string bios_status_text(transfer_direction direction, uint8_t ah) {
  // Codes are compared whole, not bit by bit: 0x82 matches neither 0x80 nor 0x02 and gets the
  // fallback with 130.
  for (const code_text& row : bios_status_table)
    if (row.code == ah) return message_of(row.text);
  return message_of(std::string("Undefined ") + interrupt_name(direction) + " AH error code of " +
                    support::numw_str(ah, 3));
}

std::string driver_error_text(transfer_direction direction, uint8_t al) {
  // AL 0 is an error of its own here (write-protect), not success; codes from 13 up get the
  // fallback.
  for (const code_text& row : driver_error_table)
    if (row.code == al) return message_of(row.text);
  return message_of(std::string("Undefined ") + interrupt_name(direction) + " AL error code of " +
                    support::numw_str(al, 3));
}

void transfer_failure(transfer_direction direction, uint16_t error_code) {
  transfer_failure(direction, error_code, std::string());
}

void transfer_failure(transfer_direction direction, uint16_t error_code, const std::string& detail) {
  std::string ah_text = bios_status_text(direction, static_cast<uint8_t>(error_code >> 8));
  host::console_line();
  host::console_line("**** " + ah_text);
  host::console_line("**** " + driver_error_text(direction, static_cast<uint8_t>(error_code & 0xff)));
  fatal_stop(failure_message(direction), detail);
}

void transfer_stop(transfer_direction direction) { fatal_stop(failure_message(direction)); }

void absolute_transfer(transfer_direction direction, uint8_t drive_number, uint16_t number_sectors,
                       uint16_t first_sector, uint8_t* buffer) {
  host::outcome r = direction == transfer_direction::read
                            ? host::absolute_read(drive_number, number_sectors, first_sector, buffer)
                            : host::absolute_write(drive_number, number_sectors, first_sector, buffer);
  if (r.code != 0) transfer_failure(direction, r.code);
}

bool joined_transfer(transfer_direction direction, transfer& t, const host::disk_part* parts, size_t count) {
  if (count < 2 || progress_per_step()) return false;
  const uint8_t drive = drive_number(t.drive);
  const host::outcome joined = direction == transfer_direction::read
                                   ? host::absolute_read_joined(drive, parts, count, t.next_sector)
                                   : host::absolute_write_joined(drive, parts, count, t.next_sector);
  if (joined.code != 0) return false;
  for (size_t i = 0; i < count; ++i) {
    progress_step(t.next_sector, t.sectors);
    t.next_sector = static_cast<uint16_t>(t.next_sector + parts[i].sectors);
  }
  return true;
}

void begin_transfers(uint8_t drive_number) { host::hold_drive(drive_number); }

void end_transfers(transfer_direction direction, const std::function<void()>& before_report) {
  host::outcome r = host::release_drive();
  if (r.code == 0) return;
  if (before_report) before_report();
  transfer_failure(direction, r.code);
}

}  // namespace imaging
