// What stops imgspill comes back from fat/ as a value, the lines it stops
// with included, and the process goes on: a boot sector that reads short,
// a disk that is not recognised, a FAT copy that is not there, a directory
// the walk cannot read (nothing handed on after it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scratch.h"
#include "extraction/fat_image.h"
#include "fat/layout.h"
#include "fat/table.h"
#include "fat/walker.h"
#include "media/image.h"

namespace {

using lines = std::vector<std::string>;

// The lines of a failure; a failed read's own.
lines lines_of(const fat::failure& f) { return f.read ? f.read->lines : f.lines; }

TEST(Failure, LayoutAndTableReturnTheLinesOfTheStop) {
  scratch_dir dir;
  fat_image one_copy({.num_fats = 1});
  one_copy.write(dir / "one.img");
  // Refused boot sectors: one whose media byte makes it a DOS 1 disk, one
  // whose media byte names none.
  fat_image dos1({.bytes_per_sector = 256});
  dos1.write(dir / "dos1.img");
  fat_image large_sectors({.bytes_per_sector = 256, .media = 0xF0});
  large_sectors.write(dir / "large.img");
  fat_image whole;
  whole.write(dir / "short.img", 300);

  media::image img;
  ASSERT_EQ(media::open_image(img, dir / "short.img", 4 << 20).refusal, media::image_refusal::none);
  fat::layout_reading r = fat::read_layout(img, {});
  ASSERT_TRUE(r.failed);
  EXPECT_EQ(lines_of(*r.failed),
            (lines{"**** Failure to read file", "     DOS error number = 0", "     Requested 512 bytes, read 300 bytes"}));
  EXPECT_FALSE(media::close_image(img));

  ASSERT_EQ(media::open_image(img, dir / "dos1.img", 4 << 20).refusal, media::image_refusal::none);
  r = fat::read_layout(img, {});
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.warning, "!!!! WARNING - This was a DOS 1 160k disk!");
  EXPECT_FALSE(media::close_image(img));

  ASSERT_EQ(media::open_image(img, dir / "large.img", 4 << 20).refusal, media::image_refusal::none);
  r = fat::read_layout(img, {});
  ASSERT_TRUE(r.failed);
  ASSERT_FALSE(r.failed->read);
  ASSERT_EQ(r.failed->lines.size(), 13u);
  EXPECT_EQ(r.failed->lines[0], "**** Cannot recognise disk type. File " + (dir / "large.img"));
  EXPECT_EQ(r.failed->lines[2], "Media description byte = 240");
  EXPECT_EQ(r.failed->lines[3], "Bytes/sector            : 256");
  EXPECT_FALSE(media::close_image(img));

  ASSERT_EQ(media::open_image(img, dir / "one.img", 4 << 20).refusal, media::image_refusal::none);
  r = fat::read_layout(img, {});
  ASSERT_FALSE(r.failed);
  EXPECT_EQ(r.warning, "");
  fat::fat_table table;
  const fat::fat_reading copies = fat::unpack_fat(img, r.layout, {}, 2, table);
  ASSERT_TRUE(copies.failed);
  EXPECT_EQ(lines_of(*copies.failed), lines{"**** There is no FAT copy 2: the boot sector gives 1"});
  EXPECT_FALSE(fat::unpack_fat(img, r.layout, {}, 1, table).failed);
  EXPECT_FALSE(media::close_image(img));
}

TEST(Failure, AWalkEndsAtADirectoryItCannotReadAndHandsOnNothingAfterIt) {
  // SUB's cluster lies past the end of the image; B.TXT stands after it.
  fat_image img;
  img.put(root, 0, dir_entry("SUB", 3));
  img.file(root, 1, "B.TXT", "b", {2});
  scratch_dir dir;
  img.write(dir / "disk.img", static_cast<size_t>(img.cluster_offset(3)));

  struct row {
    bool deleted;
    lines handed_on;  // with deleted entries, the silent first walk meets the failure
  };
  for (const row& c : {row{false, {"begin SUB"}}, row{true, {}}}) {
    media::image image;
    ASSERT_EQ(media::open_image(image, dir / "disk.img", 4 << 20).refusal, media::image_refusal::none);
    const fat::layout_reading read = fat::read_layout(image, {});
    ASSERT_FALSE(read.failed);
    fat::fat_table table;
    ASSERT_FALSE(fat::unpack_fat(image, read.layout, {}, 1, table).failed);
    lines log;
    const media::unreadable_sectors none;
    fat::walker walker(image, read.layout, table, none, {}, c.deleted);
    fat::event ev = fat::next(walker);
    for (; ev.kind != fat::event_kind::end && ev.kind != fat::event_kind::read_failure; ev = fat::next(walker)) {
      if (ev.kind == fat::event_kind::directory_begin || ev.kind == fat::event_kind::file)
        log.push_back("begin " + ev.e.path);
      if (ev.kind == fat::event_kind::directory_end || ev.kind == fat::event_kind::file)
        log.push_back("end " + ev.e.path);
    }
    ASSERT_EQ(ev.kind, fat::event_kind::read_failure) << c.deleted;
    EXPECT_EQ(ev.failure.lines,
              (lines{"**** Failure to read file", "     DOS error number = 0", "     Requested 512 bytes, read 0 bytes"}));
    EXPECT_EQ(fat::next(walker).kind, fat::event_kind::end) << c.deleted;
    EXPECT_EQ(log, c.handed_on) << c.deleted;
    EXPECT_FALSE(media::close_image(image));
  }
}

}  // namespace
