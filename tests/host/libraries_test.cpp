// Libraries loaded while a program runs: the outcome of each load and
// lookup as a value, with the loader's own reason when it fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "common/scratch.h"
#include "host/libraries.h"

namespace {

TEST(Libraries, FailedLoadsGiveTheLoadersReason) {
  scratch_dir dir;
  // Longer than an ELF header, so that its first bytes are read as one.
  write_file(dir / "libnot-elf.so.1", std::string(4096, 'x'));
  const std::string not_elf = dir / "libnot-elf.so.1";
  struct {
    std::string name;
    std::string reason;  // what the loader's text says, after the name
  } cases[] = {
      {"libfloppy-suite-absent.so.9", "libfloppy-suite-absent.so.9: cannot open shared object file"},
      {not_elf, not_elf + ": invalid ELF header"},
      {dir / "folder-less/libz.so.1", "No such file or directory"},
  };
  for (const auto& c : cases) {
    const host::loaded_library loaded = host::load_library(c.name.c_str());
    EXPECT_EQ(loaded.handle, nullptr) << c.name;
    EXPECT_NE(loaded.error.find(c.reason), std::string::npos) << c.name << ": " << loaded.error;
  }
}

TEST(Libraries, FunctionsOfALoadedLibrary) {
  const host::loaded_library libc = host::load_library("libc.so.6");
  ASSERT_NE(libc.handle, nullptr) << libc.error;
  EXPECT_EQ(libc.error, "");
  const host::library_symbol found = host::find_symbol(libc.handle, "getpid");
  ASSERT_NE(found.address, nullptr) << found.error;
  EXPECT_EQ(reinterpret_cast<decltype(&::getpid)>(found.address)(), ::getpid());

  const host::library_symbol missing = host::find_symbol(libc.handle, "floppy_suite_no_such_function");
  EXPECT_EQ(missing.address, nullptr);
  EXPECT_NE(missing.error.find("undefined symbol: floppy_suite_no_such_function"), std::string::npos)
      << missing.error;
  // A failure leaves nothing for the next call to read.
  EXPECT_NE(host::find_symbol(libc.handle, "getpid").address, nullptr);
}

}  // namespace
