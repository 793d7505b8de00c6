// imgspill on ImageDisk containers written by the test builder: the sectors
// the container records as unavailable, read with a data error or in
// tracks it lacks are unreadable sectors, reported exactly as a map naming
// them reports them; a map given too adds its own; containers of no
// floppy of 512-byte sectors, truncated or miscounted, are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/imd_builder.h"
#include "common/teledisk_packer.h"
#include "spill_run.h"

namespace {

using lines = std::vector<std::string>;

const imd_layout single_sided_160k{40, 1, 8};

// The screen of a run on disk.imd with its line naming the container put
// back as that of a raw image, to compare with a run on disk.img.
std::string as_raw(const std::string& out) {
  return as_raw_screen(out, "Extracting files from ImageDisk image \"../disk.imd\" ...");
}

TEST(Containers, RecordedSectorsAreUnreadableAsAMapNamingThemWouldMake) {
  const std::string raw = unreadable_sectors_tree().bytes();
  struct {
    const char* what;
    std::map<int, imd_record> records;
    int drop_from_track;
    std::set<uint32_t> bad;  // the same sectors, as a map names them
    std::set<uint32_t> zero; // those whose bytes the container does not hold
  } cases[] = {
      {"nothing recorded", {}, -1, {}, {}},
      {"an unavailable sector of A.TXT", {{8, imd_record::unavailable}}, -1, {8}, {8}},
      {"data errors in C.TXT, D.TXT and a free sector",
       {{11, imd_record::data_error}, {13, imd_record::data_error}, {100, imd_record::compressed_error}}, -1,
       {11, 13, 100}, {}},
      {"a deleted-data sector is read", {{9, imd_record::deleted}}, -1, {}, {}},
      {"the tracks after the first missing", {}, 1, [] {
         std::set<uint32_t> s;
         for (uint32_t k = 8; k < 320; ++k) s.insert(k);
         return s;
       }(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spill_folder container, mapped;
    write_file(container.dir / "disk.imd", imd_image(raw, single_sided_160k, c.records, c.drop_from_track));
    run_result from_container = container.run({"../disk.imd"});
    write_file(mapped.image, zeroed(raw, c.drop_from_track >= 0 ? c.bad : c.zero));
    write_file(mapped.dir / "disk.map", map_of(320, c.bad));
    run_result from_map = c.bad.empty() ? mapped.run({"../disk.img"})
                                        : mapped.run({"--bad-sectors", "../disk.map", "../disk.img"});
    EXPECT_EQ(from_container.exit_code, from_map.exit_code) << from_container.out;
    EXPECT_EQ(as_raw(from_container.out), from_map.out);
    EXPECT_NE(from_container.out.find("Extracting files from ImageDisk image \"../disk.imd\" ..."), std::string::npos);
    EXPECT_EQ(container.tree(), mapped.tree());
  }
}

TEST(Containers, AMapAndTheContainersRecordAreBothKept) {
  const std::string raw = unreadable_sectors_tree().bytes();
  spill_folder container, mapped;
  write_file(container.dir / "disk.imd", imd_image(raw, single_sided_160k, {{8, imd_record::unavailable}}));
  write_file(container.dir / "disk.map", map_of(320, {13}));
  run_result both = container.run({"--bad-sectors", "../disk.map", "../disk.imd"});
  write_file(mapped.image, zeroed(raw, {8}));
  write_file(mapped.dir / "disk.map", map_of(320, {8, 13}));
  run_result map_only = mapped.run({"--bad-sectors", "../disk.map", "../disk.img"});
  EXPECT_EQ(both.exit_code, 0) << both.out;
  EXPECT_EQ(as_raw(both.out), map_only.out);
  EXPECT_NE(both.out.find("!!!! WARNING - 1 unreadable sectors in file A.TXT"), std::string::npos) << both.out;
  EXPECT_NE(both.out.find("!!!! WARNING - 1 unreadable sectors in file SUB/DEEP/D.TXT"), std::string::npos);
}

TEST(Containers, ContainersOfNoFloppyReadHereAreRefusedWithWhatWasFound) {
  const std::string raw = unreadable_sectors_tree().bytes();
  std::string miscounted = imd_image(raw, single_sided_160k);
  miscounted[miscounted.find('\x1a') + 4] = '\x0c';  // the first track claims 12 sectors
  struct {
    const char* what;
    std::string file;
    std::string line;  // the end of the refusal
  } cases[] = {
      {"1024-byte sectors", imd_image(raw + raw, {40, 1, 8, 3}),
       "holds 1024-byte sectors, 40 tracks, 1 sides, 8 sectors a track: no floppy type read here"},
      {"a geometry of no floppy type", imd_image(raw + raw, {40, 1, 10}),
       "holds 512-byte sectors, 40 tracks, 1 sides, 10 sectors a track: no floppy type read here"},
      {"truncated in its first track", imd_image(raw, single_sided_160k).substr(0, 200),
       "cannot be decoded: damaged or truncated"},
      {"a sector count the data does not hold", miscounted, "cannot be decoded: damaged or truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spill_folder s;
    write_file(s.dir / "disk.imd", c.file);
    run_result r = s.run({"../disk.imd"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("**** Cannot read ImageDisk image \"../disk.imd\": it " + c.line), std::string::npos)
        << r.out;
    EXPECT_TRUE(s.tree().empty());
  }
}

// A TeleDisk image packed with its advanced compression (the test tree's
// packer, from the uncompressed one dsktrans writes) is read
// (containers.sh checks every floppy type against the raw image, and
// dskpour); one whose header check is wrong, or cut short in its packed
// stream, is refused in one line, nothing extracted.
TEST(Containers, PackedTeleDiskIsReadAndADamagedOneRefused) {
  spill_folder packed;
  write_file(packed.image, unreadable_sectors_tree().bytes());
  run_result r = run_program("/usr/bin/env", {"dsktrans", "-itype", "raw", "-otype", "tele", packed.image,
                                              packed.dir / "plain.td0"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string td0 = pack_teledisk(read_file(packed.dir / "plain.td0"));
  ASSERT_EQ(td0.substr(0, 2), "td");
  write_file(packed.dir / "disk.td0", td0);
  r = packed.run({"../disk.td0"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Extracting files from TeleDisk image \"../disk.td0\" ..."), std::string::npos) << r.out;
  std::map<std::string, std::string> tree = packed.tree();
  EXPECT_EQ(tree.size(), 6u);  // four files, two folders
  EXPECT_EQ(tree["SUB/DEEP/D.TXT"], "dee");

  std::string wrong_check = td0;
  wrong_check[10] = static_cast<char>(wrong_check[10] ^ 1);
  struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"a wrong header check", wrong_check},
      {"cut short in its packed stream", td0.substr(0, td0.size() / 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spill_folder s;
    write_file(s.dir / "disk.td0", c.file);
    r = s.run({"../disk.td0"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    const std::vector<std::string> screen = lines_of(r.out);
    ASSERT_EQ(screen.size(), 3u) << r.out;
    EXPECT_EQ(screen[2].rfind("**** Cannot read TeleDisk image \"../disk.td0\": it ", 0), 0u) << r.out;
    EXPECT_TRUE(s.tree().empty());
  }
}

}  // namespace
