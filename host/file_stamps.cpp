#include "host/file_stamps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "host/directories.h"
#include "host/dos_errors.h"

namespace host {
namespace {

constexpr char dos_attribute_name[] = "user.DOSATTRIB";
constexpr mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;

outcome failure(int err) { return {dos_code(err, io_kind::write), err}; }

// The time zone is settled once per run. Without TZ the C library would
// look at /etc/localtime again for every conversion; naming that file in TZ
// gives the same zone and lets later conversions use what was read.
void settle_time_zone() {
  static bool settled = false;
  if (settled) return;
  settled = true;
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
}

// The modification and access times of a DOS packed date and time, read
// as local time; see set_file_time. False when the instant cannot be
// represented.
bool host_times(int32_t packed_time, timespec (&times)[2]) {
  settle_time_zone();
  uint32_t packed = static_cast<uint32_t>(packed_time);
  unsigned date = packed >> 16, time = packed & 0xFFFFu;
  // Month 0 and day 0 are 1: the date word 0 is 1 January 1980.
  unsigned month = (date >> 5) & 0x0F, day = date & 0x1F;
  std::tm tm{};
  tm.tm_year = static_cast<int>(1980 + (date >> 9) - 1900);
  tm.tm_mon = static_cast<int>(month == 0 ? 1 : month) - 1;
  tm.tm_mday = static_cast<int>(day == 0 ? 1 : day);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
  tm.tm_isdst = -1;  // the zone's rules say whether summer time applies
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  times[0] = times[1] = {t, 0};
  return true;
}

// Keeps the whole attribute byte in user.DOSATTRIB of the open file or
// folder fd; a file system without user extended attributes is no error.
outcome keep_attribute_byte(int fd, uint8_t attr) {
  char text[8];
  int n = std::snprintf(text, sizeof text, "0x%x", attr);
  if (::fsetxattr(fd, dos_attribute_name, text, static_cast<size_t>(n), 0) != 0 && errno != ENOTSUP &&
      errno != EOPNOTSUPP)
    return failure(errno);
  return {};
}

// The mode and extended attribute of the open file fd; see
// set_file_attributes.
outcome set_attributes_of(int fd, uint8_t attr) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failure(errno);
  if (!S_ISREG(st.st_mode)) return {dos_access_denied, EACCES};
  mode_t old_mode = st.st_mode & 07777, mode = old_mode;
  if (attr & attr_read_only)
    mode &= ~write_bits;
  else if ((mode & write_bits) == 0)
    mode |= S_IWUSR;

  // An ordinary user may set the extended attribute only while the file is
  // writable: a file that becomes writable gets its mode first, one that
  // becomes read-only last. The mode is set even when the extended
  // attribute fails; the first failure is the result.
  bool writable_first = (old_mode & write_bits) == 0 && (mode & write_bits) != 0;
  if (writable_first && ::fchmod(fd, mode) != 0) return failure(errno);
  outcome result = keep_attribute_byte(fd, attr);
  if (!writable_first && mode != old_mode && ::fchmod(fd, mode) != 0 && result.code == 0) result = failure(errno);
  return result;
}

// The permission bits a new file gets from its creation with mode 0666.
mode_t creation_mode() {
  static const mode_t mode = [] {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

void share_file_making() {
  (void)current_directory();
  (void)creation_mode();
  settle_time_zone();
}

outcome set_file_time(dos_file& f, int32_t packed_time) {
  timespec times[2];
  if (!host_times(packed_time, times)) return failure(EINVAL);
  if (::futimens(f.fd, times) != 0) return failure(errno);
  return {};
}

outcome stamp_of(int32_t packed_time, local_stamp& stamp) {
  timespec times[2];
  std::tm tm{};
  if (!host_times(packed_time, times)) return failure(EINVAL);
  if (::localtime_r(&times[1].tv_sec, &tm) == nullptr) return failure(errno);
  stamp = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return {};
}

outcome seconds_of(int32_t packed_time, int64_t& seconds) {
  timespec times[2];
  if (!host_times(packed_time, times)) return failure(EINVAL);
  seconds = times[1].tv_sec;
  return {};
}

outcome set_file_attributes(const std::string& name, uint8_t attr) {
  const counted<int> here = current_directory();
  if (here.result.code != 0) return failure(here.result.error);
  const int at = here.count;
  // Read-only and non-blocking: whatever stands under the name is neither
  // changed nor waited for by opening it.
  int fd = ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? outcome{dos_file_not_found, ENOENT} : failure(errno);
  outcome result = set_attributes_of(fd, attr);
  ::close(fd);
  return result;
}

outcome set_directory_stamps(int32_t packed_time, uint8_t attr) {
  const counted<int> here = current_directory();
  if (here.result.code != 0) return failure(here.result.error);
  const int at = here.count;
  // The folder itself, not a name in it that could lead elsewhere.
  int fd = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  timespec times[2];
  outcome result;
  if (!host_times(packed_time, times))
    result = failure(EINVAL);
  else if (::futimens(fd, times) != 0)
    result = failure(errno);
  outcome kept = keep_attribute_byte(fd, attr);
  if (result.code == 0) result = kept;
  ::close(fd);
  return result;
}

outcome set_new_file_attributes(dos_file& f, uint8_t attr) {
  if (f.fd < 0) return {dos_invalid_handle, EBADF};
  // A file that keeps its write bit keeps its mode: only the byte is set.
  if ((attr & attr_read_only) == 0 && (creation_mode() & write_bits) != 0)
    return keep_attribute_byte(f.fd, attr);
  return set_attributes_of(f.fd, attr);
}

}  // namespace host
