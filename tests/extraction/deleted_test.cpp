// imgspill --deleted: deleted files and folders recovered where their
// clusters stayed free, in the folder where their entries stood; the
// reasons of those that cannot be; the listing's marks. Compared with what
// The Sleuth Kit lists (fls -rd) and recovers (tsk_recover -e) from the
// same volumes written and deleted by mtools.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "spill_run.h"

namespace {

using lines = std::vector<std::string>;
using tree = std::map<std::string, std::string>;

run_result tool(const std::string& path, const std::vector<std::string>& args) {
  run_options o;
  o.env = {{"TZ", "UTC"}, {"MTOOLS_SKIP_CHECK", "1"}};
  return run_program(path, args, o);
}

// Bytes that differ from cluster to cluster and from file to file.
std::string contents(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 512);
  return s;
}

// Contents as a short text: their size and hash.
std::string digest(const std::string& bytes) {
  return std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
}

// The regular files under folder: relative path -> digest of the contents.
tree files_under(const std::string& folder) {
  tree t;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) t[std::filesystem::relative(e.path(), folder).string()] = digest(read_file(e.path()));
  return t;
}

// The paths of the listing's lines that carry the mark, folders without
// their '/'.
std::set<std::string> marked(const std::string& listing, const std::string& mark) {
  std::set<std::string> paths;
  for (const std::string& line : lines_of(listing)) {
    const auto at = line.find(" <deleted>");
    if (line.size() < 38 || at == std::string::npos || line.find(mark, at) == std::string::npos) continue;
    std::string path = line.substr(37, at - 37);
    if (path.back() == '/') path.pop_back();
    paths.insert(path);
  }
  return paths;
}

// A volume written by mcopy, mmd and mattrib, then thinned out by mdel and
// mdeltree; OLD.BIN's first clusters are taken after its deletion by
// LATER/NEW.BIN, which the walk meets after OLD.BIN's entry.
struct mtools_volume {
  scratch_dir work;
  std::string img = work / "disk.img";
  tree written;  // what was written, by path in the volume
  void put(const std::string& path, const std::string& bytes, const std::vector<std::string>& more = {}) {
    const std::string source = work / "source";
    write_file(source, bytes);
    // An even second: the entry keeps the time whole.
    struct timespec times[2] = {{946782245, 0}, {946782246, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    std::vector<std::string> args = {"-m", "-i", img};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {source, "::" + path});
    ASSERT_EQ(tool("/usr/bin/mcopy", args).exit_code, 0) << path;
    written[path] = bytes;
  }
  void mtools(const std::string& command, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-i", img};
    all.insert(all.end(), args.begin(), args.end());
    ASSERT_EQ(tool("/usr/bin/" + command, all).exit_code, 0) << command;
  }
  mtools_volume() {
    EXPECT_EQ(tool("/usr/bin/mformat", {"-C", "-i", img, "-f", "1440", "-v", "GONE", "::"}).exit_code, 0);
    put("OLD.BIN", contents(3000, 'o'));
    mtools("mmd", {"::LATER"});
    put("A.BIN", contents(3000, 'a'));
    put("KEEP.TXT", contents(700, 'k'));
    put("Long file name.txt", contents(5000, 'l'));
    put("EMPTY.TXT", "");
    put("HIDDEN.SYS", contents(512, 'h'));
    put("~tilde file.txt", contents(100, 't'));  // a long name whose short name begins with no letter
    mtools("mattrib", {"+h", "::HIDDEN.SYS"});
    mtools("mmd", {"::Deleted folder", "::Deleted folder/E"});
    put("Deleted folder/IN.BIN", contents(1500, 'i'));
    put("Deleted folder/E/DEEP.TXT", "deep\n");
    put("Deleted folder/E/A long name inside.txt", contents(1100, 'n'));
    mtools("mdel", {"::OLD.BIN"});
    put("LATER/NEW.BIN", contents(1000, 'w'));
    mtools("mdel", {"::A.BIN", "::Long file name.txt", "::EMPTY.TXT", "::HIDDEN.SYS", "::~tilde file.txt"});
    mtools("mdeltree", {"::Deleted folder"});
  }
};

TEST(Deleted, RecoveredAsTheSleuthKitRecoversThem) {
  mtools_volume v;
  const std::string out = v.work / "out";

  // The screen: a line for each recovered entry, the reason for OLD.BIN,
  // the live totals as before and the deleted ones apart.
  run_result r = tool(IMGSPILL, {"--deleted", "-C", out, v.img});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const lines screen = lines_of(r.out);
  const lines body(screen.begin() + 3, screen.end());
  EXPECT_EQ(body, (lines{
                      "Volume label = GONE       ",
                      "!!!! WARNING - Deleted file _LD.BIN not recovered: cluster 2 is in use",
                      "Processing new directory \"LATER\" at level 1",
                      "Recovered deleted file \"_.BIN\"",
                      "Recovered deleted file \"Long file name.txt\"",
                      "Recovered deleted file \"_MPTY.TXT\"",
                      "Recovered deleted file \"_IDDEN.SYS\"",
                      "Recovered deleted file \"~tilde file.txt\"",
                      "Processing recovered directory \"Deleted folder\" at level 1",
                      "Processing recovered directory \"_\" at level 2",
                      "Recovered deleted file \"Deleted folder/_/_EEP.TXT\"",
                      "Recovered deleted file \"Deleted folder/_/A long name inside.txt\"",
                      "Recovered deleted file \"Deleted folder/_N.BIN\"",
                      "Done. Copied 1700 bytes in 2 files, and processed 1 subdirectories.",
                      "Recovered 11217 bytes in 8 deleted files and 2 deleted subdirectories, 1 not recovered.",
                      "",
                  }));

  // Byte for byte what mcopy wrote, where its clusters stayed free.
  const tree got = files_under(out);
  const auto written = [&](const std::string& path) { return digest(v.written.at(path)); };
  EXPECT_EQ(got, (tree{
                     {"KEEP.TXT", written("KEEP.TXT")},
                     {"LATER/NEW.BIN", written("LATER/NEW.BIN")},
                     {"_.BIN", written("A.BIN")},
                     {"Long file name.txt", written("Long file name.txt")},
                     {"_MPTY.TXT", digest("")},
                     {"~tilde file.txt", written("~tilde file.txt")},
                     {"_IDDEN.SYS", written("HIDDEN.SYS")},
                     {"Deleted folder/_N.BIN", written("Deleted folder/IN.BIN")},
                     {"Deleted folder/_/_EEP.TXT", written("Deleted folder/E/DEEP.TXT")},
                     {"Deleted folder/_/A long name inside.txt", written("Deleted folder/E/A long name inside.txt")},
                 }));
  // With the entry's date and time.
  struct stat st{};
  ASSERT_EQ(::stat((out + "/Deleted folder/_N.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 946782246);

  // Their manifest checks.
  const std::string sums = v.work / "sums";
  const std::string again = v.work / "again";
  ASSERT_EQ(tool(IMGSPILL, {"--deleted", "--manifest", sums, "-C", again, v.img}).exit_code, 0);
  run_options in_again;
  in_again.cwd = again;
  run_result check = run_program("/usr/bin/sha256sum", {"--strict", "-c", sums}, in_again);
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_EQ(lines_of(check.out).size(), got.size()) << check.out;

  // The Sleuth Kit recovers the same bytes under the same names, and writes
  // no empty file; of OLD.BIN it makes a file of the one cluster
  // LATER/NEW.BIN took.
  const std::string by_tsk = v.work / "tsk";
  ASSERT_EQ(tool("/usr/bin/tsk_recover", {"-e", v.img, by_tsk}).exit_code, 0);
  tree tsk = files_under(by_tsk);
  ASSERT_EQ(tsk.count("_LD.BIN"), 1u);
  EXPECT_EQ(tsk["_LD.BIN"], digest(v.written.at("LATER/NEW.BIN").substr(0, 512)));
  tsk.erase("_LD.BIN");
  tree ours = got;
  ours.erase("_MPTY.TXT");
  EXPECT_EQ(tsk, ours);

  // The listing marks the deleted entries that fls -rd lists, each with
  // whether it can be recovered; nothing deleted is damage (exit code 0).
  run_result list = tool(IMGSPILL, {"--list", "--deleted", v.img});
  EXPECT_EQ(list.exit_code, 0) << list.out;
  EXPECT_NE(list.out.find("2000-01-02 03:04:06 -H--A        512 _IDDEN.SYS <deleted> <recoverable>\n"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("      3000 _LD.BIN <deleted> <unrecoverable>\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\nRecoverable 11217 bytes in 8 deleted files and 2 deleted subdirectories, 1 not "
                          "recoverable.\n"),
            std::string::npos)
      << list.out;
  std::set<std::string> by_fls;
  for (const std::string& line : lines_of(tool("/usr/bin/fls", {"-rdp", v.img}).out))
    if (const auto tab = line.find('\t'); tab != std::string::npos) by_fls.insert(line.substr(tab + 1));
  std::set<std::string> deleted = marked(list.out, "<recoverable>");
  deleted.merge(marked(list.out, "<unrecoverable>"));
  EXPECT_EQ(deleted, by_fls);
  EXPECT_EQ(marked(list.out, "<unrecoverable>"), std::set<std::string>{"_LD.BIN"});

  // Without the option nothing deleted is seen; --dos-names gives the short
  // names with their lost first character.
  EXPECT_EQ(tool(IMGSPILL, {"--list", v.img}).out.find("<deleted>"), std::string::npos);
  run_result dos = tool(IMGSPILL, {"--list", "--deleted", "--dos-names", v.img});
  EXPECT_NE(dos.out.find(" _ONGFI~1.TXT <deleted> <recoverable>\n"), std::string::npos) << dos.out;
  EXPECT_NE(dos.out.find(" _ELETE~1/_/_LONGN~1.TXT <deleted> <recoverable>\n"), std::string::npos) << dos.out;
}

// The rule on volumes that mtools would not write: clusters in use by a
// live chain met later (also one that runs into a free cluster), by a file
// recovered before, past the data area; no first cluster; a folder without
// its "." and ".." entries, and one whose entries lead back into itself;
// long-name slots whose checksum fails; every entry inside a recovered
// folder counts as deleted.
TEST(Deleted, WhatCannotBeRecoveredAndWhy) {
  fat_image img;  // 320 sectors of 1 cluster: clusters 2 to 313
  img.put(root, 0, raw_entry("\xE5" "ARLY", "TXT", 0, 10, 1500)).data(10, "early");  // 10 to 12: 11 is LIVE's
  img.put(root, 1, raw_entry("\xE5" "REE", "TXT", 0, 20, 1024)).data(20, std::string(1024, 'f'));  // 20, 21
  img.put(root, 2, raw_entry("\xE5" "HARE", "TXT", 0, 21, 10));     // 21: FREE.TXT's, recovered before
  img.put(root, 3, raw_entry("\xE5" "FAR", "TXT", 0, 312, 2048));   // 312 to 315: past 314
  img.put(root, 4, raw_entry("\xE5" "NONE", "TXT", 0, 0, 10));      // bytes but no cluster
  img.put(root, 5, raw_entry("\xE5" "NODOTS", "", 0x10, 30, 0));    // a folder without "." and ".."
  img.put(root, 6, raw_entry("\xE5" "SELF", "", 0x10, 40, 0));      // a folder that holds itself
  img.dots(40, 0).put(40, 2, raw_entry("\xE5" "AGAIN", "", 0x10, 40, 0));
  img.put(40, 3, file_entry("ALIVE.TXT", 41, 3)).data(41, "yes");  // no deletion mark, inside a deleted folder
  // The slots of another short name, deleted: the checksum fails for the
  // first letter W.
  int index = 7;
  for (std::string slot : long_name_slots(u"Wrong checksum.txt", "XRONGC~1TXT")) {
    slot[0] = '\xE5';
    img.put_raw(root, index++, slot);
  }
  img.put(root, 9, raw_entry("\xE5" "RONGC~1", "TXT", 0, 0, 0));
  img.put(root, 10, file_entry("LIVE.TXT", 11, 600)).link(11, 0);  // its chain runs into a free cluster
  img.put(root, 11, raw_entry("\xE5" "AST", "TXT", 0, 50, 3)).data(50, "end");

  spill_folder s;
  img.write(s.image);
  run_result r = s.run({"--deleted", "../disk.img"}, "y");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(lines_of(r.out), join({screen({
                                       "!!!! WARNING - Deleted file _ARLY.TXT not recovered: cluster 11 is in use",
                                       "Recovered deleted file \"_REE.TXT\"",
                                       "!!!! WARNING - Deleted file _HARE.TXT not recovered: cluster 21 is in use",
                                       "!!!! WARNING - Deleted file _FAR.TXT not recovered: its clusters run past "
                                       "the data area",
                                       "!!!! WARNING - Deleted file _NONE.TXT not recovered: its entry names no "
                                       "data cluster",
                                       "!!!! WARNING - Deleted directory _NODOTS not recovered: its cluster does "
                                       "not begin with its \".\" and \"..\" entries",
                                       "Processing recovered directory \"_SELF\" at level 1",
                                       "!!!! WARNING - Deleted directory _SELF/_AGAIN not recovered: cluster 40 is "
                                       "in use",
                                       "Recovered deleted file \"_SELF/ALIVE.TXT\"",
                                       "Recovered deleted file \"_RONGC~1.TXT\"",
                                   }),
                                   question("File LIVE.TXT unexpected free cluster!! FAT corruption", 'y'),
                                   {
                                       "Recovered deleted file \"_AST.TXT\"",
                                       "Done. Copied 512 bytes in 1 files, and processed 0 subdirectories.",
                                       "Recovered 1030 bytes in 4 deleted files and 1 deleted subdirectories, 6 "
                                       "not recovered.",
                                       "",
                                   }}));
  EXPECT_EQ(s.tree(), (tree{
                          {"LIVE.TXT", std::string(512, '\0')},
                          {"_REE.TXT", std::string(1024, 'f')},
                          {"_SELF", "<dir>"},
                          {"_SELF/ALIVE.TXT", "yes"},
                          {"_RONGC~1.TXT", ""},
                          {"_AST.TXT", "end"},
                      }));

  // --test shows the same reasons and counts, and makes nothing.
  std::filesystem::remove_all(s.out);
  std::filesystem::create_directory(s.out);
  run_result t = s.run({"--test", "--deleted", "../disk.img"});
  EXPECT_EQ(t.exit_code, 2) << t.out;  // LIVE.TXT's free cluster
  EXPECT_NE(t.out.find("!!!! WARNING - Deleted file _HARE.TXT not recovered: cluster 21 is in use\n"),
            std::string::npos);
  EXPECT_NE(t.out.find("\nRecoverable 1030 bytes in 4 deleted files and 1 deleted subdirectories, 6 not "
                       "recoverable.\n"),
            std::string::npos)
      << t.out;
  EXPECT_TRUE(s.tree().empty());

  // With --bad-sectors, a recovered file read from an unreadable sector is
  // marked as any file is.
  write_file(s.dir / "disk.map", "# map\n0x0 +\n0 28160 +\n28160 512 -\n28672 135168 +\n");  // cluster 50
  run_result l = s.run({"--list", "--deleted", "--bad-sectors", "../disk.map", "../disk.img"});
  EXPECT_EQ(l.exit_code, 2) << l.out;
  EXPECT_NE(l.out.find(" _AST.TXT <stored 1980-00-00 00:00:00> <deleted> <recoverable> <unreadable>\n"), std::string::npos) << l.out;
  run_result x = s.run({"--deleted", "--bad-sectors", "../disk.map", "../disk.img"}, "y");
  EXPECT_NE(x.out.find("Recovered deleted file \"_AST.TXT\"\n!!!! WARNING - 1 unreadable sectors in recovered "
                       "file _AST.TXT\n"),
            std::string::npos)
      << x.out;
}

}  // namespace
