// Maps of a rescue: the text written, what is read back, what is refused,
// the map files, and GNU ddrescuelog reading our maps and writing maps we
// read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "common/run.h"
#include "common/scratch.h"
#include "common/statuses.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "media/ddrescue_map.h"

namespace {

// The full byte length handed to parse_map, 2880 * 512 = 1474560. The blocks of a map must cover
// exactly this many bytes, so a map made for another size is refused.
constexpr int64_t floppy_144 = 1474560;  // 2880 sectors

// The sectors of a map before a reading that must leave them as they were.
const media::sector_statuses untouched = test_statuses::of("?*/-+?*/-");

// The first of three fixed places that holds an executable file wins; PATH is not searched.
std::string ddrescuelog_program() {
  for (const char* p : {"/usr/bin/ddrescuelog", "/bin/ddrescuelog", "/usr/local/bin/ddrescuelog"})
    if (::access(p, X_OK) == 0) return p;
  // The exception ends the calling test as a failure, not as a skip, so a machine without the
  // program cannot pass the ddrescuelog tests unnoticed.
  throw std::runtime_error("ddrescuelog not installed (gddrescue)");
}

// A 1.44 MB map: every sector read but the listed ones, which get status.
media::rescue_map map_with(std::initializer_list<int> sectors,
                           media::sector_status status = media::sector_status::bad_sector) {
  // Position, status and pass keep their defaults here; only the sectors are filled in.
  media::rescue_map m;
  m.sectors.assign(2880, media::sector_status::finished);
  // The index is not checked, so callers must list sector numbers from 0 to 2879.
  for (int s : sectors) m.sectors[static_cast<size_t>(s)] = status;
  return m;
}

// The sector numbers of a ddrescuelog list, one per line.
std::string listed(std::initializer_list<int> sectors) {
  // Each number ends in a newline, the last one too, so an empty list gives an empty string and
  // the result can be compared with the program's output as it stands.
  std::string text;
  for (int s : sectors) text += std::to_string(s) + "\n";
  return text;
}

// Neighbouring sectors of equal status merge into one block, and a change of status starts the
// next. The nine sectors here make six blocks: the two '?' at sectors 5 and 6 become position
// 0xA00, size 0x400, and the last block ends at 0x1200, which is 9 * 512.
TEST(Mapfile, TextIsTheHeadingTheStatusLineAndOneBlockPerRun) {
  media::rescue_map m;
  m.current_pos = 0x200;
  m.current_status = media::rescue_phase::finished;
  m.current_pass = 1;
  m.sectors = test_statuses::of("++-++??*/");
  // The comparison is exact, so column spacing, eight-digit uppercase hexadecimal and the final
  // newline are all part of what is pinned. The given heading lines come first, each made a
  // comment by "# ".
  EXPECT_EQ(media::map_text(m, {"Mapfile. Created by a test", "Floppy: none"}),
            "# Mapfile. Created by a test\n"
            "# Floppy: none\n"
            "# current_pos  current_status  current_pass\n"
            "0x00000200     +               1\n"
            "#      pos        size  status\n"
            "0x00000000  0x00000400  +\n"
            "0x00000400  0x00000200  -\n"
            "0x00000600  0x00000400  +\n"
            "0x00000A00  0x00000400  ?\n"
            "0x00000E00  0x00000200  *\n"
            "0x00001000  0x00000200  /\n");
}

TEST(Mapfile, WhatIsWrittenIsReadBack) {
  const media::rescue_map maps[] = {
      map_with({}),
      map_with({0}),
      map_with({2879}),
      map_with({1000, 1001, 1002, 2000}),
      map_with({5, 7, 9, 11}, media::sector_status::non_tried),
  };
  for (const media::rescue_map& m : maps) {
    media::rescue_map back;
    // Starting from nine unrelated sectors shows that a successful reading replaces the old
    // contents and does not add to them.
    back.sectors = untouched;
    // parse_map returns no value on success and the reason as text on refusal, so nullopt means
    // the map was taken.
    ASSERT_EQ(media::parse_map(media::map_text(m, {"heading"}), floppy_144, back), std::nullopt);
    EXPECT_EQ(back.sectors, m.sectors);
    // map_with sets none of these three fields, so the comparisons show that their defaults
    // survive the way through text and back.
    EXPECT_EQ(back.current_pos, m.current_pos);
    EXPECT_EQ(back.current_status, m.current_status);
    EXPECT_EQ(back.current_pass, m.current_pass);
  }
  media::rescue_map all_bad = map_with({});
  all_bad.sectors.assign(2880, media::sector_status::bad_sector);
  EXPECT_EQ(media::unread_sectors(all_bad), 2880);
  EXPECT_EQ(media::unread_sectors(map_with({})), 0);
  // A sector counts as unread whatever its unfinished status is: non-scraped ones count here just
  // as bad ones do above.
  EXPECT_EQ(media::unread_sectors(map_with({1, 2, 3}, media::sector_status::non_scraped)), 3);
}

// A sector counts as soon as one byte of it lies in the range. Sectors 1, 3, 4 and 6 are unread
// here: offset 0 with 512 bytes stays in sector 0 and gives 0, while 513 bytes reach byte 512 in
// sector 1 and give 1. The part of a range past the last sector adds nothing, and an empty or
// negative length gives 0.
TEST(Mapfile, UnreadSectorsInAByteRange) {
  media::rescue_map m;
  m.sectors = test_statuses::of("+-+??+-");  // 7 sectors
  struct {
    int64_t offset, bytes;
    int32_t unread;
  } cases[] = {
      {0, 512, 0},       {0, 513, 1},        {511, 2, 1},    {512, 1, 1},   {1023, 1, 1},
      {1024, 512, 0},    {1024, 513, 1},     {0, 3584, 4},   {1536, 1024, 2}, {3072, 512, 1},
      {3072, 4096, 1},   {9000, 512, 0},     {0, 0, 0},      {512, -5, 0},  {-512, 1024, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(media::unread_sectors_in(m, c.offset, c.bytes), c.unread) << c.offset << " " << c.bytes;
}

// A leading 0 means octal and 0x or 0X hexadecimal, so 01000, 512 and 0x200 are the same number.
// Spaces and tabs may separate or precede fields, and lines may end in CR LF or LF.
TEST(Mapfile, ReadsEveryFormOfNumberCommentsAndLineEnds) {
  const std::string text =
      "# a heading\r\n"
      "\r\n"
      "   01000   -   7  # retrying, pass 7\r\n"
      "0 512 +\r\n"
      "0x200\t0X400\t-\r\n"
      "  1536 01000 ?#not a comment start, so no block\n";
  media::rescue_map m;
  // A '#' joined to the status character belongs to that field, which is then no valid status. The
  // number in the message counts heading and blank lines too, hence 6 for the third block.
  EXPECT_EQ(media::parse_map(text, 2048, m),
            "line 6 is not a block line \"pos size status\"");
  media::rescue_map good;
  // The last line is swapped for one with a blank before its '#', which makes the rest a comment.
  // The blocks then run 0 to 512, 512 to 1536 and 1536 to 2048, giving one, two and one sectors.
  ASSERT_EQ(media::parse_map(text.substr(0, text.rfind("  1536")) + "1536 01000 ? # ok\n", 2048, good), std::nullopt);
  EXPECT_EQ(good.current_pos, 512);
  EXPECT_EQ(good.current_status, media::rescue_phase::bad_sector);
  EXPECT_EQ(good.current_pass, 7);
  EXPECT_EQ(good.sectors, test_statuses::of("+--?"));

  media::rescue_map old_style;  // a status line without the pass
  ASSERT_EQ(media::parse_map("0 +\n0 1024 +\n", 1024, old_style), std::nullopt);
  // A missing pass is read as 0. Writing such a map leaves the pass out again, with no blanks
  // after the status, as the search for a newline right behind the '+' checks.
  EXPECT_EQ(old_style.current_pass, 0);
  EXPECT_EQ(old_style.sectors, test_statuses::of("++"));
  EXPECT_NE(media::map_text(old_style, {}).find("\n0x00000000     +\n#"), std::string::npos)
      << media::map_text(old_style, {});
}

// A sector cut by block borders takes the status of the first block in it that is not finished,
// and is finished only if there is none. With 1000 bytes read and 24 bad, sector 1 (bytes 512 to
// 1023) is bad. A last sector of a single byte still gets an entry: 1537 bytes make four sectors.
TEST(Mapfile, ASectorIsReadOnlyWhenAllOfItWas) {
  struct {
    const char* blocks;
    int64_t bytes;
    const char* sectors;
  } cases[] = {
      {"0 1000 +\n1000 24 -\n", 1024, "+-"},
      {"0 100 -\n100 924 +\n", 1024, "-+"},
      {"0 600 +\n600 10 ?\n610 10 -\n620 404 +\n", 1024, "+?"},  // the first unfinished block counts
      {"0 1536 +\n1536 1 -\n", 1537, "+++-"},                    // an image of a partial last sector
  };
  for (const auto& c : cases) {
    media::rescue_map m;
    ASSERT_EQ(media::parse_map(std::string("0 +\n") + c.blocks, c.bytes, m), std::nullopt) << c.blocks;
    EXPECT_EQ(m.sectors, test_statuses::of(c.sectors)) << c.blocks;
  }
}

// Each line is checked as it is met, and the total only at the end: a 2048-byte block on a
// 1024-byte floppy is reported by its line, not as wrong coverage. Blocks must start at 0 and join
// without gap or overlap, and a size of 0 is refused. A pass, when given, must be a decimal number
// of at least 1.
TEST(Mapfile, RefusesWhatIsNoMapOfTheImage) {
  struct {
    const char* text;
    int64_t bytes;
    const char* why;
  } cases[] = {
      {"", 1024, "it holds no status line \"current_pos current_status [current_pass]\""},
      {"# only comments\n\n", 1024, "it holds no status line \"current_pos current_status [current_pass]\""},
      {"0 +\n", 1024, "its blocks cover 0 bytes, not 1024"},
      {"0 +\n0 512 +\n", 1024, "its blocks cover 512 bytes, not 1024"},
      {"0 +\n0 2048 +\n", 1024, "line 2: the block ends past byte 1024, the end of the floppy"},
      {"0 +\n512 512 +\n", 1024, "its first block does not start at 0 (line 2)"},
      {"0 +\n0 512 +\n600 424 +\n", 1024, "line 3: the block does not follow the one before"},
      {"0 +\n0 512 +\n256 768 +\n", 1024, "line 3: the block does not follow the one before"},
      {"0 +\n0 512 +\n512 0 -\n512 512 +\n", 1024, "line 3 is not a block line \"pos size status\""},
      {"0 +\n0 1024 x\n", 1024, "line 2 is not a block line \"pos size status\""},
      {"0 +\n0 1024 F\n", 1024, "line 2 is not a block line \"pos size status\""},
      {"0 +\n0 1024\n", 1024, "line 2 is not a block line \"pos size status\""},
      {"0 +\n0 1024 + +\n", 1024, "line 2 is not a block line \"pos size status\""},
      {"0 +\n-0 1024 +\n", 1024, "line 2 is not a block line \"pos size status\""},
      {"0 +\n0 0x +\n", 1024, "line 2 is not a block line \"pos size status\""},
      {"0 +\n0 09 +\n", 1024, "line 2 is not a block line \"pos size status\""},
      {"0 +\n0 0x7FFFFFFFFFFFFFFF +\n", 1024, "line 2: the block ends past byte 1024, the end of the floppy"},
      {"0 x 1\n0 1024 +\n", 1024, "line 1 is not the status line \"current_pos current_status [current_pass]\""},
      {"0 + 0\n0 1024 +\n", 1024, "line 1 is not the status line \"current_pos current_status [current_pass]\""},
      {"0 + 0x1\n0 1024 +\n", 1024, "line 1 is not the status line \"current_pos current_status [current_pass]\""},
      {"0\n0 1024 +\n", 1024, "line 1 is not the status line \"current_pos current_status [current_pass]\""},
      {"garbage\n", 1024, "line 1 is not the status line \"current_pos current_status [current_pass]\""},
  };
  for (const auto& c : cases) {
    media::rescue_map m;
    m.sectors = untouched;
    // An accepted map becomes an empty string here, so a case that is wrongly taken shows up as a
    // plain mismatch with its reason. The check after it requires that a refusal leaves the
    // caller's sectors alone.
    EXPECT_EQ(media::parse_map(c.text, c.bytes, m).value_or(""), c.why) << c.text;
    EXPECT_EQ(m.sectors, untouched) << c.text;
  }
}

// Numbers chosen to wrap round a 64-bit position, size or sum: each is
// refused on its line before it is used, whatever its form.
TEST(Mapfile, RefusesHostileNumbersOnTheirLine) {
  const std::string past = "past byte 737280, the end of the floppy";
  struct {
    // 0xFFFFFFFFFFFFFC00 is 2^64 - 1024, or -1024 when taken as signed. Added to 738304 it gives
    // exactly 737280, so a wrapped sum would look like full coverage. The octal and decimal rows
    // hold the same value, and the 33-digit hexadecimal one would shrink to 512 if its high digits
    // were dropped.
    const char* text;
    std::string why;
  } cases[] = {
      // Wraps to -1024 as a size, then as a position.
      {"0 +\n0 0xFFFFFFFFFFFFFC00 +\n0xFFFFFFFFFFFFFC00 738304 -\n", "line 2: the block ends " + past},
      {"0 +\n0 737280 +\n0xFFFFFFFFFFFFFC00 738304 -\n", "line 3: the block ends " + past},
      {"0 +\n0 01777777777777777776000 +\n", "line 2: the block ends " + past},
      {"0 +\n0 18446744073709550592 +\n", "line 2: the block ends " + past},
      {"0 +\n0 0x10000000000000000000000000000200 +\n", "line 2: the block ends " + past},
      {"0 +\n0 0x7FFFFFFFFFFFFFFF +\n0x7FFFFFFFFFFFFFFF 1 +\n", "line 2: the block ends " + past},
      {"0 +\n0 512 +\n512 0x7FFFFFFFFFFFFE00 +\n", "line 3: the block ends " + past},  // its sum wraps
      {"0 +\n0 737281 +\n", "line 2: the block ends " + past},                        // one byte too many
      {"0 +\n0 512 +\n737281 1 -\n", "line 3: the block ends " + past},
      {"0xFFFFFFFFFFFFFC00 +\n0 737280 +\n", "line 1: current_pos lies " + past},
      {"737281 +\n0 737280 +\n", "line 1: current_pos lies " + past},
      {"0 + 0xFFFFFFFF\n0 737280 +\n", "line 1 is not the status line \"current_pos current_status [current_pass]\""},
      {"0 + 99999999999999999999\n0 737280 +\n",
       "line 1 is not the status line \"current_pos current_status [current_pass]\""},
      {"0 + 2147483648\n0 737280 +\n", "line 1 is not the status line \"current_pos current_status [current_pass]\""},
      {"0 +\n0 0xFFFFFFFFFFFFFC0G +\n", "line 2 is not a block line \"pos size status\""},
  };
  for (const auto& c : cases) {
    media::rescue_map m;
    m.sectors = untouched;
    EXPECT_EQ(media::parse_map(c.text, 737280, m).value_or(""), c.why) << c.text;
    EXPECT_EQ(m.sectors, untouched) << c.text;
  }
  // At the floppy's end exactly: taken.
  media::rescue_map m;
  // current_pos may equal the floppy's size, one past its last byte, and the pass may reach the
  // largest 32-bit signed value; the table above refuses one more of either. The last block is one
  // byte long, which is enough to make sector 1439 bad.
  ASSERT_EQ(media::parse_map("737280 + 2147483647\n0 737279 +\n737279 1 -\n", 737280, m), std::nullopt);
  EXPECT_EQ(m.current_pos, 737280);
  EXPECT_EQ(m.current_pass, INT32_MAX);
  EXPECT_EQ(m.sectors.size(), 1440u);
  EXPECT_EQ(m.sectors.back(), media::sector_status::bad_sector);
}

// The map beside an image that GNU ddrescue left short: taken when what
// lies past the image's end was not read, that part then unread.
TEST(Mapfile, AnImageShorterThanItsMap) {
  struct {
    const char* what;
    std::string text;
    // The image's real length in bytes, which the map may exceed. The limit for a block's end is
    // the larger of this length and 2949120: an image of 4194304 bytes may have a map up to its
    // own end but not 512 bytes further.
    int64_t image;
    std::string why;     // "" when taken
    // Counted over the whole map, not just the image. For the image of 1000 bytes the unread block
    // runs from 1000 to 2048 and touches sectors 1, 2 and 3, so 3 are unread although sector 1 was
    // partly read.
    int32_t unread = 0;  // then: the sectors not read
  } cases[] = {
      {"the last sector not read", "0 +\n0 1473536 +\n1473536 1024 -\n", 1474048, "", 2},
      {"stopped half way", "0 +\n0 737280 +\n737280 737280 ?\n", 737280, "", 1440},
      {"ends inside a sector", "0 +\n0 1000 +\n1000 1048 ?\n", 1000, "", 3},
      {"nothing read", "0 ?\n0 1474560 ?\n", 0, "", 2880},
      {"as long as the image", "0 +\n0 1024 +\n", 1024, "", 0},
      {"a read block past the end", "0 +\n0 737280 +\n737280 512 -\n737792 736768 +\n", 737280,
       "its blocks cover 1474560 bytes, not 737280"},
      {"a read block across the end", "0 +\n0 1474560 +\n", 1474048, "its blocks cover 1474560 bytes, not 1474048"},
      {"a map shorter than the image", "0 +\n0 1024 +\n", 1536, "its blocks cover 1024 bytes, not 1536"},
      {"past the largest floppy", "0 +\n0 1024 +\n1024 2948097 ?\n", 1024,
       "line 3: the block ends past byte 2949120, the end of the largest floppy"},
      {"up to the largest floppy", "0 +\n0 1024 +\n1024 2948096 ?\n", 1024, "", 5758},
      {"a larger image, exactly", "0 +\n0 4194304 +\n", 4194304, "", 0},
      {"past a larger image", "0 +\n0 4194304 +\n4194304 512 ?\n", 4194304,
       "line 3: the block ends past byte 4194304, the end of the image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    media::rescue_map m;
    m.sectors = untouched;
    EXPECT_EQ(media::parse_image_map(c.text, c.image, m).value_or(""), c.why);
    // A refused map must leave the sectors as they were, and the counts below would then describe
    // the old contents, so the case ends here.
    if (!c.why.empty()) {
      EXPECT_EQ(m.sectors, untouched);
      continue;
    }
    EXPECT_EQ(media::unread_sectors(m), c.unread);
    // The first byte past the image is in an unread sector, when the map goes on.
    EXPECT_EQ(media::unread_sectors_in(m, c.image, 1), c.unread == 0 ? 0 : 1);
  }
}

TEST(MapFile, WrittenAndReadBackAsFiles) {
  scratch_dir dir;
  const std::string text = media::map_text(map_with({3, 4, 2000}), {"file test"});
  // The result has two parts: code, an error number that is 0 when there was none, and full, which
  // tells a disk without room.
  const media::map_writing written = media::write_map_file(dir / "a.map", text);
  EXPECT_EQ(written.code, 0);
  EXPECT_FALSE(written.full);
  EXPECT_EQ(read_file(dir / "a.map"), text);
  // The old file is longer than the new text, so any of it left behind would show in the
  // comparison.
  write_file(dir / "long.map", std::string(200000, 'x'));  // emptied first
  EXPECT_EQ(media::write_map_file(dir / "long.map", text).code, 0);
  EXPECT_EQ(read_file(dir / "long.map"), text);

  std::string back = "before";
  EXPECT_EQ(media::read_map_file(dir / "a.map", back), 0);
  EXPECT_EQ(back, text);
  const std::string large(70000, '#');  // more than one transfer of the file layer
  write_file(dir / "large.map", large);
  // back still holds the earlier text here, so this also shows that a reading replaces the string.
  EXPECT_EQ(media::read_map_file(dir / "large.map", back), 0);
  EXPECT_EQ(back, large);

  struct {
    std::string name;
    uint16_t code;
  } refused[] = {
      {dir / "missing.map", host::dos_file_not_found},
      {dir / "no-folder/a.map", host::dos_path_not_found},
      {dir.path, host::dos_access_denied},
  };
  ::mkdir((dir / "folder.map").c_str(), 0755);
  // A missing file, a missing folder and a folder in place of a file each have their own code. On
  // failure the caller's string must keep its value, which is why it is set anew for each case.
  for (const auto& r : refused) {
    back = "kept";
    EXPECT_EQ(media::read_map_file(r.name, back), r.code) << r.name;
    EXPECT_EQ(back, "kept");
  }
  EXPECT_EQ(media::write_map_file(dir / "folder.map", text).code, host::dos_access_denied);
  EXPECT_EQ(media::write_map_file(dir / "no-folder/a.map", text).code, host::dos_path_not_found);
}

TEST(MapFile, AFullDiskIsToldApart) {
  // Writes to this Linux device fail for lack of space, which gives a full disk without filling
  // one. Systems that do not have it skip the test.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full to write to";
  const media::map_writing written = media::write_map_file("/dev/full", "0 +\n0 512 +\n");
  // A full disk leaves code at 0 and is told by the flag alone, so a caller that looks only at
  // code would take the writing for a success.
  EXPECT_EQ(written.code, 0);
  EXPECT_TRUE(written.full);
}

// Our maps as GNU ddrescuelog reads them: the bad sectors it lists are
// exactly ours, and it finds nothing wrong in them.
TEST(MapfileWithDdrescue, DdrescuelogListsExactlyOurBadSectors) {
  const std::string ddrescuelog = ddrescuelog_program();
  scratch_dir dir;
  struct {
    media::rescue_map map;
    std::string bad;
  } cases[] = {
      {map_with({}), ""},
      {map_with({0}), listed({0})},
      {map_with({1000, 1001, 1002, 1500, 2879}), listed({1000, 1001, 1002, 1500, 2879})},
  };
  for (auto& c : cases) {
    ASSERT_EQ(media::write_map_file(dir / "floppy.map", media::map_text(c.map, {"test"})).code, 0);
    // The program lists block numbers in units of 512 bytes by default, which makes them our
    // sector numbers.
    run_result list = run_program(ddrescuelog, {"-l-", dir / "floppy.map"});
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_EQ(list.out, c.bad);
    run_result finished = run_program(ddrescuelog, {"-l+", dir / "floppy.map"});
    // The read sectors must be all the others: with five bad ones, 2880 - 5 = 2875 lines. This
    // catches a sector that was given some third status or left out.
    EXPECT_EQ(lines_of(finished.out).size(), 2880 - lines_of(c.bad).size());
    run_result status = run_program(ddrescuelog, {"--show-status", dir / "floppy.map"});
    EXPECT_EQ(status.exit_code, 0) << status.err;
    // The extent is where the map ends: 1474560 bytes, shown in units of 1000 as 1474 kB.
    EXPECT_NE(status.out.find("mapfile extent:    1474 kB"), std::string::npos) << status.out;
  }
}

// Maps GNU ddrescuelog writes, as we read them.
TEST(MapfileWithDdrescue, OurReadingOfItsMaps) {
  const std::string ddrescuelog = ddrescuelog_program();
  scratch_dir dir;
  run_options keys;
  keys.keys = listed({5, 1000, 1001, 2879});
  // The listed sectors get the first of the two types, '-', and the rest the second, '+'. The size
  // has to be given, since a list of block numbers does not say where the floppy ends.
  run_result made = run_program(ddrescuelog, {"-c-+", "-s", "1474560", dir / "made.map"}, keys);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  media::rescue_map m;
  ASSERT_EQ(media::parse_map(read_file(dir / "made.map"), floppy_144, m), std::nullopt);
  EXPECT_EQ(m.sectors, map_with({5, 1000, 1001, 2879}).sectors);
  EXPECT_EQ(media::unread_sectors(m), 4);

  // Inverted by ddrescuelog: what was bad is read, and the rest is not.
  run_result inverted = run_program(ddrescuelog, {"-n", dir / "made.map"});
  ASSERT_EQ(inverted.exit_code, 0) << inverted.err;
  // m still holds the map read before, so this reading must replace it completely. The four
  // sectors that were bad are now finished, which leaves 2880 - 4 = 2876 unread.
  ASSERT_EQ(media::parse_map(inverted.out, floppy_144, m), std::nullopt) << inverted.out;
  EXPECT_EQ(media::unread_sectors(m), 2876);
  EXPECT_EQ(m.sectors[5], media::sector_status::finished);
  EXPECT_EQ(m.sectors[6], media::sector_status::bad_sector);
}

}  // namespace
