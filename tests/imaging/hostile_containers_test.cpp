// Containers made by dsktrans and ewfacquire, then changed by a byte or cut
// short as an attacker would: each gives its one line and exit status 1 in
// imgspill and dskpour, nothing is extracted or poured onto the floppy,
// and the container's bytes and times are as they were. Files that
// declare far more than a floppy are refused within a memory bound; a
// container is only read, even when LibDsk would write it back; an EnCase
// segment that is no regular file is refused, not opened; a TeleDisk image
// that cannot be written all stops dsksnap.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/run.h"
#include "common/scratch.h"
#include "floppy_images.h"
#include "screen.h"

namespace {

const std::string imgspill = IMGSPILL;
const std::string dskpour = DSKPOUR;
const std::string dsksnap = DSKSNAP;

// The container of type (dsktrans's output type) made of the raw floppy.
std::string container_of(const std::string& raw, const std::string& type, const std::string& scratch) {
  const std::string in = scratch + "/made.raw", out = scratch + "/made." + type;
  write_file(in, raw);
  ::unlink(out.c_str());
  run_result r = run_program(tool("dsktrans"), {"-itype", "raw", "-otype", type, in, out});
  if (r.exit_code != 0) throw std::runtime_error("dsktrans -otype " + type + ": " + r.out + r.err);
  return read_file(out);
}

// The offset of the first sector data block of the uncompressed TeleDisk
// file d that is run-length encoded (encoding 2), at its first run.
size_t first_teledisk_runs(const std::string& d) {
  const auto byte = [&d](size_t at) { return static_cast<unsigned char>(d.at(at)); };
  size_t at = 12;
  if ((byte(7) & 0x80) != 0) at += 10 + (byte(at + 2) | byte(at + 3) << 8);
  while (byte(at) != 0xff) {
    const unsigned sectors = byte(at);
    at += 4;
    for (unsigned k = 0; k < sectors; ++k) {
      const unsigned flags = byte(at + 4);
      at += 6;
      if ((flags & 0x30) != 0) continue;
      if (byte(at + 2) == 2) return at + 3;
      at += 2 + (byte(at) | byte(at + 1) << 8);
    }
  }
  throw std::runtime_error("no run-length encoded sector in the TeleDisk file");
}

struct file_state {
  std::string bytes;
  timespec modified{}, changed{};
};

file_state state_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path);
  return {read_file(path), st.st_mtim, st.st_ctim};
}

void expect_unchanged(const file_state& before, const std::string& path) {
  const file_state after = state_of(path);
  EXPECT_TRUE(after.bytes == before.bytes) << path << " changed";
  EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
  EXPECT_EQ(after.changed.tv_nsec, before.changed.tv_nsec);
}

bool has_line(const std::string& out, const std::string& line) {
  for (const std::string& l : lines_of(out))
    if (l == line) return true;
  return false;
}

// The largest memory any program the test has run took, its children
// included (the decoder's), in bytes.
int64_t largest_child_memory() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return int64_t{u.ru_maxrss} * 1024;
}

struct hostile_case {
  const char* what;
  const char* type;   // dsktrans's output type
  const char* file;   // the name it is given
  const char* kind;   // as the lines name it
  std::function<void(std::string&)> change;
  std::string why;     // the end of the refusal; "" where the decoder fails
};

std::string byte_set(std::string& d, size_t at, unsigned char value) {
  d.at(at) = static_cast<char>(value);
  return d;
}

TEST(HostileContainers, EachGivesItsLineAndNothingIsExtractedOrPoured) {
  scratch_dir dir;
  const std::string floppy = dir / "floppy.img";
  make_files_floppy(floppy, dir.path);
  const std::string raw = read_file(floppy);
  const std::string damaged = "it cannot be decoded: damaged or truncated";
  const hostile_case cases[] = {
      {"a TeleDisk run of type 3", "tele", "runs3.td0", "TeleDisk",
       [](std::string& d) { byte_set(d, first_teledisk_runs(d), 3); }, damaged},
      {"a TeleDisk run of type 9", "tele", "runs9.td0", "TeleDisk",
       [](std::string& d) { byte_set(d, first_teledisk_runs(d), 9); }, damaged},
      // A run of a 512-byte pattern that fits its sector passes the check
      // in front of LibDsk, which reads it into a smaller buffer of its
      // stack: its decoder is killed, the program is not.
      {"a TeleDisk run of type 9 within its sector", "tele", "fits9.td0", "TeleDisk",
       [](std::string& d) {
         const size_t runs = first_teledisk_runs(d), block = runs - 3;
         const size_t length = static_cast<unsigned char>(d.at(block)) | static_cast<unsigned char>(d.at(block + 1)) << 8;
         std::string run = {'\x02', '\x09', '\x01'};
         for (int k = 0; k < 512; ++k) run += static_cast<char>(k);
         const std::string head = {static_cast<char>(run.size() & 0xff), static_cast<char>(run.size() >> 8)};
         d.replace(block, 2 + length, head + run);
       },
       ""},
      {"a CopyQM file cut 6 bytes short", "qm", "cut.cqm", "CopyQM", [](std::string& d) { d.resize(d.size() - 6); },
       ""},
      {"a CPCEMU file of 255 sectors on its first track", "dsk", "many.dsk", "CPCEMU",
       [](std::string& d) { byte_set(d, 0x100 + 0x15, 0xff); },
       "it declares 255 sectors on a track, more than a floppy has"},
      {"an extended CPCEMU file of 255 sectors on its first track", "edsk", "many.dsk", "extended CPCEMU",
       [](std::string& d) { byte_set(d, 0x100 + 0x15, 0xff); },
       "it declares 255 sectors on a track, more than a floppy has"},
      {"an extended CPCEMU sector of FFFFh bytes", "edsk", "long.dsk", "extended CPCEMU",
       [](std::string& d) {
         byte_set(d, 0x100 + 0x18 + 6, 0xff);
         byte_set(d, 0x100 + 0x18 + 7, 0xff);
       },
       "its sectors on track 0 overrun the track: it is damaged"},
      {"a CPCEMU file of 90 tracks", "edsk", "ninety.dsk", "extended CPCEMU",
       [](std::string& d) { byte_set(d, 0x30, 90); }, "it declares 90 tracks (86 at most), more than a floppy has"},
      {"a CPCEMU file of 255 tracks", "dsk", "full.dsk", "CPCEMU", [](std::string& d) { byte_set(d, 0x30, 255); },
       "it declares 255 tracks (86 at most), more than a floppy has"},
      {"an ImageDisk track on cylinder 89", "imd", "far.imd", "ImageDisk",
       [](std::string& d) { byte_set(d, d.find('\x1a') + 2, 89); },
       "it declares 90 tracks (86 at most), more than a floppy has"},
  };
  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = container_of(raw, c.type, dir.path);
    c.change(bytes);
    const std::string name = dir / c.file;
    write_file(name, bytes);
    const file_state before = state_of(name);
    const std::string shown = std::string("\"") + c.file + "\"";
    const std::string container = std::string(c.kind) + " image";
    const std::string failed_start = "**** The " + std::string(c.kind) + " decoder failed on " + shown + " (";

    const std::string out = dir / "out";
    ::mkdir(out.c_str(), 0755);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--test", "../" + std::string(c.file)}, {"../" + std::string(c.file)}}) {
      run_result r = run_program(imgspill, args, in_folder(out, floppy));
      EXPECT_EQ(r.exit_code, 1) << r.out;
      const std::vector<std::string> got = lines_of(r.out);
      ASSERT_EQ(got.size(), 3u) << r.out;  // the empty line, the banner, the refusal
      const std::string refusal_shown = "\"../" + std::string(c.file) + "\"";
      if (c.why.empty()) {
        EXPECT_EQ(got[2].rfind("**** The " + std::string(c.kind) + " decoder failed on " + refusal_shown + " (", 0),
                  0u)
            << got[2];
        EXPECT_NE(got[2].find("): the file is damaged or hostile; nothing was extracted"), std::string::npos) << got[2];
      } else {
        EXPECT_EQ(got[2], "**** Cannot read " + container + " " + refusal_shown + ": " + c.why);
      }
      EXPECT_EQ(r.err, "");  // LibDsk's own lines never reach the screen
    }
    EXPECT_EQ(::rmdir(out.c_str()), 0) << "something was extracted";

    run_result poured = run_program(dskpour, {"A", c.file}, in_folder(dir.path, floppy));
    EXPECT_EQ(poured.exit_code, 1) << poured.out;
    if (c.why.empty()) {
      bool found = false;
      for (const std::string& l : lines_of(poured.out))
        found = found || (l.rfind(failed_start, 0) == 0 &&
                          l.find("): the file is damaged or hostile; nothing was written") != std::string::npos);
      EXPECT_TRUE(found) << poured.out;
    } else {
      EXPECT_TRUE(has_line(poured.out, "**** Cannot read " + container + " " + shown + ": " + c.why)) << poured.out;
    }
    EXPECT_TRUE(read_file(floppy) == raw) << "the floppy was written";
    expect_unchanged(before, name);
  }
}

// Small files that declare far more than a floppy: refused before anything
// is inflated, the runs within 300 MB of memory.
TEST(HostileContainers, BombsAreRefusedWithinTheMemoryBound) {
  scratch_dir dir;
  // A TeleDisk file of 8 KB sectors, each a 2-byte pattern: 2.7 GB from
  // half a megabyte of file.
  std::string td0 = std::string("TD\0\x15\x00\x02\x00\x00\x02\x00\x00\x00", 12);
  for (int cylinder = 0; cylinder < 80; ++cylinder)
    for (int head = 0; head < 2; ++head) {
      td0 += {static_cast<char>(254), static_cast<char>(cylinder), static_cast<char>(head), 0};
      for (int s = 0; s < 254; ++s) {
        td0 += {static_cast<char>(cylinder), static_cast<char>(head), static_cast<char>(s), 6, 0, 0};
        td0 += std::string("\x05\x00\x01\x00\x10\xe5\xe5", 7);  // 1000h copies of E5E5h
      }
    }
  td0 += '\xff';
  write_file(dir / "bomb.td0", td0);
  // A CopyQM header of 80 tracks of 255 sectors of 8 KB, and almost no data.
  std::string cqm(133, '\0');
  cqm.replace(0, 3, "CQ\x14");
  cqm[3] = 0x00, cqm[4] = 0x20;          // 8192-byte sectors
  cqm[0x10] = static_cast<char>(255);    // sectors a track
  cqm[0x12] = 2;                          // sides
  cqm[0x5a] = cqm[0x5b] = 80;             // tracks
  cqm += std::string(780 * 1024, '\0');
  write_file(dir / "bomb.cqm", cqm);
  const struct {
    const char* file;
    const char* line;
  } bombs[] = {
      {"bomb.td0", "**** Cannot read TeleDisk image \"bomb.td0\": it declares 4202496 bytes of sectors, more than a "
                   "floppy has"},
      {"bomb.cqm", "**** Cannot read CopyQM image \"bomb.cqm\": it declares 334233600 bytes of sectors, more than a "
                   "floppy has"},
  };
  for (const auto& b : bombs) {
    SCOPED_TRACE(b.file);
    run_result r = run_program(imgspill, {"--test", b.file}, in_folder(dir.path, "/nonexistent"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has_line(r.out, b.line)) << r.out;
  }
  EXPECT_LT(largest_child_memory(), int64_t{300} << 20);
}

// LibDsk opens a container for writing and writes an LDBS file back when
// it closes it: a read-only one, and one with a length changed, are read
// and left as they were.
TEST(HostileContainers, ALibDskFileIsOnlyRead) {
  scratch_dir dir;
  const std::string floppy = dir / "floppy.img";
  make_files_floppy(floppy, dir.path);
  const std::string ldbs = container_of(read_file(floppy), "ldbs", dir.path);
  std::string changed = ldbs;
  changed.at(0x1c) = '\xff';  // the length of the first block
  for (const auto& [name, bytes, mode] : {std::tuple{"ro.ldbs", ldbs, 0444}, std::tuple{"changed.ldbs", changed, 0644}}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    write_file(path, bytes);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const file_state before = state_of(path);
    run_result r = run_program(imgspill, {"--test", name}, in_folder(dir.path, floppy));
    EXPECT_TRUE(has_line(r.out, "Testing LibDsk image \"" + std::string(name) + "\" ...")) << r.out;
    EXPECT_LE(r.exit_code, 1);
    expect_unchanged(before, path);
  }
}

// A FIFO where the second segment of an EnCase image would be: refused in
// words, not opened to wait for a writer.
TEST(HostileContainers, AnEnCaseSegmentThatIsNoRegularFileIsRefused) {
  scratch_dir dir;
  const std::string floppy = dir / "floppy.img";
  make_files_floppy(floppy, dir.path);
  run_result made = run_program(tool("ewfacquire"), {"-u", "-q", "-c", "none", "-t", dir / "disk", floppy});
  ASSERT_EQ(made.exit_code, 0) << made.out;
  ASSERT_EQ(::mkfifo((dir / "disk.E02").c_str(), 0644), 0);
  run_result r = run_program(imgspill, {"--test", "disk.E01"}, in_folder(dir.path, floppy));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has_line(r.out, "**** Cannot read EnCase image \"disk.E01\": its segment \"disk.E02\" is not a regular file"))
      << r.out;
}

// The TeleDisk image is encoded apart and written by dsksnap itself: a
// write that fails stops the run, as it does a raw image.
TEST(HostileContainers, ATeleDiskImageThatCannotBeWrittenStopsDsksnap) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full to write to";
  scratch_dir dir;
  const std::string floppy = dir / "floppy.img";
  make_files_floppy(floppy, dir.path);
  run_result r = run_program(dsksnap, {"--format", "td0", "A", "/dev/full"}, in_folder(dir.path, floppy, "y"));
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_TRUE(has_line(r.out, "**** Disk full writing \"/dev/full\"")) << r.out;
  EXPECT_FALSE(has_line(r.out, ">> Done.")) << r.out;
}

}  // namespace
