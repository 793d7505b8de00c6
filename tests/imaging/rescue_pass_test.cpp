// The rescue's arithmetic and texts: cylinder, head and sector of every
// floppy type, the line of an unreadable sector, the count line, the map
// dsksnap keeps, and the order of a floppy's sectors from those read.
#include <gtest/gtest.h>

#include <algorithm>

#include <optional>

#include "common/run.h"
#include "common/scratch.h"
#include "imaging/floppy.h"
#include "imaging/program.h"
#include "imaging/map_file.h"
#include "imaging/rescue_order.h"
#include "imaging/rescue_pass.h"
#include "floppy_images.h"
#include "media/ddrescue_map.h"

namespace {

// The order of a floppy mtools made (HELLO.TXT in cluster 2, BIG.BIN in
// clusters 3 to 42; cluster c at sector 31 + c), from its sectors in
// memory: as far as those read tell it, and all of it once all are read.
TEST(RescueOrder, TheClassesOfTheSectorsReadSoFar) {
  scratch_dir dir;
  make_files_floppy(dir / "floppy.img", dir.path);
  const std::string bytes = read_file(dir / "floppy.img");
  using imaging::sector_class;
  media::rescue_map map;
  map.sectors.assign(2880, media::sector_status::non_tried);
  // The floppy's sectors as a rescue holds them: zeros where not read.
  const auto as_read = [&] {
    std::vector<uint8_t> sectors(bytes.size(), 0);
    for (size_t k = 0; k < map.sectors.size(); ++k)
      if (map.sectors[k] == media::sector_status::finished) std::copy_n(bytes.begin() + k * 512, 512, sectors.begin() + k * 512);
    return sectors;
  };

  imaging::rescue_order o = imaging::order_of(as_read(), map);
  EXPECT_EQ(o.of[0], sector_class::boot_sector);
  EXPECT_EQ(o.of[1], sector_class::fat_copies) << "the formatted layout while the boot sector is not read";
  EXPECT_EQ(o.of[19], sector_class::root_directory);
  EXPECT_EQ(o.of[33], sector_class::rest);
  EXPECT_FALSE(o.volume);

  std::fill_n(map.sectors.begin(), 33, media::sector_status::finished);  // boot sector, FATs, root directory
  o = imaging::order_of(as_read(), map);
  ASSERT_TRUE(o.volume);
  EXPECT_EQ(o.fat_first, 1);
  EXPECT_EQ(o.fat_sectors, 9);
  EXPECT_EQ(o.fat_copies, 2);
  EXPECT_EQ(o.of[33], sector_class::files);   // HELLO.TXT
  EXPECT_EQ(o.of[34], sector_class::files);   // BIG.BIN
  EXPECT_EQ(o.of[73], sector_class::files);
  EXPECT_EQ(o.of[74], sector_class::free);
  EXPECT_EQ(o.of[2879], sector_class::free);
  ASSERT_EQ(o.files.size(), 2u);
  EXPECT_EQ(o.files[1].path, "BIG.BIN");
  EXPECT_EQ(o.files[1].sectors.size(), 40u);

  // FAT sector 1 unreadable in copy 1: held by copy 2, the order the same.
  map.sectors[1] = media::sector_status::bad_sector;
  EXPECT_TRUE(imaging::held_by_another_copy(imaging::order_of(as_read(), map), map, 1));
  // In both copies: the clusters whose entries it holds are the rest.
  map.sectors[10] = media::sector_status::bad_sector;
  o = imaging::order_of(as_read(), map);
  EXPECT_FALSE(imaging::held_by_another_copy(o, map, 1));
  EXPECT_EQ(o.of[33], sector_class::rest);
  EXPECT_EQ(o.of[2000], sector_class::free) << "its entry lies in another FAT sector";
}

// A file's sectors are those its bytes lie in, as imgspill counts its
// damage: on a 720 KB floppy (clusters of 2 sectors) a 6-byte file has one.
TEST(RescueOrder, AFilesSectorsEndWithItsBytes) {
  scratch_dir dir;
  const std::string floppy = dir / "floppy.img";
  ASSERT_EQ(run_program(tool("mformat"), {"-C", "-i", floppy, "-f", "720", "::"}).exit_code, 0);
  write_file(dir / "HELLO.TXT", "hello\n");
  ASSERT_EQ(run_program(tool("mcopy"), {"-i", floppy, dir / "HELLO.TXT", "::HELLO.TXT"}).exit_code, 0);
  const std::string bytes = read_file(floppy);
  media::rescue_map map;
  map.sectors.assign(1440, media::sector_status::finished);
  const imaging::rescue_order o = imaging::order_of(std::vector<uint8_t>(bytes.begin(), bytes.end()), map);
  ASSERT_EQ(o.files.size(), 1u);
  EXPECT_EQ(o.files[0].sectors, std::vector<uint16_t>{14});  // cluster 2: sectors 14 and 15
  EXPECT_EQ(o.of[15], imaging::sector_class::files) << "the whole cluster is read with the file";
}

TEST(RescueChs, EveryFloppyTypeFromItsFirstToItsLastSector) {
  struct {
    const char* type;
    uint16_t sector;
    imaging::chs_address chs;
  } cases[] = {
      {"160Kb", 0, {0, 0, 1}},     {"160Kb", 7, {0, 0, 8}},     {"160Kb", 8, {1, 0, 1}},
      {"160Kb", 319, {39, 0, 8}},  {"180Kb", 359, {39, 0, 9}},  {"320Kb", 8, {0, 1, 1}},
      {"320Kb", 639, {39, 1, 8}},  {"360Kb", 9, {0, 1, 1}},     {"360Kb", 18, {1, 0, 1}},
      {"360Kb", 719, {39, 1, 9}},  {"720Kb", 1439, {79, 1, 9}}, {"1.2Mb", 15, {0, 1, 1}},
      {"1.2Mb", 2399, {79, 1, 15}}, {"1.44Mb", 17, {0, 0, 18}}, {"1.44Mb", 18, {0, 1, 1}},
      {"1.44Mb", 36, {1, 0, 1}},   {"1.44Mb", 1000, {27, 1, 11}}, {"1.44Mb", 2879, {79, 1, 18}},
      {"2.88Mb", 36, {0, 1, 1}},   {"2.88Mb", 5759, {79, 1, 36}},
      {"1.68Mb", 21, {0, 1, 1}},   {"1.68Mb", 3359, {79, 1, 21}}, {"1.72Mb", 42, {1, 0, 1}},
      {"1.72Mb", 3443, {81, 1, 21}},
  };
  for (const auto& c : cases) {
    const imaging::floppy_type* t = nullptr;
    for (const imaging::floppy_type& each : imaging::floppy_types)
      if (std::string(each.name) == c.type) t = &each;
    ASSERT_NE(t, nullptr) << c.type;
    imaging::chs_address a = imaging::chs_of(c.sector, *t);
    EXPECT_EQ(a.cylinder, c.chs.cylinder) << c.type << " " << c.sector;
    EXPECT_EQ(a.head, c.chs.head) << c.type << " " << c.sector;
    EXPECT_EQ(a.sector, c.chs.sector) << c.type << " " << c.sector;
  }
  for (const imaging::floppy_type& t : imaging::floppy_types)
    EXPECT_EQ(t.nominal % (t.heads * t.sectors_per_track), 0) << t.name << ": whole cylinders";
}

TEST(RescueTexts, TheLineOfAnUnreadableSectorAndTheCountLine) {
  imaging::set_program(imaging::program_kind::dsksnap);
  const imaging::floppy_type& t = *imaging::type_of_sectors(2880);
  EXPECT_EQ(imaging::unreadable_line({1000, 0x1004}, t),
            "**** Unreadable sector 1000 (C/H/S 27/1/11): Data error (bad CRC)");
  EXPECT_EQ(imaging::unreadable_line({0, 0x8002}, t),
            "**** Unreadable sector 0 (C/H/S 0/0/1): Attachment failed to respond");
  EXPECT_EQ(imaging::unreadable_line({2879, 0x120c}, t),
            "**** Unreadable sector 2879 (C/H/S 79/1/18): Undefined INT 25H AH error code of  18");
  EXPECT_EQ(imaging::unreadable_count_line(3, "out.img.map", imaging::image_format::raw),
            ">> 3 unreadable sectors = 1536 bytes, zeros in the image; map in \"out.img.map\".");
  EXPECT_EQ(imaging::unreadable_count_line(3, "out.imd.map", imaging::image_format::imd),
            ">> 3 unreadable sectors = 1536 bytes, unavailable in the image; map in \"out.imd.map\".");
  EXPECT_EQ(imaging::unreadable_count_line(0, "m", imaging::image_format::raw), ">> 0 unreadable sectors = 0 bytes; map in \"m\".");
}

TEST(RescueMap, WrittenBesideTheImageAndReadBack) {
  scratch_dir dir;
  const imaging::floppy_type& t = *imaging::type_of_sectors(720);
  imaging::rescue_state rescue = imaging::rescue_begin(720);
  for (uint16_t s : {0, 1, 2}) rescue.map.sectors[s] = media::sector_status::finished;
  rescue.map.sectors[700] = media::sector_status::bad_sector;
  rescue.map.current_status = media::rescue_phase::finished;
  const media::sector_statuses before = rescue.map.sectors;
  EXPECT_EQ(imaging::default_map_name("disk.img"), "disk.img.map");
  imaging::save_rescue_map(dir / "disk.img.map", "disk.img", imaging::image_format::raw, t, rescue.map);
  const std::string text = read_file(dir / "disk.img.map");
  EXPECT_EQ(text.substr(0, text.find("# current_pos")),
            "# Mapfile. Created by DSKSNAP version 2.0 (dsksnap --rescue)\n"
            "# Floppy: 360Kb, 720 sectors of 512 bytes, C/H/S 40/2/9\n"
            "# Image: \"disk.img\"; its unreadable sectors (-) are zeros\n");
  EXPECT_NE(text.find("\n0x00000000     +               1\n"), std::string::npos) << text;

  EXPECT_FALSE(imaging::find_rescue_map(dir / "none.map", t));
  const std::optional<media::rescue_map> found = imaging::find_rescue_map(dir / "disk.img.map", t);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->sectors, before);
  EXPECT_EQ(media::unread_sectors(*found), 717);  // 3 read, 1 bad, 716 not tried
}

// The progress row of a rescue: the way done, the share rescued (never
// 100.0 before every sector is), the unreadable sectors of this run and the
// whole seconds since the last sector read.
TEST(RescueProgress, TheRowTellsWhatWasRescued) {
  imaging::rescue_state rescue = imaging::rescue_begin(2880);
  EXPECT_EQ(imaging::rescue_progress_row(rescue, 0, 0),
            "  0% complete; rescued   0.0%,    0 unreadable, last good read     0 s ago");
  rescue.rescued = 2879;
  rescue.unreadable = {{1000, 0x1004}};
  rescue.last_good = 12.5L;
  EXPECT_EQ(imaging::rescue_progress_row(rescue, 2879, 75.99L),
            " 99% complete; rescued  99.9%,    1 unreadable, last good read    63 s ago");
  rescue.rescued = 2880;
  EXPECT_EQ(imaging::rescue_progress_row(rescue, 2880, 12),
            "100% complete; rescued 100.0%,    1 unreadable, last good read     0 s ago");
  rescue.rescued = 1440;
  EXPECT_EQ(imaging::rescue_progress_row(rescue, 1500, 12.5L + 123456),
            " 52% complete; rescued  50.0%,    1 unreadable, last good read 123456 s ago")
      << "a wider number is written whole";
}

// While a class is read, the row names it: the files whole of those the
// walk found, or the sectors of the class read; never longer than the row
// that ends the rescue over it.
TEST(RescueProgress, TheRowNamesTheClassBeingRead) {
  imaging::rescue_state rescue = imaging::rescue_begin(2880);
  rescue.order.of.assign(2880, imaging::sector_class::free);
  for (uint16_t s = 1; s <= 18; ++s) rescue.order.of[s] = imaging::sector_class::fat_copies;
  rescue.order.files = {{"A.TXT", {40, 41}}, {"DOCS/B.TXT", {42}}, {"C.TXT", {}}};
  for (uint16_t s : {1, 2, 3, 40, 41}) rescue.map.sectors[s] = media::sector_status::finished;
  rescue.rescued = 5;
  rescue.reading = imaging::sector_class::fat_copies;
  EXPECT_EQ(imaging::rescue_class_row(rescue), "FAT copies            3 of   18; rescued   0.1%,    0 unreadable");
  rescue.reading = imaging::sector_class::files;
  rescue.unreadable = {{42, 0x1004}};
  EXPECT_EQ(imaging::rescue_class_row(rescue), "files                 2 of    3; rescued   0.1%,    1 unreadable");
  EXPECT_EQ(imaging::files_line(rescue), "");  // no volume found
  rescue.order.volume = true;
  EXPECT_EQ(imaging::files_line(rescue), ">> 2 files whole, 1 damaged: \"DOCS/B.TXT\"");
  rescue.reading = imaging::sector_class::unreached;
  EXPECT_LE(imaging::rescue_class_row(rescue).size(), imaging::rescue_progress_row(rescue, 2880, 0).size());
}

}  // namespace
