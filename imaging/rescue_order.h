// The order in which dsksnap --rescue reads a floppy: the sectors of the
// FAT file system first, known from those read so far. Its one use of
// fat/: the layout, the FAT copies and the walk of the tree, over the
// sectors gathered in memory, every sector the map does not mark as read
// taken as unreadable.
//
// The classes, in the order they are read: the boot sector (and any
// reserved sector after it), the FAT copies, the root directory, the
// clusters of the folders, those of the files, the clusters in use that no
// chain reaches, the free clusters, and the rest: whatever the volume does
// not order, read front to back (all of the floppy but its boot sector
// while that is not read or holds no volume; the clusters whose FAT
// entries no copy holds; the sectors past the data area).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/ddrescue_map.h"

namespace imaging {

enum class sector_class : uint8_t { boot_sector, fat_copies, root_directory, folders, files, unreached, free, rest };
constexpr int sector_class_count = 8;

// A file the walk found: its path, as imgspill names it, and the sectors
// its bytes lie in (those of its clusters up to its size), in the order of
// its chain.
struct found_file {
  std::string path;
  std::vector<uint16_t> sectors;
};

struct rescue_order {
  std::vector<sector_class> of;  // the class of sector k at [k]
  std::vector<found_file> files;  // in walk order
  bool volume = false;            // a FAT volume was found: files says which files it holds
  // The FAT copies: the first one's sector, the sectors of each, how many.
  int32_t fat_first = 0, fat_sectors = 0, fat_copies = 0;
};

// The order of the floppy whose sectors (512 bytes each, zeros where not
// read) are given, as far as the sectors map marks as read tell it.
rescue_order order_of(const std::vector<uint8_t>& sectors, const media::rescue_map& map);

// Whether sector s of a FAT copy is read in another copy, so that it is not
// tried again.
bool held_by_another_copy(const rescue_order& o, const media::rescue_map& map, uint16_t s);

// The class as the progress row names it: "boot sector", "FAT copies",
// "root directory", "folders", "files", "unreached clusters", "free
// clusters", "the rest".
const char* class_name(sector_class c);

}  // namespace imaging
