// What the unreadable sectors of a rescued image damaged (imgspill
// --bad-sectors MAP IMAGE), as the extraction reports it. The map
// (media/unreadable_sectors.h) tells which sectors of the image could not
// be read from the floppy and are zeros: the boot sector, the FAT copies
// and the root directory that hold such sectors are named before the walk;
// every file whose data, and every subdirectory whose directory clusters,
// came from such sectors is named after it has been written or walked; a
// last line counts them, and names the directories that lost entries
// (fat/lost_entries.h), with the clusters in use that no entry reached, in place of
// a line for each of them.
//
// Without a map every report here writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fat/table.h"
#include "fat/entry.h"
#include "fat/lost_entries.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"

namespace extraction {

// The entries the unreadable sectors damaged, as counted by the reports.
struct damage_counts {
  int32_t files = 0;
  int32_t dirs = 0;
};

// Reads the map map_name of the open image img into u. Stops the program
// (beep, one line, exit code 1) when the map cannot be read or does not fit
// the image's size; nothing has been extracted then.
void load_bad_sectors(media::image& img, const std::string& map_name, media::unreadable_sectors& u);

// For a run given no map: when the map a rescue keeps beside the image
// named image exists (media::map_name_beside), "!!!! WARNING - A rescue
// map lies beside the image: --bad-sectors "{map}" names the damage it
// records".
void report_map_beside(const std::string& image);

// Before the boot sector is read: "!!!! WARNING - {n} unreadable sectors
// in the boot sector" when it is unreadable.
void report_boot_sector(const media::unreadable_sectors& u);

// Once the layout is known, for an image that lacks sectors of those its
// boot sector describes (media::take_missing): "!!!! WARNING - The image
// holds {bytes} of the {described} bytes its boot sector describes:
// sectors {first}-{last} are missing" ("sector {first} is missing" for
// one). Nothing when it lacks none.
void report_missing_sectors(const media::missing_sectors& m);

// Before the walk, from the layout: the same line for the reserved sectors
// after the boot sector, each FAT copy and the root directory that hold
// any.
void report_system_areas(const media::unreadable_sectors& u, const media::volume_layout& l);

// After a file has been written from the image, or after the walk of a
// subdirectory: when its unreadable sectors are above 0, "!!!! WARNING -
// {count} unreadable sectors in file {path}" (or "in directory {path}";
// "recovered file", "recovered directory" for a deleted entry recovered).
// damage.h counts it.
void report_damaged_entry(const fat::entry& e);

// After the totals line: "Damaged by unreadable sectors: {files} files and
// {dirs} subdirectories."; then, when entries were lost, one line for each
// directory that lost them, in the order the walk met them, "Lost in
// {where}: the entries of {n} unreadable sectors, up to {16 × n} files and
// subdirectories.", and one line for the clusters in use that no entry
// reached, counted in table.
void report_damage_totals(const media::unreadable_sectors& u, const damage_counts& counts,
                          const std::vector<fat::lost_directory>& lost, const fat::fat_table& table,
                          const media::volume_layout& l);

}  // namespace extraction
