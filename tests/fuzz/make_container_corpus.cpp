// Writes the seed inputs of the containers' fuzz target (container_fuzz)
// into a folder: small valid files of each kind, made by LibDsk's dsktrans
// (ImageDisk, TeleDisk, CopyQM, CPCEMU and extended DSK, LDBS: two
// cylinders of a floppy, the rest of its tracks missing), the test tree's
// packer (TeleDisk's advanced compression), ewfacquire (an EnCase image of
// one segment) and libewf (one in segments of one chunk each, with its MD5
// and a read error of the acquisition), from floppies formatted by
// mformat with two files copied by mcopy. The committed seeds
// (tests/fuzz/container_corpus) were made with it:
//   make_container_corpus FOLDER
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ewf_builder.h"
#include "common/run.h"
#include "common/scratch.h"
#include "common/teledisk_packer.h"
#include "container_input.h"

namespace {

// Runs a tool found on the PATH; throws when it fails.
void run_tool(const std::vector<std::string>& command) {
  const run_result r = run_program("/usr/bin/env", command);
  if (r.exit_code != 0) throw std::runtime_error(command[0] + " failed: " + r.out + r.err);
}

// A floppy of kb KB formatted by mformat, holding HELLO.TXT and A.BIN.
std::string floppy(const scratch_dir& dir, int kb) {
  const std::string image = dir / ("raw" + std::to_string(kb) + ".img");
  std::string a_bin;
  for (int i = 0; i < 1500; ++i) a_bin += static_cast<char>(i % 251);
  write_file(dir / "HELLO.TXT", "hello\n");
  write_file(dir / "A.BIN", a_bin);
  run_tool({"mformat", "-C", "-i", image, "-f", std::to_string(kb), "-v", "SEED", "::"});
  run_tool({"mcopy", "-i", image, dir / "HELLO.TXT", dir / "A.BIN", "::"});
  return image;
}

// The first two cylinders of raw as dsktrans writes them as type.
std::string by_dsktrans(const scratch_dir& dir, const std::string& raw, const std::string& type,
                        const std::vector<std::string>& options = {}) {
  const std::string out = dir / ("out." + type);
  std::vector<std::string> command = {"dsktrans", "-itype", "raw", "-otype", type, "-last", "1"};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(raw);
  command.push_back(out);
  std::remove(out.c_str());
  run_tool(command);
  return read_file(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_container_corpus FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  scratch_dir dir;
  const std::string raw160 = floppy(dir, 160), raw360 = floppy(dir, 360), raw1440 = floppy(dir, 1440);
  const auto seed = [&](const std::string& name, const std::vector<std::string>& files) {
    write_file(folder + "/" + name, container_input::input_of(files));
  };

  seed("imd-160k", {by_dsktrans(dir, raw160, "imd")});
  seed("imd-1440k", {by_dsktrans(dir, raw1440, "imd")});
  const std::string td0 = by_dsktrans(dir, raw160, "tele");
  seed("td0-160k", {td0});
  seed("td0-packed-160k", {pack_teledisk(td0)});
  seed("td0-packed-1440k-comment", {pack_teledisk(by_dsktrans(dir, raw1440, "tele", {"-comment", "a seed"}))});
  seed("copyqm-360k", {by_dsktrans(dir, raw360, "copyqm")});
  seed("dsk-160k", {by_dsktrans(dir, raw160, "dsk")});
  seed("edsk-360k", {by_dsktrans(dir, raw360, "edsk")});
  seed("ldbs-160k", {by_dsktrans(dir, raw160, "ldbs")});

  run_tool({"ewfacquire", "-u", "-q", "-c", "best", "-t", dir / "whole", raw160});
  seed("e01-160k", {read_file(dir / "whole.E01")});
  ewf_settings s;
  s.compressed = true;
  s.segment_bytes = 4096;  // one chunk of 64 sectors each
  s.acquiry_errors = {{20, 2}};
  s.md5 = "00112233445566778899aabbccddeeff";
  const std::string first = write_ewf(dir / "segments", read_file(raw160), s);
  if (first.empty()) return 1;
  std::vector<std::string> segments;
  for (int k = 1;; ++k) {
    const std::string segment = read_file(dir / ("segments.E0" + std::to_string(k)));
    if (segment.empty()) break;
    segments.push_back(segment);
  }
  seed("e01-segments-160k", segments);
  return 0;
}
