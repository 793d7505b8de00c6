// Writes the seed inputs of the fuzz target into a folder: small images
// that reach each damage path of the walk and the file copy, and the same
// images with links, hard links, FIFOs, sockets and the image itself
// planted under the names they use. The committed regression corpus
// (tests/fuzz/corpus) was made with it:
//   make_corpus FOLDER
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/imd_builder.h"
#include "extraction/fat_image.h"
#include "media/container.h"
#include "media/ewf.h"
#include "support/hashes.h"
#include "media/floppy_types.h"
#include "spill_case.h"

namespace {

using namespace spill_fuzz;

// Where a plant's name is chosen from.
enum plant_names : uint8_t { in_root = 0, in_root_subdirectory = 0x10, anywhere = 0x20 };

struct plant_choice {
  uint8_t kind;
  plant_names names;
  uint8_t selector;
};

// The header for an image placed as given and up to seven plants.
std::string header(uint8_t where, uint8_t where_selector, std::initializer_list<plant_choice> plants) {
  std::string h(header_size, '\0');
  h[0] = static_cast<char>(where);
  h[1] = static_cast<char>(where_selector);
  int i = 0;
  for (const plant_choice& p : plants) {
    h[2 + 2 * i] = static_cast<char>(p.kind | p.names);
    h[3 + 2 * i] = static_cast<char>(p.selector);
    ++i;
  }
  return h;
}

// The header h with typed keys (Y y N n x and a line end) and what follows
// them: the end of input, or Y without end.
std::string with_keys(std::string h, const std::string& keys, bool then_end) {
  const std::string table = "YyNn  x\n";
  h[16] = static_cast<char>(keys.size() | (then_end ? 0x10 : 0));
  for (size_t i = 0; i < keys.size(); ++i) h[20 + i] = static_cast<char>(table.find(keys[i]));
  return h;
}

// The header h with DOS_CODEPAGE selected (1 437, 2 850, 3 852, 4 866,
// 5 1252, 6 932, 7 43x).
std::string with_code_page(std::string h, uint8_t page) {
  h[0] = static_cast<char>((h[0] & 3) | page << 2);
  return h;
}

struct unread_run {
  uint16_t first;
  uint8_t count;
  uint8_t status;  // 0 '-', 1 '/', 2 '*', 3 '?'
};

// The header h with the file the program is given built as a container
// from the image (1 ImageDisk, 2 TeleDisk, 5 EnCase; spill_case.h, byte
// 17).
std::string with_container(std::string h, unsigned kind) {
  h[17] = static_cast<char>((static_cast<uint8_t>(h[17]) & 0x1F) | kind << 5);
  return h;
}

// The header h with a map of the whole image that shows the runs unread.
std::string with_map(std::string h, std::initializer_list<unread_run> runs) {
  h[17] = 1;
  int i = 0;
  for (const unread_run& r : runs) {
    h[32 + 4 * i] = static_cast<char>(r.first & 0xFF);
    h[33 + 4 * i] = static_cast<char>(r.first >> 8);
    h[34 + 4 * i] = static_cast<char>(r.count);
    h[35 + 4 * i] = static_cast<char>(r.status);
    ++i;
  }
  return h;
}

// The header h followed by a map of the text given.
std::string with_map_text(std::string h, const std::string& text) {
  h[17] = 2;
  h[18] = static_cast<char>(text.size() & 0xFF);
  h[19] = static_cast<char>(text.size() >> 8);
  return h + text;
}

// Only as much of the image as its clusters up to `last` need: the program
// reads nothing beyond them.
std::string bytes_through(const fat_image& img, uint16_t last) {
  return img.bytes(static_cast<size_t>(img.cluster_offset(static_cast<uint16_t>(last + 1))));
}

// Root: A.TXT, B.TXT (two clusters), SUB/ (C.TXT, DEEP/ (D.TXT)), a label.
// Names in root order: A.TXT 0, B.TXT 1, SUB 2; in SUB: C.TXT 0, DEEP 1.
fat_image tree_image() {
  fat_image img;
  img.file(root, 0, "A.TXT", "alpha\n", {2});
  img.file(root, 1, "B.TXT", std::string(700, 'b'), {3, 4});
  img.put(root, 2, dir_entry("SUB", 5)).chain({5}).dots(5, 0);
  img.file(5, 2, "C.TXT", "gamma\n", {6});
  img.put(5, 3, dir_entry("DEEP", 7)).chain({7}).dots(7, 5);
  img.file(7, 2, "D.TXT", "delta\n", {8});
  img.put(root, 3, label_entry("FUZZ DISK  "));
  return img;
}

// Four levels below the root: SUB/DEEP/DEEPER/DEEPEST, each with a file;
// DEEPER's entries take two clusters. In walk order: A.TXT 0, SUB 1,
// C.TXT 2, DEEP 3, D.TXT 4, DEEPER 5, E.TXT 6, DEEPEST 7, G.TXT 8, F.TXT 9.
fat_image deep_image() {
  fat_image img;
  img.file(root, 0, "A.TXT", "alpha\n", {2});
  img.put(root, 1, dir_entry("SUB", 3)).chain({3}).dots(3, 0);
  img.file(3, 2, "C.TXT", "gamma\n", {4});
  img.put(3, 3, dir_entry("DEEP", 5)).chain({5}).dots(5, 3);
  img.file(5, 2, "D.TXT", "delta\n", {6});
  img.put(5, 3, dir_entry("DEEPER", 7)).chain({7, 8}).dots(7, 5);
  img.file(7, 2, "E.TXT", std::string(600, 'e'), {9, 10});
  img.put(7, 3, dir_entry("DEEPEST", 11)).chain({11}).dots(11, 7);
  img.file(11, 2, "G.TXT", "gimel\n", {12});
  for (int i = 4; i < 16; ++i) img.put(7, i, raw_entry("\xE5OLD", "TXT", 0, 0, 0));
  img.file(8, 0, "F.TXT", "phi\n", {13});
  return img;
}

struct seed {
  std::string name;
  std::string bytes;
};

std::vector<seed> seeds() {
  std::vector<seed> s;
  const std::string plain = header(0, 0, {});
  std::string tree = bytes_through(tree_image(), 8);
  s.push_back({"tree", plain + tree});

  // Damage in file chains and directory chains.
  auto damaged = [&](const std::string& name, const std::function<void(fat_image&)>& f, uint16_t last) {
    fat_image img;
    f(img);
    s.push_back({name, plain + bytes_through(img, last)});
  };
  damaged("file-free-cluster", [](fat_image& i) { i.file(root, 0, "F.TXT", std::string(900, 'f'), {2, 3}).link(2, 0); }, 3);
  damaged("file-bad-cluster", [](fat_image& i) { i.file(root, 0, "F.TXT", std::string(900, 'f'), {2, 3}).link(2, 0xFF7); }, 3);
  damaged("file-unrecognised-cluster", [](fat_image& i) { i.file(root, 0, "F.TXT", std::string(900, 'f'), {2, 3}).link(2, 1); }, 3);
  damaged("file-cross-linked", [](fat_image& i) {
    i.file(root, 0, "F.TXT", std::string(900, 'f'), {2, 3});
    i.file(root, 1, "G.TXT", std::string(900, 'g'), {4, 3});
  }, 4);
  damaged("file-size-too-small", [](fat_image& i) { i.file(root, 0, "F.TXT", std::string(900, 'f'), {2, 3, 4}).put(root, 0, file_entry("F.TXT", 2, 10)); }, 4);
  damaged("file-size-too-large", [](fat_image& i) { i.file(root, 0, "F.TXT", "f", {2}).put(root, 0, file_entry("F.TXT", 2, 5000)); }, 3);
  damaged("file-high-cluster-numbers", [](fat_image& i) { i.put(root, 0, file_entry("F.TXT", 0xFF0, 10)); }, 3);
  damaged("dir-free-cluster", [](fat_image& i) { i.put(root, 0, dir_entry("SUB", 2)).dots(2, 0).link(2, 0); }, 2);
  damaged("dir-bad-cluster", [](fat_image& i) { i.put(root, 0, dir_entry("SUB", 0xFF7)); }, 2);
  damaged("dir-unrecognised-cluster", [](fat_image& i) { i.put(root, 0, dir_entry("SUB", 2)).dots(2, 0).link(2, 1); }, 2);
  damaged("dir-contains-itself", [](fat_image& i) {
    i.put(root, 0, dir_entry("SELF", 2)).chain({2}).dots(2, 0);
    i.put(2, 2, dir_entry("SELF", 2));
  }, 2);
  damaged("dir-loop", [](fat_image& i) {
    i.put(root, 0, dir_entry("LOOP", 2)).chain({2, 3, 4}).dots(2, 0);
    i.link(4, 2);
  }, 4);
  damaged("dir-more-clusters-after-end", [](fat_image& i) {
    i.put(root, 0, dir_entry("SUB", 2)).chain({2, 3}).dots(2, 0);
    i.file(3, 0, "LATE.TXT", "late", {4});
  }, 4);
  damaged("lost-chain-and-bad-cluster", [](fat_image& i) {
    i.file(root, 0, "F.TXT", "f", {2});
    i.chain({5, 6}).link(8, 0xFF7);
  }, 2);
  damaged("names-hostile", [](fat_image& i) {
    i.put(root, 0, raw_entry("x/../..", "", 0, 2, 4)).chain({2}).data(2, "dots");
    i.put(root, 1, raw_entry(" ..", "", 0x10, 3, 0)).chain({3});
    i.put(root, 2, raw_entry("\x05" "E5", "", 0, 4, 2)).chain({4}).data(4, "e5");
    i.put(root, 3, raw_entry("RO", "TXT", 0x01, 5, 2)).chain({5}).data(5, "ro");
    i.put(root, 4, raw_entry("RO", "TXT", 0, 6, 2)).chain({6}).data(6, "ro");
  }, 6);
  damaged("names-ending-in-dots", [](fat_image& i) {
    i.put(root, 0, raw_entry("A", ".", 0, 2, 2)).chain({2}).data(2, "a1");
    i.put(root, 1, raw_entry("A.", "", 0, 3, 2)).chain({3}).data(3, "a2");
    i.put(root, 2, raw_entry("B", "..", 0x10, 4, 0)).chain({4}).dots(4, 0);
    i.file(4, 2, "IN.TXT", "in", {5});
  }, 5);
  {
    // 300 levels, one cluster each.
    fat_image img;
    uint16_t levels = 300;
    img.put(root, 0, dir_entry("D", 2)).chain({2});
    for (uint16_t c = 2; c < 2 + levels; ++c) {
      img.dots(c, c == 2 ? 0 : static_cast<uint16_t>(c - 1));
      if (c + 1 < 2 + levels) img.put(c, 2, dir_entry("D", static_cast<uint16_t>(c + 1))).chain({static_cast<uint16_t>(c + 1)});
      else img.file(c, 2, "BOTTOM.TXT", "bottom", {static_cast<uint16_t>(c + 1)});
    }
    s.push_back({"deep-tree", plain + bytes_through(img, static_cast<uint16_t>(2 + levels))});
  }
  {
    // A refused boot sector with the old 360k media byte, and one refused whole.
    fat_image img;
    img.boot.bytes_per_sector = 256;
    std::string b = img.bytes(8192);
    b[512] = static_cast<char>(0xFD);
    s.push_back({"old-media-byte", plain + b});
    b[512] = static_cast<char>(0xF9);
    s.push_back({"unrecognised-disk", plain + b});
  }
  {
    boot_fields b;
    b.sectors_per_cluster = 2;
    b.root_entries = 112;
    b.sectors_per_fat = 2;
    b.total_sectors = 720;
    fat_image img(b);
    img.file(root, 0, "BIG.TXT", std::string(1500, 'x'), {2, 3});
    img.put(root, 1, dir_entry("SUB", 4)).chain({4}).dots(4, 0);
    img.file(4, 2, "IN.TXT", "in", {5});
    s.push_back({"two-sector-clusters", plain + bytes_through(img, 5)});
  }

  // The tree image with each kind of entry planted under the name of a
  // file (A.TXT, selector 0), of a subdirectory (SUB, selector 2), and of
  // an entry inside SUB (C.TXT 0, DEEP 1).
  const char* kind_names[] = {"",          "link-to-file",   "link-to-folder", "dangling-link",
                              "dangling-link-no-folder",     "hard-link",      "fifo",
                              "socket",    "hard-link-to-image", "link-to-image", "folder",
                              "read-only-file", "absolute-link-to-folder", "link-to-run-folder",
                              "link-to-itself", "ordinary-file"};
  for (uint8_t k = 1; k <= 15; ++k) {
    std::string kind = kind_names[k];
    s.push_back({"plant-" + kind + "-as-file", header(0, 0, {{k, in_root, 0}}) + tree});
    s.push_back({"plant-" + kind + "-as-subdir", header(0, 0, {{k, in_root, 2}}) + tree});
    s.push_back({"plant-" + kind + "-in-subdir-as-file", header(0, 0, {{k, in_root_subdirectory, 0}}) + tree});
    s.push_back({"plant-" + kind + "-in-subdir-as-subdir", header(0, 0, {{k, in_root_subdirectory, 1}}) + tree});
  }
  // The same kinds planted at the third and fourth level, under a file's
  // name and a subdirectory's.
  std::string deep = bytes_through(deep_image(), 13);
  s.push_back({"deep-tree-levels", plain + deep});
  for (uint8_t k = 1; k <= 15; ++k) {
    std::string kind = kind_names[k];
    s.push_back({"plant-" + kind + "-at-level-3-as-file", header(0, 0, {{k, anywhere, 6}}) + deep});
    s.push_back({"plant-" + kind + "-at-level-3-as-subdir", header(0, 0, {{k, anywhere, 7}}) + deep});
    s.push_back({"plant-" + kind + "-at-level-4-as-file", header(0, 0, {{k, anywhere, 8}}) + deep});
  }
  auto image_of = [&](const std::string& name) {
    for (const seed& x : s)
      if (x.name == name) return x.bytes.substr(header_size);
    return std::string();
  };
  s.push_back({"plant-link-to-folder-at-level-200", header(0, 0, {{link_to_outside_folder, anywhere, 200},
                                                                  {fifo, anywhere, 255}}) + image_of("deep-tree")});

  // Answers other than Y: N, the end of input, keys passed over.
  for (const char* name : {"file-free-cluster", "file-cross-linked", "file-size-too-large", "dir-loop",
                           "dir-more-clusters-after-end"}) {
    std::string image = image_of(name);
    s.push_back({std::string(name) + "-answer-n", with_keys(plain, "N", false) + image});
    s.push_back({std::string(name) + "-end-of-input", with_keys(plain, "", true) + image});
    s.push_back({std::string(name) + "-keys-passed-over", with_keys(plain, "x\nxy", true) + image});
  }
  s.push_back({"plant-ordinary-file-answer-yn", with_keys(header(0, 0, {{ordinary_file, in_root, 0},
                                                                        {ordinary_file, in_root, 1}}), "yN", true) + tree});
  s.push_back({"plant-fifo-at-level-3-end-of-input", with_keys(header(0, 0, {{fifo, anywhere, 6}}), "YY", true) + deep});

  // Names in each code page the header selects, two of them refused.
  {
    fat_image img;
    img.file(root, 0, "\x80\x9A\xE1.\xE9T\x81", "eight bit\n", {2});
    img.put(root, 1, raw_entry("\x8E\x99", "\xFF", 0x10, 3, 0)).chain({3}).dots(3, 0);
    img.file(3, 2, "\x81\x8D\x90.\x9D", "undefined in 1252\n", {4});
    img.put(root, 2, raw_entry("SL/SH", "", 0, 5, 2)).chain({5}).data(5, "sl");
    std::string bytes = bytes_through(img, 5);
    for (uint8_t page = 0; page < 8; ++page)
      s.push_back({"code-page-" + std::to_string(page), with_code_page(plain, page) + bytes});
  }

  // Maps: unread sectors in the boot sector, a FAT, the root directory, a
  // subdirectory and files; a map of another image; the map lines that
  // once wrote before the map parser's buffer.
  s.push_back({"map-unread-files-and-dirs", with_map(plain, {{0, 1, 0}, {2, 1, 1}, {15, 2, 2}, {20, 3, 3}}) + deep});
  s.push_back({"map-all-read", with_map(plain, {}) + deep});
  // The whole 160 KB floppy with its first FAT sector zeros and unread:
  // the entries come from FAT copy 2; with its boot sector zeros and unread
  // too, the layout comes from the image's size and copy 2's media byte.
  {
    std::string whole = deep_image().bytes();
    whole.replace(512, 512, std::string(512, '\0'));
    s.push_back({"map-unread-first-fat-sector", with_map(plain, {{1, 1, 0}}) + whole});
    whole.replace(0, 512, std::string(512, '\0'));
    s.push_back({"map-unread-boot-sector-and-first-fat-sector", with_map(plain, {{0, 2, 0}}) + whole});
    std::string no_map = with_map(plain, {{0, 2, 0}});
    no_map[17] = 0;
    s.push_back({"container-imd-unavailable-boot-sector-and-first-fat-sector", with_container(no_map, 1) + whole});
  }
  s.push_back({"map-of-other-size", with_map_text(plain, "0 +\n0 0x400 +\n") + deep});
  s.push_back({"map-hostile-numbers",
               with_map_text(plain, "0 +\n0 0xFFFFFFFFFFFFFC00 +\n0xFFFFFFFFFFFFFC00 738304 -\n") + deep});

  // Containers built from images: ImageDisk with sectors unavailable or
  // read with a data error (runs as a map's), with and without a map too;
  // TeleDisk; EnCase with acquisition errors. And hostile containers to
  // mutate: the image itself an ImageDisk, TeleDisk or EnCase file, whole,
  // truncated, with a sector count past
  // the track's and a size code of 1024-byte sectors.
  {
    const std::string runs = with_map(plain, {{0, 1, 1}, {2, 1, 0}, {15, 2, 0}, {20, 3, 1}});
    std::string no_map = runs;
    no_map[17] = 0;
    s.push_back({"container-imd-unreadable-sectors", with_container(no_map, 1) + deep});
    s.push_back({"container-imd-unreadable-sectors-and-map", with_container(runs, 1) + deep});
    s.push_back({"container-imd-whole", with_container(plain, 1) + tree});
    s.push_back({"container-td0", with_container(plain, 2) + deep});
    s.push_back({"container-e01-acquisition-errors", with_container(no_map, 5) + deep});
    std::string padded = deep;
    padded.resize(720 * 512, '\0');
    const std::string imd = imd_image(padded, {40, 2, 9}, {{30, imd_record::unavailable}});
    s.push_back({"hostile-imd-whole", plain + imd});
    s.push_back({"hostile-imd-truncated", plain + imd.substr(0, imd.size() / 3)});
    std::string counts = imd;
    const size_t first_track = imd.find('\x1a') + 1;
    counts[first_track + 3] = '\x7f';  // 127 sectors on track 0
    s.push_back({"hostile-imd-sector-count", plain + counts});
    std::string sizes = imd;
    sizes[first_track + 4] = '\x03';  // 1024-byte sectors
    s.push_back({"hostile-imd-size-code", plain + sizes});
    const media::encoded_file td0 =
        media::write_teledisk(reinterpret_cast<const unsigned char*>(padded.data()), *media::type_of_geometry(40, 2, 9));
    if (td0.failed.empty()) {
      s.push_back({"hostile-td0-whole", plain + td0.bytes});
      s.push_back({"hostile-td0-truncated", plain + td0.bytes.substr(0, td0.bytes.size() / 2)});
    }
    const support::digests d = support::hashes_of(support::hash_md5 | support::hash_sha1, padded.data(), padded.size());
    media::ewf_record record;
    record.md5 = d.md5;
    record.sha1 = d.sha1;
    const media::encoded_file e01 = media::write_ewf_image(
        "make_corpus.E01", reinterpret_cast<const unsigned char*>(padded.data()), padded.size(), {}, record);
    if (e01.failed.empty()) {
      s.push_back({"hostile-e01-whole", plain + e01.bytes});
      s.push_back({"hostile-e01-truncated", plain + e01.bytes.substr(0, e01.bytes.size() / 2)});
    }
  }

  s.push_back({"plant-many", header(0, 0, {{link_to_outside_file, in_root, 0}, {fifo, in_root, 1},
                                           {link_to_outside_folder, in_root, 2}, {hard_link_to_outside_file, in_root_subdirectory, 0},
                                           {link_to_run_folder, in_root_subdirectory, 1}}) + tree});

  // The image inside the folder under a name it holds, or under a name of
  // its own that a planted link of the image's takes.
  {
    fat_image img = tree_image();
    img.file(root, 4, "SELF.IMG", "self", {9});
    std::string self = bytes_through(img, 9);
    s.push_back({"image-inside-under-own-name", header(1, 4, {}) + self});
    s.push_back({"image-inside-linked-under-own-name", header(1, 0, {{hard_link_to_image, in_root, 4}}) + self});
    s.push_back({"image-inside-linked-from-own-name", header(2, 0, {{link_to_image, in_root, 4}}) + self});
  }

  // A FIFO under the name of a file larger than a pipe holds.
  {
    fat_image img;
    std::string big(70 * 1024, 'p');
    std::vector<uint16_t> clusters;
    for (uint16_t c = 2; c < 2 + 140; ++c) clusters.push_back(c);
    for (size_t i = 0; i < clusters.size(); ++i)
      img.link(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFF);
    for (size_t i = 0; i < clusters.size(); ++i) img.data(clusters[i], big.substr(i * 512, 512));
    img.put(root, 0, file_entry("PIPE.BIN", 2, static_cast<uint32_t>(big.size())));
    s.push_back({"plant-fifo-as-large-file", header(0, 0, {{fifo, in_root, 0}}) + bytes_through(img, 141)});
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus FOLDER\n");
    return 2;
  }
  for (const seed& s : seeds()) {
    std::ofstream out(std::string(argv[1]) + "/" + s.name, std::ios::binary | std::ios::trunc);
    out.write(s.bytes.data(), static_cast<std::streamsize>(s.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", s.name.c_str());
      return 1;
    }
  }
  return 0;
}
