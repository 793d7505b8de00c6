// The walk over an image pulled by a loop that only records what it is
// handed and takes every damage as if the answer were Y, as a listing or a
// test does:
// the entries in walk order with their paths, chains and damage, a file's
// damage known before its first piece, and nothing made on the host.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/scratch.h"
#include "extraction/fat_image.h"
#include "fat/layout.h"
#include "fat/table.h"
#include "extraction/damage_lines.h"
#include "fat/walker.h"
#include "host/code_page.h"
#include "media/image.h"

namespace {

std::string kind_name(fat::entry_kind k) {
  return k == fat::entry_kind::file ? "file" : k == fat::entry_kind::directory ? "directory" : "label";
}

std::string begin_line(const fat::entry& e) {
  return "begin " + kind_name(e.kind) + " " + e.path + " level " + std::to_string(e.level) + " pieces " +
         std::to_string(e.chain.pieces.size()) +
         (e.chain.harm.kind != fat::damage_kind::none ? " damage at " + std::to_string(e.chain.at) : "");
}

void damage_lines(std::vector<std::string>& log, const fat::entry& e, const fat::damage& d) {
  log.push_back(extraction::damage_line(e, d));
  if (!extraction::owner_line(d).empty()) log.push_back(extraction::owner_line(d));
}

// Every event of w pulled, as the lines of a record of what the walk hands
// on: a file as its begin, its pieces with its damage where it falls among
// them, its end; every damage as if the answer were Y.
std::vector<std::string> pull_all(fat::walker& w) {
  std::vector<std::string> log;
  for (fat::event ev = fat::next(w); ev.kind != fat::event_kind::end; ev = fat::next(w)) {
    const fat::entry& e = ev.e;
    switch (ev.kind) {
      case fat::event_kind::label:
        log.push_back("label " + e.name);
        break;
      case fat::event_kind::file: {
        const fat::file_chain& c = e.chain;
        log.push_back(begin_line(e));
        for (std::size_t i = 0; i <= c.pieces.size(); ++i) {
          if (c.harm.kind != fat::damage_kind::none && c.at == i) damage_lines(log, e, c.harm);
          if (i < c.pieces.size())
            log.push_back("piece " + std::to_string(c.pieces[i].cluster) + " " + std::to_string(c.pieces[i].count));
        }
        log.push_back("end " + e.path);
        break;
      }
      case fat::event_kind::directory_begin:
        log.push_back(begin_line(e));
        break;
      case fat::event_kind::directory_damage:
        damage_lines(log, e, ev.harm);
        break;
      case fat::event_kind::directory_end:
        log.push_back("end " + e.path);
        break;
      default:
        log.push_back("unexpected event");
        break;
    }
  }
  return log;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  while (dirent* e = ::readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  ::closedir(d);
  return names;
}

TEST(Walk, HandsEveryEntryOnInOrderAndMakesNothing) {
  host::code_page page;
  ASSERT_EQ(host::open_code_page(page, "437").code, 0);
  fat_image img;
  img.put(root, 0, label_entry("FLOPPY     "));
  img.file(root, 1, "A.TXT", "hello", {2});
  img.put(root, 2, dir_entry("SUB", 3)).dots(3, 0).chain({3});
  img.file(3, 2, "B.TXT", std::string(600, 'b'), {4, 5});
  img.put(root, 3, file_entry("CROSS.TXT", 6, 1024)).link(6, 4);  // runs into B.TXT's first cluster
  img.put(root, 4, file_entry("FREE.TXT", 7, 1024));              // its link is 0: free
  img.put(root, 5, file_entry("SHORT.TXT", 8, 100)).chain({8, 9});  // a chain longer than its size
  img.put(root, 6, raw_entry("\xE5OLD", "TXT", 0, 10, 5));          // deleted: passed over
  scratch_dir dir;
  img.write(dir / "disk.img");

  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(dir.path.c_str()), 0);
  media::image image;
  ASSERT_EQ(media::open_image(image, "disk.img", 4 << 20).refusal, media::image_refusal::none);
  const fat::layout_reading read = fat::read_layout(image, {});
  ASSERT_FALSE(read.failed);
  const media::volume_layout& layout = read.layout;
  fat::fat_table table;
  ASSERT_FALSE(fat::unpack_fat(image, layout, {}, 1, table).failed);
  const media::unreadable_sectors none;
  fat::walker walker(image, layout, table, none, {false, &page}, false);
  const std::vector<std::string> log = pull_all(walker);
  const std::vector<fat::lost_directory>& lost = fat::lost_directories(walker);
  ASSERT_FALSE(media::close_image(image));
  ASSERT_EQ(::chdir(here), 0);

  const std::vector<std::string> expected = {
      "label FLOPPY     ",
      "begin file A.TXT level 1 pieces 1",
      "piece 2 5",
      "end A.TXT",
      "begin directory SUB level 1 pieces 0",
      "begin file SUB/B.TXT level 2 pieces 2",
      "piece 4 512",
      "piece 5 88",
      "end SUB/B.TXT",
      "end SUB",
      "begin file CROSS.TXT level 1 pieces 2 damage at 2",
      "piece 6 512",
      "piece 4 512",
      "**** Cross linked file?? Cluster 20000 already referenced in file CROSS.TXT",
      "     cluster 4 belongs to SUB/B.TXT",
      "end CROSS.TXT",
      "begin file FREE.TXT level 1 pieces 1 damage at 1",
      "piece 7 512",
      "**** File FREE.TXT unexpected free cluster!! FAT corruption",
      "end FREE.TXT",
      "begin file SHORT.TXT level 1 pieces 1 damage at 1",
      "piece 8 100",
      "**** EOF and file size don't match in file SHORT.TXT",
      "end SHORT.TXT",
  };
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(lost.empty());
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"disk.img"});
  // Every cluster a chain went through is taken; the FAT itself keeps its
  // links.
  for (uint16_t c : {2, 3, 4, 5, 6, 7, 8, 9}) EXPECT_TRUE(fat::taken(table, c)) << c;
  EXPECT_FALSE(fat::taken(table, 10));
  EXPECT_EQ(table.entry[6], 4);
}

}  // namespace
