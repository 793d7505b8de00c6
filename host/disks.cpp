#include "host/disks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include "host/io_pieces.h"

namespace host {
namespace {

// Where a transfer or query stands when it fails. no_drive, too_large,
// past_end, not_a_disk and no_medium are the layer's own findings; the
// others come with the Linux error number.
namespace stage {
constexpr unsigned no_drive = 1u << 0;    // a drive number other than A or B
constexpr unsigned too_large = 1u << 1;   // a write to a target larger than the largest floppy
constexpr unsigned past_end = 1u << 2;    // the sectors asked for run past the end of the medium
constexpr unsigned not_a_disk = 1u << 3;  // the path names neither a block device nor a regular file
constexpr unsigned no_medium = 1u << 8;   // a block device of no size: a drive without its medium
constexpr unsigned open_read = 1u << 4;   // opening the path for a read
constexpr unsigned open_write = 1u << 5;  // opening the path for a write
constexpr unsigned reading = 1u << 6;     // sizing or reading an open target
constexpr unsigned writing = 1u << 7;     // sizing or writing an open target
constexpr unsigned opening = open_read | open_write;
constexpr unsigned transfer = reading | writing;
constexpr unsigned any = ~0u;
}  // namespace stage

struct fault_row {
  unsigned when;  // stages the row applies to
  int err;        // Linux error number; 0 matches every error
  uint8_t ah;     // BIOS status
  uint8_t al;     // driver error
};

// The one table from a failed transfer to its (BIOS status, driver error)
// pair. The first matching row counts.
constexpr fault_row fault_table[] = {
    {stage::no_drive, 0, 0x01, 1},         // Bad command / Unknown unit
    {stage::too_large, 0, 0x01, 1},        // never written: not a floppy
    {stage::past_end, 0, 0x04, 8},         // Requested sector not found / Sector not found
    {stage::not_a_disk, 0, 0x80, 2},       // Attachment failed to respond / Drive not ready
    {stage::no_medium, 0, 0x80, 2},
    {stage::open_write, EROFS, 0x03, 0},   // Write-protect fault / Write-protect error
    {stage::open_write, EACCES, 0x03, 0},
    {stage::open_write, EPERM, 0x03, 0},
    {stage::opening, 0, 0x80, 2},          // no medium, no such path, no permission
    {stage::writing, EROFS, 0x03, 0},
    {stage::writing, EPERM, 0x03, 0},      // a read-only loop device refuses the write itself
    {stage::writing, EACCES, 0x03, 0},
    {stage::transfer, EIO, 0x10, 4},       // Data error (bad CRC), twice
    {stage::transfer, ENOMEDIUM, 0x80, 2},
    {stage::transfer, ENXIO, 0x80, 2},
    {stage::transfer, ENODEV, 0x80, 2},
    {stage::transfer, ENOSPC, 0x04, 8},    // a block device's answer at its end
    {stage::any, 0, 0x20, 12},             // Controller failed / General failure
};

// A failed transfer or query: its result, and where it stood with which
// Linux error, for the cause a refusal names.
struct fault {
  outcome result;
  unsigned stage;
  int err;
};

fault failed(unsigned when, int err = 0) {
  for (const fault_row& row : fault_table)
    if ((row.when & when) != 0 && (row.err == 0 || row.err == err))
      return {{static_cast<uint16_t>(row.ah << 8 | row.al), err}, when, err};
  return {{0x200c, err}, when, err};  // not reached: the last row matches everything
}

// Direct I/O takes only buffers aligned to the target's logical block size,
// taken to be the sector size: a buffer at any other address goes through
// this one.
alignas(disk_buffer_alignment) unsigned char bounce[disk_max_sectors * disk_sector_bytes];
constexpr uintptr_t direct_alignment = disk_sector_bytes;

// One opened drive target; closed at the end of its scope.
struct target {
  int fd = -1;
  bool for_write = false;
  bool block = false;           // a block device
  bool direct = false;          // a block device opened for direct I/O
  bool buffered_device = false; // a block device, or a read-back file, without direct I/O
  int64_t size = 0;             // bytes
  dev_t device = 0;             // of a block device: its device number
  size_t request_bytes = 0;     // of a block device: the most one request holds for sure; 0 until asked
  target() = default;
  target(const target&) = delete;
  target& operator=(const target&) = delete;
  ~target() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The drive of a run of transfers (hold_drive to release_drive): its target
// is opened by the first transfer and used by every later one of the same
// direction; reader by the first read-back and used by every later one.
// Held here, so that the transfers keep the form of the DOS calls they
// stand for, which name only the drive.
struct held_drive {
  bool active = false;
  uint8_t drivenum = 0;
  target t;
  target reader;
  bool unflushed = false;  // t has written since the last read-back flushed it
};
held_drive held;

// Opens the path of drivenum and finds its size; read_back (a read only):
// a regular file too is opened for direct I/O where its file system allows
// it. Returns true, or false with the failure in *failure and t closed.
bool open_target(uint8_t drivenum, bool for_write, target& t, fault* failure, bool read_back = false) {
  std::string path = drive_path(drivenum);
  if (path.empty()) return *failure = failed(stage::no_drive), false;
  unsigned open_stage = for_write ? stage::open_write : stage::open_read;
  unsigned io_stage = for_write ? stage::writing : stage::reading;
  // Only a block device or a regular file is opened: a FIFO or a terminal
  // named by mistake must not block or be written to.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return *failure = failed(open_stage, errno), false;
  t.block = S_ISBLK(st.st_mode);
  if (!t.block && !S_ISREG(st.st_mode)) return *failure = failed(stage::not_a_disk), false;
  // A virtual floppy without any write permission bit is write-protected,
  // for root too, as a read-only file is for the file layer.
  if (for_write && !t.block && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return *failure = failed(stage::open_write, EACCES), false;

  // Block devices bypass the system's cache both ways: a read comes from the
  // medium now in the drive, and a write reaches the device before it
  // reports success, so a sector that fails is reported by the transfer
  // that meets it. The device's own write cache is flushed by
  // release_drive. Every other target (a regular file, a device without
  // direct I/O) has each write reach the medium before it reports success.
  t.for_write = for_write;
  int flags = (for_write ? O_WRONLY : O_RDONLY) | O_CLOEXEC;
  bool try_direct = t.block || (read_back && !for_write);
  if (try_direct) {
    t.fd = ::open(path.c_str(), flags | O_DIRECT);
    t.direct = t.fd >= 0;
    // A device or file without direct I/O: buffered, with its cached blocks
    // of the range dropped before each read (see move_bytes).
    t.buffered_device = t.fd < 0 && errno == EINVAL;
  }
  if (!try_direct || t.buffered_device) t.fd = ::open(path.c_str(), flags | (for_write ? O_DSYNC : 0));
  if (t.fd < 0) return *failure = failed(open_stage, errno), false;

  struct stat opened {};
  if (::fstat(t.fd, &opened) != 0) return *failure = failed(io_stage, errno), t.close(), false;
  if (S_ISBLK(opened.st_mode)) {
    uint64_t bytes = 0;
    if (::ioctl(t.fd, BLKGETSIZE64, &bytes) != 0) return *failure = failed(io_stage, errno), t.close(), false;
    t.size = static_cast<int64_t>(bytes);
    t.device = opened.st_rdev;
    // A card reader without its card, a loop device without its file.
    if (t.size == 0) return *failure = failed(stage::no_medium), t.close(), false;
  } else if (S_ISREG(opened.st_mode)) {
    t.size = opened.st_size;
  } else {
    return *failure = failed(stage::not_a_disk), t.close(), false;
  }
  return true;
}

// The memory of one transfer: pieces that follow each other in memory
// joined, as the system takes them in one request.
struct memory_run {
  iovec pieces[disk_max_parts];
  int count = 0;
  size_t bytes = 0;
};

// The parts of a transfer as a memory run; false when count or a part's
// sectors are out of range.
bool to_memory_run(const disk_part* parts, size_t count, memory_run& run) {
  if (count == 0 || count > disk_max_parts) return false;
  for (size_t i = 0; i < count; ++i) {
    if (parts[i].sectors == 0 || parts[i].sectors > disk_max_sectors) return false;
    size_t bytes = size_t{parts[i].sectors} * disk_sector_bytes;
    add_piece(run.pieces, run.count, parts[i].data, bytes);
    run.bytes += bytes;
  }
  return true;
}

// Reads or writes the run's bytes at offset, all of them; a short transfer
// is the end of the medium. Returns true, or false with the failure in
// *failure. The run's pieces are used up.
bool move_bytes(target& t, bool for_write, memory_run& run, int64_t offset, fault* failure) {
  if (!for_write && t.buffered_device)  // the cache may hold an earlier medium's blocks
    ::posix_fadvise(t.fd, offset, static_cast<off_t>(run.bytes), POSIX_FADV_DONTNEED);
  unsigned stage_now = for_write ? stage::writing : stage::reading;
  iovec* piece = run.pieces;
  size_t done = 0;
  while (done < run.bytes) {
    off_t at = offset + static_cast<off_t>(done);
    const int left = static_cast<int>(run.pieces + run.count - piece);
    ssize_t n = left == 1 ? (for_write ? ::pwrite(t.fd, piece->iov_base, piece->iov_len, at)
                                       : ::pread(t.fd, piece->iov_base, piece->iov_len, at))
                          : (for_write ? ::pwritev(t.fd, piece, left, at) : ::preadv(t.fd, piece, left, at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return *failure = failed(stage_now, errno), false;
    }
    if (n == 0) return *failure = failed(stage::past_end), false;
    done += static_cast<size_t>(n);
    pass_moved(piece, static_cast<size_t>(n));
  }
  return true;
}

bool move_bytes(target& t, bool for_write, unsigned char* p, size_t bytes, int64_t offset, fault* failure) {
  memory_run run;
  run.pieces[0] = {p, bytes};
  run.count = 1;
  run.bytes = bytes;
  return move_bytes(t, for_write, run, offset, failure);
}

// Moves the count parts, whose memory is run, at offset of t.
fault move_parts(target& t, bool for_write, const disk_part* parts, size_t count, memory_run& run, int64_t offset) {
  fault failure{};
  bool aligned = true;
  for (int i = 0; i < run.count; ++i)
    aligned = aligned && reinterpret_cast<uintptr_t>(run.pieces[i].iov_base) % direct_alignment == 0;
  if (!t.direct || aligned) return move_bytes(t, for_write, run, offset, &failure) ? fault{{}, 0, 0} : failure;
  // Direct I/O from a buffer at any other address: each part through the
  // bounce buffer, in order.
  for (size_t i = 0; i < count; ++i) {
    size_t bytes = size_t{parts[i].sectors} * disk_sector_bytes;
    unsigned char* buf = static_cast<unsigned char*>(parts[i].data);
    if (for_write) std::memcpy(bounce, buf, bytes);
    if (!move_bytes(t, for_write, bounce, bytes, offset, &failure)) return failure;
    if (!for_write) std::memcpy(buf, bounce, bytes);
    offset += static_cast<int64_t>(bytes);
  }
  return {{}, 0, 0};
}

// The most bytes one request of the block device t holds whatever the
// memory: its largest request (BLKSECTGET), and its most segments less
// one, a page each (queue/max_segments in sysfs), as memory pages need not
// follow each other. One transfer's bytes when the device does not say.
size_t request_bytes(target& t) {
  if (t.request_bytes != 0) return t.request_bytes;
  t.request_bytes = size_t{disk_max_sectors} * disk_sector_bytes;
  unsigned short max_sectors = 0;
  if (::ioctl(t.fd, BLKSECTGET, &max_sectors) != 0 || max_sectors == 0) return t.request_bytes;
  const std::string limits = "/sys/dev/block/" + std::to_string(major(t.device)) + ":" +
                             std::to_string(minor(t.device)) + "/queue/max_segments";
  int fd = ::open(limits.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return t.request_bytes;
  char text[24] = {};
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  const long segments = n > 0 ? std::strtol(text, nullptr, 10) : 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (segments < 2 || page <= 0) return t.request_bytes;
  const size_t by_segments = static_cast<size_t>(segments - 1) * static_cast<size_t>(page);
  const size_t by_sectors = size_t{max_sectors} * disk_sector_bytes;
  const size_t most = by_segments < by_sectors ? by_segments : by_sectors;
  if (most > t.request_bytes) t.request_bytes = most;
  return t.request_bytes;
}

// The sectors of one transfer, or of a joined one (the parts one after the
// other from sector first), through t, open or else opened here.
fault move_sectors(uint8_t drivenum, target& t, const disk_part* parts, size_t count, uint16_t first,
                   bool for_write, bool read_back = false) {
  fault failure{};
  memory_run run;
  if (!to_memory_run(parts, count, run)) return failed(for_write ? stage::writing : stage::reading, EINVAL);
  if (t.fd < 0 && !open_target(drivenum, for_write, t, &failure, read_back)) return failure;
  if (for_write && t.size > largest_floppy_bytes) return failed(stage::too_large);
  int64_t offset = int64_t{first} * disk_sector_bytes;
  if (offset + static_cast<int64_t>(run.bytes) > t.size) return failed(stage::past_end);

  // A block device serves a larger write as several requests at once, and
  // one that fails stops none of the others: a joined write goes in pieces
  // of whole parts that the device takes in one request each, so that no
  // write reaches past the piece that fails.
  if (!for_write || !t.block || count == 1) return move_parts(t, for_write, parts, count, run, offset);
  const size_t limit = request_bytes(t);
  for (size_t i = 0; i < count;) {
    size_t j = i + 1;
    size_t bytes = size_t{parts[i].sectors} * disk_sector_bytes;
    while (j < count && bytes + size_t{parts[j].sectors} * disk_sector_bytes <= limit)
      bytes += size_t{parts[j++].sectors} * disk_sector_bytes;
    memory_run piece;
    to_memory_run(parts + i, j - i, piece);
    fault r = move_parts(t, for_write, parts + i, j - i, piece, offset);
    if (r.result.code != 0) return r;
    offset += static_cast<int64_t>(bytes);
    i = j;
  }
  return {{}, 0, 0};
}

outcome transfer(uint8_t drivenum, const disk_part* parts, size_t count, uint16_t first, bool for_write) {
  target own;
  bool use_held = held.active && held.drivenum == drivenum && (held.t.fd < 0 || held.t.for_write == for_write);
  if (use_held && for_write) held.unflushed = true;
  return move_sectors(drivenum, use_held ? held.t : own, parts, count, first, for_write).result;
}

// The environment variables that name the drives' paths.
const char* const drive_variable[] = {"FLOPPY_DRIVE_A", "FLOPPY_DRIVE_B"};

}  // namespace

std::string drive_path(uint8_t drivenum) {
  static const char* const fallback[] = {"/dev/fd0", "/dev/fd1"};
  if (drivenum > 1) return {};
  const char* path = std::getenv(drive_variable[drivenum]);
  return path != nullptr && *path != '\0' ? path : fallback[drivenum];
}

outcome absolute_read(uint8_t drivenum, uint16_t count, uint16_t first, void* buf) {
  const disk_part part{buf, count};
  return transfer(drivenum, &part, 1, first, false);
}

outcome absolute_write(uint8_t drivenum, uint16_t count, uint16_t first, const void* buf) {
  // The buffer is only read from; transfer() shares one body for both ways.
  const disk_part part{const_cast<void*>(buf), count};
  return transfer(drivenum, &part, 1, first, true);
}

outcome absolute_read_joined(uint8_t drivenum, const disk_part* parts, size_t count, uint16_t first) {
  return transfer(drivenum, parts, count, first, false);
}

outcome absolute_write_joined(uint8_t drivenum, const disk_part* parts, size_t count, uint16_t first) {
  return transfer(drivenum, parts, count, first, true);
}

outcome absolute_read_back(uint8_t drivenum, uint16_t count, uint16_t first, void* buf) {
  bool in_run = held.active && held.drivenum == drivenum;
  // Every other write target writes synchronously (O_DSYNC): nothing of
  // it is left to flush.
  if (in_run && held.unflushed && held.t.fd >= 0 && held.t.direct) {
    // The run's direct writes reach the medium past the device's own write
    // cache; a failed flush is tried again by the next read-back.
    if (::fdatasync(held.t.fd) != 0) return failed(stage::writing, errno).result;
    held.unflushed = false;
    // The system's buffers of the device go too. Only root may drop them;
    // the direct read below does not use them either way.
    ::ioctl(held.t.fd, BLKFLSBUF, 0);
  }
  target own;
  target& t = in_run ? held.reader : own;
  const disk_part part{buf, count};
  fault r = move_sectors(drivenum, t, &part, 1, first, false, true);
  // A file system that takes direct I/O only in larger blocks than a
  // sector: read buffered from now on, its cached pages dropped first.
  if (r.result.code != 0 && r.err == EINVAL && t.direct && !t.block) {
    t.close();
    t.direct = false;
    if (!open_target(drivenum, false, t, &r)) return r.result;
    t.buffered_device = true;
    r = move_sectors(drivenum, t, &part, 1, first, false);
  }
  return r.result;
}


namespace {

// The line that refuses drivenum for cause.
std::string refused(uint8_t drivenum, const std::string& cause) {
  const char* set = std::getenv(drive_variable[drivenum]);
  return std::string("Drive ") + static_cast<char>('A' + drivenum) + " is " + drive_path(drivenum) + " (" +
         (set != nullptr && *set != '\0' ? std::string(drive_variable[drivenum])
                                           : std::string("the default, ") + drive_variable[drivenum] + " not set") +
         "): " + cause;
}

// The cause of a failed open or read, in words.
std::string failure_cause(const fault& failure) {
  if (failure.stage == stage::not_a_disk) return "neither a block device nor a regular file";
  if (failure.stage == stage::no_medium) return "no medium in the drive";
  if (failure.stage == stage::past_end) return "shorter than its first two sectors";
  return std::strerror(failure.err);
}

}  // namespace

std::string drive_refusal(uint8_t drivenum, const std::string& cause) { return refused(drivenum, cause); }

void hold_drive(uint8_t drivenum) {
  held.t.close();
  held.reader.close();
  held.unflushed = false;
  held.active = true;
  held.drivenum = drivenum;
}

outcome release_drive() {
  outcome r;
  // What a direct write has handed to the device may still sit in the
  // device's own cache: flushed here, and a failure is the failure of the
  // run's writes. Every other write target was written synchronously
  // (O_DSYNC), each write reaching the medium before it returned.
  if (held.t.fd >= 0 && held.t.for_write && held.t.direct && held.unflushed && ::fdatasync(held.t.fd) != 0)
    r = failed(stage::writing, errno).result;
  held.t.close();
  held.reader.close();
  held.active = false;
  return r;
}

first_sectors drive_first_sectors(uint8_t drivenum, const unsigned char* read_already) {
  first_sectors f;
  if (drivenum > 1) return f;
  target t;
  fault failure{};
  if (!open_target(drivenum, false, t, &failure)) {
    f.refusal = refused(drivenum, failure_cause(failure));
    f.error = failure.err;
  } else if (t.size > largest_floppy_bytes) {
    f.refusal = refused(drivenum, "larger than any floppy (" + std::to_string(t.size) + " bytes)");
  } else if (t.size < 2 * disk_sector_bytes) {
    f.refusal = refused(drivenum, "smaller than two sectors (" + std::to_string(t.size) + " bytes)");
  } else if (read_already != nullptr) {
    std::memcpy(f.bytes, read_already, sizeof f.bytes);
    f.read = true;
  } else {
    f.read = move_bytes(t, false, f.bytes, sizeof f.bytes, 0, &failure);
    if (!f.read) {
      f.cause = failure_cause(failure);
      f.error = failure.err;
    }
  }
  return f;
}

drive_geometry drive_size(uint8_t drivenum) {
  drive_geometry g;
  target t;
  fault failure{};
  if (drivenum > 1) {
    g.result = failed(stage::no_drive).result;
    return g;
  }
  if (!open_target(drivenum, false, t, &failure)) {
    g.result = failure.result;
    g.refusal = refused(drivenum, failure_cause(failure));
    return g;
  }
  g.bytes = t.size;
  g.sectors = t.size / disk_sector_bytes;
  floppy_struct f{};
  if (t.block && ::ioctl(t.fd, FDGETPRM, &f) == 0 && f.size > 0) {
    g.from_driver = true;
    g.sectors = f.size;
    g.heads = static_cast<uint16_t>(f.head);
    g.sectors_per_track = static_cast<uint16_t>(f.sect);
  }
  t.close();
  return g;
}

void disk_reset() {
  for (uint8_t drivenum = 0; drivenum <= 1; ++drivenum) {
    std::string path = drive_path(drivenum);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) continue;
    // O_NONBLOCK: a floppy drive without a medium still opens.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A device's buffers are written out and dropped by BLKFLSBUF in one
    // step (root only; otherwise fsync writes them out). A file's cached
    // pages can be dropped only once they are written.
    if (!S_ISBLK(st.st_mode)) {
      ::fsync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    } else if (::ioctl(fd, BLKFLSBUF, 0) != 0) {
      ::fsync(fd);
    }
    ::close(fd);
  }
}

namespace {

// What holds a path's bytes: a regular file (device and inode of the file),
// a block device (its device number) and, for a loop device, also the file
// behind it.
struct medium_identity {
  bool file = false, device = false;
  dev_t dev = 0;
  ino_t ino = 0;
  dev_t rdev = 0;
};

// The file behind a loop device, as the device tells it. A device that
// cannot be opened is never read or written by the programs either.
bool loop_backing_file(const std::string& path, dev_t& dev, ino_t& ino) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  loop_info64 info{};
  bool loop = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
  ::close(fd);
  if (!loop) return false;
  dev = static_cast<dev_t>(info.lo_device);
  ino = static_cast<ino_t>(info.lo_inode);
  return true;
}

medium_identity identity_of(const std::string& path) {
  medium_identity id;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return id;
  if (S_ISREG(st.st_mode)) {
    id.file = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  } else if (S_ISBLK(st.st_mode)) {
    id.device = true;
    id.rdev = st.st_rdev;
    id.file = loop_backing_file(path, id.dev, id.ino);
  }
  return id;
}

}  // namespace

bool drive_medium_is(uint8_t drivenum, const std::string& name) {
  // A name that stands for nothing (the usual new image file) holds no
  // medium: the drive's path is not looked at.
  medium_identity other = identity_of(name);
  if (!other.file && !other.device) return false;
  medium_identity drive = identity_of(drive_path(drivenum));
  return (drive.file && other.file && drive.dev == other.dev && drive.ino == other.ino) ||
         (drive.device && other.device && drive.rdev == other.rdev);
}

}  // namespace host
