// Long file names from their slots in front of a short entry, the
// lower-case flags of byte 12, and --dos-names: hand-made slot sequences,
// whole and broken, with the name each must give.
#include <gtest/gtest.h>

#include <functional>

#include "spill_run.h"

namespace {

using lines = std::vector<std::string>;
using tree = std::map<std::string, std::string>;
using slot_list = std::vector<std::string>;

const std::string short11 = "LONGNA~1TXT";

// The entry that the slots name: a file of one byte in cluster 2.
entry short_file() {
  entry e = file_entry("LONGNA~1.TXT", 2, 1);
  return e;
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// The slots at index 0 on, then e; returns the index after e.
int put_named(fat_image& img, uint16_t where, int index, const slot_list& slots, const entry& e) {
  for (const std::string& s : slots) img.put_raw(where, index++, s);
  img.put(where, index++, e);
  return index;
}

TEST(LongNames, SlotSequencesAndTheNameTheyGive) {
  const std::u16string three_slots = u"A long file name here.txt";  // 25 characters: 2 slots
  const std::u16string too_long(255, u'\u00e9');                  // 510 bytes of UTF-8
  struct {
    const char* what;
    std::u16string name;
    std::function<void(slot_list&)> change;  // applied to the slots as made
    std::string made;                        // the file's name on Linux
    lines shown;                             // lines before the totals
  } cases[] = {
      {"whole", u"Long name.txt", [](slot_list&) {}, "Long name.txt", {}},
      {"one slot too few", three_slots + u" and more", [](slot_list& s) { s.erase(s.begin() + 1); },
       "LONGNA~1.TXT", {}},
      {"wrong checksum in the second slot", three_slots, [](slot_list& s) { s[1][13] ^= 1; }, "LONGNA~1.TXT", {}},
      {"wrong checksum in every slot", three_slots,
       [](slot_list& s) {
         for (std::string& slot : s) slot[13] ^= 1;
       },
       "LONGNA~1.TXT", {}},
      {"wrong order", three_slots + u" and more", [](slot_list& s) { std::swap(s[1], s[2]); }, "LONGNA~1.TXT", {}},
      {"last-slot flag missing", three_slots, [](slot_list& s) { s[0][0] = 2; }, "LONGNA~1.TXT", {}},
      {"deleted slot", three_slots, [](slot_list& s) { s[1][0] = '\xE5'; }, "LONGNA~1.TXT", {}},
      {"a deleted entry between slots and entry", u"Gap.txt",
       [](slot_list& s) { s.push_back(std::string("\xE5" "OLD    TXT", 11) + std::string(21, '\0')); },
       "LONGNA~1.TXT", {}},
      {"more than 20 slots", u"x", [](slot_list& s) { s[0][0] = 0x40 | 21; }, "LONGNA~1.TXT", {}},
      {"surrogate pair", u"\U0001F600 smile.txt", [](slot_list&) {}, "\U0001F600 smile.txt", {}},
      {"unpaired surrogates", u"a\xD800" u"b\xDC00.txt", [](slot_list&) {}, "a\uFFFDb\uFFFD.txt", {}},
      {"slash", u"a/b.txt", [](slot_list&) {}, "a_b.txt", {}},
      {"accents and another script", u"Résumé Ελληνικά.doc", [](slot_list&) {}, "Résumé Ελληνικά.doc", {}},
      {"exactly 13 characters, no terminator", u"thirteen.char", [](slot_list&) {}, "thirteen.char", {}},
      {"255 characters of 2 bytes", too_long, [](slot_list&) {}, "LONGNA~1.TXT",
       {"!!!! WARNING - Long name \"" + repeated("\u00e9", 255) + "\" is longer than 255 bytes, made as LONGNA~1.TXT"}},
      {"..", u"..", [](slot_list&) {}, "LONGNA~1.TXT",
       {"!!!! WARNING - Long name \"..\" cannot be a Linux name, made as LONGNA~1.TXT"}},
      {"empty", u"", [](slot_list& s) { s = {std::string("\x41\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x0F", 12) +
                                              std::string(1, '\0') + std::string(19, '\xFF')}; },
       "LONGNA~1.TXT", {}},
  };
  for (const auto& c : cases) {
    fat_image img;
    slot_list slots = c.name.empty() ? slot_list{} : long_name_slots(c.name, short11);
    c.change(slots);
    if (c.name.empty()) {  // the slot of an empty name, with this entry's checksum
      slot_list whole = long_name_slots(u"x", short11);
      slots[0][13] = whole[0][13];
    }
    put_named(img, root, 0, slots, short_file());
    img.data(2, "1").chain({2});
    spill_folder s;
    run_result r = s.spill(img);
    EXPECT_EQ(r.exit_code, 0) << c.what << r.out;
    EXPECT_EQ(lines_of(r.out), complete(c.shown, 1, 1, 0)) << c.what;
    EXPECT_EQ(s.tree(), (tree{{c.made, "1"}})) << c.what;
  }
}

// Slots that no short entry follows, at the end of a folder or of the root,
// make nothing and show no line; slots are never volume labels, and the
// label entry still is one.
TEST(LongNames, OrphanSlotsAreNoLabels) {
  fat_image img;
  img.put(root, 0, label_entry("REAL LABEL "));
  int at = 1;
  for (const std::string& slot : long_name_slots(u"Orphan at the end", "ORPHAN  TXT")) img.put_raw(root, at++, slot);
  img.put(root, at++, dir_entry("SUB", 10)).chain({10}).dots(10, 0);
  for (int i = 2; const std::string& slot : long_name_slots(u"Orphan in a folder", "GONE    TXT"))
    img.put_raw(10, i++, slot);
  at = put_named(img, root, at, long_name_slots(u"Kept.txt", short11), short_file());
  img.data(2, "1").chain({2});
  for (const std::string& slot : long_name_slots(u"Orphan at the end", "ORPHAN  TXT")) img.put_raw(root, at++, slot);
  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(lines_of(r.out),
            complete({"Volume label = REAL LABEL ", "Processing new directory \"SUB\" at level 1"}, 1, 1, 1));
  EXPECT_EQ(s.tree(), (tree{{"SUB", "<dir>"}, {"Kept.txt", "1"}}));
}

// Byte 12's flags turn the name (08h), the extension (10h) or both (18h) of
// a short entry without a long name into lower case, every letter the
// code page has in both cases; a long name takes
// precedence over them, and --dos-names ignores both.
TEST(LongNames, LowerCaseFlagsAndDosNames) {
  fat_image img;
  struct {
    const char* short83;
    uint8_t flags;
    std::string made;
    std::string dos;
  } cases[] = {
      {"README.TXT", 0x08, "readme.TXT", "README.TXT"},
      {"NOTES.TXT", 0x10, "NOTES.txt", "NOTES.TXT"},
      {"BOTH.TXT", 0x18, "both.txt", "BOTH.TXT"},
      {"NOEXT", 0x08, "noext", "NOEXT"},
      {"OTHER.BIN", 0x04, "OTHER.BIN", "OTHER.BIN"},
      // Lowered within code page 437: 9Ah (Ü) is 81h (ü), 90h (É) 82h (é),
      // E4h (Σ) E5h (σ); E2h (Γ) stays, for the page has no γ.
      {"M\x9aLLER.TXT", 0x18, "m\u00fcller.txt", "M\u00dcLLER.TXT"},
      {"\x90T\x90.TXT", 0x18, "\u00e9t\u00e9.txt", "\u00c9T\u00c9.TXT"},
      {"\xe4\xe2.TXT", 0x08, "\u03c3\u0393.TXT", "\u03a3\u0393.TXT"},
  };
  int at = 0;
  uint16_t clus = 2;
  tree made, dos;
  for (const auto& c : cases) {
    entry e = file_entry(c.short83, clus, 1);
    e.case_flags = c.flags;
    img.put(root, at++, e).data(clus, "c").chain({clus});
    ++clus;
    made[c.made] = "c";
    dos[c.dos] = "c";
  }
  entry named = file_entry("LONGNA~1.TXT", clus, 1);
  named.case_flags = 0x18;
  at = put_named(img, root, at, long_name_slots(u"Long Name.TXT", short11), named);
  img.data(clus, "l").chain({clus});
  made["Long Name.TXT"] = "l";
  dos["LONGNA~1.TXT"] = "l";
  // Under --dos-names a long name that cannot be made gives no line.
  entry dots = file_entry("DOTS", 0, 0);
  at = put_named(img, root, at, long_name_slots(u"..", "DOTS       "), dots);
  made["DOTS"] = "";
  dos["DOTS"] = "";

  spill_folder s;
  run_result r = s.spill(img);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(lines_of(r.out),
            complete({"!!!! WARNING - Long name \"..\" cannot be a Linux name, made as DOTS"}, 9, 10, 0));
  EXPECT_EQ(s.tree(), made);

  spill_folder d;
  img.write(d.image);
  r = d.run({"--dos-names", "../disk.img"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(lines_of(r.out), complete({}, 9, 10, 0));
  EXPECT_EQ(d.tree(), dos);
}

// The long name is the name of every line about the entry: the folder line,
// the damage lines and their questions, the overwrite question when two
// long names are the same; a long name's slots run on from one cluster of
// a folder into the next.
TEST(LongNames, EveryLineNamesTheLongName) {
  fat_image img;
  entry folder = dir_entry("MYDOCU~1", 10);
  int at = put_named(img, root, 0, long_name_slots(u"My Documents", "MYDOCU~1   "), folder);
  img.chain({10, 11}).dots(10, 0);
  // Slots at the end of the folder's first cluster (16 entries of 1 sector),
  // the entry at the start of the second.
  slot_list slots = long_name_slots(u"a long file name.txt", "ALONGF~1TXT");
  ASSERT_EQ(slots.size(), 2u);
  img.put_raw(10, 14, slots[0]).put_raw(10, 15, slots[1]);
  for (int i = 2; i < 14; ++i) img.put(10, i, file_entry("F" + std::to_string(i) + ".TXT", 0, 0));
  img.put(11, 0, file_entry("ALONGF~1.TXT", 12, 1500));  // its chain runs into a free cluster after 13
  img.data(12, std::string(512, 'a')).link(12, 13);
  at = put_named(img, root, at, long_name_slots(u"Same.txt", "SAME1   TXT"), file_entry("SAME1.TXT", 20, 1));
  at = put_named(img, root, at, long_name_slots(u"Same.txt", "SAME2   TXT"), file_entry("SAME2.TXT", 21, 1));
  img.data(20, "1").chain({20}).data(21, "2").chain({21});
  spill_folder s;
  run_result r = s.spill(img, "YY");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  lines body = {"Processing new directory \"My Documents\" at level 1"};
  body = join({body, question("File a long file name.txt unexpected free cluster!! FAT corruption", 'Y'),
               question("WARNING: About to overwrite file Same.txt", 'Y')});
  EXPECT_EQ(lines_of(r.out), complete(body, 1024 + 2, 15, 1));
  EXPECT_EQ(s.tree().at("My Documents/a long file name.txt"), std::string(512, 'a') + std::string(512, '\0'));
  EXPECT_EQ(s.tree().at("Same.txt"), "2");
}

}  // namespace
