#include "host/files.h"

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "host/directories.h"
#include "host/dos_errors.h"
#include "host/io_pieces.h"
#include "host/leftovers.h"
#include "host/unnamed_files.h"

namespace host {
namespace {

// DOS tells a missing file (2) from a missing directory on its path (3);
// Linux says ENOENT for both.
bool parent_directory_exists(const std::string& name) {
  if (name.find('/') == std::string::npos) return true;
  struct stat st {};
  return ::stat(folder_of_name(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

outcome failure(int err, io_kind kind, const std::string* name = nullptr) {
  uint16_t code = dos_code(err, kind);
  if (err == ENOENT && name != nullptr && !parent_directory_exists(*name)) code = dos_path_not_found;
  return {code, err};
}

// Operations on a handle that is not open fail with "invalid handle".
constexpr outcome not_open{dos_invalid_handle, EBADF};

// A file without any write permission bit is read-only in the DOS sense.
bool read_only(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Opens an existing file as DOS would: a directory, and in read-write mode
// a read-only file, is refused with code 5. Returns the descriptor and the
// file's status in st, or -1 with the failure in failed.
int open_existing(const std::string& name, open_mode mode, struct stat& st, outcome& failed) {
  // Non-blocking only while opening: a FIFO without a writer opens at once,
  // as every DOS open does, instead of waiting for one.
  int fd = ::open(name.c_str(), (mode == open_mode::read_only ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    failed = failure(errno, io_kind::open, &name);
    return -1;
  }
  if (::fstat(fd, &st) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
    int err = errno;
    ::close(fd);
    failed = failure(err, io_kind::open);
    return -1;
  }
  if (S_ISDIR(st.st_mode) || (mode == open_mode::read_write && read_only(st))) {
    ::close(fd);
    failed = {dos_access_denied, S_ISDIR(st.st_mode) ? EISDIR : EACCES};
    return -1;
  }
  return fd;
}

}  // namespace

outcome file_open(dos_file& f, const std::string& name, open_mode mode) {
  struct stat st {};
  outcome failed;
  int fd = open_existing(name, mode, st, failed);
  if (fd >= 0) f.fd = fd;
  return failed;
}

outcome file_open_append(dos_file& f, const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return failure(errno, io_kind::open, &name);
  f.fd = fd;
  return {};
}

outcome file_create(dos_file& f, const std::string& name) {
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    f.fd = fd;
    return {};
  }
  if (errno != EEXIST) return failure(errno, io_kind::open, &name);
  // An existing file: a read-only one is refused before anything is emptied.
  struct stat st {};
  outcome failed;
  fd = open_existing(name, open_mode::read_write, st, failed);
  if (fd < 0) return failed;
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return failure(err, io_kind::write);
  }
  f.fd = fd;
  return {};
}

namespace {

using held_memory = decltype(dos_file::held);

constexpr size_t page = 4096;

// bytes rounded up to whole pages.
constexpr size_t whole_pages(size_t bytes) { return (bytes + page - 1) / page * page; }

// Memory for what a file holds: bytes bytes in whole pages, aligned to a
// page (one page for none); empty when the system has none.
held_memory page_memory(size_t bytes) {
  void* memory = nullptr;
  if (::posix_memalign(&memory, page, bytes == 0 ? page : whole_pages(bytes)) != 0) memory = nullptr;
  return held_memory(static_cast<unsigned char*>(memory), std::free);
}

// Reads the first bytes bytes of f (fewer where it ends sooner) into
// memory: see file_load_front. whole: nothing past them is read from the
// file.
outcome hold(dos_file& f, size_t bytes, bool whole) {
  off_t position = ::lseek(f.fd, 0, SEEK_CUR);
  if (position < 0) return failure(errno, io_kind::read);
  position = std::max<off_t>(0, position - static_cast<off_t>(f.base));
  held_memory held = page_memory(bytes);
  if (!held) return failure(ENOMEM, io_kind::read);
  // The pages made at once rather than one fault at a time during the read
  // (where the system cannot, the read makes them).
  if (bytes > 0) ::madvise(held.get(), whole_pages(bytes), MADV_POPULATE_WRITE);
  size_t got = 0;
  while (got < bytes) {
    ssize_t n = ::pread(f.fd, held.get() + got, bytes - got, static_cast<off_t>(f.base + static_cast<int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(errno, io_kind::read);
    if (n == 0) {  // the file shrank meanwhile: it ends here
      whole = true;
      break;
    }
    got += static_cast<size_t>(n);
  }
  f.held = std::move(held);
  f.held_bytes = static_cast<int64_t>(got);
  f.loaded = true;
  f.whole = whole;
  f.position = position;
  return {};
}

// The bytes of f that its window (or the whole file) holds, of a file
// whose status is st.
int64_t window_bytes(const dos_file& f, const struct stat& st) {
  const int64_t after_base = std::max<int64_t>(0, int64_t{st.st_size} - f.base);
  return f.window < 0 ? after_base : std::min(f.window, after_base);
}

// How many of count bytes from the position at of f lie in its window.
size_t within_window(const dos_file& f, int64_t at, size_t count) {
  if (f.window < 0) return count;
  if (at >= f.window) return 0;
  return static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), f.window - at));
}

// The position of the unloaded file f within its window.
int64_t window_position(const dos_file& f) {
  const off_t at = ::lseek(f.fd, 0, SEEK_CUR);
  return at < 0 ? 0 : int64_t{at} - f.base;
}

// The refusal of a file that cannot be held as asked: not regular, loaded
// already, larger than asked for.
outcome cannot_hold(int err) { return failure(err, io_kind::read); }

}  // namespace

outcome file_load(dos_file& f, int64_t max_bytes) {
  struct stat st {};
  if (f.fd < 0) return not_open;
  if (f.loaded) return cannot_hold(EALREADY);
  if (::fstat(f.fd, &st) != 0) return failure(errno, io_kind::read);
  if (!S_ISREG(st.st_mode)) return cannot_hold(EINVAL);
  if (window_bytes(f, st) > max_bytes) return cannot_hold(EFBIG);
  return hold(f, static_cast<size_t>(window_bytes(f, st)), true);
}

outcome file_load_front(dos_file& f, int64_t bytes) {
  struct stat st {};
  if (f.fd < 0) return not_open;
  if (f.loaded) return cannot_hold(EALREADY);
  if (bytes < 0) return cannot_hold(EINVAL);
  if (::fstat(f.fd, &st) != 0) return failure(errno, io_kind::read);
  if (!S_ISREG(st.st_mode)) return cannot_hold(EINVAL);
  const bool whole = window_bytes(f, st) <= bytes;
  return hold(f, static_cast<size_t>(whole ? window_bytes(f, st) : bytes), whole);
}

outcome file_window(dos_file& f, int64_t start, int64_t bytes) {
  if (f.fd < 0) return not_open;
  if (start < 0 || bytes < 0 || (f.loaded && !f.whole)) return failure(EINVAL, io_kind::read);
  if (f.loaded) {
    const int64_t from = std::min(start, f.held_bytes);
    const int64_t count = std::min(bytes, f.held_bytes - from);
    held_memory held = page_memory(static_cast<size_t>(count));
    if (!held) return failure(ENOMEM, io_kind::read);
    if (count > 0) std::memcpy(held.get(), f.held.get() + from, static_cast<size_t>(count));
    f.held = std::move(held);
    f.held_bytes = count;
    f.served = true;
    f.position = 0;
    return {};
  }
  if (::lseek(f.fd, static_cast<off_t>(f.base + start), SEEK_SET) < 0) return failure(errno, io_kind::read);
  f.base += start;
  f.window = bytes;
  return {};
}

counted<size_t> file_read_at(dos_file& f, int64_t pos, void* buf, size_t count) {
  if (f.fd < 0) return {0, not_open};
  if (pos < 0) return {0, failure(EINVAL, io_kind::read)};
  if (f.loaded && (f.whole || pos + static_cast<int64_t>(count) <= f.held_bytes)) {
    const size_t n = pos >= f.held_bytes ? 0 : static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), f.held_bytes - pos));
    if (n > 0) std::memcpy(buf, f.held.get() + pos, n);
    return {n, {}};
  }
  count = within_window(f, pos, count);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(f.fd, static_cast<char*>(buf) + done, count - done, static_cast<off_t>(f.base + pos + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {0, failure(errno, io_kind::read)};
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return {done, {}};
}

outcome file_serve(dos_file& f, const unsigned char* bytes, int64_t count) {
  if (count < 0) return cannot_hold(EINVAL);
  const size_t size = static_cast<size_t>(count);
  held_memory held = page_memory(size);
  if (!held) return cannot_hold(ENOMEM);
  if (size > 0) std::memcpy(held.get(), bytes, size);
  f.held = std::move(held);
  f.held_bytes = count;
  f.loaded = true;
  f.whole = true;
  f.served = true;
  f.position = 0;
  return {};
}

outcome file_pad_loaded(dos_file& f, int64_t bytes) {
  if (!f.loaded || !f.whole) return cannot_hold(EINVAL);
  if (bytes <= f.held_bytes) return {};
  held_memory held = page_memory(static_cast<size_t>(bytes));
  if (!held) return cannot_hold(ENOMEM);
  const size_t had = static_cast<size_t>(f.held_bytes);
  if (had > 0) std::memcpy(held.get(), f.held.get(), had);
  std::memset(held.get() + had, 0, whole_pages(static_cast<size_t>(bytes)) - had);
  f.held = std::move(held);
  f.held_bytes = bytes;
  return {};
}

const unsigned char* file_view(dos_file& f, int64_t pos, uint16_t count) {
  if (!file_holds(f, pos, count)) return nullptr;
  f.position = pos + count;
  return f.held.get() + pos;
}

outcome file_seek(dos_file& f, int64_t pos) {
  if (f.fd < 0 && !f.served) return not_open;
  if (f.loaded) {
    if (pos < 0) return failure(EINVAL, io_kind::read);  // as the system refuses it
    f.position = pos;
    return {};
  }
  if (::lseek(f.fd, static_cast<off_t>(f.base + pos), SEEK_SET) < 0) return failure(errno, io_kind::read);
  return {};
}

namespace {

// Calls call(at), a read or write of the bytes from at to count, until
// all count bytes have moved, again after EINTR. Returns the bytes moved:
// fewer when a call moves none (the end of a file) or fails, with its
// error number then in err.
template <typename Call>
uint16_t move_all(Call call, uint16_t count, int& err) {
  uint16_t done = 0;
  while (done < count) {
    ssize_t n = call(done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    done = static_cast<uint16_t>(done + n);
  }
  return done;
}

}  // namespace

outcome take_standard_output(dos_file& f) {
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return failure(errno, io_kind::open);
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int error = errno;
    ::close(fd);
    return failure(error, io_kind::open);
  }
  f.fd = fd;
  return {};
}

counted<uint16_t> file_read(dos_file& f, void* buf, uint16_t count) {
  if (f.fd < 0 && !f.served) return {0, not_open};
  char* p = static_cast<char*>(buf);
  int err = 0;
  if (f.loaded) {
    int64_t size = f.held_bytes;
    uint16_t n = f.position >= size ? 0 : static_cast<uint16_t>(std::min<int64_t>(count, size - f.position));
    if (n > 0) std::memcpy(buf, f.held.get() + f.position, n);
    if (n < count && !f.whole) {  // the rest from the file itself
      char* rest = p + n;
      const uint16_t wanted = static_cast<uint16_t>(within_window(f, f.position + n, count - n));
      const off_t from = static_cast<off_t>(f.base + f.position + n);
      n = static_cast<uint16_t>(
          n + move_all([&](uint16_t at) { return ::pread(f.fd, rest + at, wanted - at, from + at); }, wanted, err));
      if (err != 0) return {0, failure(err, io_kind::read)};
    }
    f.position += n;
    return {n, {}};
  }
  if (f.window >= 0) count = static_cast<uint16_t>(within_window(f, window_position(f), count));
  uint16_t done = move_all([&](uint16_t at) { return ::read(f.fd, p + at, count - at); }, count, err);
  if (err != 0) return {0, failure(err, io_kind::read)};
  return {done, {}};
}

counted<uint16_t> file_write(dos_file& f, const void* buf, uint16_t count) {
  if (f.fd < 0) return {0, not_open};
  const char* p = static_cast<const char*>(buf);
  int err = 0;
  uint16_t done = move_all([&](uint16_t at) { return ::write(f.fd, p + at, count - at); }, count, err);
  if (err == ENOSPC || err == EDQUOT || err == EFBIG) return {done, {}};  // a full disk: short count
  if (err != 0) return {0, failure(err, io_kind::write)};
  return {done, {}};
}

counted<size_t> file_write_parts(dos_file& f, const file_part* parts, size_t count) {
  if (f.fd < 0) return {0, not_open};
  constexpr size_t max_pieces = 1024;  // the system's IOV_MAX
  iovec pieces[max_pieces];
  int n = 0;
  for (size_t i = 0; i < count && i < max_pieces; ++i)
    if (parts[i].bytes > 0) add_piece(pieces, n, const_cast<void*>(parts[i].data), parts[i].bytes);
  size_t done = 0;
  outcome result;
  for (iovec* piece = pieces; piece < pieces + n;) {
    ssize_t w = ::writev(f.fd, piece, static_cast<int>(pieces + n - piece));
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;  // a full disk: short count
      result = failure(errno, io_kind::write);
      break;
    }
    if (w == 0) break;
    done += static_cast<size_t>(w);
    pass_moved(piece, static_cast<size_t>(w));
  }
  return {done, result};
}

counted<size_t> file_read_parts(dos_file& f, const file_area* parts, size_t count) {
  if (f.fd < 0 && !f.served) return {0, not_open};
  constexpr size_t max_pieces = 1024;  // the system's IOV_MAX
  if (count > max_pieces) count = max_pieces;
  if (f.loaded) {
    size_t done = 0;
    for (size_t i = 0; i < count; ++i) {
      counted<uint16_t> got{0, {}};
      for (size_t at = 0; at < parts[i].bytes; at += got.count) {
        const size_t left = parts[i].bytes - at;
        got = file_read(f, static_cast<char*>(parts[i].data) + at, static_cast<uint16_t>(left < 0xffff ? left : 0xffff));
        if (got.result.code != 0) return {0, got.result};  // a file held only in part meets its failure
        done += got.count;
        if (got.count == 0) return {done, {}};
      }
    }
    return {done, {}};
  }
  iovec pieces[max_pieces];
  int n = 0;
  size_t room = SIZE_MAX;  // what the window leaves from the position on
  if (f.window >= 0) room = within_window(f, window_position(f), SIZE_MAX);
  for (size_t i = 0; i < count && room > 0; ++i) {
    const size_t bytes = std::min(parts[i].bytes, room);
    if (bytes > 0) add_piece(pieces, n, parts[i].data, bytes);
    room -= bytes;
  }
  size_t done = 0;
  for (iovec* piece = pieces; piece < pieces + n;) {
    ssize_t r = ::readv(f.fd, piece, static_cast<int>(pieces + n - piece));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return {0, failure(errno, io_kind::read)};
    if (r == 0) break;
    done += static_cast<size_t>(r);
    pass_moved(piece, static_cast<size_t>(r));
  }
  return {done, {}};
}

counted<int64_t> file_bytes(dos_file& f) {
  if (f.fd < 0 && !f.served) return {0, not_open};
  if (f.served) return {f.held_bytes, {}};
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return {0, failure(errno, io_kind::read)};
  return {window_bytes(f, st), {}};
}

counted<int32_t> file_size(dos_file& f) {
  // A file beyond the 32-bit range must not wrap round to a small size.
  const counted<int64_t> size = file_bytes(f);
  return {size.count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size.count), size.result};
}

std::string folder_of_name(const std::string& name) {
  const std::string::size_type slash = name.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

std::string last_part_of_name(const std::string& name) {
  const std::string::size_type slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

output_path look_at_output(const std::string& name) {
  const std::string folder = folder_of_name(name);
  if (name.empty() || name.back() == '/') return {output_place::folder, folder};
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {output_place::folder, folder};
    const bool read_only = S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (read_only || ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0)
      return {output_place::file_read_only, folder};
    return {output_place::writable, folder};
  }
  if (errno == ENOTDIR) return {output_place::not_a_folder, folder};
  if (::stat(folder.c_str(), &st) != 0)
    return {errno == ENOTDIR ? output_place::not_a_folder : output_place::no_folder, folder};
  if (!S_ISDIR(st.st_mode)) return {output_place::not_a_folder, folder};
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return {output_place::folder_read_only, folder};
  return {output_place::writable, folder};
}

std::string temporary_name(const std::string& name) { return name + ".tmp" + std::to_string(::getpid()); }

counted<size_t> file_copy(dos_file& from, int64_t pos, dos_file& to, size_t count) {
  if (from.fd < 0 || to.fd < 0) return {0, not_open};
  if ((from.loaded && (from.whole || pos < from.held_bytes)) || pos < 0) return {0, failure(EINVAL, io_kind::read)};
  loff_t at = static_cast<loff_t>(from.base) + pos;
  count = within_window(from, pos, count);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::copy_file_range(from.fd, &at, to.fd, nullptr, count - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {done, failure(errno, io_kind::write)};
    if (n == 0) break;  // the end of from
    done += static_cast<size_t>(n);
  }
  return {done, {}};
}

outcome file_take_back(dos_file& f, size_t bytes) {
  if (f.fd < 0) return not_open;
  off_t end = ::lseek(f.fd, -static_cast<off_t>(bytes), SEEK_CUR);
  if (end < 0) return failure(errno, io_kind::write);
  if (::ftruncate(f.fd, end) != 0) return failure(errno, io_kind::write);
  return {};
}

outcome file_create_unnamed(dos_file& f) {
  const counted<int> here = current_directory();
  if (here.result.code != 0) return failure(here.result.error, io_kind::open);
  const int at = here.count;
  int fd = ::openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return failure(errno, io_kind::open);
  f.fd = fd;
  return {};
}

namespace {

constexpr std::string::size_type longest_entry = 255;  // bytes of one name in a Linux folder

// Links the open file f under name in the folder at; false with errno.
// Where only privileged callers may link a descriptor itself (ENOENT), its
// entry in /proc leads to the same file; once seen, that way is taken
// first. One for the process, read and set by every thread that names.
std::atomic<bool> descriptor_links_refused{false};

bool link_descriptor(int fd, int at, const std::string& name) {
  const std::string own = "/proc/self/fd/" + std::to_string(fd);
  if (!descriptor_links_refused.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", at, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT) return false;
    descriptor_links_refused.store(true, std::memory_order_relaxed);
  }
  if (::linkat(AT_FDCWD, own.c_str(), at, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return false;
  // No /proc: the descriptor itself, after all.
  return ::linkat(fd, "", at, name.c_str(), AT_EMPTY_PATH) == 0;
}

// The temporary name of a file of an extraction to be called name, before
// a number that makes it free: temporary_name's, or that of "" where name
// leaves no room for it (and for "-99") in one entry.
std::string temporary_stem(const std::string& name) {
  const std::string stem = temporary_name(name);
  return stem.size() + 3 <= longest_entry ? stem : temporary_name("");
}

// The first of stem, stem-1 ... stem-99 that take(name) takes, where take
// returns false with errno EEXIST for a name that stands already; empty,
// with errno, when none could be taken.
template <typename Take>
std::string first_free_name(const std::string& stem, Take take) {
  for (int n = 0; n < 100; ++n) {
    std::string name = n == 0 ? stem : stem + "-" + std::to_string(n);
    if (take(name)) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

// A new file of that name in folder, open for writing: its descriptor, or
// -1 with errno.
int create_new_in(int folder, const std::string& name) {
  return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// The temporary name of f is done with: it is f's name now, or gone.
void temporary_done(dos_file& f) {
  f.temporary.clear();
  leftover_done(f.leftover);
  f.leftover = -1;
}

// Renames the temporary name of f to name in at without replacing
// anything; false with errno (EEXIST when name is taken).
bool rename_absent(dos_file& f, int at, const std::string& name) {
  if (::renameat2(at, f.temporary.c_str(), at, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: the look, then the rename.
  struct stat st {};
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(at, f.temporary.c_str(), at, name.c_str()) == 0;
}

}  // namespace

outcome file_create_for(dos_file& f, const std::string& name) {
  const counted<int> here = current_directory();
  if (here.result.code != 0) return failure(here.result.error, io_kind::open);
  const int at = here.count;
  int fd = ::openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 && !no_unnamed_files(errno)) return failure(errno, io_kind::open);
  if (fd < 0) {
    f.temporary = first_free_name(temporary_stem(name), [&](const std::string& n) {
      fd = create_new_in(at, n);
      return fd >= 0;
    });
    if (f.temporary.empty()) return failure(errno, io_kind::open);
    f.leftover = leave_no_file(at, f.temporary);
  }
  f.fd = fd;
  f.keep_as = name;
  return {};
}

outcome file_give_name(dos_file& f, const std::string& name) {
  if (f.fd < 0) return not_open;
  const counted<int> here = current_directory();
  if (here.result.code != 0) return failure(here.result.error, io_kind::open);
  const int at = here.count;
  if (f.temporary.empty() ? link_descriptor(f.fd, at, name) : rename_absent(f, at, name)) {
    temporary_done(f);
    f.keep_as.clear();
    return {};
  }
  return failure(errno, io_kind::open);
}

outcome file_give_name_over(dos_file& f, const std::string& name, const dos_file& keep) {
  if (f.fd < 0) return not_open;
  const counted<int> here = current_directory();
  if (here.result.code != 0) return failure(here.result.error, io_kind::open);
  const int at = here.count;
  struct stat st {};
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    struct stat kept {};
    const bool is_kept =
        keep.fd >= 0 && ::fstat(keep.fd, &kept) == 0 && kept.st_dev == st.st_dev && kept.st_ino == st.st_ino;
    if (S_ISDIR(st.st_mode) || is_kept) return {dos_access_denied, EACCES};
  } else if (errno != ENOENT) {
    return failure(errno, io_kind::open);
  }
  if (f.temporary.empty()) {
    // An unnamed file takes a temporary name first, to be renamed in one step.
    f.temporary = first_free_name(temporary_stem(name),
                                  [&](const std::string& n) { return link_descriptor(f.fd, at, n); });
    if (f.temporary.empty()) return failure(errno, io_kind::open);
    f.leftover = leave_no_file(at, f.temporary);
  }
  // A directory swapped in since the look above is refused here.
  if (::renameat(at, f.temporary.c_str(), at, name.c_str()) != 0) {
    const int err = errno;
    return err == EISDIR || err == ENOTEMPTY || err == EEXIST ? outcome{dos_access_denied, EACCES}
                                                               : failure(err, io_kind::open);
  }
  temporary_done(f);
  f.keep_as.clear();
  return {};
}

void file_keep_written(dos_file& f) {
  if (f.fd >= 0 && !f.keep_as.empty()) (void)file_give_name(f, f.keep_as);
}

bool file_holds(const dos_file& f, int64_t pos, size_t count) {
  return f.loaded && pos >= 0 && pos + static_cast<int64_t>(count) <= f.held_bytes;
}

bool no_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS; }

bool file_is_regular(const dos_file& f) {
  struct stat st {};
  return f.fd >= 0 && ::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool copy_refused(int error) { return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

outcome file_remove_empty(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return failure(errno, io_kind::open, &name);
  if (!S_ISREG(st.st_mode) || st.st_size != 0) return failure(ENOTEMPTY, io_kind::write);
  if (::unlink(name.c_str()) != 0) return failure(errno, io_kind::write);
  return {};
}

outcome file_flush(dos_file& f) {
  if (::fdatasync(f.fd) != 0) return failure(errno, io_kind::write);
  return {};
}

outcome file_close(dos_file& f) {
  if (f.fd < 0 && !f.served) return not_open;
  int fd = f.fd;
  f.fd = -1;
  f.loaded = false;
  f.whole = false;
  f.served = false;
  f.position = 0;
  f.base = 0;
  f.window = -1;
  f.held.reset();
  f.held_bytes = 0;
  f.keep_as.clear();
  // A file closed before it was named is gone, its temporary name too.
  if (!f.temporary.empty()) {
    if (const counted<int> here = current_directory(); here.result.code == 0)
      (void)::unlinkat(here.count, f.temporary.c_str(), 0);
    temporary_done(f);
  }
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return failure(errno, io_kind::write);
  return {};
}

name_status look_at_name(const std::string& name) {
  name_status s;
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) {
    s.error = errno;
    if (errno == ENOENT) s.what = name_status::kind::absent;
    return s;
  }
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.what = S_ISREG(st.st_mode)   ? name_status::kind::regular
           : S_ISDIR(st.st_mode) ? name_status::kind::folder
           : S_ISLNK(st.st_mode) ? name_status::kind::link
                                 : name_status::kind::other;
  return s;
}

bool same_file(const name_status& file, const std::string& other) {
  struct stat st {};
  return file.what == name_status::kind::regular && ::stat(other.c_str(), &st) == 0 && st.st_dev == file.device &&
         st.st_ino == file.inode;
}

namespace {

// The absolute path that folder leads to, links followed, or where a part
// of it does not exist yet, the path of its deepest existing folder with
// the missing parts after it ("." and ".." taken as mkdir -p takes them);
// "" when it cannot be found for another reason.
std::string path_led_to(const std::string& folder) {
  if (char* real = ::realpath(folder.c_str(), nullptr)) {
    std::string path = real;
    std::free(real);
    return path;
  }
  if (errno != ENOENT) return "";
  std::string rest = folder;
  while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
  const std::string::size_type slash = rest.find_last_of('/');
  if (slash == std::string::npos && (rest == "." || rest == "..")) return "";
  const std::string part = slash == std::string::npos ? rest : rest.substr(slash + 1);
  std::string path = path_led_to(slash == std::string::npos ? "." : slash == 0 ? "/" : rest.substr(0, slash));
  if (path.empty()) return "";
  if (part == "..") {
    const std::string::size_type up = path.find_last_of('/');
    path.resize(up == 0 ? 1 : up);
  } else if (part != "." && !part.empty()) {
    path += path == "/" ? part : "/" + part;
  }
  return path;
}

}  // namespace

bool name_within_folder(const std::string& name, const std::string& folder) {
  const std::string in = path_led_to(folder_of_name(name)), out = path_led_to(folder);
  if (in.empty() || out.empty()) return false;
  return in == out ||
         (in.size() > out.size() && in.compare(0, out.size(), out) == 0 && (out == "/" || in[out.size()] == '/'));
}

bool file_replaceable(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

outcome replacement_begin(replacement_file& r, const std::string& name) {
  r.base = last_part_of_name(name);
  if (r.base.empty()) return {dos_access_denied, EISDIR};
  r.folder = ::open(folder_of_name(name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (r.folder < 0) return failure(errno, io_kind::open, &name);
  const int unnamed = ::openat(r.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0) {
    r.file.fd = unnamed;
    return {};
  }
  r.named = true;
  r.temporary = first_free_name(temporary_name(r.base), [&](const std::string& n) {
    r.file.fd = create_new_in(r.folder, n);
    return r.file.fd >= 0;
  });
  if (r.temporary.empty()) {
    const int err = errno;
    ::close(r.folder);
    r.folder = -1;
    return failure(err, io_kind::open);
  }
  r.leftover = leave_no_file(r.folder, r.temporary);
  return {};
}

namespace {

// Gives the unnamed file of r a temporary name in its folder; false, with
// errno, when it cannot be had.
bool name_temporarily(replacement_file& r) {
  r.temporary = first_free_name(temporary_name(r.base),
                                [&](const std::string& n) { return link_descriptor(r.file.fd, r.folder, n); });
  if (r.temporary.empty()) return false;
  r.leftover = leave_no_file(r.folder, r.temporary);
  return true;
}

}  // namespace

outcome replacement_commit(replacement_file& r) {
  outcome result;
  // An unnamed file takes a temporary name first, so that a file standing
  // under the name is replaced in one step.
  if (!r.named && !name_temporarily(r)) result = failure(errno, io_kind::write);
  const outcome closed = file_close(r.file);
  if (result.code == 0) result = closed;
  if (result.code == 0 && ::renameat(r.folder, r.temporary.c_str(), r.folder, r.base.c_str()) != 0)
    result = failure(errno, io_kind::write);
  if (result.code != 0 && r.leftover >= 0) (void)::unlinkat(r.folder, r.temporary.c_str(), 0);
  leftover_done(r.leftover);
  r.leftover = -1;
  ::close(r.folder);
  r.folder = -1;
  return result;
}

void replacement_abandon(replacement_file& r) {
  file_close(r.file);
  if (r.folder >= 0) {
    // An unnamed file goes with its descriptor; a named one is removed.
    if (r.named) (void)::unlinkat(r.folder, r.temporary.c_str(), 0);
    leftover_done(r.leftover);
    r.leftover = -1;
    ::close(r.folder);
  }
  r.folder = -1;
}

}  // namespace host
