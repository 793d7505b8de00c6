// imgspill on EnCase images written through libewf by the test builder: the
// read errors the acquisition recorded and the chunks whose checksum fails
// are unreadable sectors, reported exactly as a map naming them reports
// them; a stored MD5 the sectors do not match is named before the
// extraction goes on; images that cannot be read are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/ewf_builder.h"
#include "spill_run.h"

namespace {

// One sector per cluster, cluster c in sector c + 5: A.TXT in clusters 2
// and 3, B.TXT 4, SUB/ 5, SUB/C.TXT 6, FAR.TXT 200 and 201 (sectors 205 and
// 206, in the chunk of sectors 192-207 when chunks are of 16 sectors).
// 160 KB: 320 sectors.
fat_image tree_image() {
  fat_image img;
  img.file(root, 0, "A.TXT", std::string(700, 'a'), {2, 3});
  img.file(root, 1, "B.TXT", "bee", {4});
  img.put(root, 2, dir_entry("SUB", 5)).chain({5}).dots(5, 0);
  img.file(5, 2, "C.TXT", "sea", {6});
  img.file(root, 3, "FAR.TXT", "far away " + std::string(600, 'f'), {200, 201});
  return img;
}

std::set<uint32_t> run_of(uint32_t first, uint32_t count) {
  std::set<uint32_t> s;
  for (uint32_t k = first; k < first + count; ++k) s.insert(k);
  return s;
}

const std::string naming_line = "Extracting files from EnCase image \"../disk.E01\" ...";

// The screen of a run on disk.E01 with its line naming the image put back
// as that of a raw image, to compare with a run on disk.img.
std::string as_raw(const std::string& out) { return as_raw_screen(out, naming_line); }

ewf_settings with(void (*set)(ewf_settings&)) {
  ewf_settings s;
  set(s);
  return s;
}

std::string md5sum_of(const std::string& path) {
  run_result r = run_program("/usr/bin/md5sum", {path});
  return r.out.substr(0, 32);
}

TEST(EnCaseImages, RecordedReadErrorsAreUnreadableAsAMapNamingThemWouldMake) {
  struct {
    const char* what;
    std::vector<std::pair<uint64_t, uint64_t>> errors;
    std::set<uint32_t> bad;  // the same sectors, as a map names them
  } cases[] = {
      {"nothing recorded", {}, {}},
      {"the second sector of A.TXT", {{8, 1}}, {8}},
      {"C.TXT, FAR.TXT and a free sector", {{11, 1}, {205, 2}, {300, 1}}, {11, 205, 206, 300}},
      {"a run past the end of the medium", {{318, 100}}, {318, 319}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An acquisition keeps zeros where it could not read.
    const std::string raw = zeroed(tree_image().bytes(), c.bad);
    spill_folder image, mapped;
    ewf_settings settings;
    settings.acquiry_errors = c.errors;
    ASSERT_FALSE(write_ewf((image.dir / "disk"), raw, settings).empty());
    run_result from_ewf = image.run({"../disk.E01"});
    write_file(mapped.image, raw);
    write_file(mapped.dir / "disk.map", map_of(320, c.bad));
    run_result from_map =
        c.bad.empty() ? mapped.run({"../disk.img"}) : mapped.run({"--bad-sectors", "../disk.map", "../disk.img"});
    EXPECT_EQ(from_ewf.exit_code, from_map.exit_code) << from_ewf.out;
    EXPECT_NE(from_ewf.out.find(naming_line), std::string::npos) << from_ewf.out;
    EXPECT_EQ(as_raw(from_ewf.out), from_map.out);
    EXPECT_EQ(image.tree(), mapped.tree());
  }
}

TEST(EnCaseImages, AChunkWhoseChecksumFailsIsUnreadableWithTheBytesItHolds) {
  std::string raw = tree_image().bytes();
  spill_folder image, mapped;
  ewf_settings settings;
  settings.chunk_sectors = 16;
  const std::string e01 = write_ewf((image.dir / "disk"), raw, settings);
  ASSERT_FALSE(e01.empty());
  // One byte of FAR.TXT changed where the segment stores it, and in the raw
  // image the map goes with.
  std::string stored = read_file(e01);
  const size_t at = stored.find("far away ");
  ASSERT_NE(at, std::string::npos);
  stored[at + 2] = 'X';
  write_file(e01, stored);
  raw[205 * 512 + 2] = 'X';
  write_file(mapped.image, raw);
  write_file(mapped.dir / "disk.map", map_of(320, run_of(192, 16)));

  run_result from_ewf = image.run({"../disk.E01"});
  run_result from_map = mapped.run({"--bad-sectors", "../disk.map", "../disk.img"});
  EXPECT_EQ(from_ewf.exit_code, 0) << from_ewf.out;
  EXPECT_NE(from_ewf.out.find("!!!! WARNING - 2 unreadable sectors in file FAR.TXT"), std::string::npos)
      << from_ewf.out;
  EXPECT_EQ(as_raw(from_ewf.out), from_map.out);
  EXPECT_EQ(image.tree(), mapped.tree());
  EXPECT_EQ(image.tree().at("FAR.TXT").substr(0, 9), "faX away ");
}

TEST(EnCaseImages, AStoredMd5TheSectorsDoNotMatchIsNamedAndTheExtractionGoesOn) {
  const std::string raw = tree_image().bytes();
  spill_folder plain;
  write_file(plain.image, raw);
  const std::string right = md5sum_of(plain.image);
  run_result from_raw = plain.run({"../disk.img"});
  run_result tested_raw = plain.run({"--test", "../disk.img"});
  ASSERT_EQ(tested_raw.exit_code, 0) << tested_raw.out;

  const std::string wrong = "0123456789abcdef0123456789abcdef";
  const std::string mismatch =
      "**** The sectors read do not match the MD5 stored in the image: stored " + wrong + ", read " + right + "\n";
  struct {
    const char* what;
    std::string md5;
    std::string line;  // shown after the line naming the image
    int test_exit;
  } cases[] = {
      {"no MD5 stored", "", "", 0},
      {"the right MD5", right, "", 0},
      {"a wrong MD5", wrong, mismatch, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spill_folder image;
    ewf_settings settings;
    settings.md5 = c.md5;
    settings.compressed = true;
    ASSERT_FALSE(write_ewf((image.dir / "disk"), raw, settings).empty());
    run_result r = image.run({"../disk.E01"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::string expected = from_raw.out;
    const std::string raw_naming = "Extracting files from floppy image file \"../disk.img\" ...\n";
    expected.replace(expected.find(raw_naming), raw_naming.size(), naming_line + "\n" + c.line);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(image.tree(), plain.tree());

    spill_folder testing;
    ASSERT_FALSE(write_ewf((testing.dir / "disk"), raw, settings).empty());
    run_result t = testing.run({"--test", "../disk.E01"});
    EXPECT_EQ(t.exit_code, c.test_exit) << t.out;
    EXPECT_EQ(t.out.find(mismatch) != std::string::npos, !c.line.empty()) << t.out;
  }
}

TEST(EnCaseImages, ImagesThatCannotBeReadAreRefusedWithWhatWasFound) {
  const std::string raw = tree_image().bytes();
  struct {
    const char* what;
    std::string raw;
    ewf_settings settings;
    size_t keep_bytes;  // of the first segment; 0 keeps it whole
    bool drop_second;   // the second segment removed
    std::string why;
  } cases[] = {
      {"truncated", raw, {}, 60000, false, "it is truncated or one of its segment files is missing"},
      {"its second segment missing", std::string(1474560, 'x') + raw, with([](ewf_settings& e) { e.segment_bytes = 1 << 20; }), 0, true,
       "it is truncated or one of its segment files is missing"},
      {"4096-byte sectors", raw, with([](ewf_settings& e) { e.sector_bytes = 4096; }), 0, false,
       "it holds 4096-byte sectors: only 512-byte sectors are read here"},
      {"a medium larger than any floppy read here", std::string(5 << 20, '\0'), with([](ewf_settings& e) { e.compressed = true; }), 0, false,
       "it holds 5242880 bytes, more than the 4194304 read here"},
      {"only the start of its header", raw, {}, 20, false, "it is truncated or one of its segment files is missing"},
      {"the mark, then no segment", raw, {}, 0, false, "it cannot be decoded: damaged or truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spill_folder s;
    const std::string e01 = write_ewf((s.dir / "disk"), c.raw, c.settings);
    ASSERT_FALSE(e01.empty());
    if (c.keep_bytes > 0) write_file(e01, read_file(e01).substr(0, c.keep_bytes));
    if (c.why.find("damaged") != std::string::npos) {
      std::string bytes = read_file(e01).substr(0, 8);
      for (int k = 0; k < 512; ++k) bytes += static_cast<char>(k);
      write_file(e01, bytes);
    }
    if (c.drop_second) {
      ASSERT_TRUE(std::filesystem::remove(s.dir / "disk.E02"));
    }
    run_result r = s.run({"../disk.E01"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("**** Cannot read EnCase image \"../disk.E01\": " + c.why), std::string::npos) << r.out;
    EXPECT_TRUE(s.tree().empty());
  }
}

}  // namespace
