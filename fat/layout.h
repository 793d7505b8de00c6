// Where the FAT, the root directory and the data clusters of a FAT12 floppy
// image lie, from its boot sector or, for the disks of the first DOS
// version and for an image whose boot sector is unreadable, from the media
// byte at the start of its FAT.
#pragma once

#include <optional>
#include <string>

#include "fat/failure.h"
#include "media/fat_layout.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"

namespace fat {

// The largest cluster the program reads: 64 sectors of 512 bytes, 32 KB;
// 32 KB of larger sectors too.
constexpr int32_t max_sectors_per_cluster = 64;
constexpr int32_t max_cluster_bytes = max_sectors_per_cluster * media::fat_sector_bytes;

// What the FSInfo sector of a FAT32 volume says of its free clusters: the
// hints its writer last left, which may be stale. Nothing is judged by
// them: the FAT alone tells which clusters are free.
struct fsinfo_hints {
  bool found = false;            // the sector holds FSInfo's marks
  uint32_t free_count = 0;       // FFFFFFFFh: not known
  uint32_t next_free = 0;
  std::optional<media::image_failure> failed;
};

// The layout of a volume as read_layout finds it: failed holds why there is
// none; warning is the line the program shows as soon as the layout is
// read, "" for none.
struct layout_reading {
  media::volume_layout layout;
  std::string warning;
  fsinfo_hints fsinfo;  // FAT32's
  std::optional<failure> failed;
};

// Reads the boot sector of the open image and returns the volume's layout.
// The FAT's width follows from the count of clusters the parameter block
// gives room for (fewer than 4085: FAT12; than 65525: FAT16; FAT32 from
// there), never from the label in the boot sector. A FAT12 volume of
// 512-byte sectors is read by the floppy's rules (its hidden sectors
// moving the data area, its total sectors the 16-bit count). A FAT16 or FAT32 volume, or a FAT12 one of
// 1024, 2048 or 4096-byte sectors, is accepted with clusters of at most 32
// KB, 1 or 2 FAT copies that hold an entry for every cluster and, but for
// FAT32, at least 16 root directory entries; FAT32's FSInfo sector is read
// into fsinfo. A disk of the first DOS version is named by a warning line.
// Fails with the values it was judged by when the disk type cannot be
// recognised, the lines of the program's stop: beyond the check of every
// reader (media/fat_layout.h), sectors of 512 bytes, 1 to
// max_sectors_per_cluster sectors a cluster, 16 to 2048 root directory
// entries and 1 or 2 FAT copies.
//
// A boot sector that u holds unreadable is not read where a formatted
// layout (media::formatted_disks) fits: that of the image's size (its
// map's, where the map covers more of a short image) whose FAT
// copies that read begin with its media byte, named in a warning line with
// the copy that told it. Where none fits, the boot sector is read as the
// image holds it. A read of the image that fails is the failure.
layout_reading read_layout(media::image& img, const media::unreadable_sectors& u);

// The bytes of the disk the layout describes: its system area and its data
// area up to the disk size stated.
int64_t described_bytes(const media::volume_layout& l);

}  // namespace fat
