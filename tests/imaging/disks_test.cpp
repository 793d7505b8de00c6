// The drive layer on real targets: regular files serving as virtual floppies
// and loop devices, formatted by mformat as each floppy type; write
// protection, missing paths, targets too large for a floppy, and reads that
// must come from the medium now in the drive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/loop_device.h"
#include "common/scratch.h"
#include "floppy_images.h"
#include "host/disks.h"
#include "host/memory.h"
#include "media/disk_allocation.h"

namespace {

constexpr uint16_t not_ready = 0x8002, write_protected = 0x0300, past_end = 0x0408, unknown_unit = 0x0101;

// Drive A (and B) assigned for the length of one test.
struct Drives : testing::Test {
  scratch_dir dir;
  void TearDown() override {
    ::unsetenv("FLOPPY_DRIVE_A");
    ::unsetenv("FLOPPY_DRIVE_B");
  }
  static void assign_a(const std::string& path) { ::setenv("FLOPPY_DRIVE_A", path.c_str(), 1); }
};

// An aligned buffer of 127 sectors, as the programs' pool gives them.
struct sector_buffer {
  unsigned char* p;
  sector_buffer() {
    void* v = nullptr;
    if (::posix_memalign(&v, host::disk_buffer_alignment, 127 * 512) != 0) throw std::bad_alloc();
    p = static_cast<unsigned char*>(v);
  }
  ~sector_buffer() { std::free(p); }
  std::string bytes(uint16_t sectors) const { return std::string(reinterpret_cast<char*>(p), sectors * 512u); }
};

// The whole medium of drive drivenum, read as the programs read it.
std::string read_whole(uint8_t drivenum, uint16_t nsect) {
  sector_buffer b;
  std::string all;
  for (uint16_t first = 0; first < nsect; first = static_cast<uint16_t>(first + 127)) {
    uint16_t count = static_cast<uint16_t>(nsect - first < 127 ? nsect - first : 127);
    host::outcome r = host::absolute_read(drivenum, count, first, b.p);
    if (r.code != 0) return "failed at " + std::to_string(first);
    all += b.bytes(count);
  }
  return all;
}

// A buffered read through the system's cache, as any other program makes it.
std::string cached_read(const std::string& path, size_t offset, size_t n) {
  int fd = ::open(path.c_str(), O_RDONLY);
  std::string s(n, '\0');
  ssize_t got = ::pread(fd, s.data(), n, static_cast<off_t>(offset));
  ::close(fd);
  s.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return s;
}

// Keeps a device open for the length of a test. The kernel drops a block
// device's cache when its last user closes it; a device that stays open
// (another program, a mount) keeps its cached blocks across our transfers.
struct held_open {
  int fd;
  explicit held_open(const std::string& path) : fd(::open(path.c_str(), O_RDONLY)) {}
  ~held_open() {
    if (fd >= 0) ::close(fd);
  }
};

void overwrite(const std::string& path, size_t offset, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), ssize_t(bytes.size()));
  ::close(fd);
}

TEST_F(Drives, PathsFromTheEnvironment) {
  EXPECT_EQ(host::drive_path(0), "/dev/fd0");
  EXPECT_EQ(host::drive_path(1), "/dev/fd1");
  ::setenv("FLOPPY_DRIVE_A", "/dev/sdb", 1);
  ::setenv("FLOPPY_DRIVE_B", "/tmp/disk.img", 1);
  EXPECT_EQ(host::drive_path(0), "/dev/sdb");
  EXPECT_EQ(host::drive_path(1), "/tmp/disk.img");
  EXPECT_EQ(host::drive_path(2), "");
}

TEST_F(Drives, EveryFloppyTypeIdentifiedAndReadWhole) {
  for (const floppy_kind& k : floppy_kinds) {
    std::string image = dir / "disk.img";
    make_floppy(image, k.kb);
    std::string medium = read_file(image);
    assign_a(image);
    media::allocation_info a = media::drive_allocation(1);
    EXPECT_EQ(a.sectors_per_cluster, k.sectors_per_cluster) << k.name;
    EXPECT_EQ(a.bytes_per_sector, 512) << k.name;
    EXPECT_EQ(a.clusters, k.clusters) << k.name;
    EXPECT_TRUE(read_whole(0, k.sectors) == medium) << k.name << " from a file";

    loop_device loop(image);
    if (!loop.attached()) continue;
    assign_a(loop.path);
    a = media::drive_allocation(1);
    EXPECT_EQ(a.sectors_per_cluster, k.sectors_per_cluster) << k.name;
    EXPECT_EQ(a.clusters, k.clusters) << k.name;
    EXPECT_TRUE(read_whole(0, k.sectors) == medium) << k.name << " from " << loop.path;
  }
  if (!loop_devices_unavailable().empty()) GTEST_SKIP() << "files only: " << loop_devices_unavailable();
}

TEST_F(Drives, Dos1DisksWithoutParameterBlock) {
  struct {
    int kb;
    char media;
  } cases[] = {{160, '\xfe'}, {180, '\xfc'}, {320, '\xff'}, {360, '\xfd'}};
  for (const auto& c : cases) {
    const floppy_kind& k = floppy_of_kb(c.kb);
    std::string image = dir / "dos1.img";
    make_dos1_floppy(image, c.kb);
    ASSERT_EQ(read_file(image)[512], c.media) << c.kb;
    assign_a(image);
    media::allocation_info a = media::drive_allocation(1);
    EXPECT_EQ(a.sectors_per_cluster, k.sectors_per_cluster) << c.kb;
    EXPECT_EQ(a.bytes_per_sector, 512) << c.kb;
    EXPECT_EQ(a.clusters, k.clusters) << c.kb;
  }
  // Neither a parameter block nor a DOS 1 media byte.
  std::string image = read_file(dir / "dos1.img");
  image[512] = '\xf9';
  write_file(dir / "dos1.img", image);
  EXPECT_EQ(media::drive_allocation(1).result.code, 0xff);
}

TEST_F(Drives, WritesReplaceSectorsAndNeverExtendAFile) {
  std::string image = dir / "disk.img";
  make_floppy(image, 1440);
  std::string before = read_file(image);
  assign_a(image);
  sector_buffer b;
  for (size_t i = 0; i < 127 * 512; ++i) b.p[i] = static_cast<unsigned char>(i * 7);
  ASSERT_EQ(host::absolute_write(0, 127, 1000, b.p).code, 0);
  std::string after = read_file(image);
  EXPECT_TRUE(after.substr(1000 * 512, 127 * 512) == b.bytes(127));
  EXPECT_TRUE(after.substr(0, 1000 * 512) == before.substr(0, 1000 * 512));
  EXPECT_TRUE(after.substr(1127 * 512) == before.substr(1127 * 512));

  struct {
    uint16_t count, first;
  } beyond[] = {{2, 2879}, {127, 2800}, {1, 2880}, {1, 65535}};
  for (const auto& c : beyond) {
    EXPECT_EQ(host::absolute_write(0, c.count, c.first, b.p).code, past_end) << c.first;
    EXPECT_EQ(host::absolute_read(0, c.count, c.first, b.p).code, past_end) << c.first;
  }
  EXPECT_TRUE(read_file(image) == after) << "nothing written past the end, the file not extended";
  EXPECT_EQ(host::absolute_read(0, 1, 2879, b.p).code, 0);
}

TEST_F(Drives, LoopDeviceWritesAndUnalignedBuffers) {
  std::string image = dir / "disk.img";
  make_floppy(image, 720);
  loop_device loop(image);
  if (!loop.attached()) GTEST_SKIP() << loop.why_not;
  assign_a(loop.path);
  std::string data(127 * 512 + 1, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + 5);
  const char* unaligned = data.data() + 1;  // a buffer the device cannot take directly
  ASSERT_EQ(host::absolute_write(0, 127, 300, unaligned).code, 0);
  EXPECT_TRUE(read_file(image).substr(300 * 512, 127 * 512) == data.substr(1));
  std::string back(127 * 512 + 1, '\0');
  ASSERT_EQ(host::absolute_read(0, 127, 300, back.data() + 1).code, 0);
  EXPECT_TRUE(back.substr(1) == data.substr(1));
  EXPECT_EQ(host::absolute_write(0, 2, 1439, unaligned).code, past_end);
}

// Joined transfers move their parts one after the other, on a file and on a
// loop device (where a write goes in pieces the device takes in one
// request), from buffers aligned or not; a run reaching past the end fails
// as a single transfer does, before anything is written.
TEST_F(Drives, JoinedTransfersMoveTheirPartsInOrder) {
  std::string image = dir / "disk.img";
  make_floppy(image, 1440);
  const std::string before = read_file(image);
  loop_device loop(image);
  constexpr size_t parts = 10, bytes = 127 * 512;
  std::string data(parts * bytes + 1, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 512);
  sector_buffer pool[parts];
  struct {
    const char* what;
    bool device;
    bool aligned;
  } cases[] = {{"file", false, true}, {"file, unaligned", false, false}, {"loop device", true, true},
               {"loop device, unaligned", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.device && !loop.attached()) GTEST_SKIP() << loop.why_not;
    assign_a(c.device ? loop.path : image);
    host::disk_part run[parts];
    for (size_t i = 0; i < parts; ++i) {
      unsigned char* at = c.aligned ? pool[i].p : reinterpret_cast<unsigned char*>(data.data() + 1 + i * bytes);
      if (c.aligned) std::memcpy(at, data.data() + 1 + i * bytes, bytes);
      run[i] = {at, static_cast<uint16_t>(i + 1 < parts ? 127 : 40)};
    }
    const size_t written = (parts - 1) * bytes + 40 * 512;
    ASSERT_EQ(host::absolute_write_joined(0, run, parts, 1000).code, 0);
    const std::string after = read_file(image);
    EXPECT_TRUE(after.substr(1000 * 512, written) == data.substr(1, written));
    EXPECT_TRUE(after.substr(0, 1000 * 512) == before.substr(0, 1000 * 512));
    EXPECT_TRUE(after.substr(1000 * 512 + written) == before.substr(1000 * 512 + written));
    for (size_t i = 0; i < parts; ++i) std::memset(run[i].data, 0, size_t{run[i].sectors} * 512);
    ASSERT_EQ(host::absolute_read_joined(0, run, parts, 1000).code, 0);
    for (size_t i = 0; i < parts; ++i)
      EXPECT_TRUE(std::memcmp(run[i].data, data.data() + 1 + i * bytes, size_t{run[i].sectors} * 512) == 0) << i;
    // 1183 sectors from 1698: one past the last.
    EXPECT_EQ(host::absolute_write_joined(0, run, parts, 1698).code, past_end);
    EXPECT_EQ(host::absolute_read_joined(0, run, parts, 1698).code, past_end);
    EXPECT_TRUE(read_file(image) == after);
    ASSERT_EQ(host::absolute_read_joined(0, run, parts, 1697).code, 0);
    write_file(image, before);
  }
}

TEST_F(Drives, WriteProtectedMediaAreNotWritten) {
  std::string image = dir / "disk.img";
  make_floppy(image, 1440);
  std::string before = read_file(image);
  sector_buffer b;
  std::memset(b.p, 0x5a, 127 * 512);

  ::chmod(image.c_str(), 0444);  // a virtual floppy with its tab open
  assign_a(image);
  EXPECT_EQ(host::absolute_write(0, 127, 0, b.p).code, write_protected);
  EXPECT_EQ(host::absolute_read(0, 127, 0, b.p).code, 0);
  EXPECT_EQ(media::drive_allocation(1).clusters, 2847);
  ::chmod(image.c_str(), 0644);

  loop_device loop(image, true);
  if (!loop.attached()) GTEST_SKIP() << loop.why_not;
  assign_a(loop.path);
  std::memset(b.p, 0x5a, 127 * 512);
  EXPECT_EQ(host::absolute_write(0, 127, 0, b.p).code, write_protected);
  EXPECT_EQ(host::absolute_write(0, 1, 2000, b.p).code, write_protected);
  EXPECT_TRUE(read_file(image) == before);
  EXPECT_EQ(host::absolute_read(0, 127, 0, b.p).code, 0);
  EXPECT_TRUE(b.bytes(127) == before.substr(0, 127 * 512));
}

TEST_F(Drives, NothingUsableAtThePath) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  sector_buffer b;
  for (std::string path : {dir / "missing.img", dir / "no-folder/disk.img", dir.path, dir / "fifo",
                           std::string("/dev/null")}) {
    assign_a(path);
    EXPECT_EQ(media::drive_allocation(1).result.code, 0xff) << path;
    EXPECT_EQ(host::absolute_read(0, 1, 0, b.p).code, not_ready) << path;
    EXPECT_EQ(host::absolute_write(0, 1, 0, b.p).code, not_ready) << path;
  }
  EXPECT_FALSE(std::ifstream(dir / "missing.img").good()) << "a write never creates a file";
  // No drive C, nor the default drive of the allocation query.
  EXPECT_EQ(host::absolute_read(2, 1, 0, b.p).code, unknown_unit);
  EXPECT_EQ(host::absolute_write(2, 1, 0, b.p).code, unknown_unit);
  EXPECT_EQ(media::drive_allocation(3).result.code, 0xff);
  EXPECT_EQ(media::drive_allocation(0).result.code, 0xff);
}

TEST_F(Drives, TargetsLargerThanTheLargestFloppyAreNeverWritten) {
  std::string image = dir / "big.img";
  make_floppy(image, 2880);
  write_file(image, read_file(image) + std::string(512, '\0'));  // valid 2.88 MB disk, one sector more
  std::string before = read_file(image);
  sector_buffer b;
  std::memset(b.p, 0x77, 127 * 512);
  assign_a(image);
  EXPECT_EQ(media::drive_allocation(1).result.code, 0xff);
  EXPECT_EQ(host::absolute_write(0, 1, 0, b.p).code, unknown_unit);

  loop_device loop(image);
  if (!loop.attached()) GTEST_SKIP() << loop.why_not;
  assign_a(loop.path);
  EXPECT_EQ(media::drive_allocation(1).result.code, 0xff);
  EXPECT_EQ(host::absolute_write(0, 1, 0, b.p).code, unknown_unit);
  EXPECT_EQ(host::absolute_write(0, 127, 100, b.p).code, unknown_unit);
  EXPECT_TRUE(read_file(image) == before);
}

TEST_F(Drives, ReadsComeFromTheFileNowAtThePath) {
  std::string image = dir / "disk.img";
  make_floppy(image, 1440, 1);
  make_floppy(dir / "second.img", 1440, 2);
  assign_a(image);
  sector_buffer b;
  ASSERT_EQ(host::absolute_read(0, 127, 0, b.p).code, 0);
  EXPECT_TRUE(b.bytes(127) == read_file(image).substr(0, 127 * 512));
  std::string second = read_file(dir / "second.img");
  ASSERT_EQ(::rename((dir / "second.img").c_str(), image.c_str()), 0);  // another floppy put in
  ASSERT_EQ(host::absolute_read(0, 127, 0, b.p).code, 0);
  EXPECT_TRUE(b.bytes(127) == second.substr(0, 127 * 512));
}

// A run of transfers opens the path once: a file renamed onto it during the
// run is not seen until the run ends; a drive or direction the run does not
// hold opens its own, as every transfer outside a run does.
TEST_F(Drives, ARunOfTransfersOpensThePathOnce) {
  std::string image = dir / "disk.img", image_b = dir / "b.img";
  make_floppy(image, 1440, 1);
  make_floppy(dir / "second.img", 1440, 2);
  make_floppy(image_b, 720, 3);
  const std::string first = read_file(image), second = read_file(dir / "second.img");
  assign_a(image);
  ::setenv("FLOPPY_DRIVE_B", image_b.c_str(), 1);
  sector_buffer b;

  host::hold_drive(0);
  ASSERT_EQ(host::absolute_read(0, 127, 0, b.p).code, 0);
  ASSERT_EQ(::rename((dir / "second.img").c_str(), image.c_str()), 0);
  ASSERT_EQ(host::absolute_read(0, 127, 127, b.p).code, 0);
  EXPECT_TRUE(b.bytes(127) == first.substr(127 * 512, 127 * 512)) << "the medium opened by the run";
  ASSERT_EQ(host::absolute_read(1, 127, 0, b.p).code, 0);
  EXPECT_TRUE(b.bytes(127) == read_file(image_b).substr(0, 127 * 512)) << "drive B is not held";
  std::memset(b.p, 0x6b, 127 * 512);
  ASSERT_EQ(host::absolute_write(0, 1, 2000, b.p).code, 0);
  EXPECT_TRUE(read_file(image).substr(2000 * 512, 512) == std::string(512, '\x6b')) << "a write opens the path anew";
  EXPECT_EQ(host::release_drive().code, 0);
  ASSERT_EQ(host::absolute_read(0, 127, 0, b.p).code, 0);
  EXPECT_TRUE(b.bytes(127) == second.substr(0, 127 * 512)) << "after the run, the medium now at the path";

  // A run of writes: every transfer reaches the medium, the end flushes.
  host::hold_drive(0);
  for (uint16_t first_sector = 0; first_sector < 2880; first_sector = static_cast<uint16_t>(first_sector + 127)) {
    uint16_t count = static_cast<uint16_t>(2880 - first_sector < 127 ? 2880 - first_sector : 127);
    std::memset(b.p, first_sector & 0xff, 127 * 512);
    ASSERT_EQ(host::absolute_write(0, count, first_sector, b.p).code, 0) << first_sector;
  }
  EXPECT_EQ(host::release_drive().code, 0);
  std::string written = read_file(image);
  for (uint16_t s = 0; s < 2880; ++s)
    ASSERT_EQ(static_cast<unsigned char>(written[size_t{s} * 512]), (s / 127 * 127) & 0xff) << s;
  EXPECT_EQ(host::release_drive().code, 0) << "nothing held";

  // A run whose first transfer cannot open the path fails as any transfer.
  assign_a(dir / "missing.img");
  host::hold_drive(0);
  EXPECT_EQ(host::absolute_read(0, 1, 0, b.p).code, not_ready);
  EXPECT_EQ(host::absolute_write(0, 1, 0, b.p).code, not_ready);
  EXPECT_EQ(host::release_drive().code, 0);
}

TEST_F(Drives, ARunOnALoopDeviceWritesAndReadsTheMedium) {
  std::string image = dir / "disk.img";
  make_floppy(image, 720, 1);
  loop_device loop(image);
  if (!loop.attached()) GTEST_SKIP() << loop.why_not;
  assign_a(loop.path);
  sector_buffer b;
  std::string data(1440 * 512, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 11 + 3);
  host::hold_drive(0);
  for (uint16_t first = 0; first < 1440; first = static_cast<uint16_t>(first + 127)) {
    uint16_t count = static_cast<uint16_t>(1440 - first < 127 ? 1440 - first : 127);
    // Every other transfer from an unaligned buffer.
    const char* from = data.data() + size_t{first} * 512;
    std::string unaligned = " " + std::string(from, size_t{count} * 512);
    ASSERT_EQ(host::absolute_write(0, count, first, first % 254 ? unaligned.data() + 1 : from).code, 0) << first;
  }
  EXPECT_EQ(host::release_drive().code, 0);
  EXPECT_TRUE(read_file(image) == data) << "through to the backing file";

  // Changed behind the device's back while the run holds it: still read
  // from the medium, not from a cache.
  host::hold_drive(0);
  ASSERT_EQ(host::absolute_read(0, 127, 0, b.p).code, 0);
  EXPECT_TRUE(b.bytes(127) == data.substr(0, 127 * 512));
  overwrite(image, 0, std::string(127 * 512, '\x3c'));
  ASSERT_EQ(host::absolute_read(0, 127, 0, b.p).code, 0);
  EXPECT_TRUE(b.bytes(127) == std::string(127 * 512, '\x3c'));
  EXPECT_EQ(host::release_drive().code, 0);
}

TEST_F(Drives, ReadsBypassTheCacheOfALoopDevice) {
  std::string image = dir / "disk.img";
  make_floppy(image, 1440, 1);
  loop_device loop(image);
  if (!loop.attached()) GTEST_SKIP() << loop.why_not;
  assign_a(loop.path);
  held_open other_user(loop.path);
  std::string old_data = cached_read(loop.path, 0, 127 * 512);  // now in the device's cache
  std::string new_data(127 * 512, '\x3c');
  overwrite(image, 0, new_data);  // another medium, behind the device's back
  ASSERT_TRUE(cached_read(loop.path, 0, 127 * 512) == old_data) << "the cache should be stale here";

  sector_buffer b;
  ASSERT_EQ(host::absolute_read(0, 127, 0, b.p).code, 0);
  EXPECT_TRUE(b.bytes(127) == new_data);
}

TEST_F(Drives, DiskResetWritesOutAndDropsCachedBlocks) {
  std::string image_a = dir / "a.img", image_b = dir / "b.img";
  make_floppy(image_a, 1440, 1);
  make_floppy(image_b, 360, 2);
  loop_device loop(image_a);
  if (!loop.attached()) GTEST_SKIP() << loop.why_not;
  assign_a(loop.path);
  ::setenv("FLOPPY_DRIVE_B", image_b.c_str(), 1);
  held_open other_user(loop.path);

  // Stale blocks in the device's cache are dropped.
  cached_read(loop.path, 512 * 100, 512);
  std::string changed(512, '\x11');
  overwrite(image_a, 512 * 100, changed);
  ASSERT_FALSE(cached_read(loop.path, 512 * 100, 512) == changed) << "the cache should be stale here";
  host::disk_reset();
  EXPECT_TRUE(cached_read(loop.path, 512 * 100, 512) == changed);

  // Blocks another program left pending in the cache reach the medium.
  std::string pending(512, '\x22');
  overwrite(loop.path, 512 * 200, pending);
  host::disk_reset();
  EXPECT_TRUE(read_file(image_a).substr(512 * 200, 512) == pending);
}

TEST(Memory, BoundedAndAlignedBlocks) {
  // One test program, one module state: the bound shrinks by every block.
  int32_t start = host::memory_available();
  EXPECT_EQ(start, host::memory_bound);
  EXPECT_EQ(host::memory_allocate(start + 1).start, nullptr);
  void* p = host::memory_allocate(65024).start;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % host::disk_buffer_alignment, 0u);
  EXPECT_EQ(host::memory_available(), start - 65024);
  std::free(p);  // the programs keep theirs to the end
}

}  // namespace
