// The roles the picture gives each sector from a walk pulled as the loop
// pulls it: system area, a file's pieces and the clusters its chain runs on
// into, a folder's clusters, a lost chain, free clusters; the unreadable
// sectors of a map and a container's data errors as marks and a damaged
// file's list (only the sectors of its bytes); and the disc of a
// floppy type, one segment a sector.
#include <gtest/gtest.h>

#include <string>

#include "common/scratch.h"
#include "extraction/fat_image.h"
#include "fat/layout.h"
#include "fat/picture.h"
#include "fat/table.h"
#include "fat/walker.h"
#include "media/image.h"

namespace {

TEST(Picture, EachSectorHasTheRoleOfWhatHoldsIt) {
  fat_image img;  // 160 KB: 1 boot sector, 2 FATs of 1 sector, 4 of root directory, then cluster 2 at sector 7
  img.put(root, 0, label_entry("FLOPPY     "));
  img.file(root, 1, "A.TXT", "hello", {2});
  img.put(root, 2, dir_entry("SUB", 3)).dots(3, 0).chain({3});
  img.file(3, 2, "B.TXT", std::string(600, 'b'), {4, 5});
  img.put(root, 3, file_entry("SHORT.TXT", 8, 100)).chain({8, 9});  // runs on past its size
  img.chain({12, 13});                                               // no entry reaches it
  scratch_dir dir;
  img.write(dir / "disk.img");

  media::image image;
  ASSERT_EQ(media::open_image(image, dir / "disk.img", 4 << 20).refusal, media::image_refusal::none);
  media::unreadable_sectors u;
  u.given = true;
  u.map.sectors.assign(320, media::sector_status::finished);
  u.map.sectors[10] = media::sector_status::bad_sector;  // cluster 5, B.TXT's second
  u.map.sectors[300] = media::sector_status::non_tried;
  u.map.sectors[14] = media::sector_status::bad_sector;  // SHORT.TXT's cluster past its size, as a container
  image.data_errors.assign(320, false);                  // records a data error there
  image.data_errors[14] = true;
  const fat::layout_reading read = fat::read_layout(image, u);
  ASSERT_FALSE(read.failed);
  fat::fat_table table;
  ASSERT_FALSE(fat::unpack_fat(image, read.layout, u, 1, table).failed);
  fat::picture p = fat::begin_picture(image, read.layout, u);
  fat::walker walker(image, read.layout, table, u, {}, false);
  for (const fat::event* ev = &fat::next(walker); ev->kind != fat::event_kind::end; ev = &fat::next(walker))
    fat::picture_event(p, *ev);
  fat::finish_picture(p, table);
  ASSERT_FALSE(media::close_image(image));

  const auto path_of = [&](int32_t s) {
    return p.owner[static_cast<size_t>(s)] ? p.paths[static_cast<size_t>(p.owner[static_cast<size_t>(s)] - 1)]
                                           : std::string("-");
  };
  using r = fat::sector_role;
  const struct {
    int32_t sector;
    r role;
    std::string path;
  } expected[] = {
      {0, r::boot_sector, "-"}, {1, r::fat_copy, "-"},     {2, r::fat_copy, "-"},
      {3, r::root_directory, "-"}, {6, r::root_directory, "-"}, {7, r::file, "A.TXT"},
      {8, r::directory, "SUB"},  {9, r::file, "SUB/B.TXT"}, {10, r::file, "SUB/B.TXT"},
      {11, r::free, "-"},        {13, r::file, "SHORT.TXT"}, {14, r::file, "SHORT.TXT"},
      {17, r::lost, "-"},        {18, r::lost, "-"},         {319, r::free, "-"},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(p.role[static_cast<size_t>(e.sector)], e.role) << e.sector;
    EXPECT_EQ(path_of(e.sector), e.path) << e.sector;
  }
  EXPECT_EQ(p.copy[1], 1);
  EXPECT_EQ(p.copy[2], 2);
  EXPECT_EQ(p.mark[10], fat::sector_mark::unreadable);
  EXPECT_EQ(p.mark[300], fat::sector_mark::not_tried);
  EXPECT_EQ(p.mark[14], fat::sector_mark::data_error);
  EXPECT_EQ(p.mark[11], fat::sector_mark::read);
  EXPECT_EQ(p.label, "FLOPPY");
  ASSERT_EQ(p.damaged.size(), 1u);
  EXPECT_EQ(p.paths[static_cast<size_t>(p.damaged[0].path)], "SUB/B.TXT");
  EXPECT_EQ(p.damaged[0].sectors, std::vector<int32_t>{10});

  // The 160 KB floppy is one disc of 40 rings of 8 segments, each with its
  // tooltip; the marks drawn over the three sectors not read.
  const std::string svg = fat::picture_svg(p, {"disk.img"});
  size_t titles = 0, marks = 0;
  for (size_t at = svg.find("\"><title>Sector "); at != std::string::npos; at = svg.find("\"><title>Sector ", at + 1))
    ++titles;
  for (size_t at = svg.find("<path class=\"m "); at != std::string::npos; at = svg.find("<path class=\"m ", at + 1))
    ++marks;
  EXPECT_EQ(titles, 320u);
  EXPECT_EQ(marks, 3u);
  EXPECT_NE(svg.find("<title>Sector 14 (C1 H0 S7): file cluster, data error, SHORT.TXT</title>"), std::string::npos);
  EXPECT_NE(svg.find("Sectors: 317 read, 1 unreadable, 1 with a data error, 1 not tried yet"), std::string::npos);
  EXPECT_NE(svg.find("<title>Sector 9 (C1 H0 S2): file cluster, read, SUB/B.TXT</title>"), std::string::npos);
  EXPECT_NE(svg.find("SUB/B.TXT: sectors 10<"), std::string::npos);
}

}  // namespace
