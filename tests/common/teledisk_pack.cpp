// teledisk_pack IN OUT: writes OUT, the TeleDisk file IN (uncompressed, as
// dsktrans -otype tele writes it) packed with the advanced compression.
// Exit status 0, or 1 with the reason on standard error.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "common/teledisk_packer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: teledisk_pack IN OUT\n");
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string td0((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "teledisk_pack: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string packed = pack_teledisk(td0);
  if (packed.empty()) {
    std::fprintf(stderr, "teledisk_pack: %s is no uncompressed TeleDisk file\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(packed.data(), static_cast<std::streamsize>(packed.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "teledisk_pack: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
