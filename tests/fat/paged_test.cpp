// A FAT read as needed through its cache of pages walks as the same FAT
// held whole: every event of the walk with and without deleted entries,
// the clusters no chain reached with their entries; and a picture held
// block by block draws as the same picture held sector by sector. With
// unreadable sectors too: one of the FAT's, taken from the other copy, and
// some of files, of a folder, of free and lost clusters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/scratch.h"
#include "fat/layout.h"
#include "fat/picture.h"
#include "fat/table.h"
#include "fat/walker.h"
#include "media/image.h"

namespace {

// A FAT32 volume of 600,000 clusters of 512 bytes (37 pages of entries,
// more than the cache holds) made by mkfs.fat and mtools: files with
// deleted ones between them, a file fragmented into their gaps, a folder;
// then, in both FAT copies, a chain that jumps from page to page, a lost
// chain near the end, a cross-link into the fragmented file and a bad
// cluster no chain reaches.
const char* const make_volume = R"sh(set -e
cd "$1"
truncate -s 310M v.img
mkfs.fat -F 32 -s 1 -n PAGED v.img >/dev/null
export MTOOLS_SKIP_CHECK=1
for i in 0 1 2 3 4 5 6 7 8 9; do head -c $((20000 + i * 777)) /dev/urandom >a$i.bin; mcopy -i v.img a$i.bin ::A$i.BIN; done
for i in 0 2 4 6 8; do mdel -i v.img ::A$i.BIN; done
head -c 300000 /dev/urandom >big.bin
mcopy -i v.img big.bin ::BIG.BIN
mmd -i v.img ::SUB
head -c 2048 /dev/urandom >j.bin
mcopy -i v.img j.bin ::SUB/JUMP.BIN
mcopy -i v.img a1.bin ::SUB/CROSS.BIN
python3 - v.img "$(mshowfat -i v.img ::SUB/JUMP.BIN)" "$(mshowfat -i v.img ::SUB/CROSS.BIN)" "$(mshowfat -i v.img ::BIG.BIN)" <<'EOF'
import re, struct, sys
name, jump, cross, big = sys.argv[1:]
first = lambda s: int(re.search(r'<(\d+)', s).group(1))
last = lambda s: int(re.findall(r'(\d+)>', s)[-1])
with open(name, 'r+b') as f:
    boot = f.read(512)
    reserved, fats = struct.unpack_from('<H', boot, 14)[0], boot[16]
    fat_bytes = struct.unpack_from('<I', boot, 36)[0] * 512
    def link(c, v):
        for k in range(fats):
            f.seek(reserved * 512 + k * fat_bytes + c * 4)
            f.write(struct.pack('<I', v))
    j = first(jump)
    for a, b in ((j, 500001), (500001, 100003), (100003, 550007), (550007, 0x0FFFFFFF)):
        link(a, b)
    for c in range(590000, 590009):
        link(c, c + 1)
    link(590009, 0x0FFFFFFF)
    link(last(cross), first(big) + 20)
    link(599000, 0x0FFFFFF7)
EOF
)sh";

std::string pieces_text(const fat::entry& e) {
  std::string s;
  for (const fat::chain_piece& p : e.chain.pieces)
    s += " " + std::to_string(p.cluster) + ":" + std::to_string(p.count);
  return s;
}

struct walked {
  std::vector<std::string> log;
  bool paged = false;
  size_t pages_held = 0;
  bool blocks = false;
};

// The walk of the volume at name with the unreadable sectors of u, its
// table held whole up to held_whole entries, its picture sector by sector
// up to apart sectors.
walked walk(const std::string& name, const media::unreadable_sectors& u, uint32_t held_whole, int64_t apart,
            bool deleted) {
  walked w;
  media::image img;
  if (media::open_image(img, name, 4 << 20).refusal != media::image_refusal::none) return w;
  const fat::layout_reading read = fat::read_layout(img, u);
  if (read.failed) return w;
  fat::fat_table table;
  const fat::fat_reading copies = fat::unpack_fat(img, read.layout, u, 1, table, held_whole);
  if (copies.failed) return w;
  for (const fat::fat_reading::replaced_sector& s : copies.replaced)
    w.log.push_back("replaced " + std::to_string(s.sector) + " from " + std::to_string(s.copy));
  w.paged = table.pages != nullptr;
  fat::picture picture = fat::begin_picture(img, read.layout, u, apart);
  w.blocks = picture.span > 0;
  fat::walker walker(img, read.layout, table, u, {}, deleted);
  for (const fat::event* ev = &fat::next(walker); ev->kind != fat::event_kind::end; ev = &fat::next(walker)) {
    fat::picture_event(picture, *ev);
    if (table.pages) w.pages_held = std::max(w.pages_held, table.pages->pages.size());
    const fat::damage& harm = ev->kind == fat::event_kind::file ? ev->e.chain.harm : ev->harm;
    w.log.push_back(std::to_string(static_cast<int>(ev->kind)) + " " + ev->e.path + pieces_text(ev->e) +
                    " unreadable " + std::to_string(ev->e.unreadable) +
                    " harm " + std::to_string(static_cast<int>(harm.kind)) + " " + std::to_string(harm.cluster) +
                    " " + std::to_string(harm.met) + " " + harm.owner + " fate " +
                    std::to_string(static_cast<int>(ev->e.fate)) + " " + std::to_string(ev->e.cluster));
  }
  fat::for_each_unreached(table, read.layout, [&w](int32_t clus, uint32_t value) {
    w.log.push_back("unreached " + std::to_string(clus) + " " + std::to_string(value));
  });
  const fat::unreached_clusters lost = fat::count_unreached(table, read.layout);
  w.log.push_back("counted " + std::to_string(lost.clusters) + " in " + std::to_string(lost.chains) + ", bad " +
                  std::to_string(lost.marked_bad));
  for (uint32_t c : {2u, 100003u, 500001u, 550007u})
    w.log.push_back("owner " + std::to_string(c) + " " + (fat::owner_of(table, c) ? *fat::owner_of(table, c) : "-"));
  (void)media::close_image(img);
  fat::finish_picture(picture, table);
  w.log.push_back(fat::picture_svg(picture, {name}));
  return w;
}

// The layout of the volume at name.
media::volume_layout layout_of(const std::string& name) {
  media::image img;
  if (media::open_image(img, name, 4 << 20).refusal != media::image_refusal::none) return {};
  const fat::layout_reading read = fat::read_layout(img, {});
  (void)media::close_image(img);
  return read.layout;
}

TEST(ReadAsNeeded, WalksAndDrawsAsHeldWhole) {
  if (std::system(("command -v mkfs.fat mcopy mshowfat python3 >/dev/null")) != 0)
    GTEST_SKIP() << "mkfs.fat, mtools or python3 is missing";
  scratch_dir dir;
  ASSERT_EQ(std::system(("sh -s " + dir.path + " <<'SCRIPT'\n" + make_volume + "\nSCRIPT").c_str()), 0);
  const std::string name = dir / "v.img";
  const media::volume_layout layout = layout_of(name);
  // The sector of the image where cluster c begins.
  const auto sector_of = [&layout](uint32_t c) { return media::cluster_offset(layout, c) / media::fat_sector_bytes; };
  media::unreadable_sectors none;
  media::unreadable_sectors some;
  some.given = true;
  some.map.sectors.assign(static_cast<size_t>(sector_of(599999)) + 1, media::sector_status::finished);
  const auto unreadable = [&some](int64_t s, media::sector_status status) {
    some.map.sectors[static_cast<size_t>(s)] = status;
  };
  unreadable(32 + 1000, media::sector_status::bad_sector);  // FAT copy 1: the entries of 128000 on
  for (uint32_t c : {470u, 1054u, 500001u, 590004u, 599000u}) unreadable(sector_of(c), media::sector_status::bad_sector);
  for (int64_t s = sector_of(300000); s < sector_of(300400); ++s) unreadable(s, media::sector_status::non_tried);
  for (const media::unreadable_sectors* u : {&none, &some})
    for (bool deleted : {false, true}) {
      SCOPED_TRACE(std::string(u->given ? "unreadable sectors, " : "") + (deleted ? "deleted entries" : "live entries"));
      const walked whole = walk(name, *u, fat::most_entries_held, fat::most_sectors_apart, deleted);
      const walked paged = walk(name, *u, 0, 0, deleted);
      ASSERT_FALSE(whole.paged);
      ASSERT_FALSE(whole.blocks);
      ASSERT_TRUE(paged.paged);
      ASSERT_TRUE(paged.blocks);
      EXPECT_LE(paged.pages_held, fat::fat_pages::most_pages);
      ASSERT_GT(whole.log.size(), 10u);
      EXPECT_EQ(paged.log, whole.log);
    }
}

}  // namespace
