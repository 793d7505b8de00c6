#include "media/disk_allocation.h"

#include "host/disks.h"
#include "media/fat_layout.h"

namespace media {
namespace {

// The query's answer FFh in AL, with the Linux error behind it.
allocation_info unusable(int err = 0) { return {0, 0, 0, {}, {0xff, err}}; }

// The answer FFh with its line and the Linux error behind it.
allocation_info refused(const std::string& line, int err = 0) {
  allocation_info a = unusable(err);
  a.refusal = line;
  return a;
}

allocation_info refused(uint8_t drivenum, const std::string& cause, int err = 0) {
  return refused(host::drive_refusal(drivenum, cause), err);
}

// The answer from a valid parameter block, or false when the block is not
// one: the check every reader makes (fat_layout.h: a sector size of 128 to
// 4096 bytes and a cluster size of 1 to 128 sectors, both powers of two, one
// FAT at least), then at least one reserved sector and one FAT sector, a
// media descriptor F0h or above, and a data area of 1 to 65535 clusters.
bool from_parameter_block(const unsigned char* s, allocation_info& a) {
  const parameter_block p = read_parameter_block(s);
  if (!plausible_parameter_block(p)) return false;
  uint32_t total = p.total_sectors != 0 ? p.total_sectors : p.total_sectors32;
  if (p.reserved_sectors == 0 || p.sectors_per_fat == 0) return false;
  if (p.media < 0xf0) return false;
  uint32_t root_sectors = (uint32_t{p.root_entries} * dir_entry_bytes + p.bytes_per_sector - 1) / p.bytes_per_sector;
  uint32_t overhead = p.reserved_sectors + uint32_t{p.num_fats} * p.sectors_per_fat + root_sectors;
  if (total <= overhead) return false;
  uint32_t clusters = (total - overhead) / p.sectors_per_cluster;
  if (clusters == 0 || clusters > 0xffff) return false;
  a = {p.sectors_per_cluster, p.bytes_per_sector, static_cast<uint16_t>(clusters)};
  return true;
}

// The answer for a DOS 1 disk, from its layout.
allocation_info dos1_answer(const floppy_format& d) {
  return {d.sectors_per_cluster, fat_sector_bytes,
          static_cast<uint16_t>((d.total_sectors - format_overhead_sectors(d)) / d.sectors_per_cluster)};
}

}  // namespace

bool dos_disk_sectors(const unsigned char* first_two, std::string* why_not) {
  allocation_info a{};
  if (from_parameter_block(first_two, a) || dos1_disk_of(first_two[fat_sector_bytes]) != nullptr) return true;
  if (why_not != nullptr) *why_not = "no DOS parameter block in its boot sector, nor a DOS 1 media byte";
  return false;
}

allocation_info drive_allocation(uint8_t drive) { return drive_allocation(drive, sector_reader{}); }

namespace {

// read_sector empty: a failed read of the first two sectors is the answer;
// read_already: those sectors, not read again.
allocation_info answer(uint8_t drive, const sector_reader& read_sector, const unsigned char* read_already) {
  if (drive < 1 || drive > 2) return unusable();
  const uint8_t drivenum = static_cast<uint8_t>(drive - 1);
  host::first_sectors first = host::drive_first_sectors(drivenum, read_already);
  if (!first.refusal.empty()) return refused(first.refusal, first.error);
  unsigned char* first_two = first.bytes;
  if (!first.read) {
    if (!read_sector) return refused(drivenum, first.cause, first.error);
    if (!read_sector(drivenum, 0, first_two)) return refused(drivenum, "its boot sector does not read");
  }
  allocation_info a{};
  if (from_parameter_block(first_two, a)) return a;
  if (!first.read && !read_sector(drivenum, 1, first_two + fat_sector_bytes))
    return refused(drivenum, "no DOS parameter block in its boot sector, and its second sector does not read");
  // A disk without a parameter block: the media byte that starts its FAT.
  if (const floppy_format* d = dos1_disk_of(first_two[fat_sector_bytes])) return dos1_answer(*d);
  return refused(drivenum, "no DOS parameter block in its boot sector, nor a DOS 1 media byte");
}

}  // namespace

allocation_info drive_allocation(uint8_t drive, const sector_reader& read_sector) {
  return answer(drive, read_sector, nullptr);
}

allocation_info drive_allocation(uint8_t drive, const unsigned char* first_two) {
  return answer(drive, sector_reader{}, first_two);
}

}  // namespace media
