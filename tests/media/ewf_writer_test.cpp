// EnCase images written by media::write_ewf_image, judged by ewf-tools:
// ewfverify finds the stored MD5 and SHA-1 equal to those it computes,
// ewfinfo shows them and the case fields and, with -e, lists the sectors
// recorded as read errors, ewfexport gives the sectors back; and the
// reading of media/ewf takes them as they were written.
#include <gtest/gtest.h>

#include <string>

#include "common/run.h"
#include "common/scratch.h"
#include "common/statuses.h"
#include "media/ewf.h"
#include "media/ddrescue_map.h"
#include "support/hashes.h"

namespace {

TEST(EwfWriter, EwfToolsVerifyTheImageAndListItsReadErrors) {
  scratch_dir dir;
  std::string sectors;
  // Byte i of sector s is (7s + i) & FFh, since 512 is a multiple of 256: sector 1 starts with
  // 07h, sector 2 with 0Eh. Neighbouring sectors differ, so a shift by one sector shows.
  for (int k = 0; k < 720 * 512; ++k) sectors += static_cast<char>((k / 512 * 7 + k) & 0xFF);
  const auto* bytes = reinterpret_cast<const unsigned char*>(sectors.data());
  struct {
    const char* what;
    media::sector_statuses status;
    // Sectors count from 0 and both ends are included: the first run starts after 9 sectors, the
    // second at 9 + 2 + 389 = 400.
    std::vector<std::string> listed;  // ewfinfo -e's lines of the errors
  } cases[] = {
      {"every sector read", {}, {}},
      {"two runs unread",
       test_statuses::of(std::string(9, '+') + "--" + std::string(389, '+') + "-" + std::string(319, '+')),
       {"at sector(s): 9 - 10 number: 2", "at sector(s): 400 - 400 number: 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir / "disk.E01";
    const support::digests d = support::hashes_of(support::all_hashes, bytes, sectors.size());
    const media::ewf_record record{d.md5, d.sha1, "2027-014", "floppy 3 of 40", "A. Examiner",
                                   "box 7, unlabelled 3.5\" floppy", "found in the desk's \u00e9tag\u00e8re"};
    const media::encoded_file written = media::write_ewf_image(name, bytes, sectors.size(), c.status, record);
    ASSERT_EQ(written.failed, "");
    write_file(name, written.bytes);
    run_result verified = run_program("/usr/bin/ewfverify", {"-q", "-d", "sha1", name});
    EXPECT_EQ(verified.exit_code, 0) << verified.out;
    run_result fields = run_program("/usr/bin/ewfinfo", {name});
    // The newline added in the search makes each value match to its end, so one with text after it
    // fails.
    for (const std::string& line : std::vector<std::string>{
             "\tCase number:\t\t2027-014", "\tDescription:\t\tbox 7, unlabelled 3.5\" floppy",
          "\tExaminer name:\t\tA. Examiner", "\tEvidence number:\tfloppy 3 of 40",
          "\tNotes:\t\t\tfound in the desk's \u00e9tag\u00e8re", "\tMD5:\t\t\t" + support::hex(d.md5),
          "\tSHA1:\t\t\t" + support::hex(d.sha1)})
      EXPECT_NE(fields.out.find(line + "\n"), std::string::npos) << line << "\n" << fields.out;
    run_result info = run_program("/usr/bin/ewfinfo", {"-e", name});
    EXPECT_EQ(info.out.find("Read errors during acquiry") != std::string::npos, !c.listed.empty()) << info.out;
    for (const std::string& line : c.listed) EXPECT_NE(info.out.find(line), std::string::npos) << info.out;
    run_result exported = run_program("/usr/bin/ewfexport", {"-u", "-q", "-f", "raw", "-t", dir / "back", name});
    ASSERT_EQ(exported.exit_code, 0) << exported.out;
    EXPECT_TRUE(read_file(dir / "back.raw") == sectors);

    media::container_contents read = media::read_ewf(name, media::largest_floppy_bytes);
    EXPECT_EQ(read.refusal, "");
    EXPECT_TRUE(std::string(read.bytes.begin(), read.bytes.end()) == sectors);
    // An empty list given to the writer reads back as 720 finished sectors.
    EXPECT_EQ(read.status, c.status.empty() ? media::sector_statuses(720, media::sector_status::finished) : c.status);
    EXPECT_EQ(read.stored_md5, read.read_md5);
    // Two empty strings would pass the comparison above; 32 hex digits rule that out.
    EXPECT_EQ(read.stored_md5.size(), 32u);
  }
  EXPECT_EQ(media::write_ewf_image(dir / "disk.img", bytes, sectors.size(), {}, {}).failed,
            "its name does not end in .E01");
}

}  // namespace
