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

// The largest cluster the program reads: 64 sectors, 32 KB.
constexpr int32_t max_sectors_per_cluster = 64;
constexpr int32_t max_cluster_bytes = max_sectors_per_cluster * media::fat_sector_bytes;

// The layout of a volume as read_layout finds it: failed holds why there is
// none; warning is the line the program shows as soon as the layout is
// read, "" for none.
struct layout_reading {
  media::volume_layout layout;
  std::string warning;
  std::optional<failure> failed;
};

// Reads the boot sector of the open image and returns the volume's layout.
// A disk of the first DOS version is named by a warning line. Fails with
// the values it was judged by when the disk type cannot be recognised,
// the lines of the program's stop: beyond the check of every reader
// (media/fat_layout.h), sectors of 512 bytes, 1 to max_sectors_per_cluster
// sectors a cluster, 16 to 2048 root directory entries and 1 or 2 FAT
// copies.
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
