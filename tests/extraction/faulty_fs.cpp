// A FUSE file system that mirrors a backing folder and fails chosen
// operations with real kernel errors, picked by the file's name:
//   RDFAIL  reads fail (EIO)         WRFAIL  writes fail (EIO)
//   TMFAIL  setting times fails (EPERM)
//   ATFAIL  setting extended attributes fails (EIO)
//   NOXATTR extended attributes are not supported (ENOTSUP)
//   CLFAIL  closing fails (EIO, from flush)
// Usage: faulty_fs BACKING MOUNTPOINT [fuse options]; runs until unmounted
// or sent SIGTERM.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

std::string backing;

std::string real(const char* path) { return backing + path; }
bool marked(const char* path, const char* mark) { return std::strstr(path, mark) != nullptr; }
int result(int rc) { return rc < 0 ? -errno : rc; }

int fs_getattr(const char* path, struct stat* st, fuse_file_info*) {
  return result(::lstat(real(path).c_str(), st));
}

int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  DIR* d = ::opendir(real(path).c_str());
  if (d == nullptr) return -errno;
  while (dirent* e = ::readdir(d)) fill(buf, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  ::closedir(d);
  return 0;
}

int fs_mkdir(const char* path, mode_t mode) { return result(::mkdir(real(path).c_str(), mode)); }
int fs_rmdir(const char* path) { return result(::rmdir(real(path).c_str())); }
int fs_unlink(const char* path) { return result(::unlink(real(path).c_str())); }
int fs_chmod(const char* path, mode_t mode, fuse_file_info*) { return result(::chmod(real(path).c_str(), mode)); }

int fs_truncate(const char* path, off_t size, fuse_file_info* fi) {
  return result(fi != nullptr ? ::ftruncate(static_cast<int>(fi->fh), size) : ::truncate(real(path).c_str(), size));
}

int fs_open(const char* path, fuse_file_info* fi) {
  int fd = ::open(real(path).c_str(), fi->flags & ~O_CREAT);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  fi->direct_io = 1;  // every read and write reaches this file system
  return 0;
}

int fs_create(const char* path, mode_t mode, fuse_file_info* fi) {
  int fd = ::open(real(path).c_str(), fi->flags, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  fi->direct_io = 1;
  return 0;
}

int fs_read(const char* path, char* buf, size_t size, off_t off, fuse_file_info* fi) {
  if (marked(path, "RDFAIL")) return -EIO;
  return result(static_cast<int>(::pread(static_cast<int>(fi->fh), buf, size, off)));
}

int fs_write(const char* path, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
  if (marked(path, "WRFAIL")) return -EIO;
  return result(static_cast<int>(::pwrite(static_cast<int>(fi->fh), buf, size, off)));
}

int fs_flush(const char* path, fuse_file_info*) { return marked(path, "CLFAIL") ? -EIO : 0; }

int fs_release(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int fs_utimens(const char* path, const timespec tv[2], fuse_file_info*) {
  if (marked(path, "TMFAIL")) return -EPERM;
  return result(::utimensat(AT_FDCWD, real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}

int fs_setxattr(const char* path, const char* name, const char* value, size_t size, int flags) {
  if (marked(path, "ATFAIL")) return -EIO;
  if (marked(path, "NOXATTR")) return -ENOTSUP;
  return result(::lsetxattr(real(path).c_str(), name, value, size, flags));
}

int fs_getxattr(const char* path, const char* name, char* value, size_t size) {
  return result(static_cast<int>(::lgetxattr(real(path).c_str(), name, value, size)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  backing = argv[1];
  fuse_operations ops{};
  ops.getattr = fs_getattr;
  ops.readdir = fs_readdir;
  ops.mkdir = fs_mkdir;
  ops.rmdir = fs_rmdir;
  ops.unlink = fs_unlink;
  ops.chmod = fs_chmod;
  ops.truncate = fs_truncate;
  ops.open = fs_open;
  ops.create = fs_create;
  ops.read = fs_read;
  ops.write = fs_write;
  ops.flush = fs_flush;
  ops.release = fs_release;
  ops.utimens = fs_utimens;
  ops.setxattr = fs_setxattr;
  ops.getxattr = fs_getxattr;
  // faulty_fs MOUNTPOINT -f -s [options]: in the foreground, one thread.
  std::vector<char*> args = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s")};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
