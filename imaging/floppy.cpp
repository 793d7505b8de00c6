/*
 * Tells what floppy is in a drive by two routes and turns logical sector numbers into cylinder,
 * head and sector for messages. check_floppy takes the allocation query's answer and matches the
 * size of the data area against a range. type_from_drive and floppy_from_drive_geometry ask
 * host::drive_size instead, preferring the driver's geometry and falling back on the size of the
 * medium. Failures end in fatal_stop, except in type_from_drive, which hands the reason back in
 * told. No state is kept between calls.
 */
#include "imaging/floppy.h"

#include <cstdint>

#include "host/disks.h"
#include "imaging/fatal_stop.h"
#include "imaging/parameters.h"
#include "support/support.h"

namespace imaging {

// size counts the data area, which leaves out the boot sector, FATs and root directory, so it is
// matched against a range with both ends included and not against nominal.
const floppy_type* type_of_disk_size(uint16_t size) {
  for (const floppy_type& t : floppy_types)
    if (size >= t.lowest && size <= t.highest) return &t;
  return nullptr;
}

floppy_identity check_floppy(char drive) { return check_floppy(drive, media::drive_allocation(allocation_drive(drive))); }

floppy_identity check_floppy(char drive, const media::allocation_info& a) {
  // The result is tested before the other fields, which describe a disk only when the query
  // succeeded.
  if (a.result.code != 0)
    fatal_stop(std::string("Drive \"") + drive + "\" is inaccessible/invalid, or floppy has error.", a.refusal);
  if (a.bytes_per_sector != 512)
    fatal_stop("Sector size of " + support::numw_str(a.bytes_per_sector, 5) + " is not supported.");
  // Two sectors per cluster and 354 clusters give 708, although such a floppy has 720 sectors in
  // total.
  const uint16_t disk_size = static_cast<uint16_t>(a.sectors_per_cluster * a.clusters);
  const floppy_type* t = type_of_disk_size(disk_size);
  if (t == nullptr) fatal_stop("Disk has " + support::numw_str(disk_size, 5) + " sectors, which is non-standard!");
  return {disk_size, t};
}

drive_type type_from_drive(char drive) {
  drive_type d;
  d.geometry = host::drive_size(drive_number(drive));
  const host::drive_geometry& g = d.geometry;
  // A drive that cannot be used does not stop the program here: type stays nullptr and told
  // carries the refusal, so callers must test type.
  if (g.result.code != 0) {
    d.told = g.refusal;
    return d;
  }
  // Heads and sectors per track are tested first because the remainder divides by their product.
  // 2880 sectors with 2 heads and 18 sectors per track leave none, which makes 80 cylinders.
  if (g.from_driver && g.heads > 0 && g.sectors_per_track > 0 && g.sectors % (g.heads * g.sectors_per_track) == 0) {
    const int64_t cylinders = g.sectors / (g.heads * g.sectors_per_track);
    d.type = media::type_of_geometry(static_cast<int32_t>(cylinders), g.heads, g.sectors_per_track);
    const std::string geometry = "the floppy driver's geometry: " + std::to_string(cylinders) + " cylinders, " +
                                 std::to_string(g.heads) + " heads, " + std::to_string(g.sectors_per_track) +
                                 " sectors per track";
    // A driver geometry that matches no type is final: the function returns with nullptr and does
    // not try the size below.
    d.told = d.type != nullptr ? std::string(d.type->name) + ", by " + geometry
                               : "no floppy type has " + geometry;
    return d;
  }
  // A medium ending in a part sector keeps type nullptr, and told then gives its bytes. 1474560
  // bytes are 2880 whole sectors.
  if (g.bytes % 512 == 0) d.type = type_of_sectors(g.sectors);
  d.told = d.type != nullptr
               ? std::string(d.type->name) + ", by the size of the medium: " + std::to_string(g.bytes) + " bytes"
               : "the medium has " + std::to_string(g.bytes) + " bytes, the size of no floppy type";
  return d;
}

floppy_identity check_floppy_for_image(char drive, const std::string& file_name, int32_t size) {
  const floppy_identity floppy = check_floppy(drive);
  const std::string incorrect_size = "File " + quoted(file_name) + " has incorrect size of " +
                                     support::numl_str(size, 8) + ", use DSKSNAP to create";
  // The division drops a remainder, so a size that is no multiple of 512 does not come back:
  // 368700 / 512 is 720, and 720 * 512 is 368640.
  if ((size / 512) * 512 != size) fatal_stop(incorrect_size);
  const floppy_type* required = type_of_sectors(size / 512);
  if (required == nullptr) fatal_stop(incorrect_size);
  // Types are compared by address, which relies on both lookups returning entries of the one
  // floppy_types table.
  if (required != floppy.type)
    fatal_stop(std::string("This is a ") + floppy.type->name + " floppy, but file " + quoted(file_name) +
               " came from a " + required->name + " floppy!");
  return floppy;
}

namespace {

// "80 cylinders, 2 heads, 9 sectors a track".
std::string geometry_words(uint32_t cylinders, uint32_t heads, uint32_t sectors_per_track) {
  return std::to_string(cylinders) + " cylinders, " + std::to_string(heads) + (heads == 1 ? " head, " : " heads, ") +
         std::to_string(sectors_per_track) + " sectors a track";
}

}  // namespace

drive_floppy floppy_from_drive_geometry(char drive) {
  const host::drive_geometry g = host::drive_size(drive_number(drive));
  const std::string inaccessible = std::string("Drive \"") + drive + "\" is inaccessible/invalid, or floppy has error.";
  if (g.result.code != 0) fatal_stop(inaccessible, g.refusal);
  // The limits drive_allocation keeps for every floppy, --any's too.
  const std::string bytes = " (" + std::to_string(g.bytes) + " bytes)";
  // This limit must come before the cast to 16 bits below: 2949120 bytes are 5760 sectors, which
  // fit.
  if (g.bytes > host::largest_floppy_bytes)
    fatal_stop(inaccessible, host::drive_refusal(drive_number(drive), "larger than any floppy" + bytes));
  if (g.bytes < host::disk_sector_bytes)
    fatal_stop(inaccessible, host::drive_refusal(drive_number(drive), "smaller than one sector" + bytes));
  if (g.bytes % host::disk_sector_bytes != 0 || g.sectors * host::disk_sector_bytes != g.bytes)
    fatal_stop(inaccessible, host::drive_refusal(drive_number(drive), "not a whole number of sectors" + bytes));
  const uint16_t sectors = static_cast<uint16_t>(g.sectors);
  const floppy_type* standard = type_of_sectors(sectors);
  // Starts with heads and sectors per track 0, meaning not known; the branches below fill them in
  // when they can.
  drive_floppy f{{sectors, sectors, sectors, standard != nullptr ? standard->name : "non-standard", 0, 0}, {}};
  const std::string size = std::to_string(sectors) + " sectors = " + std::to_string(g.bytes) + " bytes";
  const uint32_t per_cylinder = uint32_t{g.heads} * g.sectors_per_track;
  // Both values must fit the 8-bit fields of floppy_type, and a zero product is ruled out before
  // the remainder. 1600 sectors with 2 heads and 10 sectors per track pass, as 80 cylinders. A
  // geometry that fails here gives way to the type found by size.
  if (g.from_driver && g.heads <= 0xff && g.sectors_per_track <= 0xff && per_cylinder != 0 &&
      sectors % per_cylinder == 0) {
    f.type.heads = static_cast<uint8_t>(g.heads);
    f.type.sectors_per_track = static_cast<uint8_t>(g.sectors_per_track);
    f.geometry = "by the drive's geometry: " + size + " (" +
                 geometry_words(sectors / per_cylinder, g.heads, g.sectors_per_track) + ")";
  } else if (standard != nullptr) {
    f.type.heads = standard->heads;
    f.type.sectors_per_track = standard->sectors_per_track;
    f.geometry = "by the size of its medium: " + size + " (" +
                 geometry_words(sectors / (standard->heads * standard->sectors_per_track), standard->heads,
                                standard->sectors_per_track) +
                 ", as " + standard->name + ")";
  } else {
    f.geometry = "by the size of its medium: " + size;
  }
  return f;
}

// With 2 heads and 9 sectors per track, sector 100 is cylinder 100 / 18 = 5, head 100 / 9 % 2 = 1
// and sector 100 % 9 + 1 = 2.
chs_address chs_of(uint16_t sector, const floppy_type& t) {
  uint16_t per_cylinder = static_cast<uint16_t>(t.heads * t.sectors_per_track);
  return {static_cast<uint16_t>(sector / per_cylinder),
          static_cast<uint16_t>(sector / t.sectors_per_track % t.heads),
          static_cast<uint16_t>(sector % t.sectors_per_track + 1)};
}

std::string sector_named(uint16_t sector, const floppy_type& t) {
  // Keeps chs_of from dividing by zero for a floppy that floppy_from_drive_geometry took by its
  // size alone.
  if (t.heads == 0 || t.sectors_per_track == 0) return std::to_string(sector);
  chs_address a = chs_of(sector, t);
  return std::to_string(sector) + " (C/H/S " + std::to_string(a.cylinder) + "/" +
         std::to_string(a.head) + "/" + std::to_string(a.sector) + ")";
}

}  // namespace imaging
