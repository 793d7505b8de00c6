// What imgspill shows of the FAT itself: before the walk, how its copies
// were read; after it, every cluster in use that no chain reached.
#pragma once

#include "fat/table.h"
#include "media/fat_layout.h"

namespace extraction {

// One line for each sector taken from another copy ("FAT sector 1 is
// unreadable: its entries are taken from FAT copy 2"), or unreadable in
// every copy, and one for each copy that differs from the one read: how
// many entries, and of which clusters.
void report_fat_reading(const fat::fat_reading& r);

// A beep and a line for every cluster of the data area whose entry is
// neither free nor taken by a chain (fat::unreached): lost chains, unused
// bad clusters.
void check_fat(const fat::fat_table& t, const media::volume_layout& l);

}  // namespace extraction
