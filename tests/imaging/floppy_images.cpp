/*
 * Makes the floppy images the tests read, and compares images sector by sector. mtools does the
 * formatting; make_floppy then reads the file back, stamps its sectors and rewrites it, and
 * make_dos1_floppy blanks the boot sector of that result. A missing tool, a failed format or an
 * unlisted size ends in an exception.
 */
#include "floppy_images.h"

#include <sstream>
#include <stdexcept>
#include <vector>
#include <unistd.h>

#include "common/run.h"
#include "common/scratch.h"

std::string tool(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/", "/usr/sbin/", "/sbin/"})
    if (::access((dir + name).c_str(), X_OK) == 0) return std::string(dir) + name;
  throw std::runtime_error(name + " not installed");
}

void make_files_floppy(const std::string& path, const std::string& scratch) {
  ::unlink(path.c_str());
  write_file(scratch + "/HELLO.TXT", "hello\n");
  // 20000 bytes take 40 clusters of 512 bytes; HELLO.TXT, copied first, has cluster 2, so this
  // file gets 3 to 42.
  write_file(scratch + "/BIG.BIN", std::string(20000, 'b'));
  if (run_program(tool("mformat"), {"-C", "-i", path, "-f", "1440", "::"}).exit_code != 0 ||
      run_program(tool("mcopy"), {"-i", path, scratch + "/HELLO.TXT", scratch + "/BIG.BIN", "::"}).exit_code != 0)
    throw std::runtime_error("mformat or mcopy failed on " + path);
}

const floppy_kind& floppy_of_kb(int kb) {
  for (const floppy_kind& k : floppy_kinds)
    if (k.kb == kb) return k;
  throw std::invalid_argument("no floppy of " + std::to_string(kb) + " KB");
}

void stamp_sectors(std::string& image, int seed) {
  for (size_t sector = 40; sector * 512 < image.size(); ++sector) {
    // The odd multiplier gives each sector its own start value under one seed.
    uint32_t x = static_cast<uint32_t>(sector * 2654435761u) ^ static_cast<uint32_t>(seed * 40503);
    for (size_t i = 0; i < 512; ++i) {
      x = x * 1103515245u + 12345u;
      // The top byte is used because the low bits of such a generator repeat after short cycles.
      image[sector * 512 + i] = static_cast<char>(x >> 24);
    }
  }
}

void make_floppy(const std::string& path, int kb, int seed) {
  ::unlink(path.c_str());
  const floppy_kind& k = floppy_of_kb(kb);
  std::vector<std::string> args = {"-C", "-i", path};
  if (k.format == nullptr) {
    args.insert(args.end(), {"-f", std::to_string(kb)});
  } else {
    std::istringstream options(k.format);
    for (std::string o; options >> o;) args.push_back(o);
  }
  args.push_back("::");
  run_result r = run_program(tool("mformat"), args);
  if (r.exit_code != 0) throw std::runtime_error("mformat for " + std::to_string(kb) + " KB failed: " + r.err);
  std::string image = read_file(path);
  // For 1440 KB this expects 2880 * 512 = 1474560 bytes.
  if (image.size() != size_t{floppy_of_kb(kb).sectors} * 512) throw std::runtime_error("mformat made a wrong size");
  stamp_sectors(image, seed);
  write_file(path, image);
}

void make_dos1_floppy(const std::string& path, int kb, int seed) {
  make_floppy(path, kb, seed);
  std::string image = read_file(path);
  // Everything after the jump of the boot sector: no OEM name, no parameter
  // block, as on a disk of DOS 1.
  for (size_t i = 3; i < 510; ++i) image[i] = '\0';
  write_file(path, image);
}

std::string sector_of(const std::string& image, uint32_t sector) {
  // A sector just past the end gives an empty string; one further on makes substr throw.
  return image.substr(size_t{sector} * 512, 512);
}

std::string differing_sectors(const std::string& a, const std::string& b) {
  // Unequal sizes give a non-empty text, so a comparison with "" fails here too.
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  std::string list;
  int shown = 0;
  for (size_t s = 0; s * 512 < a.size() && shown < 8; ++s)
    if (a.compare(s * 512, 512, b, s * 512, 512) != 0) list += (shown++ ? " " : "") + std::to_string(s);
  return list;
}
