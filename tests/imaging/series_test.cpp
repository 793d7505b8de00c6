// dsksnap --series: floppy after floppy on a terminal, each floppy put in
// the drive at the question for the next, the names counted on, a line of
// the catalogue for each with what the boot sector says; a rescue's maps
// beside the images and its worst exit code; the names and lines as the
// series module makes them; the refusals.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/run.h"
#include "common/scratch.h"
#include "common/terminal.h"
#include "faultfs/fault_mount.h"
#include "floppy_images.h"
#include "imaging/series.h"
#include "screen.h"

namespace {

using lines = std::vector<std::string>;

// Checks the naming and line-making functions of the series module by direct calls, then the
// dsksnap program run whole: on a terminal, with its answers piped, and with options it refuses.
// In the program runs the drive is an ordinary file or a faultfs one, so a floppy is changed by
// writing other bytes to that file. Expected hashes are computed from the same bytes the drive
// served. Catalogue lines are compared whole once their two times are emptied, so a missing, extra
// or reordered key fails too.
const std::string dsksnap = DSKSNAP;

// A formatted floppy with its label and serial number, mformat's.
std::string labelled_floppy(const std::string& path, int kb, const std::string& label, const std::string& serial) {
  ::unlink(path.c_str());
  run_result r = run_program(tool("mformat"), {"-C", "-i", path, "-f", std::to_string(kb), "-v", label, "-N", serial, "::"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string image = read_file(path);
  stamp_sectors(image, kb);
  // The stamped bytes go back into the file, so the returned string is what the file holds and can
  // be compared with an image of it.
  write_file(path, image);
  return image;
}

// The catalogue line with its two times taken out (each checked for the
// form 2027-01-01T19:03:35Z).
std::string without_times(std::string line) {
  for (const std::string key : {"\"started\":\"", "\"ended\":\""}) {
    const size_t at = line.find(key);
    // A line without the key is returned as it stands; the caller's comparison with an empty time
    // then shows the difference.
    if (at == std::string::npos) return line;
    const std::string time = line.substr(at + key.size(), 20);
    // The size is tested first, so a line cut short fails here without an index past the end of
    // the time.
    EXPECT_TRUE(time.size() == 20 && time[4] == '-' && time[10] == 'T' && time[19] == 'Z') << time;
    // Only the 20 characters of the time go; the quotes stay, leaving "started":"" for the
    // expected line.
    line.erase(at + key.size(), 20);
  }
  return line;
}

std::string hashes_json(const std::string& sectors) {
  const lines shown = snap_hash_lines(sectors);
  // The digest is what follows the last space of a shown line.
  const auto digest = [](const std::string& l) { return l.substr(l.rfind(' ') + 1); };
  return "\"md5\":\"" + digest(shown[0]) + "\",\"sha1\":\"" + digest(shown[1]) + "\",\"sha256\":\"" + digest(shown[2]) +
         "\"";
}

TEST(Series, NamesCountOnAndTheCatalogueLiesBeside) {
  struct {
    std::string name, next, catalogue;
  } cases[] = {
      {"box/disk-001.img", "box/disk-002.img", "box/disk.catalogue.jsonl"},
      {"box/disk-009.img", "box/disk-010.img", "box/disk.catalogue.jsonl"},
      {"99.img", "100.img", "catalogue.jsonl"},
      {"a/b.2/floppy_7", "a/b.2/floppy_8", "a/b.2/floppy.catalogue.jsonl"},
      {"disk 19 .E01", "disk 20 .E01", "disk.catalogue.jsonl"},
      {"v2/disk.img", "", "v2/disk.catalogue.jsonl"},
      {"tape3.d099", "tape4.d099", "tape.catalogue.jsonl"},
      {"disk.099", "disk.100", "disk.catalogue.jsonl"},
  };
  for (const auto& c : cases) {
    // An empty next name stands for a name with no number to count on from.
    EXPECT_EQ(imaging::next_series_name(c.name), c.next) << c.name;
    EXPECT_EQ(imaging::catalogue_name(c.name), c.catalogue) << c.name;
  }
}

TEST(Series, TheCatalogueLineAndWhatTheBootSectorSays) {
  imaging::catalogue_entry e;
  // The quote and the backslash must come out escaped in the JSON.
  e.image = "a \"b\"\\c.img";
  e.format = "imd";
  e.map = "a.img.map";
  e.type = "360Kb";
  e.sectors = 720;
  e.unreadable = {5, 700};
  e.started = "2027-01-01T10:00:00Z";
  e.ended = "2027-01-01T10:00:30Z";
  // This part is the same in every case, as only the boot sector varies. The digests are not set
  // above and print as zeros at their full widths of 32, 40 and 64 digits.
  const std::string head = "{\"image\":\"a \\\"b\\\"\\\\c.img\",\"format\":\"imd\",\"map\":\"a.img.map\",\"type\":\"360Kb\","
                           "\"sectors\":720,\"md5\":\"" + std::string(32, '0') + "\",\"sha1\":\"" + std::string(40, '0') +
                           "\",\"sha256\":\"" + std::string(64, '0') + "\",\"unreadable\":[5,700],"
                           "\"started\":\"2027-01-01T10:00:00Z\",\"ended\":\"2027-01-01T10:00:30Z\",";
  std::vector<uint8_t> boot(512, 0);
  boot[510] = 0x55;
  boot[511] = 0xAA;
  // The serial number is stored low byte first: 4D 3C 2B 1A reads 1A2B-3C4D.
  const uint8_t serial[4] = {0x4D, 0x3C, 0x2B, 0x1A};
  std::copy(serial, serial + 4, boot.begin() + 39);
  // The lengths are given because of the zero bytes: without its length the second part would end
  // at its first byte and be empty. Together they fill the 11 bytes of the label field. Trailing
  // blanks and zeros are dropped, the blank inside is kept, and 0x82 becomes the two UTF-8 bytes
  // of é.
  const std::string label = std::string("\x82T\x82 \x01", 5) + std::string("\0    \0", 6);  // été, a control character, padding
  std::copy(label.begin(), label.end(), boot.begin() + 43);
  struct {
    const char* what;
    // Byte 38 tells which fields follow: 0x29 a serial number and a label, 0x28 the serial number
    // alone.
    uint8_t signature;
    bool signed_sector;
    size_t size;
    std::string tail;
  } cases[] = {
      {"label and serial", 0x29, true, 512, "\"label\":\"\xc3\xa9T\xc3\xa9 \\u0001\",\"serial\":\"1A2B-3C4D\"}\n"},
      {"serial only", 0x28, true, 512, "\"label\":null,\"serial\":\"1A2B-3C4D\"}\n"},
      {"no extended block", 0x00, true, 512, "\"label\":null,\"serial\":null}\n"},
      {"no boot signature", 0x29, false, 512, "\"label\":null,\"serial\":null}\n"},
      {"unread", 0x29, true, 0, "\"label\":null,\"serial\":null}\n"},
  };
  for (const auto& c : cases) {
    e.boot_sector = boot;
    e.boot_sector[38] = c.signature;
    if (!c.signed_sector) e.boot_sector[511] = 0;
    // Last, since the two writes above need all 512 bytes; size 0 stands for a boot sector that
    // was not read.
    e.boot_sector.resize(c.size);
    EXPECT_EQ(imaging::catalogue_line(e), head + c.tail) << c.what;
  }
}

// Three floppies on a terminal: each put in the drive while the question
// for the next waits, a key goes on, N ends; every image is its floppy, its
// hashes shown and catalogued with its label and serial.
TEST(Series, FloppyAfterFloppyOnATerminal) {
  scratch_dir dir;
  // Three different sizes, so a type or sector count carried over from the floppy before would
  // show in the catalogue.
  const std::vector<std::string> floppies = {labelled_floppy(dir / "f1.img", 1440, "FIRST", "1A2B3C4D"),
                                             labelled_floppy(dir / "f2.img", 720, "SECOND", "00000042"),
                                             labelled_floppy(dir / "f3.img", 360, "THIRD", "DEADBEEF")};
  scratch_dir work;
  ::mkdir((work / "box").c_str(), 0755);
  const std::string drive = dir / "drive.img";
  // The first floppy is in the drive before the program starts, as no question comes before it.
  write_file(drive, floppies[0]);
  terminal_options o;
  o.cwd = work.path;
  o.env["FLOPPY_DRIVE_A"] = drive;
  terminal_run t(dsksnap, {"--series", "A", "box/disk-008.img"}, o);
  // The third name is asked about but never used, since N answers that question.
  const char* const next[] = {"box/disk-009.img", "box/disk-010.img", "box/disk-011.img"};
  for (int k = 0; k < 3; ++k) {
    const std::string question = std::string(">>>> Put the next floppy in drive A for \"") + next[k] +
                                 "\", and press any key (N ends the series) ...";
    ASSERT_TRUE(t.read_until(question)) << t.shown;
    ASSERT_TRUE(t.wait_for(true));
    if (k < 2) {
      // The floppy is changed before the key is typed: the key lets the program go on to the
      // drive, and in the other order it could image the old floppy again.
      write_file(drive, floppies[static_cast<size_t>(k) + 1]);
      t.type(k == 0 ? " " : "y");
    } else {
      // The small letter ends the series as well as the N the question names.
      t.type("n");
    }
  }
  EXPECT_EQ(t.finish(), 0) << t.shown;
  EXPECT_NE(t.shown.find(">> Series of 3 floppies: \"box/disk-008.img\" to \"box/disk-010.img\", catalogue "
                         "\"box/disk.catalogue.jsonl\""),
            std::string::npos)
      << t.shown;
  EXPECT_EQ(count_of(t.shown, ">> Checking floppy in drive A ..."), 3u);
  const struct {
    const char* image;
    const char* type;
    int sectors;
    const char* label;
    const char* serial;
  } expected[] = {{"disk-008.img", "1.44Mb", 2880, "FIRST", "1A2B-3C4D"},
                  {"disk-009.img", "720Kb", 1440, "SECOND", "0000-0042"},
                  {"disk-010.img", "360Kb", 720, "THIRD", "DEAD-BEEF"}};
  const lines catalogue = lines_of(read_file(work / "box/disk.catalogue.jsonl"));
  // An assertion that ends the test, because the loop below indexes three lines.
  ASSERT_EQ(catalogue.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(expected[k].image);
    // Compared inside EXPECT_TRUE, so a difference does not print a whole floppy's bytes.
    EXPECT_TRUE(read_file(work / (std::string("box/") + expected[k].image)) == floppies[k]);
    EXPECT_NE(t.shown.find(snap_hash_lines(floppies[k])[2]), std::string::npos);
    // A raw image without a rescue has no "map" key at all, and a serial number keeps its leading
    // zeros: 00000042 gives 0000-0042.
    EXPECT_EQ(without_times(catalogue[k]),
              std::string("{\"image\":\"") + expected[k].image + "\",\"format\":\"raw\",\"type\":\"" + expected[k].type +
                  "\",\"sectors\":" + std::to_string(expected[k].sectors) + "," + hashes_json(floppies[k]) +
                  ",\"unreadable\":[],\"started\":\"\",\"ended\":\"\",\"label\":\"" + expected[k].label +
                  "\",\"serial\":\"" + expected[k].serial + "\"}");
  }
  EXPECT_FALSE(::access((work / "box/disk-011.img").c_str(), F_OK) == 0);
}

// A rescue series, the answers piped: each map beside its image, the
// unreadable sectors catalogued, an unreadable boot sector leaving label
// and serial null, and the worst exit code at the end.
TEST(Series, ARescueSeriesKeepsEachMapBesideItsImage) {
  scratch_dir dir;
  const std::string medium = labelled_floppy(dir / "floppy.img", 720, "RESCUED", "12345678");
  fault_mount disk(dir / "floppy.img", "0,700", "");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not;
  scratch_dir work;
  // The x answers the first question and goes on, the N answers the second and ends, so the same
  // floppy is imaged twice, as d1.img and d2.img.
  run_result r = run_program(dsksnap, {"--series", "--rescue", "d1.img"}, in_folder(work.path, disk.file, "xN"));
  EXPECT_EQ(r.exit_code, 2) << r.out;
  const lines catalogue = lines_of(read_file(work / "d.catalogue.jsonl"));
  ASSERT_EQ(catalogue.size(), 2u);
  // Sectors that cannot be read are zeros in the image, and the catalogued hashes are those of the
  // image with these zeros.
  const std::string unread = zeroed(medium, {0, 700});
  for (size_t k = 0; k < 2; ++k) {
    const std::string image = "d" + std::to_string(k + 1) + ".img";
    SCOPED_TRACE(image);
    EXPECT_TRUE(read_file(work / image) == unread);
    // The map's entry for sector 0: position 0, length 0x200 or 512 bytes, and the minus sign that
    // marks a bad area.
    EXPECT_NE(read_file(work / (image + ".map")).find("0x00000000  0x00000200  -"), std::string::npos);
    EXPECT_EQ(without_times(catalogue[k]), "{\"image\":\"" + image + "\",\"format\":\"raw\",\"map\":\"" + image +
                                               ".map\",\"type\":\"720Kb\",\"sectors\":1440," + hashes_json(unread) +
                                               ",\"unreadable\":[0,700],\"started\":\"\",\"ended\":\"\","
                                               "\"label\":null,\"serial\":null}");
  }
}

// The drive named does not exist, yet each message is about the options or the catalogue: these
// refusals come before the floppy is looked for, and the screen shows nothing between the pool
// line and the message.
TEST(Series, Refusals) {
  scratch_dir dir;
  const std::string hint = help_hint("DSKSNAP");
  struct {
    lines args;
    std::string message;
  } cases[] = {
      {{"--series", "disk.img"},
       "--series counts on from a number in the image's name: give one such as disk-001.img, not \"disk.img\""},
      {{"--series", "--rescue", "--map", "m.map", "disk-1.img"},
       "--series keeps each floppy's map beside its image: --map cannot be given with it"},
  };
  for (const auto& c : cases) {
    run_result r = run_program(dsksnap, c.args, in_folder(dir.path, "/nonexistent"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out), stop_lines({dsksnap_banner, pool_line, ""}, c.message, hint));
  }
  // The catalogue's name is derived, not given: disk-1.img leads to disk.catalogue.jsonl, the very
  // file --hashes names here.
  run_result same = run_program(dsksnap, {"--series", "--hashes", "disk.catalogue.jsonl", "disk-1.img"},
                                 in_folder(dir.path, "/nonexistent"));
  EXPECT_EQ(same.exit_code, 1);
  EXPECT_EQ(lines_of(same.out), stop_lines({dsksnap_banner, pool_line, ""},
                                           "--hashes names the series' catalogue: give another file", hint));
  ::mkdir((dir / "disk.catalogue.jsonl").c_str(), 0755);
  // The folder is made only after the run above, which names the same path and would otherwise
  // have two reasons to be refused.
  run_result r = run_program(dsksnap, {"--series", "disk-1.img"}, in_folder(dir.path, "/nonexistent"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.out), stop_lines({dsksnap_banner, pool_line, ""},
                                        "\"disk.catalogue.jsonl\" is a folder, not a catalogue", hint));
}

}  // namespace
