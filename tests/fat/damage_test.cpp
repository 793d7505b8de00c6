// Every kind of damage the walker meets, and every fate of a deleted entry,
// pulled straight from it without a child process: each case a small image
// built here, the events it gives in order, with the line and the one-word
// mark the program shows for each damage and each entry not recovered.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/scratch.h"
#include "extraction/damage_lines.h"
#include "extraction/fat_image.h"
#include "fat/layout.h"
#include "fat/table.h"
#include "fat/walker.h"
#include "media/image.h"
#include "media/unreadable_sectors.h"

namespace {

using lines = std::vector<std::string>;

// Logs the mark, the caller's place and the message as one line. Files pass a place such as " at
// 1"; directories pass an empty one.
void damage(lines& log, const fat::entry& e, const fat::damage& d, const std::string& where) {
  log.push_back("damage " + std::string(extraction::damage_mark(d)) + where + ": " + extraction::damage_line(e, d));
  // Only damage that involves another claim on a cluster has an owner line, so a cross-link or
  // loop adds two lines to the log and the other kinds one. The second line names the cluster
  // actually shared, such as 3 for B.TXT.
  if (const std::string owner = extraction::owner_line(d); !owner.empty()) log.push_back(owner);
}

// Empty for a live entry, so the expected lines of cases without deleted entries carry no mark.
std::string deleted_marks(const fat::entry& e) {
  return e.deleted ? " deleted " + std::string(extraction::recovery_mark(e)) : "";
}

// The events of a walk as lines, up to its end; a file's damage after its
// pieces with the place it falls among them, the directories that lost
// entries last.
lines pull_all(fat::walker& w) {
  lines log;
  // The event is copied on each pull, so the entry referred to below belongs to this round and
  // does not change until the next pull.
  for (fat::event ev = fat::next(w); ev.kind != fat::event_kind::end; ev = fat::next(w)) {
    const fat::entry& e = ev.e;
    switch (ev.kind) {
      case fat::event_kind::file: {
        std::string pieces;
        // Each piece becomes its cluster and its count of bytes: 1024 bytes in clusters 2 and 3
        // read "2:512,3:512".
        for (const fat::chain_piece& p : e.chain.pieces)
          pieces += (pieces.empty() ? "" : ",") + std::to_string(p.cluster) + ":" + std::to_string(p.count);
        log.push_back("file " + e.path + deleted_marks(e) + " pieces " + (pieces.empty() ? "-" : pieces) +
                      (e.unreadable > 0 ? " unreadable " + std::to_string(e.unreadable) : ""));
        // A file's damage travels inside its one event, so its place has to be told apart: the
        // number is how many pieces come before it. LOOP.TXT gives 2, 3 and 2 again and is damaged
        // at 3; SHORT.TXT is damaged at 0, ahead of its only piece.
        if (e.chain.harm.kind != fat::damage_kind::none)
          damage(log, e, e.chain.harm, " at " + std::to_string(e.chain.at));
        break;
      }
      case fat::event_kind::directory_begin:
        log.push_back("begin " + e.path + deleted_marks(e));
        break;
      // A directory's damage is an event of its own, handed on at the point the walk meets it, so
      // its position in the log already says where it fell.
      case fat::event_kind::directory_damage:
        damage(log, e, ev.harm, "");
        break;
      case fat::event_kind::directory_end:
        log.push_back("end " + e.path + (e.unreadable > 0 ? " unreadable " + std::to_string(e.unreadable) : ""));
        break;
      case fat::event_kind::unrecovered:
        log.push_back("unrecovered " + std::string(extraction::recovery_mark(e)) + ": " + extraction::recovery_line(e));
        break;
      // No case expects this line, so an event kind not handled above, a read failure among them,
      // fails the comparison instead of passing unseen.
      default:
        log.push_back("unexpected event");
        break;
    }
  }
  // Asked for only once the walk has ended, when the losses of every directory have been met. The
  // root has an empty path and is shown as <root>.
  for (const fat::lost_directory& d : fat::lost_directories(w))
    log.push_back("lost in " + (d.where.empty() ? "<root>" : d.where) + ": " + std::to_string(d.sectors));
  return log;
}

// The layout of fat_image's default: one sector a cluster, the root
// directory in sectors 3 to 6, cluster c in sector c + 5, clusters 2 to
// 314.
struct damage_case {
  std::string name;
  // Fills a fresh default image before it is written to disk.
  std::function<void(fat_image&)> build;
  lines expected;
  bool deleted = false;
  std::set<int> unreadable = {};  // sectors
};

// Built once, on the first call. The order of entries within a case matters, because the first
// entry to reach a cluster becomes its owner.
const std::vector<damage_case>& cases() {
  static const std::vector<damage_case> all = {
      {"free cluster",
       [](fat_image& img) { img.put(root, 0, file_entry("FREE.TXT", 2, 1024)).link(2, 0); },
       {"file FREE.TXT pieces 2:512", "damage free at 1: **** File FREE.TXT unexpected free cluster!! FAT corruption"}},
      {"bad cluster",
       [](fat_image& img) { img.put(root, 0, file_entry("BAD.TXT", 2, 1024)).link(2, 0xFF7); },
       {"file BAD.TXT pieces 2:512", "damage bad at 1: **** Skipped bad cluster number 4087 in file BAD.TXT"}},
      {"unrecognised cluster",
       [](fat_image& img) { img.put(root, 0, file_entry("ODD.TXT", 2, 1024)).link(2, 1); },
       {"file ODD.TXT pieces 2:512", "damage unrecognised at 1: **** Unrecognised cluster value of 1 in file ODD.TXT"}},
      {"cross-link, with the entry that took the cluster first",
       [](fat_image& img) {
         // A.TXT stands in the earlier slot, so it owns cluster 3 when B.TXT's chain 4, 3 arrives
         // there. B.TXT still gets cluster 3 as a piece and stops before the third cluster its
         // 1536 bytes would need.
         img.file(root, 0, "A.TXT", std::string(1024, 'a'), {2, 3});
         img.put(root, 1, file_entry("B.TXT", 4, 1536)).link(4, 3);
       },
       {"file A.TXT pieces 2:512,3:512", "file B.TXT pieces 4:512,3:512",
        "damage cross-linked at 2: **** Cross linked file?? Cluster 20000 already referenced in file B.TXT",
        "     cluster 3 belongs to A.TXT"}},
      {"loop",
       [](fat_image& img) { img.put(root, 0, file_entry("LOOP.TXT", 2, 2048)).link(2, 3).link(3, 2); },
       {"file LOOP.TXT pieces 2:512,3:512,2:512",
        "damage loop at 3: **** Cross linked file?? Cluster 20000 already referenced in file LOOP.TXT",
        "     cluster 2 belongs to LOOP.TXT"}},
      {"a directory whose first cluster another took",
       [](fat_image& img) {
         // Both folders name cluster 2. D1 is walked first and owns it, so D2 begins, reports the
         // damage and ends without handing on any entries.
         img.put(root, 0, dir_entry("D1", 2)).dots(2, 0).chain({2});
         img.put(root, 1, dir_entry("D2", 2));
       },
       {"begin D1", "end D1", "begin D2",
        "damage cross-linked: **** Cross linked file?? Cluster 20000 already referenced in directory D2",
        "     cluster 2 belongs to D1", "end D2"}},
      {"a chain shorter than the size",
       [](fat_image& img) { img.put(root, 0, file_entry("SHORT.TXT", 2, 2000)).chain({2}); },
       {"file SHORT.TXT pieces 2:1024", "damage short at 0: **** EOF and file size don't match in file SHORT.TXT"}},
      {"a chain longer than the size",
       [](fat_image& img) { img.put(root, 0, file_entry("LONG.TXT", 2, 100)).chain({2, 3}); },
       {"file LONG.TXT pieces 2:100", "damage long at 1: **** EOF and file size don't match in file LONG.TXT"}},
      {"entries after the end entry: the walk goes on into the clusters after it",
       [](fat_image& img) {
         // The dot entries fill slots 0 and 1 and IN.TXT slot 2, so the empty slot 3 is the end
         // entry although the chain goes on to cluster 3. The damage is therefore expected between
         // the two files.
         img.put(root, 0, dir_entry("SUB", 2)).dots(2, 0).chain({2, 3});
         img.file(2, 2, "IN.TXT", "x", {4});
         img.file(3, 0, "MORE.TXT", "y", {5});
       },
       {"begin SUB", "file SUB/IN.TXT pieces 4:1",
        "damage long: **** Last dir entry found, but more clusters for dir SUB", "file SUB/MORE.TXT pieces 5:1",
        "end SUB"}},
      {"a directory's chain into a bad cluster, after its end entry",
       [](fat_image& img) {
         // Two damages are expected in this order: the chain going on past the end entry, then the
         // bad cluster it leads to.
         img.put(root, 0, dir_entry("SUB", 2)).dots(2, 0).link(2, 0xFF7);
         img.file(2, 2, "IN.TXT", "x", {4});
       },
       {"begin SUB", "file SUB/IN.TXT pieces 4:1",
        "damage long: **** Last dir entry found, but more clusters for dir SUB",
        "damage bad: **** Skipped bad cluster number 4087 in directory SUB", "end SUB"}},
      {"an empty file's bad start cluster",
       [](fat_image& img) { img.put(root, 0, file_entry("E.TXT", 400, 0)); },
       {"file E.TXT pieces -", "damage bad-start at 0: **** Empty file E.TXT has an invalid first cluster 400"}},
      {"entries lost to unreadable sectors, in the root directory and in a folder",
       [](fat_image& img) {
         // A sector holds 16 entries of 32 bytes, so slot 0 lies in sector 3, which is unreadable,
         // and slots 16 and 17 in sector 4, which is not. SUB's cluster 5 is sector 10, also
         // unreadable, so GONE.TXT disappears while SUB itself is still handed on.
         img.file(root, 0, "LOST.TXT", "l", {2});
         img.file(root, 16, "B.TXT", "b", {3});
         img.put(root, 17, dir_entry("SUB", 5)).dots(5, 0).chain({5});
         img.file(5, 2, "GONE.TXT", "g", {6});
       },
       {"file B.TXT pieces 3:1", "begin SUB", "end SUB unreadable 1", "lost in <root>: 1", "lost in SUB: 1"},
       false,
       {3, 10}},
      {"deleted entries: recoverable, in use (by a live entry after it), past the data area, no data cluster",
       [](fat_image& img) {
         img.put(root, 0, raw_entry("\xE5OLD", "TXT", 0, 10, 5)).data(10, "hello");
         // Claims cluster 2, which the live A.TXT holds from a later slot. The refusal shows that
         // live chains count as in use before deleted entries are judged, whatever their order in
         // the directory.
         img.put(root, 1, raw_entry("\xE5USED", "TXT", 0, 2, 5));
         img.file(root, 2, "A.TXT", "a", {2});
         // 1024 bytes need two clusters, 314 and 315, but 314 is the last one.
         img.put(root, 3, raw_entry("\xE5PAST", "TXT", 0, 314, 1024));
         img.put(root, 4, raw_entry("\xE5NONE", "TXT", 0, 0, 10));
       },
       {"file _OLD.TXT deleted recoverable pieces 10:5",
        "unrecovered unrecoverable: !!!! WARNING - Deleted file _USED.TXT not recovered: cluster 2 is in use",
        "file A.TXT pieces 2:1",
        "unrecovered unrecoverable: !!!! WARNING - Deleted file _PAST.TXT not recovered: its clusters run past the "
        "data area",
        "unrecovered unrecoverable: !!!! WARNING - Deleted file _NONE.TXT not recovered: its entry names no data "
        "cluster"},
       true},
      {"deleted folders: recoverable with what it holds, and one without its dot entries",
       [](fat_image& img) {
         // The literal is split because D is a hex digit and would otherwise be read as part of
         // the \xE5 escape. The other names go on with letters that are not hex digits.
         img.put(root, 0, raw_entry("\xE5" "DIR", "", 0x10, 21, 0)).dots(21, 0);
         // This entry has no deleted mark of its own; it is expected as deleted because the folder
         // holding it is.
         img.put(21, 2, file_entry("IN.TXT", 22, 3)).data(22, "abc");
         // Nothing is written to cluster 30, so the dot entries that would show it to be a folder
         // are not there.
         img.put(root, 1, raw_entry("\xE5GONE", "", 0x10, 30, 0));
       },
       {"begin _DIR deleted recoverable", "file _DIR/IN.TXT deleted recoverable pieces 22:3", "end _DIR",
        "unrecovered unrecoverable: !!!! WARNING - Deleted directory _GONE not recovered: its cluster does not "
        "begin with its \".\" and \"..\" entries"},
       true},
  };
  return all;
}

// Each case gets its own image, directory and table, so no cluster owners carry over. A failed
// set-up step ends the whole test, while a wrong walk is reported by name and the remaining cases
// still run.
TEST(Damage, EveryKindThroughTheWalker) {
  for (const damage_case& c : cases()) {
    fat_image img;
    c.build(img);
    scratch_dir dir;
    img.write(dir / "disk.img");
    media::image image;
    ASSERT_EQ(media::open_image(image, dir / "disk.img", 4 << 20).refusal, media::image_refusal::none) << c.name;
    media::unreadable_sectors u;
    if (!c.unreadable.empty()) {
      u.given = true;
      // One status for each sector of the image, all readable at first, so the case's sector
      // numbers can be used directly as indexes.
      u.map.sectors.assign(static_cast<std::size_t>(img.boot.total_sectors), media::sector_status::finished);
      for (int s : c.unreadable) u.map.sectors[static_cast<std::size_t>(s)] = media::sector_status::bad_sector;
    }
    // The order is fixed: the table is unpacked by the layout read here, and the walker needs
    // both.
    const fat::layout_reading read = fat::read_layout(image, u);
    ASSERT_FALSE(read.failed) << c.name;
    fat::fat_table table;
    ASSERT_FALSE(fat::unpack_fat(image, read.layout, u, 1, table).failed) << c.name;
    fat::walker w(image, read.layout, table, u, {}, c.deleted);
    EXPECT_EQ(pull_all(w), c.expected) << c.name;
    // Every later pull is the end again.
    EXPECT_EQ(fat::next(w).kind, fat::event_kind::end) << c.name;
    EXPECT_FALSE(media::close_image(image)) << c.name;
  }
}

// The cluster-owner table: each cluster names the entry whose chain went
// through it first; those no chain reached are told apart.
TEST(Damage, TheOwnerTableNamesTheFirstEntryOfEachCluster) {
  // The same cross-link as in the cases above, this time looked up in the table after the walk.
  fat_image img;
  img.file(root, 0, "A.TXT", std::string(1024, 'a'), {2, 3});
  img.put(root, 1, file_entry("B.TXT", 4, 1536)).link(4, 3);
  // Marked as the end of a chain, so cluster 9 is allocated, but no directory entry leads to it.
  img.link(9, 0xFFF);  // a lost chain
  scratch_dir dir;
  img.write(dir / "disk.img");
  media::image image;
  ASSERT_EQ(media::open_image(image, dir / "disk.img", 4 << 20).refusal, media::image_refusal::none);
  const fat::layout_reading read = fat::read_layout(image, {});
  fat::fat_table table;
  ASSERT_FALSE(fat::unpack_fat(image, read.layout, {}, 1, table).failed);
  const media::unreadable_sectors none;
  fat::walker w(image, read.layout, table, none, {}, false);
  // Owners are recorded as the walk follows each chain, so it has to run to its end before the
  // table is asked; the events themselves are not needed.
  while (fat::next(w).kind != fat::event_kind::end) {
  }
  for (uint16_t c : {2, 3}) EXPECT_EQ(*fat::owner_of(table, c), "A.TXT") << c;
  EXPECT_EQ(*fat::owner_of(table, 4), "B.TXT");
  // An unreached cluster has no owner and gives a null pointer, so only clusters known to be
  // reached are dereferenced above.
  EXPECT_EQ(fat::owner_of(table, 9), nullptr);
  EXPECT_TRUE(fat::unreached(table, 9));
  EXPECT_FALSE(fat::unreached(table, 3));
  // Free clusters were not reached either but are not counted; only cluster 9 is.
  EXPECT_EQ(fat::count_unreached(table, read.layout).clusters, 1);
  EXPECT_FALSE(media::close_image(image));
}

}  // namespace
