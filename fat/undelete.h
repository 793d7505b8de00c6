// The judgement of deleted entries (imgspill --deleted): whether the
// clusters a deleted file or folder had are still free, and so hold what
// it held.
#pragma once

#include <cstdint>
#include <vector>

#include "fat/entry.h"
#include "fat/table.h"
#include "media/fat_layout.h"
#include "media/unreadable_sectors.h"

namespace fat {

// What the judgement goes by: every cluster the live tree takes, known
// before the walk, and the clusters of the deleted entries recovered so
// far, which none after them may have.
// Each holds a bit for every entry of the table.
struct recovery_state {
  std::vector<bool> live;
  std::vector<bool> recovered;
};

// The fate of deleted file e; where it is recoverable, its pieces, its
// unreadable sectors among them (u) and its clusters recovered in r.
void judge_deleted_file(const media::volume_layout& l, const fat_table& t, recovery_state& r,
                        const media::unreadable_sectors& u, entry& e);

// The fate of deleted folder e as its first cluster number tells it; while
// it is recoverable, the entries of that cluster must still be judged
// (judge_dot_entries).
void judge_deleted_directory(const media::volume_layout& l, const fat_table& t, const recovery_state& r,
                             entry& e);

// The fate of deleted folder e judged recoverable by its cluster number,
// that cluster read into block: recoverable where it begins with its "."
// (which names that cluster) and ".." entries, its cluster then recovered
// in r and its unreadable sectors counted (u).
void judge_dot_entries(const media::volume_layout& l, recovery_state& r, const media::unreadable_sectors& u,
                       entry& e, const uint8_t* block);

}  // namespace fat
