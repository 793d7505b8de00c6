// Following a chain through the FAT: a file's from its first cluster for
// its recorded size, each cluster taken for its entry in the cluster-owner
// table, and what a directory's chain meets where it goes wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fat/entry.h"
#include "fat/table.h"
#include "media/fat_layout.h"
#include "media/unreadable_sectors.h"

namespace fat {

// The damage of a chain that meets a cluster of kind, which is no data
// cluster; cluster is the number met.
damage damage_of_kind(cluster_kind kind, uint32_t cluster);

// The damage of the chain of o that meets data cluster met, taken before
// by the entry owner_of names: a loop where o's own chain took it.
damage cross_link(const fat_table& t, uint32_t met, const chain_owner& o);

// Follows e's chain from its first cluster for its recorded size, taking
// every data cluster met, into e.chain, and counts e's unreadable sectors
// among its pieces (u). An empty file takes no cluster. The pieces hold at
// most the recorded size: clusters the chain runs on into past it are
// taken, and their bytes are no piece. A cluster taken before is a piece
// of the file still, and its chain ends after it.
void follow_file_chain(const media::volume_layout& l, fat_table& t, const media::unreadable_sectors& u, entry& e);

}  // namespace fat
