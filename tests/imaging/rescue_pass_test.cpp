// The rescue's arithmetic and texts: cylinder, head and sector of every
// floppy type, the line of an unreadable sector, the count line, and the
// map dsksnap keeps.
#include <gtest/gtest.h>

#include <optional>

#include "common/run.h"
#include "common/scratch.h"
#include "imaging/floppy.h"
#include "imaging/program.h"
#include "imaging/rescue_pass.h"
#include "imaging/map_file.h"
#include "media/ddrescue_map.h"

namespace {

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
  const imaging::floppy_type& t = *imaging::type_of_sector_count(2880);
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
  const imaging::floppy_type& t = *imaging::type_of_sector_count(720);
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

}  // namespace
