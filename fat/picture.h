// A picture of a FAT12 volume as one standalone SVG document (no script,
// nothing a viewer must fetch): every sector in its place, coloured by
// what it holds (its role) and marked by whether it was read (its status).
//
// An image of a floppy type (media/floppy_types.h) is drawn as the floppy
// turns: one disc a head, side by side from head 0, the cylinders as rings
// from the rim (cylinder 0) inwards, each track's sectors as segments in
// their order, sector 1 from twelve o'clock clockwise. Any other image is
// a grid of blocks: the system area's sectors one a block, then the data
// area's clusters. Beside them: a legend, the image's name, its floppy type, label
// and serial, the sectors counted by status, and the files and folders
// damaged with their unreadable sectors. Every segment or block carries a
// tooltip (<title>): its sectors, cylinder/head/sector, role, status and
// the path of the entry it belongs to. Every text from the image or the
// user is written through support::xml_text.
//
// The roles come from the walk: begin_picture sets the system area's,
// picture_event takes each event the loop pulls (a file's pieces, a
// directory's unreadable sectors) and finish_picture the rest from the
// table once the walk is over (the clusters each chain took, through the
// cluster-owner table: a folder's or a file's; those no chain reached:
// lost; the free ones).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "fat/table.h"
#include "fat/walker.h"
#include "media/fat_layout.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"

namespace fat {

enum class sector_role : uint8_t {
  boot_sector,     // and the reserved sectors after it
  fat_copy,        // one of the FAT copies: picture::copy says which
  root_directory,
  directory,       // a cluster of a subdirectory
  file,            // a cluster of a file (recovered files' included)
  lost,            // a cluster in use that no chain reached, or marked bad
  free,
  outside,         // past the data area, or in no cluster of it
};

// What is known of a sector's bytes: a rescue map's or a container's
// record, every sector read without either; a data error is a sector a
// container records as read with one (unreadable, its bytes as read).
enum class sector_mark : uint8_t { read, unreadable, data_error, not_tried };

// A picture of more sectors than this is held by the blocks its grid
// draws, not sector by sector.
constexpr int64_t most_sectors_apart = int64_t{1} << 20;

struct picture {
  media::volume_layout layout;
  int64_t sectors = 0;                // of the image, or of its map where that covers more
  // Sector by sector (span 0):
  std::vector<sector_role> role;      // of sector k at [k]
  std::vector<uint8_t> copy;          // of a fat_copy sector: its copy, from 1
  std::vector<int32_t> owner;         // 1 + the index in paths of the entry it belongs to; 0 for none
  std::vector<sector_mark> mark;      // of sector k at [k]
  // Block by block, each of span sectors (the grid's, above
  // most_sectors_apart sectors), the arrays above empty: what each block
  // shows, its first sector of the role that tells most (the grid's
  // rank), and the sectors not read one by one.
  int64_t span = 0;
  struct block {
    int64_t first = 0;                // the sector whose role, copy and owner the block shows
    sector_role role = sector_role::outside;
    uint8_t copy = 0;
    int32_t owner = 0;
  };
  std::vector<block> blocks;
  struct marked_sector {
    int64_t sector = 0;
    sector_mark mark = sector_mark::read;
    sector_role role = sector_role::outside;
    int32_t owner = 0;
  };
  std::vector<marked_sector> marked;  // the sectors not read, ascending
  std::vector<std::string> paths;
  std::unordered_set<std::string> directories;  // the paths of the directories walked
  // A file or folder some of whose sectors are unreadable, in walk order.
  struct damaged_entry {
    int32_t path = 0;                 // index in paths
    bool directory = false;
    std::vector<int32_t> sectors;     // the unreadable ones, ascending
  };
  std::vector<damaged_entry> damaged;
  std::string label;                  // the volume label the root directory holds, "" for none
  std::string boot_label;             // the boot sector's, "" for none
  std::string serial;                 // the boot sector's, "XXXX-XXXX", "" for none
};

// The picture of the image img, laid out as l, whose unreadable sectors u
// holds, before the walk: the system area's roles, every data cluster free,
// the boot sector's label and serial where it reads.
// Held block by block above apart sectors.
picture begin_picture(media::image& img, const media::volume_layout& l, const media::unreadable_sectors& u,
                      int64_t apart = most_sectors_apart);

// Takes one event of the walk.
void picture_event(picture& p, const event& ev);

// After the walk: the clusters that t says chains took, or that no chain
// reached.
void finish_picture(picture& p, const fat_table& t);

// The picture of the sectors a rescue gathered so far (512 bytes each,
// zeros where not read), whose map says which were read: the layout read,
// the FAT unpacked and the tree walked silently over them, every sector the
// map does not mark as read taken as unreadable. Where no layout or FAT
// can be read, every sector is outside the volume, marked as the map says.
picture picture_of_sectors(const std::vector<uint8_t>& sectors, const media::rescue_map& map);

// What the picture names beside the discs.
struct picture_names {
  std::string image;  // the image's name as the user gave it
};

// The SVG document of p.
std::string picture_svg(const picture& p, const picture_names& names);

// Where the discs lie, in the document's units (pixels at 100 %): the
// disc of head h is centred at (disc_x0 + h × disc_pitch, disc_y) with its
// rim at disc_rim and its hole at disc_hole; cylinder c of n is the ring
// from disc_rim − c × (disc_rim − disc_hole) / n inwards.
constexpr double disc_rim = 400, disc_hole = 100, disc_margin = 30, disc_top = 60;
constexpr double disc_pitch = 2 * disc_rim + disc_margin;
constexpr double disc_x0 = disc_margin + disc_rim, disc_y = disc_top + disc_rim;

// The middle of the segment of cylinder c, head h, sector s (from 1) of a
// floppy of cylinders × sectors_per_track, in the document's units.
struct point {
  double x, y;
};
point segment_middle(int32_t cylinders, int32_t sectors_per_track, int32_t c, int32_t h, int32_t s);

// The colour of each role and mark in the legend, "#rrggbb"; a FAT copy's
// by its number from 1.
const char* role_colour(sector_role r, int32_t copy);
const char* mark_colour(sector_mark m);

}  // namespace fat
