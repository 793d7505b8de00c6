// What the unreadable sectors of a rescued image damaged (imgspill
// --bad-sectors MAP IMAGE). The map (support/mapfile.h) tells which
// sectors of the image could not be read from the floppy and are zeros:
// the boot sector, the FAT copies and the root directory that hold such
// sectors are named before the walk; every file whose data, and every
// subdirectory whose directory clusters, came from such sectors is named
// after it has been written or walked; a last line counts them. The walk
// passes over the entries of unreadable directory sectors (zeros there are
// no end of the directory), and the directories that lost entries so are
// named at the end, with the clusters in use that no entry reached, in
// place of a line for each of them.
//
// Without a map every routine here does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "extraction/fat.h"

namespace extraction {

// True once a map has been loaded.
extern bool bad_sectors_given;

// Reads the map map_name of the image open as f. Stops the program (beep,
// one line, exit code 1) when the map cannot be read or does not fit the
// image's size; nothing has been extracted then.
void load_bad_sectors(const std::string& map_name);

// Unreadable sectors among the image bytes [offset, offset + count); 0
// without a map.
int32_t unreadable_in(int32_t offset, int32_t count);

// Before the boot sector is read: "!!!! WARNING - {n} unreadable sectors
// in the boot sector" when it is unreadable.
void report_boot_sector();

// Before the walk, from the geometry: the same line for the reserved
// sectors after the boot sector, each FAT copy and the root directory that
// hold any.
void report_system_areas();

// The walk's place in the image, for the names in the lines: entered
// before a subdirectory's entries are walked, left after its line.
void enter_directory(const std::string& dir_name);
void leave_directory();

// After a file has been written from the image: when count (its unreadable
// sectors) is above 0, "!!!! WARNING - {count} unreadable sectors in file
// {path}", and the file counts as damaged.
void report_damaged_file(const std::string& filename, int32_t count);

// After the walk of the subdirectory entered last, before it is left: the
// same for the sectors of its own directory clusters, "... in directory
// {path}".
void report_damaged_directory(int32_t count);

// Whether the directory entry at byte offset of the image lies in an
// unreadable sector: its bytes are no entry (zeros, and no end of the
// directory), and the walk passes over it. Each such sector the walk meets
// is counted as lost for the directory being walked. False without a map.
bool lost_entry(int32_t offset);

// Whether the walk passed over the entries of any unreadable sector.
bool entries_lost();

// After the totals line: "Damaged by unreadable sectors: {files} files and
// {dirs} subdirectories."; then, when entries were lost, one line for each
// directory that lost them, in the order the walk met them, "Lost in
// {where}: the entries of {n} unreadable sectors, up to {16 × n} files and
// subdirectories." ({where} "the root directory" or the path), and one
// line for the clusters in use that no entry reached, unreached.
void report_damage_totals(const unreached_clusters& unreached);

}  // namespace extraction
