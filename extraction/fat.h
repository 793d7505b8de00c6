// The unpacked FAT: the first FAT copy of the image as 16-bit entries,
// indexed by cluster number, in which the walk marks every cluster it takes;
// and the rules both chain walks (a file's, a directory's) follow through
// it.
#pragma once

#include <cstdint>
#include <string>

namespace extraction {

constexpr uint16_t max_fat = 5119;        // highest index of fat
constexpr uint16_t visited = 20000;       // written by the walk over a taken cluster's link
constexpr uint16_t first_data_clus = 2;
constexpr uint16_t last_data_clus = 0x0FF6;
constexpr uint16_t bad_clus = 0x0FF7;
constexpr uint16_t first_end_clus = 0x0FF8;
constexpr uint16_t last_end_clus = 0x0FFF;

// Entries 0 to max_fat; unpack_fat stores 12-bit values only.
extern uint16_t fat[max_fat + 1];

// Reads the first FAT copy of the image (z_offset_fat, z_fat_size) and
// unpacks its whole 12-bit entries; entries beyond them stay 0. Stops the
// program (exit code 1) when the FAT exceeds the program's limit.
void unpack_fat();

// What a cluster number met while following a chain is: tested in this
// order with unsigned comparisons, 0 free; 2 to 0FF6h a data cluster; 0FF7h
// bad; visited (20000), taken by the walk already; anything else
// unrecognised.
enum class cluster_kind { free, data, bad, taken, unrecognised };
cluster_kind kind_of_cluster(uint16_t clus);

// True when a data cluster's entry (its link) makes it the last of its
// chain: 0FF8h to 0FFFh.
bool last_in_chain(uint16_t link);

// Whose chain is followed, as the damage lines name it.
enum class chain_owner { file, directory };

// The end of the chain of the file or directory called name at clus, a
// cluster number that is no data cluster: a bad cluster is a line; a free,
// visited or unrecognised one is a question (err_msg), on whose Y the walk
// goes on after this chain.
void report_chain_end(uint16_t clus, chain_owner owner, const std::string& name);

// Reports every cluster of the data area whose entry is neither free nor
// visited: lost chains, unused bad clusters. Never stops the program.
void check_fat();

// The clusters check_fat reports, counted instead: how many, and in how
// many chains (those of them that no other of them links to).
struct unreached_clusters {
  int32_t clusters = 0;
  int32_t chains = 0;
};
unreached_clusters count_unreached();

}  // namespace extraction
